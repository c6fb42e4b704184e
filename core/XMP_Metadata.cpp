#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "RegularFile.h"
#include "XmpHtmlPacket.h"

#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>

#include <string>

QStringList XMP_Metadata::m_packetScanFileTypes;

namespace {

const QString kRdfDescription = QStringLiteral("rdf:Description");

// Qt's DOM serialises and frees a tree recursively, so a packet nested absurdly deep would
// exhaust the stack. Real packets are a dozen levels deep; this bounds the element nesting
// from the text before it is parsed. NULs are skipped so UTF-16 text scans as well.
const int kMaxDepth = 1000;

char16_t unitAt(const QString& t, qsizetype i)
{
    return t.at(i).unicode();
}

char16_t unitAt(const QByteArray& t, qsizetype i)
{
    return char16_t(uchar(t.at(i)));
}

template <typename Text>
bool nestingWithinLimit(const Text& text)
{
    int depth = 0;
    const qsizetype n = text.size();
    auto at = [&text, n](qsizetype i) -> char16_t { return i < n ? unitAt(text, i) : char16_t(0); };
    auto nextNonNul = [&](qsizetype i) {
        while (i < n && at(i) == 0)
            ++i;
        return i;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (at(i) != u'<')
            continue;
        const qsizetype j = nextNonNul(i + 1);
        const char16_t c = at(j);
        if (c == u'?' || c == u'!') {
            // Comments, CDATA, declarations and processing instructions hold no elements.
            const char16_t* end = c == u'?' ? u"?>" : u">";
            if (j + 2 < n && at(nextNonNul(j + 1)) == u'-')
                end = u"-->";
            else if (j + 1 < n && at(nextNonNul(j + 1)) == u'[')
                end = u"]]>";
            qsizetype k = j + 1;
            const qsizetype len = qsizetype(std::char_traits<char16_t>::length(end));
            for (; k < n; ++k) {
                qsizetype m = 0;
                qsizetype p = k;
                while (m < len && p < n && at(p) == end[m]) {
                    ++m;
                    p = nextNonNul(p + 1);
                }
                if (m == len)
                    break;
            }
            i = k;
            continue;
        }
        if (c == u'/') {
            --depth;
            continue;
        }
        // A start tag: find its end outside quotes; "/>" closes it at once.
        char16_t quote = 0;
        char16_t last = 0;
        qsizetype k = j;
        for (; k < n; ++k) {
            const char16_t ch = at(k);
            if (ch == 0)
                continue;
            if (quote) {
                if (ch == quote)
                    quote = 0;
            } else if (ch == u'"' || ch == u'\'') {
                quote = ch;
            } else if (ch == u'>') {
                break;
            }
            if (ch != u' ' && ch != u'\t' && ch != u'\n' && ch != u'\r')
                last = ch;
        }
        if (last != u'/' && ++depth > kMaxDepth)
            return false;
        i = k;
    }
    return true;
}

// Document order, without recursion: a deeply nested packet must not exhaust the stack.
void collectDescriptions(const QDomNode& root, QMap<QString, QDomElement>& map)
{
    QDomElement e = root.firstChildElement();
    while (!e.isNull()) {
        if (e.tagName() == kRdfDescription) {
            const QDomNamedNodeMap attrs = e.attributes();
            for (int i = 0; i < attrs.count(); ++i) {
                const QString name = attrs.item(i).nodeName();
                if (name.size() > 6 && name.startsWith(QLatin1String("xmlns:")))
                    map.insert(name.mid(6), e);
            }
        }
        QDomElement next = e.firstChildElement();
        if (next.isNull()) {
            QDomNode up = e;
            while (!up.isNull() && up != root) {
                next = up.nextSiblingElement();
                if (!next.isNull())
                    break;
                up = up.parentNode();
            }
        }
        e = next;
    }
}

// Sidecars and pages come with the content: a link to a device or a pipe in their place is
// refused, never read or waited on, and so is one that leads outside the data sources. A file
// that is simply not there is no news.
bool readRegular(const QString& path, qint64 limit, QByteArray* bytes, const char* where)
{
    QString why;
    if (RegularFile::Read(path, limit, bytes, &why, RegularFile::RootsOver(path)))
        return true;
    RegularFile::LogRefusal(where, path, why);
    return false;
}

bool readOpened(const RegularFile::Handle& file, const QString& path, const char* where, QByteArray* bytes)
{
    QString why;
    if (file.readAll(bytes, &why))
        return true;
    RegularFile::LogRefusal(where, path, why);
    return false;
}

} // namespace

