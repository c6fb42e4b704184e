#include "testutil_swap.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>

NameSwapper::NameSwapper(const QString& a, const QString& b)
    : m_a(QFile::encodeName(a)), m_b(QFile::encodeName(b))
{
    m_thread = std::thread([this] {
        while (!m_stop)
            if (::renameat2(AT_FDCWD, m_a.constData(), AT_FDCWD, m_b.constData(), RENAME_EXCHANGE) == 0)
                ++m_swaps;
    });
}

NameSwapper::~NameSwapper()
{
    m_stop = true;
    m_thread.join();
}
