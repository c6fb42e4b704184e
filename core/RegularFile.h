#pragma once
// Files that content brings (pages, pictures, sidecars, caches, snapshots, tables) are read only
// when they are regular files once symlinks are resolved, and only up to a size that fits their
// kind: a link to /dev/zero or a FIFO must never freeze or exhaust the program.
#include <QByteArray>
#include <QString>

class QFile;

namespace RegularFile {

// Size limits by kind of file, in bytes.
constexpr qint64 kSidecarMax = 16ll << 20;    // ".xmp" sidecars, page heads read as text
constexpr qint64 kPageMax = 64ll << 20;       // HTML pages and the pictures they show
constexpr qint64 kSmallFileMax = 64ll << 20;  // snapshot, list, settings and table files
constexpr qint64 kCacheMax = 512ll << 20;     // ".thm" caches, index files
constexpr qint64 kMediaMax = 8ll << 30;       // pictures and clips opened whole

// Empty when `path` can be read as a regular file of at most maxBytes; else why not
// ("not a regular file", "larger than N bytes", "missing", "unreadable").
QString Refusal(const QString& path, qint64 maxBytes);

// The reason given for a file that does not exist, which callers pass over without a log line.
QString MissingReason();
bool IsMissing(const QString& why);

// Opens `file` (its fileName() is used) read-only after the same checks, without ever blocking
// on a FIFO or device. Returns false with the reason in *why.
bool Open(QFile& file, qint64 maxBytes, QString* why = nullptr);

// Reads the whole file after the same checks.
bool Read(const QString& path, qint64 maxBytes, QByteArray* data, QString* why = nullptr);

}  // namespace RegularFile
