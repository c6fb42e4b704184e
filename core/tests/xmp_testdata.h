/*
 * Builds XMP packets as text and puts them into files for tests. typicalBody() uses the dc, xap
 * and asset prefixes that packet() declares by default, so the two go together without a
 * namespaces argument. writePictureWithPacket() joins them: it saves a plain image first, because
 * XmpFiles then opens that file for update. Failures come back as false or as empty bytes.
 */
#pragma once
// Packets and small file helpers shared by the XMP tests.
#include "XmpFiles.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace xmptest {

inline QString packet(const QString& descriptionBody, const QString& namespaces = QString())
{
    // Only a null string selects the default declarations; an empty but non-null one declares no
    // prefixes at all for the body.
    const QString ns = namespaces.isNull()
        ? QStringLiteral(" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""
                         " xmlns:asset=\"http://ns.example.org/asset/1.0/\"")
        : namespaces;
    // Both texts go in through a single arg() call, so a "%1" or "%2" inside the namespaces or the
    // body stays as it is. The escaped bytes are a UTF-8 byte order mark, hence fromUtf8().
    return QString::fromUtf8("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "  <rdf:Description rdf:about=\"\"%1>\n%2\n  </rdf:Description>\n"
                          " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
        .arg(ns, descriptionBody);
}

inline QString typicalBody()
{
    return QStringLiteral(
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Red Kite</rdf:li>"
        "<rdf:li xml:lang=\"de\">Rotmilan</rdf:li><rdf:li xml:lang=\"fr\">Milan royal</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">A kite over the ridge</rdf:li></rdf:Alt></dc:description>\n"
        "   <dc:subject><rdf:Bag><rdf:li>bird</rdf:li><rdf:li>raptor</rdf:li></rdf:Bag></dc:subject>\n"
        "   <xap:ModifyDate>2001-02-03T04:05:06Z</xap:ModifyDate>\n"
        "   <asset:type>foto</asset:type>\n"
        "   <asset:taxon>MILMIL</asset:taxon>");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small picture in `format` carrying the typical packet, put there by the library.
inline bool writePictureWithPacket(const QString& path, const char* format = "JPG")
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    if (!img.save(path, format))
        return false;
    XmpFiles f;
    return f.OpenFile(path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP)
        && f.PutXMP(packet(typicalBody()).toUtf8()) && f.CloseFile();
}

} // namespace xmptest
