#include "DocumentSums.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

void DocumentSums::clear()
{
    std::vector<DocumentSum>().swap(m_sums);
    m_file.reset();
    m_count = 0;
    m_damage.clear();
}

void DocumentSums::set(int doc, DocumentSum sum)
{
    if (m_sums.size() <= size_t(doc))
        m_sums.resize(size_t(doc) + 1);
    m_sums[size_t(doc)] = std::move(sum);
}

DocumentSums::Open DocumentSums::open(const QString& path, const IndexStamp& files, bool chosen, QString* error)
{
    clear();
    auto file = std::make_unique<QFile>(path);
    if (!IndexSideFiles::openUnbuffered(*file, chosen, error))
        return RegularFile::IsMissing(*error) ? Absent : Damaged;
    IndexStamp stamp;
    if (!IndexSideFiles::parseSumsHeader(file->read(IndexSideFiles::SumsHeaderSize), &stamp, &m_count, error))
        return Damaged;
    if (!stamp.sameFiles(files) || m_count != files.docCount) {
        *error = QStringLiteral("written for other index files");
        return Damaged;
    }
    m_file = std::move(file);
    return Opened;
}

bool DocumentSums::load(QString* error)
{
    if (!m_damage.isEmpty()) {
        *error = m_damage;
        return false;
    }
    if (!m_file)
        return true;
    std::vector<DocumentSum> sums;
    QByteArray bytes;
    if (m_file->seek(0))
        bytes = m_file->readAll();
    if (!IndexSideFiles::parseSums(bytes, &sums, error) || sums.size() != m_count) {
        if (error->isEmpty())
            *error = QStringLiteral("document count differs from its header");
        m_damage = *error;
        return false;
    }
    m_file.reset();
    m_sums = std::move(sums);
    return true;
}

const DocumentSum* DocumentSums::at(int doc, QString* error)
{
    static const DocumentSum unknown;
    if (!load(error))
        return nullptr;
    return doc >= 0 && size_t(doc) < m_sums.size() ? &m_sums[size_t(doc)] : &unknown;
}

bool DocumentSums::bytes(const IndexStamp& stamp, int docCount, QByteArray* out, QString* error)
{
    if (!load(error))
        return false;
    std::vector<DocumentSum> sums(m_sums.begin(), m_sums.begin() + std::min(m_sums.size(), size_t(docCount)));
    sums.resize(size_t(docCount));
    *out = IndexSideFiles::sumsBytes(stamp, sums);
    return true;
}

// One stat: a query looks at every answer's file, and a QFileInfo with its date cost more than
// the rest of the answer.
void DocumentSums::describe(const QString& path, qint64* size, qint64* modified)
{
    struct stat st;
    const bool file = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    *size = file ? qint64(st.st_size) : -1;
    *modified = file ? qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : 0;
}

quint32 DocumentSums::textCrc(const QString& text)
{
    return IndexSideFiles::crc(0, reinterpret_cast<const char*>(text.constData()), text.size() * 2);
}

DocumentSum DocumentSums::make(const QString& recordFile, const QString& source, const QString& text, qint64 size,
                               qint64 modified)
{
    DocumentSum sum;
    sum.known = true;
    sum.size = size;
    sum.modified = modified;
    sum.textCrc = textCrc(text);
    sum.textLength = quint32(text.size());
    const QFileInfo from(source);
    if (source == recordFile)
        sum.source = QString();
    else if (from.path() == QFileInfo(recordFile).path() && !from.fileName().isEmpty())
        sum.source = from.fileName();
    else
        sum.source = from.absoluteFilePath();
    return sum;
}

QString DocumentSums::sourceOf(const DocumentSum& sum, const QString& recordFile)
{
    if (sum.source.isEmpty())
        return recordFile;
    if (!sum.source.contains(QLatin1Char('/')))
        return QFileInfo(recordFile).path() + QLatin1Char('/') + sum.source;
    return sum.source;
}
