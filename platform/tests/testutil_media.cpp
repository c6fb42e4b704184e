/*
 * Makes and inspects the fixtures of the media tests. Outside tools run through one function that
 * turns a failed start, a timeout, a crash or a non-zero exit into false, so a test can stop at
 * the fixture that failed. The openers share a template, and the rest are small helpers for bytes,
 * atoms, colours and codes.
 */
#include "testutil_media.h"

#include "ImageSource.h"
#include "MediaError.h"
#include "MovieProbe.h"

#include <QFile>
#include <QPainter>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList& arguments, const QString& output)
{
    return runTool(QStringLiteral("ffmpeg"),
                   QStringList{"-y", "-v", "error", "-nostdin"} + arguments + QStringList{"-fflags", "+bitexact", output});
}

bool shell(const QString& script)
{
    return runTool(QStringLiteral("/bin/sh"), {"-c", script});
}

namespace {
template <class Media>
short openWith(Media& media, const QString& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO. A folder opens too, so refusing it is left
    // to media.open().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return MediaError::FileNotFound;
    // The descriptor is closed below whatever the result, so the media object cannot go on using
    // this number.
    const short rc = media.open(fd, path);
    ::close(fd);
    return rc;
}
} // namespace

short openFixture(ImageSource& source, const QString& path)
{
    return openWith(source, path);
}

short openFixture(MovieProbe& probe, const QString& path)
{
    return openWith(probe, path);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

qsizetype findAtom(const QByteArray& file, const char* type)
{
    // The type follows a four-byte size field: a match at 36 gives 32. No match, or one too early
    // to have a size before it, gives -1.
    const qsizetype at = file.indexOf(type);
    return at < 4 ? -1 : at - 4;
}

bool near(QColor actual, QColor expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QImage halves(int width, int height, QColor left, QColor right)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    // The right half takes the odd column: a width of 5 gives 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

OSType fourCC(const QByteArray& latin1)
{
    OSType code = 0;
    // Short input is padded with blanks, so "AB" becomes 0x41422020, and bytes past the fourth are
    // ignored.
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | (i < latin1.size() ? uchar(latin1[i]) : uchar(' '));
    return code;
}
