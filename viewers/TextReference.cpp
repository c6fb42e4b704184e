/*
 * Holds a keyed table of reference items in two forms: a list that owns them and keeps insertion
 * order, and a hash from the lower-cased key that serves lookups. The table is filled either from
 * a binary cache through ReadFrom or from XML through ParseXML, and both empty it first and then
 * add records with insert. A successful XML load also writes the cache beside the source, in the
 * layout ReadFrom expects. WriteTo and ReadFrom must therefore keep the same field order and
 * version.
 */
#include "TextReference.h"

#include "RegularFile.h"
#include "SafeSave.h"
#include "TextReferenceItem.h"
#include "TextReferenceXMLHandler.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QXmlStreamReader>
#include <QtEndian>

namespace {
QString foldKey(const QString& key)
{
    return key.toLower();
}

void pinStream(QDataStream& stream)
{
    // Fixes the string layout that DatReader decodes by hand; the stream's default version follows
    // the Qt in use.
    stream.setVersion(QDataStream::Qt_3_3);
    stream.setByteOrder(QDataStream::BigEndian);
}

QString cachePathFor(const QString& xmlPath)
{
    // The suffix is matched in any case and replaced: "a.XML" gives "a.dat". Other names get the
    // new suffix added: "a.txt" gives "a.txt.dat".
    if (xmlPath.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return xmlPath.left(xmlPath.size() - 4) + QLatin1String(".dat");
    return xmlPath + QLatin1String(".dat");
}
} // namespace

TextReference::TextReference(QObject* parent)
    : QObject(parent)
{
}

TextReference::~TextReference()
{
    clear();
}

TextReferenceItem* TextReference::find(const QString& key) const
{
    return m_lookup.value(foldKey(key), nullptr);
}

void TextReference::insert(const QString& key, TextReferenceItem* item)
{
    if (!item)
        return;
    m_entries.append(Entry{key, item});
    m_lookup.insert(foldKey(key), item);
}

void TextReference::clear()
{
    m_lookup.clear();
    // The items are deleted from a copy once both members are empty, so a lookup made during a
    // delete cannot return a dying item. The list is walked, not the hash, because the hash has
    // lost the earlier items of a repeated key. Pointers handed out by find are dead after this.
    const QList<Entry> entries = m_entries;
    m_entries.clear();
    for (const Entry& e : entries)
        delete e.item;
}

QStringList TextReference::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        result.append(e.key);
    return result;
}

