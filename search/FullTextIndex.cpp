#include "FullTextIndex.h"

#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "IndexCodec.h"
#include "SafeSave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

namespace {

const char kPositionsMagic[8] = {'V', 'K', 'P', 'O', 'S', '0', '0', '1'};
const char kTermsMagic[8] = {'V', 'K', 'T', 'R', 'M', '0', '0', '1'};

// Writes a file through QSaveFile in pieces: fill() appends to the buffer and is called until
// it returns false; the buffer goes out whenever it passes a megabyte.
bool saveStream(const QString& path, const std::function<bool(QByteArray&)>& fill)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).path());
    SafeSave file(path);
    if (!file.open())
        return false;
    QByteArray buffer;
    bool more = true;
    while (more) {
        more = fill(buffer);
        if (buffer.size() >= (1 << 20) || !more) {
            if (!file.write(buffer))
                return false;
            buffer.clear();
        }
    }
    return file.commit();
}

bool saveBytes(const QString& path, const QByteArray& bytes)
{
    return saveStream(path, [&](QByteArray& out) {
        out = bytes;
        return false;
    });
}

bool loadBytes(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString besideDict(const QString& dict, const QString& ext)
{
    if (dict.endsWith(QLatin1String(".dict")))
        return dict.left(dict.size() - 5) + ext;
    return dict + ext;
}

void put32le(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The index's own side files (".pos", ".terms"): a magic, the sizes of the ".dict" and ".docs"
// files and the document count they were written for, an item count, then the items;
// little-endian, texts as a length and UTF-16 code units.
QByteArray sideHeader(const char* magic, qint64 dictSize, qint64 docsSize, int docCount, int count)
{
    QByteArray out(magic, 8);
    put32le(out, quint32(dictSize));
    put32le(out, quint32(docsSize));
    put32le(out, quint32(docCount));
    put32le(out, quint32(count));
    return out;
}

void appendSideText(QByteArray& out, QStringView text)
{
    put32le(out, quint32(text.size()));
    for (QChar c : text) {
        char b[2];
        qToLittleEndian(c.unicode(), b);
        out.append(b, 2);
    }
}

class SideFile
{
public:
    // False unless the file exists with this magic and was written for these files.
    bool open(const QString& path, const char* magic, qint64 dictSize, qint64 docsSize, int docCount)
    {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return false;
        m_bytes = file.readAll();
        m_p = reinterpret_cast<const uchar*>(m_bytes.constData());
        m_end = m_p + m_bytes.size();
        quint32 dict = 0, docs = 0, documents = 0;
        if (m_bytes.size() < 8 || memcmp(m_p, magic, 8) != 0)
            return false;
        m_p += 8;
        return u32(&dict) && u32(&docs) && u32(&documents) && u32(&count) && dict == quint32(dictSize)
               && docs == quint32(docsSize) && documents == quint32(docCount);
    }
    bool u32(quint32* v)
    {
        if (m_end - m_p < 4)
            return false;
        *v = qFromLittleEndian<quint32>(m_p);
        m_p += 4;
        return true;
    }
    bool text(QString* out)
    {
        quint32 len = 0;
        if (!u32(&len) || len == 0 || quint64(len) * 2 > quint64(m_end - m_p))
            return false;
        QString t(qsizetype(len), Qt::Uninitialized);
        for (quint32 c = 0; c < len; ++c)
            t[c] = QChar(qFromLittleEndian<quint16>(m_p + 2 * c));
        m_p += len * 2;
        *out = std::move(t);
        return true;
    }
    bool bytes(quint32 n, QByteArray* out)
    {
        if (n > quint64(m_end - m_p))
            return false;
        *out = QByteArray(reinterpret_cast<const char*>(m_p), qsizetype(n));
        m_p += n;
        return true;
    }
    qint64 left() const { return m_end - m_p; }

    quint32 count = 0;

private:
    QByteArray m_bytes;
    const uchar* m_p = nullptr;
    const uchar* m_end = nullptr;
};

} // namespace

FullTextIndex::FullTextIndex(const QString& type, const QString& id, const QString& name)
    : m_type(type), m_id(id), m_name(name)
{
}

FullTextIndex::~FullTextIndex()
{
    qDebug("FullTextIndex::~FullTextIndex [%s]", qUtf8Printable(m_id));
}

void FullTextIndex::Clear()
{
    qDebug("FullTextIndex::Clear [%s]", qUtf8Printable(m_id));
    m_store.clear();
    m_positionsLoaded = false;
    m_positionsTried = false;
}

void FullTextIndex::resetIndex()
{
    m_store.clear();
    m_dictHandle.reset();
    m_docList.clear();
    m_bLoaded = false;
    m_positionsLoaded = false;
    m_positionsTried = false;
}

bool FullTextIndex::indexFilesExist() const
{
    return QFileInfo::exists(m_dictFile) && QFileInfo::exists(m_docListFile);
}

QString FullTextIndex::dumpFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".dat"));
}

