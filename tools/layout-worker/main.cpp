// vesk-layout-worker: lays out the pages the program tries before it shows or prints them (see
// LayoutBackstop). Started by the program with its channel as descriptor 3; ends with it.
#include "LayoutBackstop.h"
#include "WorkerProcess.h"

#include <QGuiApplication>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Never outlives the program that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 1;
    // No display of its own, whatever the program's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rc = LayoutBackstop::serve(WorkerProcess::kChannelFd);
    // What the process holds goes with it; nothing is left to write.
    ::_exit(rc);
}
