/*
 * Gives tests a throwaway application folder and a record of logged messages, both undone by
 * destructors. A folder fixture changes process-wide state, namely the current directory and the
 * VeskUtils statics, and resets it on the way in and out. Message captures share one list, so
 * starting a second one empties what the first collected.
 */
#include "TestRoots.h"
#include "testutil_AppFolder.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "VeskUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace {
// At file scope because a Qt message handler is a plain function and has no object to reach.
QStringList g_captured;
void captureHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    g_captured.append(msg);
}
} // namespace

MessageCapture::MessageCapture()
{
    g_captured.clear();
    m_previous = qInstallMessageHandler(captureHandler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList MessageCapture::messages() const
{
    return g_captured;
}

int MessageCapture::indexOf(const QString& text) const
{
    return g_captured.indexOf(text);
}

bool MessageCapture::containsStart(const QString& start) const
{
    for (const QString& m : g_captured) {
        if (m.startsWith(start))
            return true;
    }
    return false;
}

AppFolder::AppFolder()
{
    // Taken before the change of directory, since the destructor returns there.
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    VeskUtils::m_appDataPath.clear();
    VeskUtils::m_insignia.clear();
    // A window configured on an earlier folder holds that one's own folders.
    TestRoots::restore();
}

AppFolder::~AppFolder()
{
    // Leaves the folder before m_dir, destroyed after this body, removes it.
    QDir::setCurrent(m_previousDir);
    VeskUtils::m_appDataPath.clear();
    VeskUtils::m_insignia.clear();
    TestRoots::restore();
}

void AppFolder::write(const QString& rel, const QByteArray& content) const
{
    const QString path = file(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A file that does not open is skipped without a word, so a test notices only by what it reads
    // later.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray AppFolder::read(const QString& rel) const
{
    QFile f(file(rel));
    // A missing file reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AppFolder::makeStandard(const QByteArray& extraIni, const QByteArray& currentUser) const
{
    // extraIni comes last, so lines ahead of any section header of their own fall under
    // [DataSources].
    write(QStringLiteral("Vesk.ini"),
          "[Product]\nProdName=Testing\n\n[Settings]\nUseQuickTime=0\nBuildNoForSettings=65\n\n"
          "[DataSources]\n1=<map enabled=\"1\" id=\"src1\" name=\"Main\" path=\"Content\" type=\"locl\"/>\n\n"
              + extraIni);
    QDir().mkpath(file(QStringLiteral("Content")));
    write(QStringLiteral("Users/current_user.dat"), "[Users]\nCurrentUser=" + currentUser + "\n");
    write(QStringLiteral("Users/default.ini"), "[Application]\nBuildNoForSettings=65\n");
}

// Reads Vesk.ini as it is on disk now, so write it first, for instance with makeStandard.
std::unique_ptr<CSettingsManager> AppFolder::loadSettings() const
{
    auto settings = std::make_unique<CSettingsManager>();
    auto* app = new CIniSettings();
    app->Load(file(QStringLiteral("Vesk.ini")), false);
    settings->append(QStringLiteral("ApplicationSettings"), app);
    return settings;
}

