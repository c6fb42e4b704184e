/*
 * Keeps one entry per document, holding a CRC of its text and the file that text came from. A
 * build fills m_sums through set(), and bytes() turns it into the contents of the file. For
 * reading, open() or openLater() comes first; at() then takes single entries into m_read while
 * m_file is open, whereas all() and bytes() load everything into m_sums and let the file go. A
 * failure met on the way is kept in m_damage, and later reads repeat it until clear().
 */
#include "DocumentSums.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

void DocumentSums::clear()
{
    // Swapping with an empty vector gives the memory back; clear() on the vector would keep its
    // capacity.
    std::vector<DocumentSum>().swap(m_sums);
    m_read.clear();
    m_file.reset();
    m_count = 0;
    m_version = 0;
    m_damage.clear();
    m_deferred.reset();
}

void DocumentSums::set(int doc, DocumentSum sum)
{
    // A build sets them in order: one more at the end each time.
    if (m_sums.size() == size_t(doc)) {
        m_sums.push_back(std::move(sum));
        return;
    }
    // Documents skipped over get default entries: with 3 entries, setting document 5 makes 6, and
    // 3 and 4 stay unknown.
    if (m_sums.size() < size_t(doc))
        m_sums.resize(size_t(doc) + 1);
    m_sums[size_t(doc)] = std::move(sum);
}

DocumentSums::Open DocumentSums::open(const QString& path, const IndexStamp& files, bool chosen, QString* error,
                                       const RegularFile::Folder* folder)
{
    clear();
    auto file = std::make_unique<IndexFile>(path);
    if (!file->open(chosen, error, folder))
        return RegularFile::IsMissing(*error) ? Absent : Damaged;
    IndexStamp stamp;
    QByteArray header;
    file->readAt(0, IndexSideFiles::SumsHeaderSize, &header);
    if (!IndexSideFiles::parseSumsHeader(header, &stamp, &m_count, error, &m_version))
        return Damaged;
    if (!stamp.sameFiles(files) || m_count != files.docCount) {
        *error = QStringLiteral("written for other index files");
        return Damaged;
    }
    // Kept only after the header has passed, so a failed open leaves m_file null.
    m_file = std::move(file);
    return Opened;
}

void DocumentSums::openLater(const QString& path, const IndexStamp& files, bool chosen,
                             std::shared_ptr<const RegularFile::Folder> folder)
{
    clear();
    m_deferred.reset(new Deferred{path, files, chosen, std::move(folder)});
}

bool DocumentSums::openDeferred(QString* error)
{
    if (!m_deferred)
        return true;
    // Moved out first: open() calls clear(), which resets m_deferred, while path, files and folder
    // are still in use through references and a pointer.
    const std::unique_ptr<Deferred> d = std::move(m_deferred);
    QString why;
    const Open opened = open(d->path, d->files, d->chosen, &why, d->folder.get());
    if (opened == Opened)
        return true;
    // The deferred request is gone by now, so the next call returns true at the top; at() and
    // load() therefore test m_damage themselves.
    m_damage = opened == Absent ? QStringLiteral("missing") : why;
    *error = m_damage;
    return false;
}

bool DocumentSums::readAt(quint64 offset, qint64 size, QByteArray* out) const
{
    // A negative size would turn into a huge one in the cast. Needs m_file open.
    return size >= 0 && m_file->readAt(offset, quint64(size), out);
}

bool DocumentSums::load(QString* error)
{
    if (!openDeferred(error))
        return false;
    if (!m_damage.isEmpty()) {
        *error = m_damage;
        return false;
    }
    // No file means m_sums is already what there is: set by a build, or loaded before.
    if (!m_file)
        return true;
    std::vector<DocumentSum> sums;
    QByteArray bytes;
    m_file->readAt(0, quint64(m_file->size()), &bytes);
    if (!IndexSideFiles::parseSums(bytes, &sums, error) || sums.size() != m_count) {
        // A differing count may come without a message, and an empty m_damage would pass for no
        // damage.
        if (error->isEmpty())
            *error = QStringLiteral("document count differs from its header");
        m_damage = *error;
        return false;
    }
    // From here m_sums answers for every document. Clearing m_read ends the life of entries at()
    // handed out from it, so a caller must not hold such a pointer across all() or bytes().
    m_file.reset();
    m_read.clear();
    m_sums = std::move(sums);
    return true;
}

