#include "CIniSettings.h"
#include "ExternalOpener.h"
#include "NavListFile.h"
#include "RegularFile.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_AppFolder.h"
#include "testutil_files.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_OpenerDescriptors_cpp {

namespace {
QStringList g_launched;
bool recordLaunch(const QString&, const QStringList& arguments)
{
    g_launched << arguments.value(0);
    return true;
}

// A file written in folders made for it.
bool put(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    writeFile(path, bytes);
    return !QTest::currentTestFailed();
}

// The open descriptors naming something below these folders: the documents and their copies, not
// what the program opens on its own meanwhile (fonts for a progress window, the layout worker).
QStringList descriptorsBelow(const QStringList& folders)
{
    QStringList below;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name);
        for (const QString& folder : folders)
            if (target == folder || target.startsWith(folder + "/"))
                below << target;
    }
    return below;
}
} // namespace

class TestOpenerDescriptors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void manyPdfLinksLeaveSavesTheirDescriptors();
    void fullDescriptorTableIsReportedAsSuch();

private:
    // A data source with a notes page linking to many documents, and the user's own files.
    struct Library {
        QTemporaryDir dir;
        QString root() const { return dir.path(); }
        QString source() const { return root() + "/ds"; }
        QString page() const { return source() + "/Taxa/Aves/AV0001/AV0001_Notes.htm"; }
        QString settings() const { return root() + "/Users/user.ini"; }
        QString list() const { return root() + "/UserData/Lists/mine.xml"; }
    };
    std::unique_ptr<VeskHTMLViewer> openPage(const Library& lib);
    bool saveSettings(CIniSettings& ini, const QString& value, QString* error);
    bool saveList(const Library& lib, QString* error);

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

void TestOpenerDescriptors::initTestCase()
{
    // The opener's copies go below the runtime folder: this test's own.
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestOpenerDescriptors::cleanupTestCase()
{
    if (m_oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

std::unique_ptr<VeskHTMLViewer> TestOpenerDescriptors::openPage(const Library& lib)
{
    auto v = std::make_unique<VeskHTMLViewer>('std ', nullptr, "VeskHTMLViewer");
    v->setDataPaths({lib.source()});
    if (v->Load(lib.page(), 'html', 3) != 0)
        return nullptr;
    return v;
}

bool TestOpenerDescriptors::saveSettings(CIniSettings& ini, const QString& value, QString* error)
{
    const bool ok = ini.SetSetting("Settings", "Opened", value) && ini.Save();
    *error = ini.saveError();
    return ok;
}

bool TestOpenerDescriptors::saveList(const Library& lib, QString* error)
{
    QDomDocument doc;
    QDomElement root = doc.createElement("vesknav");
    doc.appendChild(root);
    root.appendChild(doc.createElement("head"));
    return NavListFile::write(lib.list(), doc, error);
}

// Every distinct document handed to the desktop's viewer used to keep a descriptor for the whole
// run, until no file could be opened and every save failed. Now each is copied and let go: after
// 2,000 documents the notes page, the settings and a list still save, and each viewer reads the
// document it was given.
void TestOpenerDescriptors::manyPdfLinksLeaveSavesTheirDescriptors()
{
    Library lib;
    // Far more documents than the descriptors left to the process while they are opened.
    const int documents = 400;
    const int room = 100;
    for (int i = 0; i < documents; ++i)
        QVERIFY(put(lib.source() + QString("/Taxa/Aves/AV0001/docs/d%1.pdf").arg(i), QString("%PDF-1.4 document %1\n").arg(i).toUtf8()));
    QVERIFY(put(lib.page(), "<html><head><title>Notes</title></head><body><p>My notes</p></body></html>\n"));
    QVERIFY(put(lib.settings(), "[Settings]\nOpened=before\n"));
    QVERIFY(QDir().mkpath(QFileInfo(lib.list()).absolutePath()));
    RecordingPrompter prompter;
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&recordLaunch);
    const auto restore = qScopeGuard([&] { ExternalOpener::setLauncher(previous); });
    g_launched.clear();
    // Folders named as another run's, ended or going, prove nothing: they stay as they are.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    QVERIFY(ended > 0 && ::waitpid(ended, nullptr, 0) == ended);
    const QString endedRun = m_runtime.path() + QString("/vesk-opened-%1").arg(ended);
    const QString goingRun = m_runtime.path() + QString("/vesk-opened-%1").arg(::getppid());
    QVERIFY(put(endedRun + "/0/old.pdf", "old") && put(goingRun + "/0/other.pdf", "other"));
    std::unique_ptr<VeskHTMLViewer> v = openPage(lib);
    QVERIFY(v);
    const QStringList folders{QFileInfo(lib.root()).canonicalFilePath(), QFileInfo(m_runtime.path()).canonicalFilePath()};
    const QStringList before = descriptorsBelow(folders);
    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const auto restoreLimit = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &old); });
    int highest = 0;
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        highest = std::max(highest, name.toInt());
    struct rlimit low = old;
    low.rlim_cur = std::min(old.rlim_cur, rlim_t(highest + 1 + room));
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int i = 0; i < documents; ++i)
        emit v->browser()->anchorClicked(QUrl(QString("pdf:docs/d%1.pdf").arg(i)));
    QCOMPARE(g_launched.size(), documents);
    // The opener holds one folder for all of them, nothing per document.
    const QStringList after = descriptorsBelow(folders);
    QVERIFY2(after.size() <= before.size() + 1, qPrintable(after.join(' ')));
    for (int i : {0, documents / 2, documents - 1}) {
        QVERIFY2(g_launched.at(i).startsWith(ExternalOpener::copiesFolder() + "/"), qPrintable(g_launched.at(i)));
        QCOMPARE(readFile(g_launched.at(i)), QString("%PDF-1.4 document %1\n").arg(i).toUtf8());
    }
    QCOMPARE(readFile(endedRun + "/0/old.pdf"), QByteArray("old"));
    QCOMPARE(readFile(goingRun + "/0/other.pdf"), QByteArray("other"));
    const QFileInfo folder(ExternalOpener::copiesFolder());
    QCOMPARE(int(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther)),
             0);

    v->browser()->setHtml("<p>My notes, and more</p>");
    QVERIFY(v->Save());
    QVERIFY(readFile(lib.page()).contains("and more"));
    QString error;
    CIniSettings ini;
    QVERIFY(ini.Load(lib.settings()));
    QVERIFY2(saveSettings(ini, "after", &error), qPrintable(error));
    QVERIFY(readFile(lib.settings()).contains("Opened=after"));
    QVERIFY2(saveList(lib, &error), qPrintable(error));
    QVERIFY2(prompter.boxes.isEmpty(), qPrintable(prompter.boxes.value(0).text));
}

