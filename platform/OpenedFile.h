#pragma once
#include <QString>

#include <memory>

class QFile;

// A regular file opened once, held by a duplicate of its descriptor that copies share and the
// last one closes. Readers of pictures and clips read it here instead of opening the name again;
// names are opened only by the checked door above this layer (RegularFile).
class OpenedFile
{
public:
    // Keeps a duplicate of fd (left open for the caller) when it is a regular file.
    bool adopt(int fd);
    void reset() { m_fd.reset(); }

    bool isOpen() const { return bool(m_fd); }
    int fd() const { return m_fd ? *m_fd : -1; }
    // Opens `file` on the descriptor, positioned at the start; the descriptor stays ours.
    bool openFile(QFile& file) const;

private:
    std::shared_ptr<const int> m_fd;
};