namespace {
// Reads the Qt 3 data-stream fields straight from the bytes; false once a field runs past
// the end.
class DatReader
{
public:
    explicit DatReader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_size(bytes.size())
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    bool u32(quint32* v)
    {
        if (m_size - m_pos < 4)
            return false;
        *v = qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool string(QString* s)
    {
        quint32 bytes = 0;
        if (!u32(&bytes))
            return false;
        if (bytes == 0xFFFFFFFFu) {
            *s = QString();
            return true;
        }
        // The length counts bytes, two to a code unit, so an odd one is damage. Comparing it with
        // what is left before allocating keeps a damaged length from asking for gigabytes. For
        // "ab" the length is 4, n is 2, and m_pos moves 8 in all with the length field.
        if ((bytes & 1) || qint64(bytes) > m_size - m_pos)
            return false;
        const qsizetype n = qsizetype(bytes / 2);
        *s = QString(n, Qt::Uninitialized);
        qFromBigEndian<char16_t>(m_data + m_pos, n, s->data());
        m_pos += bytes;
        return true;
    }

private:
    // Borrowed from the QByteArray given to the constructor, which must outlive the reader
    // unchanged.
    const uchar* m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

// A table is read only from a regular file: a pipe or a link to a device in the TextRefs folder
// is passed over, as a missing table or a damaged cache is.
bool openRegular(QFile& file, qint64 limit, const char* where)
{
    QString why;
    if (RegularFile::Open(file, limit, &why))
        return true;
    RegularFile::LogRefusal(where, file.fileName(), why);
    return false;
}

} // namespace

bool TextReference::ReadFrom(QIODevice* device)
{
    clear();
    m_version = 0;
    if (!device)
        return false;
    const QByteArray bytes = device->readAll();
    DatReader reader(bytes);
    quint32 version = 0;
    if (!reader.u32(&version))
        return false;
    // Kept even on a mismatch, since Read words its log by it: 0 is taken as no version read,
    // kVersion as a damaged record, and another value as a version mismatch.
    m_version = qint32(version);
    if (m_version != kVersion)
        return false;
    // Room for the entries a file of this size may hold (a record takes 16 bytes or more).
    const qsizetype expected = qMax<qsizetype>(2099, bytes.size() / 128);
    // The floor of 2099 holds for files under 268,800 bytes (2100 times 128); a fuller table
    // simply grows past the reserve.
    m_lookup.reserve(expected);
    m_entries.reserve(expected);
    while (!reader.atEnd()) {
        QString key, title, text;
        quint32 type = 0;
        if (!reader.string(&key) || !reader.u32(&type) || !reader.string(&title) || !reader.string(&text)) {
            // A record cut short: the file is no table.
            clear();
            return false;
        }
        insert(key, new TextReferenceItem(title, type, text));
    }
    return true;
}

bool TextReference::Read(const QString& path)
{
    QFile file(path);
    if (!openRegular(file, RegularFile::kCacheMax, "TextReference::Read:"))
        return false;
    const bool ok = ReadFrom(&file);
    file.close();
    if (!ok) {
        if (m_version != kVersion && m_version != 0)
            qDebug("TextReference::Read: Version mismatch: %d  [%s]", m_version, qPrintable(path));
        else
            qDebug("TextReference::Read: ** Incomplete file ** [%s]", qPrintable(path));
        return false;
    }
    qDebug("TextReference::Read: %d entries <- [%s]", int(count()), qPrintable(path));
    return true;
}

bool TextReference::WriteTo(QIODevice* device) const
{
    if (!device)
        return false;
    QDataStream stream(device);
    pinStream(stream);
    stream << qint32(kVersion);
    for (const Entry& e : m_entries)
        stream << e.key << *e.item;
    return stream.status() == QDataStream::Ok;
}

bool TextReference::Write(const QString& path)
{
    if (m_entries.isEmpty() || path.isEmpty())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // The table is serialized in memory first, so path is not touched when that fails, and error
    // is then empty in the log.
    if (!WriteTo(&buffer) || !SafeSave::writeFile(path, bytes, &error)) {
        qDebug("TextReference::Write: ** FAILED! ** [%s] %s", qPrintable(path), qPrintable(error));
        return false;
    }
    qDebug("TextReference::Write: %d entries -> %s", int(count()), qPrintable(path));
    return true;
}

bool TextReference::ParseXML(QIODevice* device)
{
    clear();
    if (!device)
        return false;
    TextReferenceXMLHandler handler(this);
    QXmlStreamReader reader(device);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            handler.startDocument();
            break;
        case QXmlStreamReader::StartElement:
            handler.startElement(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            handler.characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            handler.endElement(reader.qualifiedName().toString());
            break;
        default:
            break;
        }
    }
    // Entries added before an error stay in the table, so a caller must go by the result.
    return !reader.hasError();
}

bool TextReference::LoadFromXML(const QString& path)
{
    QFile file(path);
    if (!openRegular(file, RegularFile::kSmallFileMax, "TextReference::LoadFromXML :") || !ParseXML(&file)) {
        qDebug("TextReference::LoadFromXML : ** Parse Error! ** [%s]", qPrintable(path));
        return false;
    }
    file.close();
    qDebug("TextReference::LoadFromXML: %d entries <- [%s]", int(count()), qPrintable(path));
    // A cache that cannot be written does not fail the load, as the table is already complete in
    // memory.
    Write(cachePathFor(path));
    return true;
}
