/*
 * Lowers the process's soft file size limit while the guard lives and ignores SIGXFSZ, so an
 * oversized write fails with EFBIG instead of killing the process.
 */
#include "testutil_disk.h"

#include <signal.h>
#include <sys/resource.h>

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    m_oldCur = r.rlim_cur;
    r.rlim_cur = rlim_t(bytes);
    m_ok = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = rlim_t(m_oldCur);
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::signal(SIGXFSZ, m_oldHandler);
}
