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
}  // namespace TestRoots
