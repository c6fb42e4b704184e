/*
 * Builds small XMP packets as text and puts files on disk for the tests. Both packet functions
 * make only the inner rdf:Description blocks and pass them to wrap(), which adds the shared
 * envelope and turns the whole into UTF-8. Texts go in unescaped, so a caller must not pass
 * characters such as < or & unless markup is meant.
 */
#include "testutil_content.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testutil {

// A short write counts as failure too; an existing file is replaced.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

static QByteArray wrap(const QString& body)
{
    return ("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            + body +
            " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n").toUtf8();
}

QByteArray assetPacket(const QString& type, const QString& description, const QString& title)
{
    QString dc;
    if (!title.isEmpty())
        dc += "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
    if (!description.isEmpty())
        dc += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + description
              + "</rdf:li></rdf:Alt></dc:description>\n";
    // asset:type is written even when type is empty, unlike title and description, whose elements
    // are then missing.
    return wrap("  <rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.example.org/asset/\">\n"
                "   <asset:type>" + type + "</asset:type>\n"
                "   <asset:taxon></asset:taxon>\n"
                "  </rdf:Description>\n"
                "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                + dc + "  </rdf:Description>\n");
}

QByteArray taxonPacket(const QString& type, const QString& nameEn, const QString& nameDe)
{
    // The English name goes in twice, as the default and as "en".
    return wrap("  <rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/\">\n"
                "   <taxon:type>" + type + "</taxon:type>\n"
                "   <taxon:name><rdf:Alt><rdf:li xml:lang=\"x-default\">" + nameEn + "</rdf:li>"
                "<rdf:li xml:lang=\"en\">" + nameEn + "</rdf:li><rdf:li xml:lang=\"de\">" + nameDe
                + "</rdf:li></rdf:Alt></taxon:name>\n"
                "  </rdf:Description>\n");
}

} // namespace testutil
