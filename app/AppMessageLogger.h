#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Whether messages are also appended to "Debug.log"; false until [Settings] DebugLog turns it on.
extern bool g_bDebugLog;
// The handler that was installed before AppMessageLogger; every message is passed on to it.
extern QtMessageHandler g_MsgHandlerDefault;

// The process-wide message handler. Installed once by the start-up; never called directly.
void AppMessageLogger(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Installs AppMessageLogger and keeps the previous handler in g_MsgHandlerDefault.
void AppMessageLoggerInstall();
// Puts the previous handler back (tests).
void AppMessageLoggerUninstall();

// One line of "Debug.log": time stamp, " D: ", " W: " or " F: ", the text and CR LF.
QByteArray AppMessageLoggerLine(QtMsgType type, const QString& msg, const QDateTime& when);