const DocumentSum* DocumentSums::at(int doc, QString* error)
{
    // Shared answer for a document without an entry; null is left to mean damage.
    static const DocumentSum unknown;
    if (!openDeferred(error))
        return nullptr;
    if (!m_damage.isEmpty()) {
        *error = m_damage;
        return nullptr;
    }
    // The first version's entries are of varying size: read whole.
    if (!m_file || m_version < 2) {
        if (!load(error))
            return nullptr;
        return doc >= 0 && size_t(doc) < m_sums.size() ? &m_sums[size_t(doc)] : &unknown;
    }
    if (doc < 0 || quint32(doc) >= m_count)
        return &unknown;
    const auto found = m_read.find(doc);
    if (found != m_read.end())
        return &found->second;
    // The entry, then its source among the sources after the entries.
    const quint64 entries = quint64(IndexSideFiles::SumsHeaderSize);
    QByteArray entry, source;
    DocumentSum sum;
    quint32 at = 0, units = 0;
    // Entries have a fixed size, so document doc starts doc entries after the header. The sources
    // follow the last entry, and at and units count UTF-16 units: at 10 with units 5 is bytes 20
    // to 29 of that part.
    bool ok = readAt(entries + quint64(doc) * IndexSideFiles::SumsEntrySize, IndexSideFiles::SumsEntrySize, &entry)
              && IndexSideFiles::parseSumsEntry(entry.constData(), &sum, &at, &units, error, m_version);
    // The bound keeps a damaged length from asking for more than kCacheMax bytes.
    ok = ok && units <= quint32(RegularFile::kCacheMax / 2)
         && readAt(entries + quint64(m_count) * IndexSideFiles::SumsEntrySize + quint64(at) * 2, qint64(units) * 2,
                   &source)
         && IndexSideFiles::sumsSource(entry.constData(), source, &sum, error);
    if (!ok) {
        if (error->isEmpty())
            *error = QStringLiteral("entry %1 unreadable").arg(doc);
        // One bad entry condemns the file: later calls fail for every document, even those already
        // in m_read.
        m_damage = *error;
        return nullptr;
    }
    // Pointers into an unordered_map stay valid when it grows, so entries returned earlier survive
    // this insertion.
    return &m_read.emplace(doc, std::move(sum)).first->second;
}

const std::vector<DocumentSum>* DocumentSums::all(QString* error)
{
    return load(error) ? &m_sums : nullptr;
}

bool DocumentSums::bytes(const IndexStamp& stamp, int docCount, QByteArray* out, QString* error)
{
    if (!load(error))
        return false;
    if (m_sums.size() == size_t(docCount)) {
        *out = IndexSideFiles::sumsBytes(stamp, m_sums);
        return true;
    }
    // Works on a copy cut or padded to docCount, leaving m_sums alone: 3 entries for 5 documents
    // gain two unknown ones, 7 are cut to 5.
    std::vector<DocumentSum> sums(m_sums.begin(), m_sums.begin() + std::min(m_sums.size(), size_t(docCount)));
    sums.resize(size_t(docCount));
    *out = IndexSideFiles::sumsBytes(stamp, sums);
    return true;
}

quint32 DocumentSums::textCrc(const QString& text)
{
    // Taken over the UTF-16 units as they lie in memory, two bytes each.
    return IndexSideFiles::crc(0, reinterpret_cast<const char*>(text.constData()), text.size() * 2);
}

DocumentSum DocumentSums::make(const QString& listed, const QString& recordFile, const QString& source,
                               const QString& text, const FileVersion& file)
{
    DocumentSum sum;
    sum.known = true;
    sum.identified = true;
    sum.listedSource = listed != recordFile && listed == source;
    sum.file = file;
    sum.textCrc = textCrc(text);
    sum.textLength = quint32(text.size());
    // An empty source stands for the record's own file, which is how sourceOf() reads it.
    if (source == recordFile)
        return sum;
    // A file beside the record's, found by its folder's spelling: QFileInfo for every document
    // cost a build more than the rest of its entry.
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    // With the record in /a/x.xml, /a/y.txt is stored as y.txt, but /b/y.txt as its full path. A
    // source ending in a slash is kept out, since its empty name would read as the record's file.
    if (slash >= 0 && slash + 1 < source.size() && recordFile.lastIndexOf(QLatin1Char('/')) == slash
        && QStringView(source).left(slash) == QStringView(recordFile).left(slash))
        sum.source = source.mid(slash + 1);
    else
        sum.source = QFileInfo(source).absoluteFilePath();
    return sum;
}

QString DocumentSums::sourceOf(const DocumentSum& sum, const QString& recordFile)
{
    if (sum.source.isEmpty())
        return recordFile;
    // A slash tells a full path from a bare name in the record's folder.
    if (sum.source.contains(QLatin1Char('/')))
        return sum.source;
    // The record's folder by its spelling, as make() found it: the look takes every document's.
    const qsizetype slash = recordFile.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        QString file;
        file.reserve(slash + 1 + sum.source.size());
        return file.append(recordFile.constData(), slash + 1).append(sum.source);
    }
    return QFileInfo(recordFile).path() + QLatin1Char('/') + sum.source;
}
