#pragma once
// The roots a test program reads and writes through. By default the whole file system is content
// and the program's own: a test that sets none of its own finds its fixtures wherever they are.
#include <QStringList>

namespace TestRoots {
// Only these roots, until restore() puts the defaults back.
void only(const QStringList& content, const QStringList& own = QStringList());
void restore();

struct Guard {
    explicit Guard(const QStringList& content, const QStringList& own = QStringList()) { only(content, own); }
    ~Guard() { restore(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// For a test whose subject is not the deadline but which needs its pages laid out: while it
// stands, a trial's processor-time deadline is beyond what any load reaches. A loaded virtual
// machine counts some of its waiting as the worker's time (twice the page's, seen with every core
// busy), and the sanitized worker spends three to four times the program's.
struct AnyLoadLaysOut {
    AnyLoadLaysOut();
    ~AnyLoadLaysOut();
    AnyLoadLaysOut(const AnyLoadLaysOut&) = delete;
    AnyLoadLaysOut& operator=(const AnyLoadLaysOut&) = delete;
};
}  // namespace TestRoots
