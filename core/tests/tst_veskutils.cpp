/*
 * Tests the static helpers of VeskUtils: path and URL conversion, free file names, app data
 * lookup, version texts, drag source codes, toolbar styling and browser launching. Many tests are
 * tables, where a _data slot supplies rows and its namesake compares one call per row.
 * initTestCase() makes a temporary application folder the current directory for the whole run, and
 * many expected paths are built from it. The app data roots, the insignia, the path cache and the
 * launcher are static state shared by all tests, so a test that changes them has to put them back.
 * Browser launches go to a recorder and start no program.
 */
#include "ExternalOpener.h"
#include "VeskUtils.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVersionNumber>
#include <QtTest>

// Stand-ins named like the program's drag sources.
class VeskViewer : public QWidget
{
    Q_OBJECT
};
// Derived from the viewer and expected to be reported as a viewer too, unlike the subclass of
// NavTree below.
class VeskPictureViewer : public VeskViewer
{
    Q_OBJECT
};
class NavIconView : public QWidget
{
    Q_OBJECT
};
class NavListView : public QWidget
{
    Q_OBJECT
};
class NavTree : public QWidget
{
    Q_OBJECT
};
// Needs its own Q_OBJECT: without it the meta-object would report the class name NavTree, and the
// test could not tell the subclass from its base.
class MyNavTree : public NavTree
{
    Q_OBJECT
};
// Q_OBJECT gives this button a class name other than QToolButton, which is what keeps the toolbar
// styling away from it.
class FlatButton : public QToolButton
{
    Q_OBJECT
};

namespace {

QStringList g_launched;

// Takes the place of the real launcher and reports success, so the calling code goes on as if the
// program had started.
bool recordLaunch(const QString& program, const QStringList& arguments)
{
    g_launched << program + QLatin1Char('|') + arguments.join(QLatin1Char('|'));
    return true;
}

// Creates the parent folders and a file of one byte. The extra permissions are added to those the
// file already has; the launch tests use this to make a script executable.
void touch(const QString& path, QFileDevice::Permissions extra = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write("x");
    f.close();
    if (extra)
        QVERIFY(f.setPermissions(f.permissions() | extra));
}

} // namespace

class TestVeskUtils : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class, so what one test leaves in it is visible to those that
    // follow.
    QTemporaryDir m_tmp;
    QString m_oldCwd;
    QString m_app; // application folder (current directory during the tests)

private slots:
    void initTestCase();
    void cleanupTestCase();

    void getRelativePath_data();
    void getRelativePath();
    void settingsDataPath_data();
    void settingsDataPath();
    void getFullPath();
    void FindFileInPathList();

    void GetExternalMetadataFileName_data();
    void GetExternalMetadataFileName();
    void GetUniqueFileName_data();
    void GetUniqueFileName();
    void getLanguageCodeFromFilename_data();
    void getLanguageCodeFromFilename();

    void FullUrlFromUrl_data();
    void FullUrlFromUrl();

    void appDataFolders_data();
    void appDataFolders();
    void appDataFoldersWithoutInsignia();
    void GetAppDataFileOrFolder();
    void getAppDataPathCaches();

    void versionTexts();
    void OSVersionFromGestalt_data();
    void OSVersionFromGestalt();
    void MediaVersionFromPacked_data();
    void MediaVersionFromPacked();

    void DropSourceFromWidget();
    void ToolbarSetButtonsStyle();

    void LaunchBrowserWithURL_data();
    void LaunchBrowserWithURL();
    void LaunchBrowserWithEmptyUrl();
};

void TestVeskUtils::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_app = m_tmp.path() + "/app";
    QVERIFY(QDir().mkpath(m_app));
    // The current directory is reported with symbolic links resolved. If the temporary folder lies
    // behind a link, an unresolved m_app would not match the paths the helpers return.
    m_app = QFileInfo(m_app).canonicalFilePath();
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_app));
}

void TestVeskUtils::cleanupTestCase()
{
    // Leaves the temporary folder before it is deleted along with the test object.
    QDir::setCurrent(m_oldCwd);
    VeskUtils::setAppDataRoots(QString(), QString());
    VeskUtils::m_insignia.clear();
}

