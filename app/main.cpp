#include "AppMessageLogger.h"
#include "AppStartup.h"
#include "QApplicationX.h"

int main(int argc, char** argv)
{
    g_bDebugLog = false;
    QApplicationX app(argc, argv);
    AppMessageLoggerInstall();

    AppStartup startup;
    if (!startup.Start())
        return -1;
    return startup.Shutdown(startup.Exec());
}
