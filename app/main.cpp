#include "AppMessageLogger.h"
#include "AppStartup.h"
#include "QApplicationX.h"

#include <malloc.h>

int main(int argc, char** argv)
{
    // Decoding threads would each keep a 64 MB heap arena, and decoded pictures would stay
    // in the heap after their tiles go: few arenas, and large blocks given back at once.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);

    g_bDebugLog = false;
    QApplicationX app(argc, argv);
    AppMessageLoggerInstall();

    AppStartup startup;
    if (!startup.Start())
        return -1;
    return startup.Shutdown(startup.Exec());
}