void TestVeskUtils::getRelativePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ignores case") << "/Data/Taxa/a.jpg" << QStringList{"/data"} << "Taxa/a.jpg";
    QTest::newRow("first matching root wins") << "/data/x/a.jpg" << QStringList{"/data/x", "/data"} << "a.jpg";
    // The roots are tried in list order: "/data" comes first and matches, so the longer "/data/x"
    // is never used and "x/" stays in the result.
    QTest::newRow("list order, not longest") << "/data/x/a.jpg" << QStringList{"/data", "/data/x"} << "x/a.jpg";
    QTest::newRow("doubled separator") << "/data//Taxa/a.jpg" << QStringList{"/data"} << "Taxa/a.jpg";
    QTest::newRow("doubled backslash") << "/data/\\Taxa" << QStringList{"/data"} << "Taxa";
    // After the root "/data" its own separator and one more are cut, so of "///a" the last slash
    // remains: "/a".
    QTest::newRow("only one extra separator cut") << "/data///a" << QStringList{"/data"} << "/a";
    QTest::newRow("no match") << "/other/a.jpg" << QStringList{"/data"} << "";
    // A root matches only up to a separator, so "/data" is not taken as the start of "/database".
    QTest::newRow("name prefix is no match") << "/database/a.jpg" << QStringList{"/data"} << "";
    QTest::newRow("path equal to root") << "/data" << QStringList{"/data"} << "";
    QTest::newRow("no roots") << "/data/a" << QStringList{} << "";
}

void TestVeskUtils::getRelativePath()
{
    QFETCH(QString, path);
    QFETCH(QStringList, roots);
    QFETCH(QString, expected);
    const QString result = VeskUtils::getRelativePath(path, roots);
    QCOMPARE(result, expected);
    QVERIFY(!expected.isEmpty() || result.isEmpty());
}

// The text has the form "volume=path". Only the first "=" separates, so "A=b=c" gives the volume
// "A" and the path "b=c"; without any "=" the whole text is the path.
void TestVeskUtils::settingsDataPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("path");

    QTest::newRow("volume and path") << "Disk=/Volumes/Data/Content" << "Disk" << "/Volumes/Data/Content";
    QTest::newRow("no =") << "/Volumes/Data" << "" << "/Volumes/Data";
    QTest::newRow("split at first =") << "A=b=c" << "A" << "b=c";
    QTest::newRow("empty volume") << "=/x" << "" << "/x";
    QTest::newRow("empty") << "" << "" << "";
}

void TestVeskUtils::settingsDataPath()
{
    QFETCH(QString, text);
    QFETCH(QString, volume);
    QFETCH(QString, path);
    QCOMPARE(VeskUtils::getVolumeNameFromSettingsDataPath(text), volume);
    QCOMPARE(VeskUtils::getPathFromSettingsDataPath(text), path);
}

// A relative path is completed with the current directory, an absolute one is returned unchanged.
void TestVeskUtils::getFullPath()
{
    QCOMPARE(VeskUtils::getFullPath("Lists/a.xml"), m_app + "/Lists/a.xml");
    QCOMPARE(VeskUtils::getFullPath("/abs/a.xml"), QString("/abs/a.xml"));
}

void TestVeskUtils::FindFileInPathList()
{
    const QString a = m_tmp.path() + "/find/a";
    const QString b = m_tmp.path() + "/find/b";
    touch(b + "/img.png");
    touch(a + "/other.png");
    QDir().mkpath(b + "/sub");

    // Folder a is searched first but does not hold the file, so the search has to go on to b.
    QCOMPARE(VeskUtils::FindFileInPathList("img.png", {a, b}), b + "/img.png");
    // A folder given with a trailing slash must not lead to a doubled separator in the result.
    QCOMPARE(VeskUtils::FindFileInPathList("img.png", {a + "/", b + "/"}), b + "/img.png");
    QCOMPARE(VeskUtils::FindFileInPathList("other.png", {a, b}), a + "/other.png");
    // A folder of that name counts as found as well.
    QCOMPARE(VeskUtils::FindFileInPathList("sub", {b}), b + "/sub");
    QVERIFY(VeskUtils::FindFileInPathList("none.png", {a, b}).isNull());
    QVERIFY(VeskUtils::FindFileInPathList("img.png", {}).isNull());
}

