#include "TestRoots.h"

#include "RegularFile.h"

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
}
