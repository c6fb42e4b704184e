/*
 * Holds the thumbnails of a directory in memory and converts them to and from the bytes of a
 * ".thm" file. Read fetches the file and has ReadFromBytes parse it through ThmReader, culling
 * then drops entries that no longer match the files on disk, and Write saves the rest in the
 * current version. insert and culling set m_modified, and a successful write clears it. An empty
 * m_filePath keeps the buffer in memory only.
 */
#include "ThumbnailBuffer.h"

#include "RegularFile.h"
#include "SafeSave.h"
#include "VeskUtils.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cstring>

int gThumbnailBufferCount = 0;

namespace {

// Bounds-checked big-endian reader over the bytes of a ".thm" file.
class ThmReader
{
public:
    // Keeps a pointer into data without copying, so the array must outlive the reader unchanged.
    explicit ThmReader(const QByteArray& data) : m_p(reinterpret_cast<const uchar*>(data.constData())), m_size(data.size()) {}

    bool atEnd() const { return m_pos >= m_size; }
    qsizetype left() const { return m_size - m_pos; }

    bool u32(quint32& v)
    {
        if (left() < 4)
            return false;
        const uchar* p = m_p + m_pos;
        // Each byte is widened before the shift, since a plain byte would be promoted to a signed
        // int and 0x80 << 24 does not fit there. The bytes 00 00 01 02 give 258.
        v = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        m_pos += 4;
        return true;
    }
    bool i32(qint32& v)
    {
        quint32 u;
        if (!u32(u))
            return false;
        v = qint32(u);
        return true;
    }
    bool raw(qsizetype n, QByteArray* out)
    {
        // Compared with what is left rather than by adding n to the position, which could
        // overflow. A null out just skips the bytes.
        if (n < 0 || left() < n)
            return false;
        if (out)
            *out = QByteArray(reinterpret_cast<const char*>(m_p + m_pos), n);
        m_pos += n;
        return true;
    }
    // The length counts bytes, not characters, and 0xFFFFFFFF marks a null string. 00 00 00 04 00
    // 41 00 42 reads as "AB".
    bool string(QString& s)
    {
        quint32 n;
        if (!u32(n))
            return false;
        if (n == 0xFFFFFFFFu) {
            s = QString();
            return true;
        }
        // Checked before the resize, so a damaged length cannot cause a huge allocation; an odd
        // length cannot be UTF-16.
        if (n % 2 != 0 || left() < qsizetype(n))
            return false;
        s.resize(qsizetype(n / 2));
        const uchar* p = m_p + m_pos;
        for (quint32 i = 0; i < n / 2; ++i)
            s[i] = QChar(ushort((p[2 * i] << 8) | p[2 * i + 1]));
        m_pos += n;
        return true;
    }
    bool bytes(QByteArray* out)
    {
        quint32 n;
        if (!u32(n))
            return false;
        if (n == 0xFFFFFFFFu) {
            if (out)
                out->clear();
            return true;
        }
        return raw(qsizetype(n), out);
    }
    // A pixmap as Qt 3 streamed it: a marker, then for 1 a PNG file running to its IEND chunk.
    bool qt3Pixmap(QByteArray* out)
    {
        qint32 marker;
        if (!i32(marker))
            return false;
        if (marker == 0) {
            if (out)
                out->clear();
            return true;
        }
        if (marker != 1)
            return false;
        static const uchar sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        const qsizetype start = m_pos;
        if (left() < 8 || std::memcmp(m_p + m_pos, sig, 8) != 0)
            return false;
        m_pos += 8;
        // The image is stored without a total length, so its end is found by walking the chunks:
        // length, type, data, checksum. Each pass uses up at least 12 bytes or fails, so the loop
        // ends on any input.
        for (;;) {
            quint32 len;
            QByteArray type;
            // The length is tested before its cast, which could turn negative where qsizetype has
            // 32 bits.
            if (!u32(len) || !raw(4, &type) || len > 0x7FFFFFFFu || !raw(qsizetype(len), nullptr) || !raw(4, nullptr))
                return false;
            if (type == "IEND")
                break;
        }
        // Copied from the signature on, so the result is a complete PNG file.
        if (out)
            *out = QByteArray(reinterpret_cast<const char*>(m_p + start), m_pos - start);
        return true;
    }

private:
    const uchar* m_p;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Zero stands for no date and gives a null QDate instead of Julian day 0.
QDate dateFrom(quint32 jd)
{
    return jd ? QDate::fromJulianDay(qint64(jd)) : QDate();
}

// A day has 86400000 milliseconds; a value from there on gives a null time and does not wrap
// round.
QTime timeFrom(quint32 ms)
{
    return ms < 86400000u ? QTime::fromMSecsSinceStartOfDay(int(ms)) : QTime();
}

} // namespace

ThumbnailBuffer::ThumbnailBuffer(QObject* parent, const char* name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    qDebug("ThumbnailBuffer::ThumbnailBuffer %d", gThumbnailBufferCount);
    ++gThumbnailBufferCount;
}

ThumbnailBuffer::~ThumbnailBuffer()
{
    --gThumbnailBufferCount;
    qDebug("ThumbnailBuffer::~ThumbnailBuffer %d", gThumbnailBufferCount);
}

QString ThumbnailBuffer::cacheFolder()
{
    return VeskUtils::getAppDataPath() + "/Cache";
}

// The buffer keeps ownership: the pointer holds until the entry is replaced, culled or read anew.
const ThumbnailBufferItem* ThumbnailBuffer::find(const QString& name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second.get();
}

QStringList ThumbnailBuffer::entryNames() const
{
    QStringList names;
    for (const auto& e : m_entries)
        names.append(e.first);
    return names;
}

// Takes ownership of item, which must come from new and not be in a buffer already. An earlier
// entry of that name is deleted.
void ThumbnailBuffer::insert(const QString& name, const ThumbnailBufferItem* item)
{
    if (!item)
        return;
    m_entries[name].reset(item);
    m_modified = true;
    qDebug("ThumbnailBuffer::insert: %s", qPrintable(name));
}

bool ThumbnailBuffer::ReadFromBytes(const QByteArray& data)
{
    m_entries.clear();
    ThmReader in(data);
    qint32 version = 0;
    // The result can be ignored: too few bytes leave version at 0, which is refused below.
    in.i32(version);
    m_version = version;
    if (version != 1 && version != 2)
        return false;
    while (!in.atEnd()) {
        QString name;
        quint32 jd, ms;
        qint32 size;
        QByteArray png;
        // The order of the calls is the order of the fields in the file. Version 2 stores images
        // as byte arrays, version 1 as Qt 3 pixmaps; the second image is stepped over without
        // being kept.
        const bool ok = in.string(name) && in.u32(jd) && in.u32(ms) && in.i32(size)
                        && (version == 2 ? in.bytes(&png) && in.bytes(nullptr)
                                         : in.qt3Pixmap(&png) && in.qt3Pixmap(nullptr));
        if (!ok) {
            qWarning("ThumbnailBuffer::Read: damaged entry after %d entries", count());
            // Entries already read are kept and the result is still true. Lengths chain the
            // entries together, so the start of the next one cannot be found after damage.
            break;
        }
        m_entries[name] = std::make_unique<ThumbnailBufferItem>(dateFrom(jd), timeFrom(ms), long(size), png, long(version));
    }
    return true;
}

// True also for an unknown version: the buffer then counts as loaded but is empty and has no path
// to write to. When the file is refused, entries and path stay as they were.
bool ThumbnailBuffer::Read(const QString& path)
{
    // Only a regular file is read: a pipe in its place would block the window for good and a
    // link to a device would fill the memory. What is refused is left alone, never written over.
    QByteArray data;
    QString why;
    if (!RegularFile::Read(path, RegularFile::kCacheMax, &data, &why, RegularFile::RootsOver(path))) {
        qDebug("ThumbnailBuffer::Read: refused [%s] : %s", qPrintable(path), qPrintable(why));
        return false;
    }
    if (!ReadFromBytes(data)) {
        qDebug("ThumbnailBuffer::Read: Incompatible version: %ld  [%s]", m_version, qPrintable(path));
        // A file we cannot read is not ours to overwrite: its thumbnails live in memory only.
        m_filePath.clear();
    } else {
        m_filePath = path;
    }
    m_loaded = true;
    qDebug("ThumbnailBuffer::Read: %d entries <- [%s]", count(), qPrintable(path));
    return true;
}

void ThumbnailBuffer::CullModifiedAndDeletedEntries(const QString& dirPath)
{
    const QString dir = QDir(dirPath).absolutePath() + "/";
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const QString path = dir + it->first;
        const QFileInfo fi(path);
        const ThumbnailBufferItem* item = it->second.get();
        // Only days are compared, so a file changed again on the entry's own day is noticed by its
        // size. An entry without a date counts as older than any file.
        const QDate entryDate = item->modificationDate();
        // One stat answers all three questions; asking exists() first costs a second call.
        const qint64 fileSize = fi.size();
        bool drop = false;
        if (!fi.exists()) {
            qDebug("ThumbnailBuffer::Cull DELETED [%s]", qPrintable(path));
            drop = true;
        } else if (fi.lastModified().date() > entryDate) {
            qDebug("ThumbnailBuffer::Cull MODIFIED (%s) > (%s) [%s]",
                   qPrintable(fi.lastModified().date().toString(Qt::TextDate)),
                   qPrintable(entryDate.toString(Qt::TextDate)), qPrintable(path));
            drop = true;
        } else if (fileSize != qint64(item->size())) {
            qDebug("ThumbnailBuffer::Cull MODIFIED (%lld) <> (%ld) [%s]", fileSize, item->size(),
                   qPrintable(path));
            drop = true;
        }
        if (drop) {
            // erase() returns the following entry, so only the other branch advances; item is gone
            // from here on.
            it = m_entries.erase(it);
            m_modified = true;
        } else {
            ++it;
        }
    }
}