XMP_Metadata::XMP_Metadata()
    : m_language(QStringLiteral("en"))
{
}

XMP_Metadata::~XMP_Metadata()
{
    delete m_document;
}

QDomDocument* XMP_Metadata::ensureDocument()
{
    if (!m_document)
        m_document = new QDomDocument(QStringLiteral("metadata"));
    return m_document;
}

// Parses into a fresh document and takes it only when it parses and declares a prefix on an
// rdf:Description, so a bad packet never costs the object what it held.
bool XMP_Metadata::parseInto(const QByteArray* bytes, const QString* text)
{
    ensureDocument();
    if (bytes ? !nestingWithinLimit(*bytes) : !nestingWithinLimit(*text))
        return false;
    QDomDocument fresh;
    const bool parsed = bytes ? bool(fresh.setContent(*bytes, false)) : bool(fresh.setContent(*text, false));
    if (!parsed)
        return false;
    QMap<QString, QDomElement> map;
    collectDescriptions(fresh, map);
    if (map.isEmpty())
        return false;
    *m_document = fresh;
    m_rdfDescriptions = map;
    m_modified = false;
    return true;
}

bool XMP_Metadata::Load(const QString& path)
{
    const QString ext = QFileInfo(path).completeSuffix().toLower();
    ensureDocument();
    if (!QStringLiteral("xml,xmp,htm,html").contains(ext))
        return LoadFromFile(path);

    QByteArray bytes;
    if (!readRegular(path, RegularFile::kSidecarMax, &bytes, "XMP_Metadata::Load"))
        return false;
    if (!LoadFromBytes(bytes))
        return false;
    m_filePath = path;
    m_sourceType = kSourceFile;
    return true;
}

bool XMP_Metadata::LoadFromBytes(const QByteArray& bytes)
{
    return parseInto(&bytes, nullptr);
}

bool XMP_Metadata::LoadFromString(const QString& text)
{
    return parseInto(nullptr, &text);
}

bool XMP_Metadata::LoadRDFDescriptions()
{
    if (!m_document)
        return false;
    m_rdfDescriptions.clear();
    collectDescriptions(*m_document, m_rdfDescriptions);
    return !m_rdfDescriptions.isEmpty();
}

bool XMP_Metadata::CopyFrom(const XMP_Metadata* other)
{
    if (!other)
        return false;
    ensureDocument();
    if (other == this)
        return LoadRDFDescriptions();
    *m_document = other->m_document ? other->m_document->cloneNode(true).toDocument()
                                    : QDomDocument(QStringLiteral("metadata"));
    m_language = other->m_language;
    m_filePath = other->m_filePath;
    m_sourceType = other->m_sourceType;
    m_modified = false;
    return LoadRDFDescriptions();
}

void XMP_Metadata::Clear()
{
    if (m_document)
        *m_document = QDomDocument(QStringLiteral("metadata"));
    // Stale handles would keep answering for a packet that is gone.
    m_rdfDescriptions.clear();
    m_sourceType = kSourceNone;
    m_filePath = QLatin1String("");
}

bool XMP_Metadata::isLoaded() const
{
    return m_document && m_sourceType != kSourceNone;
}

QDomDocument XMP_Metadata::getDocument() const
{
    return m_document ? *m_document : QDomDocument();
}

void XMP_Metadata::SaveToBackup()
{
    if (m_document)
        m_backup = m_document->toString();
}

bool XMP_Metadata::RestoreFromBackup()
{
    if (!m_document || m_backup.isEmpty())
        return false;
    if (!LoadFromString(m_backup))
        return false;
    m_backup.clear();
    m_modified = false;
    return true;
}

void XMP_Metadata::ClearBackup()
{
    m_backup.clear();
}

uint32_t XMP_Metadata::LoadOptionsForPath(const QString& path)
{
    const QString ext = QFileInfo(path.toLower()).completeSuffix();
    uint32_t options = 0x1 | 0x4;
    if (m_packetScanFileTypes.contains(ext))
        options |= 0x40;
    return options;
}