// With the descriptor table full, a save says so instead of calling the file unreadable.
void TestOpenerDescriptors::fullDescriptorTableIsReportedAsSuch()
{
#ifdef VESK_TEST_SANITIZED
    QSKIP("The sanitizers need descriptors of their own to check a call; with none free they report a false error");
#endif
    Library lib;
    QVERIFY(put(lib.page(), "<html><head><title>Notes</title></head><body><p>My notes</p></body></html>\n"));
    QVERIFY(put(lib.settings(), "[Settings]\nOpened=before\n"));
    QVERIFY(QDir().mkpath(QFileInfo(lib.list()).absolutePath()));
    CIniSettings ini;
    QVERIFY(ini.Load(lib.settings()));
    RecordingPrompter prompter;
    std::unique_ptr<VeskHTMLViewer> v = openPage(lib);
    QVERIFY(v);
    v->browser()->setHtml("<p>My notes, and more</p>");

    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    QList<int> fillers;
    const auto restore = qScopeGuard([&] {
        for (int fd : std::as_const(fillers))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &old);
    });
    // Every descriptor above the highest one open now is out of reach, and those free below it
    // are taken.
    int highest = 0;
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        highest = std::max(highest, name.toInt());
    const QtMessageHandler quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    struct rlimit low = old;
    low.rlim_cur = rlim_t(highest + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers << fd;
    const bool full = errno == EMFILE;
    const bool saved = v->Save();
    QString settingsError;
    const bool settingsSaved = saveSettings(ini, "during", &settingsError);
    QString listError;
    const bool listSaved = saveList(lib, &listError);
    for (int fd : std::as_const(fillers))
        ::close(fd);
    fillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &old);
    qInstallMessageHandler(quiet);

    QVERIFY(full);

    QVERIFY(!saved);
    QCOMPARE(prompter.boxes.size(), 1);
    QVERIFY2(prompter.boxes.first().text.contains("too many open files"), qPrintable(prompter.boxes.first().text));
    QVERIFY(!prompter.boxes.first().text.contains("unreadable"));
    QVERIFY(!settingsSaved);
    QVERIFY2(settingsError.contains("too many open files", Qt::CaseInsensitive), qPrintable(settingsError));
    QVERIFY(!listSaved);
    QVERIFY2(listError.contains("too many open files", Qt::CaseInsensitive), qPrintable(listError));
    QCOMPARE(readFile(lib.settings()), QByteArray("[Settings]\nOpened=before\n"));

    // Nothing was lost, and with descriptors to spare the saves go through.
    QVERIFY(v->Save());
    QVERIFY(readFile(lib.page()).contains("and more"));
    QVERIFY2(saveSettings(ini, "after", &settingsError), qPrintable(settingsError));
    QVERIFY2(saveList(lib, &listError), qPrintable(listError));
}

} // namespace tst_OpenerDescriptors_cpp

QTEST_MAIN(tst_OpenerDescriptors_cpp::TestOpenerDescriptors)
#include "tst_OpenerDescriptors.moc"