QByteArray ThumbnailBuffer::toBytes() const
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    // Must be set before anything is streamed: this format writes a date in 32 bits, as ThmReader
    // expects, where Qt 5 and later formats use 64.
    s.setVersion(QDataStream::Qt_3_3);
    s.setByteOrder(QDataStream::BigEndian);
    // The current version whatever was read, so a version 1 file turns into version 2 when
    // written.
    s << qint32(CurrentVersion);
    for (const auto& e : m_entries)
        s << e.first << *e.second;
    return data;
}

// A buffer without entries is not written, so culling everything leaves the old file in place.
// After a failure m_modified stays set and a later call can try again.
bool ThumbnailBuffer::Write()
{
    if (!hasFileToWrite() || !writeFile(m_filePath, toBytes()))
        return false;
    qDebug("ThumbnailBuffer::Write: %d entries -> %s", count(), qPrintable(m_filePath));
    m_modified = false;
    return true;
}

bool ThumbnailBuffer::writeFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    // Only the cache folder is created on demand; an asset directory that has disappeared is not
    // brought back to hold thumbnails.
    if (!target.dir().exists() && QDir::cleanPath(target.absolutePath()) == QDir::cleanPath(cacheFolder()))
        SafeSave::makePath(target.absolutePath());
    QString error;
    if (!SafeSave::writeFile(path, bytes, &error)) {
        qWarning("ThumbnailBuffer::Write: **FAILED** %s %s", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}