QString FullTextIndex::positionsFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".pos"));
}

QString FullTextIndex::termsFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".terms"));
}

// Fills the dictionary from the term directory when it belongs to these files: every count
// fits the document list and the entries add up to the dictionary's size exactly.
bool FullTextIndex::readTermDirectory(qint64 dictSize)
{
    SideFile file;
    if (!file.open(termsFile(), kTermsMagic, dictSize, QFileInfo(m_docListFile).size(), int(m_docList.size()))
        || quint64(file.count) * 8 > quint64(file.left()))
        return false;
    m_store.reserve(file.count, size_t(file.left() / 2));
    qint64 offset = 0;
    for (quint32 k = 0; k < file.count; ++k) {
        QString text;
        quint32 postings = 0;
        if (!file.text(&text) || !file.u32(&postings) || postings > quint32(m_docList.size()))
            return false;
        bool added = false;
        const int i = m_store.insert(text, true, &added);
        if (!added)
            return false;
        offset += 4 + qint64(text.size()) * 2 + 4;
        m_store.setFilePostings(i, offset, postings);
        offset += qint64(postings) * 4;
    }
    return file.left() == 0 && offset == dictSize;
}

QString FullTextIndex::sourcesFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".sources"));
}

QString FullTextIndex::sourcesRecord() const
{
    QString out;
    if (!m_pDataSourcesManager)
        return out;
    for (const DataSource& ds : m_pDataSourcesManager->getDataSourceList(true))
        out += CommonUtils::QStringFromOSType(OSType(ds.id())) + QLatin1Char('\t') + ds.fullPath() + QLatin1Char('\n');
    return out;
}

bool FullTextIndex::writeDict()
{
    if (m_docList.isEmpty()) {
        qDebug("FullTextIndex::writeDict [%s] no documents: nothing written", qUtf8Printable(m_id));
        return false;
    }
    m_store.finish();
    const std::vector<int>& terms = m_store.sortedTerms();
    size_t next = 0;
    // The term directory beside the dictionary: each term and its posting count, in file order.
    QByteArray directory;
    const bool written = saveStream(m_dictFile, [&](QByteArray& out) {
        if (next < terms.size()) {
            const int i = terms[next++];
            const QStringView text = m_store.text(i);
            IndexCodec::appendDictEntry(out, text.toString(), m_store.postings(i), true);
            appendSideText(directory, text);
            put32le(directory, quint32(m_store.documentCount(i)));
        }
        return next < terms.size();
    });
    if (!written) {
        qWarning("FullTextIndex::writeDict [%s] cannot write %s", qUtf8Printable(m_id), qUtf8Printable(m_dictFile));
        return false;
    }
    if (!writeDocumentList())
        return false;
    if (m_positionsLoaded) {
        writePositions(QFileInfo(m_dictFile).size(), QFileInfo(m_docListFile).size());
    } else {
        QFile::remove(positionsFile());
    }
    saveBytes(termsFile(), sideHeader(kTermsMagic, QFileInfo(m_dictFile).size(), QFileInfo(m_docListFile).size(),
                                      int(m_docList.size()), int(terms.size()))
                               + directory);
    saveBytes(sourcesFile(), sourcesRecord().toUtf8());
    qDebug("FullTextIndex::writeDict [%s] %d docs, %d words -> %s", qUtf8Printable(m_id), int(m_docList.size()),
           int(getSize()), qUtf8Printable(m_dictFile));
    return true;
}

