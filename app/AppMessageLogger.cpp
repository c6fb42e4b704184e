#include "AppMessageLogger.h"

#include "VeskUtils.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool g_bDebugLog = false;
QtMessageHandler g_MsgHandlerDefault = nullptr;

static const char* markerFor(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
    case QtCriticalMsg:
        return " W: ";
    case QtFatalMsg:
        return " F: ";
    case QtDebugMsg:
    case QtInfoMsg:
    default:
        return " D: ";
    }
}

QByteArray AppMessageLoggerLine(QtMsgType type, const QString& msg, const QDateTime& when)
{
    QByteArray line = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
    line += markerFor(type);
    line += msg.toUtf8();
    line += "\r\n";
    return line;
}

static bool appendTo(const QString& path, const QByteArray& line)
{
    // Never waits: a FIFO without a reader fails the open at once, and anything but a regular
    // file is passed over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    struct stat st;
    bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    qsizetype done = 0;
    while (written && done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    ::close(fd);
    return written;
}

void AppMessageLogger(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (g_MsgHandlerDefault)
        g_MsgHandlerDefault(type, context, msg);

    if (g_bDebugLog) {
        const QByteArray line = AppMessageLoggerLine(type, msg, QDateTime::currentDateTime());
        // The file is opened per message so that every line is on disk before the next one.
        if (!appendTo(VeskUtils::getAppDirPath() + QStringLiteral("/Debug.log"), line))
            appendTo(VeskUtils::getAppDataPath() + QStringLiteral("/Debug.log"), line);
    }

    if (type == QtFatalMsg)
        std::abort();
}

void AppMessageLoggerInstall()
{
    g_MsgHandlerDefault = qInstallMessageHandler(AppMessageLogger);
}

void AppMessageLoggerUninstall()
{
    qInstallMessageHandler(g_MsgHandlerDefault);
    g_MsgHandlerDefault = nullptr;
}