// Never more than a read: what a save cut short left is settled by the next save.
bool XMP_Metadata::LoadFromFile(const QString& path)
{
    // The library reads the file that was checked, under its descriptor's name: a name
    // swapped for a FIFO after the check cannot block it.
    RegularFile::Handle media;
    QString why;
    if (!media.open(path, RegularFile::kMediaMax, RegularFile::RootsOver(path), &why)) {
        RegularFile::LogRefusal("XMP_Metadata::LoadFromFile", path, why);
        qDebug("XMP_Metadata::LoadFromFile Unable to open file [%s]\n", qUtf8Printable(path));
        return false;
    }
    return LoadPacketFromHandle(media, path);
}

bool XMP_Metadata::LoadPacketFromHandle(const RegularFile::Handle& media, const QString& path)
{
    const uint32_t options = LoadOptionsForPath(path);
    XmpFiles file;
    bool ok = false;
    try {
        if (!file.OpenFile(media.procPath().toUtf8(), XmpFiles::kUnknownFormat, options)) {
            if (file.lastError() != 0)
                qDebug("XMP_Metadata::LoadFromFile XMP_Error #%d : %s\n", file.lastError(),
                       qUtf8Printable(XmpFiles::errorMessage(file.lastError())));
            qDebug("XMP_Metadata::LoadFromFile Unable to open file [%s]\n", qUtf8Printable(path));
            return false;
        }
        uint32_t format = kUnknownFileFormat;
        QByteArray packet;
        XmpFiles::PacketInfo info;
        if (!file.GetFileInfo(&format)) {
            qDebug("XMP_Metadata::LoadFromFile GetFileInfo FAILED!\n");
        } else if (m_fileFormat = format, !file.GetXMP(&packet, &info)) {
            if (file.lastError() != 0)
                qDebug("XMP_Metadata::LoadFromFile XMP_Error #%d : %s\n", file.lastError(),
                       qUtf8Printable(XmpFiles::errorMessage(file.lastError())));
            else
                qDebug("XMP_Metadata::LoadFromFile GetXMP FAILED!\n");
        } else if (info.length != 0) {
            // Some handlers (ID3) hand the packet over with its terminating NUL, which XML
            // cannot hold. The text is bounded by the string handed over, not by its length
            // in the file, which differs for UTF-16 packets.
            const qsizetype nul = packet.indexOf('\0');
            if (nul >= 0)
                packet.truncate(nul);
            if (!packet.isEmpty() && LoadFromString(QString::fromUtf8(packet))) {
                m_filePath = path;
                m_sourceType = kSourcePacket;
                ok = true;
            }
        }
    } catch (...) {
        qDebug("XMP_Metadata::LoadFromFile Exception\n");
        ok = false;
    }
    if (file.isOpen())
        file.CloseFile(false);
    return ok;
}

bool XMP_Metadata::LoadFromHTMLHeader(const QString& path)
{
    ensureDocument();
    QByteArray page;
    if (!readRegular(path, RegularFile::kPageMax, &page, "XMP_Metadata::LoadFromHTMLHeader"))
        return false;
    if (!LoadFromHTMLBytes(page))
        return false;
    m_filePath = path;
    m_sourceType = kSourceHTML;
    return true;
}

bool XMP_Metadata::LoadFromHandle(const RegularFile::Handle& file, const QString& path)
{
    QByteArray bytes;
    return readOpened(file, path, "XMP_Metadata::Load", &bytes) && LoadFromBytes(bytes)
        && adopt(path, kSourceFile);
}

bool XMP_Metadata::LoadFromHTMLHandle(const RegularFile::Handle& file, const QString& path)
{
    QByteArray page;
    return readOpened(file, path, "XMP_Metadata::LoadFromHTMLHeader", &page) && LoadFromHTMLBytes(page)
        && adopt(path, kSourceHTML);
}

bool XMP_Metadata::adopt(const QString& path, OSType source)
{
    m_filePath = path;
    m_sourceType = source;
    return true;
}

bool XMP_Metadata::LoadFromHTMLBytes(const QByteArray& page)
{
    ensureDocument();
    qsizetype begin = 0;
    qsizetype end = 0;
    if (!XmpHtmlPacket::locate(page, &begin, &end))
        return false;
    return LoadFromString(XmpHtmlPacket::decode(page.mid(begin, end - begin), XmpHtmlPacket::isLatin1Page(page)));
}
