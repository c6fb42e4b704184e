#include "testutil_pictures.h"

#include "XMP_Metadata.h"

#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace pictest {

bool writePicture(const QString& path, QSize size, QColor color, const QStringList& texts)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    for (int i = 0; i + 1 < texts.size(); i += 2)
        image.setText(texts.at(i), texts.at(i + 1));
    QImageWriter writer(path);
    writer.setQuality(95);
    return writer.write(image);
}

bool addExifThumbnail(const QString& jpegPath, QSize size, QColor color)
{
    QTemporaryDir dir;
    const QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
    if (!writePicture(thumb, size, color))
        return false;
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-ThumbnailImage<=") + thumb, jpegPath});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString packet(const QString& body)
{
    return QString::fromUtf8("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                          " xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xmlns:asset=\"http://ns.example.org/asset/1.0/\">\n"
                          "%1\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
        .arg(body);
}

bool loadPacket(XMP_Metadata* md, const QString& body, const QString& file)
{
    if (!file.isEmpty())
        return writeText(file, packet(body)) && md->Load(file) && md->isLoaded();
    if (!md->LoadFromString(packet(body)))
        return false;
    md->m_sourceType = XMP_Metadata::kSourceFile;
    return md->isLoaded();
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size();
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool near(QColor actual, QColor expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace pictest