bool FullTextIndex::writeDocumentList()
{
    if (!saveBytes(m_docListFile, IndexCodec::docsBytes(m_docList))) {
        qWarning("FullTextIndex::writeDocumentList [%s] cannot write %s", qUtf8Printable(m_id),
                 qUtf8Printable(m_docListFile));
        return false;
    }
    return true;
}

bool FullTextIndex::readDocumentList()
{
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    if (!loadBytes(m_docListFile, &bytes))
        return false;
    QList<DocListEntry> docs;
    QString error;
    if (!IndexCodec::parseDocs(bytes, &docs, &error) || docs.size() > MaxDocuments + 1) {
        qWarning("FullTextIndex::readDocumentList [%s] damaged file %s: %s", qUtf8Printable(m_id),
                 qUtf8Printable(m_docListFile), qUtf8Printable(error));
        return false;
    }
    m_docList = std::move(docs);
    qDebug("FullTextIndex::readDocumentList [%s] %d docs in %d ms", qUtf8Printable(m_id), int(m_docList.size()),
           int(timer.elapsed()));
    return true;
}

bool FullTextIndex::readDict()
{
    QElapsedTimer timer;
    timer.start();
    auto file = std::make_unique<QFile>(m_dictFile);
    if (m_dictFile.isEmpty() || !file->open(QIODevice::ReadOnly))
        return false;
    qDebug("FullTextIndex::readDict  %d bytes", int(file->size()));
    resetIndex();
    if (!readDocumentList()) {
        resetIndex();
        return false;
    }
    QString error;
    const int docCount = int(m_docList.size());
    // The term directory spares reading the whole dictionary; without a sound one the
    // dictionary is read through and checked.
    const bool fromDirectory = readTermDirectory(file->size());
    if (!fromDirectory)
        m_store.clear();
    else
        qDebug("FullTextIndex::readDict [%s] terms from %s", qUtf8Printable(m_id), qUtf8Printable(termsFile()));
    // Terms run to about ten characters and a few postings each.
    if (!fromDirectory)
        m_store.reserve(size_t(file->size() / 48 + 1024), size_t(file->size() / 8 + 1024));
    const bool ok = fromDirectory || IndexCodec::parseDict(
        file.get(), docCount,
        [this](QString&& term, qint64 offset, quint32 count) {
            bool added = false;
            const int i = m_store.insert(term, true, &added);
            if (!added)
                return false;
            m_store.setFilePostings(i, offset, count);
            return true;
        },
        &error);
    if (!ok) {
        qWarning("FullTextIndex::readDict [%s] damaged file %s: %s", qUtf8Printable(m_id), qUtf8Printable(m_dictFile),
                 qUtf8Printable(error));
        resetIndex();
        return false;
    }
    // Postings stay in the file until a query needs them; the open handle keeps reading the
    // same file even when a rebuild replaces it.
    m_dictHandle = std::move(file);
    QFile* handle = m_dictHandle.get();
    const QString id = m_id;
    m_store.setPostingsLoader([handle, docCount, id](qint64 offset, quint32 count) {
        QList<Document> list;
        QByteArray bytes;
        if (handle->seek(offset))
            bytes = handle->read(qint64(count) * 4);
        if (bytes.size() != qsizetype(count) * 4 || !IndexCodec::decodePostings(bytes.constData(), count, docCount, &list))
            qWarning("FullTextIndex::query [%s] postings unreadable at byte %lld", qUtf8Printable(id),
                     (long long)offset);
        return list;
    });
    m_bLoaded = true;
    qDebug("FullTextIndex::readDict  [%s] %d docs, %d words in %d ms", qUtf8Printable(m_id), int(m_docList.size()),
           int(getSize()), int(timer.elapsed()));
    return true;
}