void TestVeskUtils::GetExternalMetadataFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default .xmp") << "/c/Taxa/clip.mov" << QString() << "/c/Taxa/clip.xmp";
    QTest::newRow(".xml sidecar") << "/c/Taxa/clip.mov" << ".xml" << "/c/Taxa/clip.xml";
    // Only the extension of the file name is replaced, although the folder name contains the same
    // text.
    QTest::newRow("dotted folder untouched") << "/c/x.mov/clip.mov" << QString() << "/c/x.mov/clip.xmp";
    QTest::newRow("last extension only") << "/c/a.b.mov" << QString() << "/c/a.b.xmp";
    // The only dot belongs to the folder, so the name has no extension to replace and the new one
    // is appended.
    QTest::newRow("no dot appends") << "/c/x.d/readme" << QString() << "/c/x.d/readme.xmp";
    QTest::newRow("relative made absolute") << "Taxa/a.jpg" << QString() << "%APP%/Taxa/a.xmp";
}

void TestVeskUtils::GetExternalMetadataFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    expected.replace("%APP%", m_app);
    QCOMPARE(VeskUtils::GetExternalMetadataFileName(path, ext), expected);
}

void TestVeskUtils::GetUniqueFileName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free name kept") << QStringList{} << "photo.jpg" << "photo.jpg";
    // photo.jpg and photo_1.jpg are taken, so counting goes on to photo_2.jpg.
    QTest::newRow("next free number") << QStringList{"photo.jpg", "photo_1.jpg"} << "photo.jpg" << "photo_2.jpg";
    QTest::newRow("no extension, no dot") << QStringList{"notes"} << "notes" << "notes_1";
    // The stem ends at the first dot and the extension starts at the last: "a.b.c" becomes "a" and
    // ".c", and with the number "a_1.c".
    QTest::newRow("middle part dropped") << QStringList{"a.b.c"} << "a.b.c" << "a_1.c";
    QTest::newRow("folder counts as taken") << QStringList{"dir/"} << "dir" << "dir_1";
}

void TestVeskUtils::GetUniqueFileName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    // Every row gets a folder of its own, as files left by another row would change the number
    // that is found.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& e : existing) {
        // A trailing slash in the table asks for a folder, anything else for a file.
        if (e.endsWith('/'))
            QVERIFY(QDir().mkpath(dir.path() + '/' + e));
        else
            touch(dir.path() + '/' + e);
    }
    QCOMPARE(VeskUtils::GetUniqueFileName(dir.path() + '/' + name), dir.path() + '/' + expected);
}

// The code is what follows the last underscore of the file name without its extension, or the
// whole name if it has no underscore. It counts only if it is two letters long: "Taxa_de" gives
// "de", while "Taxa_deu" and "Taxa_" give nothing.
void TestVeskUtils::getLanguageCodeFromFilename_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two letters") << "/l/Taxa_de.xml" << "de";
    QTest::newRow("three letters") << "/l/Taxa_deu.xml" << "";
    QTest::newRow("whole name") << "/l/en.xml" << "en";
    QTest::newRow("no code") << "/l/Taxa.xml" << "";
    QTest::newRow("last underscore") << "/l/a_fr_it.xml" << "it";
    QTest::newRow("folder underscore ignored") << "/l_de/Taxa.xml" << "";
    QTest::newRow("no extension") << "Taxa_es" << "es";
    QTest::newRow("trailing underscore") << "Taxa_.xml" << "";
}

void TestVeskUtils::getLanguageCodeFromFilename()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(VeskUtils::getLanguageCodeFromFilename(path), expected);
}

void TestVeskUtils::FullUrlFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("path with blank") << "/Volumes/Data/a b.jpg" << "file:///Volumes/Data/a%20b.jpg";
    // Text that is already a file URL keeps its escapes; the blank is not encoded a second time.
    QTest::newRow("file url") << "file:///tmp/a%20b.jpg" << "file:///tmp/a%20b.jpg";
    QTest::newRow("file url single slash") << "file:/tmp/a.jpg" << "file:///tmp/a.jpg";
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("/tmp/\xC3\xBC.jpg") << "file:///tmp/%C3%BC.jpg";
    // A plain path is taken literally, so "#" becomes %23 and does not start a fragment. In the
    // same way "%" becomes %25 in the next row.
    QTest::newRow("hash is part of the name") << "/tmp/a#1.jpg" << "file:///tmp/a%231.jpg";
    QTest::newRow("percent is part of the name") << "/tmp/50%.jpg" << "file:///tmp/50%25.jpg";
    // A relative path is not completed here: it stays relative and gets the bare "file:" prefix.
    QTest::newRow("relative path") << "a b.jpg" << "file:a%20b.jpg";
    QTest::newRow("web url unchanged") << "http://example.com/a/b.htm?x=1" << "http://example.com/a/b.htm?x=1";
    // The bracket of the host is never closed, so the URL cannot be parsed and the result is
    // empty.
    QTest::newRow("invalid") << "http://[::1" << "";
    QTest::newRow("empty") << "" << "";
}

