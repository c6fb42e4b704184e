#include "TestRoots.h"

#include "RegularFile.h"

#ifdef VESK_LAYOUT_WORKER
#include "LayoutBackstop.h"
#endif

namespace TestRoots {

void only(const QStringList& content, const QStringList& own)
{
    RegularFile::SetContentRoots(content);
    RegularFile::SetOwnRoots(own);
}

void restore()
{
    only({QStringLiteral("/")}, {QStringLiteral("/")});
}

}  // namespace TestRoots

extern "C" void veskTestRoots()
{
    TestRoots::restore();
#ifdef VESK_LAYOUT_WORKER
    // Pages are shown plain without a worker ready: as in the program, where it starts long before
    // a page is opened, it is ready before the test begins (the limit is far beyond a loaded machine).
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::waitUntilReady(60000);
#endif
}
