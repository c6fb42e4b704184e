#include "testutil_viewers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmapCache>
#include <QProcess>
#include <QTemporaryDir>

namespace ViewerTest {

RecordingPrompter::RecordingPrompter()
    : m_previous(Prompter::install(this))
{
}

RecordingPrompter::~RecordingPrompter()
{
    // Puts back the prompter that install returned in the constructor, so nested recorders must be
    // destroyed in reverse order.
    Prompter::install(m_previous);
}

QMessageBox::StandardButton RecordingPrompter::question(QWidget*, const QString& caption, const QString& text,
                                                        QMessageBox::StandardButtons, QMessageBox::StandardButton)
{
    questions.append(caption + QLatin1Char('|') + text);
    return answer;
}

void RecordingPrompter::warning(QWidget*, const QString& caption, const QString& text)
{
    warnings.append(caption + QLatin1Char('|') + text);
}

ImageFolder::ImageFolder()
    : m_dir(new QTemporaryDir())
{
    // Pixmaps cached by an earlier test could otherwise be found under the same name in this new,
    // empty folder.
    QPixmapCache::clear();
    QDir::setSearchPaths(QStringLiteral("images"), {m_dir->path()});
}

ImageFolder::~ImageFolder()
{
    QDir::setSearchPaths(QStringLiteral("images"), {});
    QPixmapCache::clear();
    delete m_dir;
}

bool ImageFolder::add(const QString& name, int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    // The format is given as PNG, so the name's extension has no say in what is written.
    return image.save(m_dir->path() + QLatin1Char('/') + name, "PNG");
}

QString ImageFolder::path() const
{
    return m_dir->path();
}

QString packet(const QString& description, const QString& body)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside description stays as
    // it is. Neither text is escaped: both must already be valid XML.
    return QString::fromUtf8("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                             " xmlns:asset=\"http://ns.example.org/asset/1.0/\">\n"
                             "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:description>\n"
                             "%2\n"
                             "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
        .arg(description, body);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool makeClip(const QStringList& arguments, const QString& output)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + arguments
                                          + QStringList{"-fflags", "+bitexact", output});
    // An ffmpeg that cannot be started fails here too, as does one still running after 60 seconds.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("ffmpeg: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace ViewerTest