void TestVeskUtils::FullUrlFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(VeskUtils::FullUrlFromUrl(url), expected);
}

// The search order is user folder, common folder, application folder. An entry ending in "=file"
// asks for a file instead of a folder.
void TestVeskUtils::appDataFolders_data()
{
    QTest::addColumn<QStringList>("folders"); // created below the temp folder
    QTest::addColumn<QString>("rel");
    QTest::addColumn<QString>("expected");

    QTest::newRow("user wins") << QStringList{"user/Sample/UserData", "common/Sample/UserData"} << "UserData"
                               << "user/Sample/UserData";
    QTest::newRow("common next") << QStringList{"common/Sample/UserData"} << "UserData" << "common/Sample/UserData";
    // The application folder is the fallback and is returned without app/UserData having to exist.
    QTest::newRow("app folder last") << QStringList{} << "UserData" << "app/UserData";
    // Only folders count in the user and common roots, so the file found there is passed over and
    // the fallback is used.
    QTest::newRow("file is not a folder") << QStringList{"user/Sample/Notes.txt=file"} << "Notes.txt"
                                          << "app/Notes.txt";
    // The leading slash is kept and follows the separator that is added anyway, hence the doubled
    // slash in the result.
    QTest::newRow("absolute taken as relative") << QStringList{"user/Sample/x"} << "/x" << "user/Sample//x";
}

void TestVeskUtils::appDataFolders()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, rel);
    QFETCH(QString, expected);

    QTemporaryDir roots;
    QVERIFY(roots.isValid());
    const QString base = QFileInfo(roots.path()).canonicalFilePath();
    for (const QString& f : folders) {
        // chopped(5) takes off the five characters of "=file".
        if (f.endsWith("=file"))
            touch(base + '/' + f.chopped(5));
        else
            QVERIFY(QDir().mkpath(base + '/' + f));
    }
    // The folder searched is the root followed by the insignia, here base/user/Sample and then
    // base/common/Sample.
    VeskUtils::setAppDataRoots(base + "/user", base + "/common");
    VeskUtils::m_insignia = "Sample";

    const QString abs = VeskUtils::getAbsoluteAppDataPath(rel);
    // The "app" prefix is swapped for the real application folder: mid(3) turns "app/UserData"
    // into "/UserData".
    if (expected.startsWith("app/"))
        QCOMPARE(abs, m_app + expected.mid(3));
    else
        QCOMPARE(abs, base + '/' + expected);

    // Round trip for the ordinary forms.
    if (!rel.startsWith('/'))
        QCOMPARE(VeskUtils::getRelativeAppDataPath(abs), rel);

    // Restores the shared state for later tests; the next two checks then show that "/usr" is used
    // when no roots are set.
    VeskUtils::setAppDataRoots(QString(), QString());
    VeskUtils::m_insignia.clear();
    QCOMPARE(VeskUtils::getUserAppDataPath(), QString("/usr"));
    QCOMPARE(VeskUtils::getCommonAppDataPath(), QString("/usr"));
}

void TestVeskUtils::appDataFoldersWithoutInsignia()
{
    QTemporaryDir roots;
    QVERIFY(roots.isValid());
    QVERIFY(QDir().mkpath(roots.path() + "/UserData"));
    VeskUtils::setAppDataRoots(roots.path(), roots.path());
    VeskUtils::m_insignia = QString();
    // The sub-folder is the bare root followed by "/".
    QCOMPARE(VeskUtils::getAbsoluteAppDataPath("UserData"), roots.path() + "//UserData");
    // A path below the application folder is made relative to it, while one outside every known
    // folder gives an empty result.
    QCOMPARE(VeskUtils::getRelativeAppDataPath(m_app + "/Lists/x.xml"), QString("Lists/x.xml"));
    QVERIFY(VeskUtils::getRelativeAppDataPath("/elsewhere/x.xml").isEmpty());
    VeskUtils::setAppDataRoots(QString(), QString());
}

