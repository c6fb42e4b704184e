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

AnyLoadLaysOut::AnyLoadLaysOut()
{
#ifdef VESK_LAYOUT_WORKER
    LayoutBackstop::setProcessorAllowanceMs(60000);
#endif
}

AnyLoadLaysOut::~AnyLoadLaysOut()
{
#ifdef VESK_LAYOUT_WORKER
    LayoutBackstop::setProcessorAllowanceMs(0);
#endif
}

}  // namespace TestRoots

extern "C" void veskTestRoots()
{
    TestRoots::restore();
#ifdef VESK_LAYOUT_WORKER
    // The worker starts with the first page a test shows. A verdict is the worker's processor
    // time's: a loaded machine only stretches the wall time, so its cap (and the wait for a worker
    // to be ready, a quarter of it) is far beyond what a busy two-core machine needs.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(240000);
#endif
}
