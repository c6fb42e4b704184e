/*
 * Passes each Qt message to the handler installed before it and, while g_bDebugLog is on, appends
 * it to Debug.log as one stamped line.
 */
#include "AppMessageLogger.h"

#include "RegularFile.h"
#include "VeskUtils.h"

#include <cstdlib>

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

void AppMessageLogger(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (g_MsgHandlerDefault)
        g_MsgHandlerDefault(type, context, msg);

    // The application folder is tried first; the application-data folder takes the line only when
    // that append fails.
    if (g_bDebugLog) {
        const QByteArray line = AppMessageLoggerLine(type, msg, QDateTime::currentDateTime());
        // The file is opened per message so that every line is on disk before the next one.
        if (!RegularFile::Append(VeskUtils::getAppDirPath() + QStringLiteral("/Debug.log"), line))
            RegularFile::Append(VeskUtils::getAppDataPath() + QStringLiteral("/Debug.log"), line);
    }

    // Comes last so that the fatal message still reaches the log.
    if (type == QtFatalMsg)
        std::abort();
}

// Must not run twice without an uninstall between: the handler would be stored as its own
// predecessor and call itself without end.
void AppMessageLoggerInstall()
{
    g_MsgHandlerDefault = qInstallMessageHandler(AppMessageLogger);
}

void AppMessageLoggerUninstall()
{
    qInstallMessageHandler(g_MsgHandlerDefault);
    g_MsgHandlerDefault = nullptr;
}