void TestVeskUtils::GetAppDataFileOrFolder()
{
    QVERIFY(VeskUtils::GetAppDataFileOrFolder("Vesk.ini", QString()).isNull());
    // With neither a file nor a folder name the application folder itself is returned.
    QCOMPARE(VeskUtils::GetAppDataFileOrFolder(QString(), QString()), m_app);
    QCOMPARE(VeskUtils::getAppDirPath(), m_app);

    touch(m_app + "/Vesk.ini");
    QVERIFY(QDir().mkpath(m_app + "/Images"));
    QCOMPARE(VeskUtils::GetAppDataFileOrFolder("Vesk.ini", QString()), m_app + "/Vesk.ini");
    QCOMPARE(VeskUtils::GetAppDataFileOrFolder("Images"), m_app + "/Images"); // a folder counts as found
    QCOMPARE(VeskUtils::GetAppDataFileOrFolder(QString(), "Images"), m_app + "/Images");
    QVERIFY(VeskUtils::GetAppDataFileOrFolder(QString(), "Vesk.ini").isNull()); // a file is no folder
    QVERIFY(VeskUtils::GetAppDataFileOrFolder(QString(), "Missing").isNull());
    // The file name wins over the folder name.
    QVERIFY(VeskUtils::GetAppDataFileOrFolder("Missing.ini", "Images").isNull());
    // The application folder is shared by all tests, and the first check above needs the file to
    // be absent.
    QFile::remove(m_app + "/Vesk.ini");
}

void TestVeskUtils::getAppDataPathCaches()
{
    // An earlier test may have filled the cache, so it is emptied to make the next call work out
    // the path afresh.
    VeskUtils::m_appDataPath.clear();
    QCOMPARE(VeskUtils::getAppDataPath(), m_app);
    QCOMPARE(VeskUtils::m_appDataPath, m_app);

    QTemporaryDir other;
    QVERIFY(QDir::setCurrent(other.path()));
    QCOMPARE(VeskUtils::getAppDataPath(), m_app); // cached, not the new current folder
    // Goes back before the folder "other" is deleted, and because the other tests expect to run in
    // m_app.
    QVERIFY(QDir::setCurrent(m_app));
    VeskUtils::m_appDataPath.clear();
}

void TestVeskUtils::versionTexts()
{
    QCOMPARE(VeskUtils::AppFullVersion(), QString("1.03.0065"));

    const QString os = VeskUtils::OSVersion();
    QVERIFY(!os.isEmpty());
    // The text depends on the machine, so only its form is checked: not empty, a single line and
    // at most 80 characters.
    QVERIFY2(os.size() <= 80 && !os.contains('\n'), qPrintable(os));

    const QVersionNumber qt = QLibraryInfo::version();
    // Despite its name, the method reports the version of the Qt library in use at run time.
    QCOMPARE(VeskUtils::QuickTimeVersion(),
             QString("%1.%2.%3").arg(qt.majorVersion()).arg(qt.minorVersion()).arg(qt.microVersion()));
}

// Each hex digit stands for a decimal one: 0x1049 reads as 10, 4 and 9, and the last digit is
// dropped to give "10.4". Versions without a name of their own are shown as four hex digits,
// zero-padded and in lower case, so 0x0922 gives "0922".
void TestVeskUtils::OSVersionFromGestalt_data()
{
    QTest::addColumn<long>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("10.4.9") << 0x1049L << "Mac OS 10.4";
    QTest::newRow("10.5 low") << 0x1050L << "Mac OS 10.5";
    QTest::newRow("10.5 high") << 0x105FL << "Mac OS 10.5";
    QTest::newRow("10.3") << 0x1039L << "Mac OS 10.3";
    QTest::newRow("10.2") << 0x1028L << "Mac OS 10.2";
    QTest::newRow("10.1") << 0x1015L << "Mac OS 10.1";
    QTest::newRow("10.0") << 0x1000L << "Mac OS 10.0";
    QTest::newRow("10.6 unnamed") << 0x1060L << "Mac OS 1060";
    QTest::newRow("below 10.0") << 0x0922L << "Mac OS 0922";
    QTest::newRow("lower-case hex") << 0x10AFL << "Mac OS 10af";
}