QString FullTextIndex::dumpText()
{
    m_store.finish();
    QString text;
    for (int i : m_store.sortedTerms()) {
        text += m_store.text(i).toString() + QLatin1String(": ") + QString::number(m_store.documentCount(i)) + QLatin1String("\r\n");
    }
    return text;
}

bool FullTextIndex::DumpDictionary()
{
    const QString text = QChar(0xFEFF) + dumpText();
    const QByteArray bytes(reinterpret_cast<const char*>(text.constData()), text.size() * 2);
    return saveBytes(dumpFile(), bytes);
}

QList<Document> FullTextIndex::postings(const QString& term) const
{
    const int i = m_store.find(term);
    if (i < 0 || !m_store.isTerm(i))
        return {};
    return m_store.postings(i);
}

FullTextIndex::Entry FullTextIndex::entry(const QString& term) const
{
    QList<Document> list = postings(term);
    std::reverse(list.begin(), list.end());
    return Entry(list);
}

// Positions file: magic, the sizes of the ".dict" and ".docs" files it belongs to, the
// document count, the word count, then per word its UTF-16 text and its position bytes.
bool FullTextIndex::writePositions(qint64 dictSize, qint64 docsSize)
{
    int count = 0;
    for (int i = 0; i < m_store.size(); ++i)
        count += m_store.positions(i).isEmpty() ? 0 : 1;
    int next = -1;
    return saveStream(positionsFile(), [&](QByteArray& out) {
        if (next < 0) {
            out = sideHeader(kPositionsMagic, dictSize, docsSize, int(m_docList.size()), count);
            next = 0;
        }
        while (next < m_store.size() && m_store.positions(next).isEmpty())
            ++next;
        if (next < m_store.size()) {
            const QByteArray& positions = m_store.positions(next);
            appendSideText(out, m_store.text(next));
            put32le(out, quint32(positions.size()));
            out.append(positions);
            ++next;
        }
        return next < m_store.size();
    });
}

bool FullTextIndex::readPositions()
{
    SideFile file;
    if (!file.open(positionsFile(), kPositionsMagic, QFileInfo(m_dictFile).size(), QFileInfo(m_docListFile).size(),
                   int(m_docList.size())))
        return false;
    std::vector<std::pair<int, QByteArray>> read;
    for (quint32 k = 0; k < file.count; ++k) {
        QString text;
        quint32 size = 0;
        QByteArray blob;
        if (!file.text(&text) || !file.u32(&size) || !file.bytes(size, &blob))
            return false;
        read.emplace_back(m_store.insert(text, false), std::move(blob));
    }
    if (file.left() != 0)
        return false;
    for (auto& r : read)
        m_store.setPositions(r.first, std::move(r.second));
    return true;
}

int FullTextIndex::loadOrBuild()
{
    if (indexFilesExist()) {
        QByteArray stored;
        const bool sameSources = loadBytes(sourcesFile(), &stored) && QString::fromUtf8(stored) == sourcesRecord();
        if (!sameSources)
            qDebug("FullTextIndex::loadOrBuild [%s] data sources changed: rebuilding", qUtf8Printable(m_id));
        else if (readDict())
            return 0;
        else
            qWarning("FullTextIndex::loadOrBuild [%s] index files not usable: rebuilding", qUtf8Printable(m_id));
    }
    const int result = makeIndex();
    if (result == 0)
        writeDict();
    return result;
}
