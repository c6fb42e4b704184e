#pragma once
#include <QtGlobal>

// No file may grow past the given size while it lives, as on a disk with that much room left.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isActive() const { return m_ok; }

private:
    unsigned long long m_oldCur = 0;
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};