void TestVeskUtils::OSVersionFromGestalt()
{
    QFETCH(long, version);
    QFETCH(QString, expected);
    QCOMPARE(VeskUtils::OSVersionFromGestalt(version), expected);
}

// The top byte is the major version and the next two hex digits are minor and patch: 0x07630000
// gives 7, 6 and 3. The low 16 bits are ignored.
void TestVeskUtils::MediaVersionFromPacked_data()
{
    QTest::addColumn<long>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("7.6.3") << 0x07630000L << "7.6.3";
    QTest::newRow("low word ignored") << 0x0763FFFFL << "7.6.3";
    QTest::newRow("6.4.2") << 0x06420000L << "6.4.2";
    // The major byte is read as a binary number, so 0x0A is 10 and not a pair of decimal digits.
    QTest::newRow("two-digit major") << 0x0A150000L << "10.1.5";
    QTest::newRow("zero") << 0L << "0.0.0";
}

void TestVeskUtils::MediaVersionFromPacked()
{
    QFETCH(long, version);
    QFETCH(QString, expected);
    QCOMPARE(VeskUtils::MediaVersionFromPacked(version), expected);
}

void TestVeskUtils::DropSourceFromWidget()
{
    QObject plain;
    QWidget widget;
    VeskViewer viewer;
    VeskPictureViewer picture;
    NavIconView icons;
    NavListView list;
    NavTree tree;
    MyNavTree subTree;
    QObject fakeTree;
    fakeTree.setObjectName("NavTree"); // the object name does not count

    // A null source, like any object that is not recognised, gives 'extn'.
    QCOMPARE(VeskUtils::DropSourceFromWidget(nullptr), OSType('extn'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&plain), OSType('extn'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&fakeTree), OSType('extn'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&widget), OSType('extn'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&viewer), OSType('view'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&picture), OSType('view'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&icons), OSType('nico'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&list), OSType('nlst'));
    QCOMPARE(VeskUtils::DropSourceFromWidget(&tree), OSType('ntre'));
    // The tree is recognised by its exact class only, whereas a subclass of the viewer above still
    // counts as a viewer.
    QCOMPARE(VeskUtils::DropSourceFromWidget(&subTree), OSType('extn'));
}

void TestVeskUtils::ToolbarSetButtonsStyle()
{
    // Declared before the toolbar and so destroyed after it, because a widget does not own the
    // style it is given.
    QProxyStyle flat;
    QToolBar toolbar;
    auto* direct = new QToolButton(&toolbar);
    auto* holder = new QWidget(&toolbar);
    // Sits one level deeper, to show that the search covers all descendants and not just direct
    // children.
    auto* nested = new QToolButton(holder);
    auto* subclass = new FlatButton;
    subclass->setParent(&toolbar);
    toolbar.addAction("Act"); // the toolbar makes its own button for it

    // A missing toolbar or a missing style makes the call do nothing.
    VeskUtils::ToolbarSetButtonsStyle(nullptr, &flat);
    VeskUtils::ToolbarSetButtonsStyle(&toolbar, nullptr);
    QVERIFY(direct->style() != &flat);

    VeskUtils::ToolbarSetButtonsStyle(&toolbar, &flat);
    QCOMPARE(direct->style(), &flat);
    QCOMPARE(nested->style(), &flat);
    // Only buttons whose class is exactly QToolButton get the style; a subclass keeps its own.
    QVERIFY(subclass->style() != &flat);

    // Buttons must give the style up before it goes.
    const auto buttons = toolbar.findChildren<QToolButton*>();
    for (QToolButton* b : buttons)
        b->setStyle(nullptr);
}

void TestVeskUtils::LaunchBrowserWithURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("launched"); // empty when refused; %APP% is the application folder

    // The files are made before any row runs, since a local target is accepted only if it exists.
    touch(m_app + "/Help/index.htm");
    touch(m_app + "/Help/credits.htm");
    touch(m_app + "/Docs/guide.pdf");
    touch(m_app + "/Docs/run.sh", QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    touch(m_app + "/Docs/evil.desktop");
    touch(m_app + "/Docs/setup.exe");
    // QFile::link does not replace an existing entry, so an old link has to go first.
    QFile::remove(m_app + "/Docs/innocent.pdf");
    // The name looks like a document but the link leads to a desktop entry; the row using it
    // expects the refusal to follow the link's target.
    QVERIFY(QFile::link(m_app + "/Docs/evil.desktop", m_app + "/Docs/innocent.pdf"));

    QTest::newRow("http") << "http://example.com/x?a=1&b=2" << "http://example.com/x?a=1&b=2";
    QTest::newRow("https") << "https://example.com/" << "https://example.com/";
    QTest::newRow("ftp") << "ftp://ftp.example.com/pub/a.txt" << "ftp://ftp.example.com/pub/a.txt";
    // Handed on exactly as given, whereas a plain relative path such as "Help/index.htm" is first
    // made absolute.
    QTest::newRow("pdf scheme as the page gives it") << "pdf:Docs/guide.pdf" << "pdf:Docs/guide.pdf";
    QTest::newRow("help index") << "Help/index.htm" << "%APP%/Help/index.htm";
    QTest::newRow("help credits") << "Help/credits.htm" << "%APP%/Help/credits.htm";
    QTest::newRow("absolute local document") << "%APP%/Docs/guide.pdf" << "%APP%/Docs/guide.pdf";
    QTest::newRow("file url to document") << "file://%APP%/Docs/guide.pdf" << "file://%APP%/Docs/guide.pdf";

    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("data") << "data:text/html,<script>x</script>" << "";
    QTest::newRow("mailto") << "mailto:a@example.com" << "";
    QTest::newRow("vesk") << "vesk://asset/x.jpg" << "";
    // The scheme is allowed, but with a single slash there is no host and "/etc/passwd" is only a
    // path.
    QTest::newRow("http without host") << "http:/etc/passwd" << "";
    QTest::newRow("file url to executable") << "file://%APP%/Docs/run.sh" << "";
    QTest::newRow("relative executable") << "Docs/run.sh" << "";
    QTest::newRow("desktop entry") << "Docs/evil.desktop" << "";
    QTest::newRow("file url to desktop entry") << "file://%APP%/Docs/evil.desktop" << "";
    QTest::newRow("link to desktop entry") << "Docs/innocent.pdf" << "";
    QTest::newRow("windows program") << "Docs/setup.exe" << "";
    QTest::newRow("folder") << "Docs" << "";
    QTest::newRow("missing file") << "Help/missing.htm" << "";
    // No such file exists, and passed on as it stands the text would reach the launched program as
    // an option.
    QTest::newRow("option-like name") << "--help" << "";
    // A file URL that names another host is refused, even though it ends like a document.
    QTest::newRow("remote file url") << "file://host/share/a.pdf" << "";
}

void TestVeskUtils::LaunchBrowserWithURL()
{
    QFETCH(QString, url);
    QFETCH(QString, launched);
    url.replace("%APP%", m_app);
    launched.replace("%APP%", m_app);

    g_launched.clear();
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&recordLaunch);
    if (launched.isEmpty()) {
        // The message has to be announced before the call, and the test fails if it does not
        // appear, so these lines check the log text as well.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QString("VeskUtils::LaunchBrowserWithURL : refused [%1]").arg(url)));
    } else {
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QString("VeskUtils::LaunchBrowserWithURL : [xdg-open] [%1]").arg(launched)));
    }
    // The return value tells whether a launch took place, so it must be false for exactly those
    // rows that have no expected target.
    QCOMPARE(VeskUtils::LaunchBrowserWithURL(0, url), !launched.isEmpty());
    ExternalOpener::setLauncher(previous);

    if (launched.isEmpty())
        QVERIFY2(g_launched.isEmpty(), qPrintable(g_launched.join(", ")));
    else
        QCOMPARE(g_launched, QStringList{"xdg-open|" + launched});
    // Asks for the target without launching anything; it must agree with what was handed to the
    // launcher, and be empty for a refused address.
    QCOMPARE(VeskUtils::BrowserLaunchTarget(url), launched);
}

void TestVeskUtils::LaunchBrowserWithEmptyUrl()
{
    g_launched.clear();
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&recordLaunch);
    // An empty address must not reach the launcher; the return value is not looked at here.
    VeskUtils::LaunchBrowserWithURL(0, QString());
    ExternalOpener::setLauncher(previous);
    QVERIFY(g_launched.isEmpty());
}

// The classes with Q_OBJECT are defined in this .cpp, so their generated meta-object code has to
// be included after the main function, or linking would fail.
QTEST_MAIN(TestVeskUtils)
#include "tst_veskutils.moc"
