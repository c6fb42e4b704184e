// The File and Help menus: snapshot names, the addresses the Help items open (through a test
// launcher), refused addresses, the product query and the About text.
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "ExternalOpener.h"
#include "HelpAddress.h"
#include "VeskUtils.h"
#include "testutil_AppFolder.h"
#include "testutil_fifo.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmapCache>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Calls the File and Help menu handlers of an ApplicationWindow, and static helpers behind them,
// against prepared application folders and checks what gets opened, shown or refused. Help items
// run with a launcher function that records the command in g_launches instead of starting a
// program. Message boxes go to a prompter that records them, or to SwappingPrompter, which shows
// the real box while the picture file is replaced under it. init() empties the launch list before
// each test function and data row, so the counts start from zero.
QList<QStringList> g_launches;

// Reports success, so the caller takes the program as started. The program comes first in the
// recorded list and its arguments follow, which lets a test read the address with last().
bool recordLaunch(const QString& program, const QStringList& arguments)
{
    g_launches.append(QStringList{program} + arguments);
    return true;
}

// Records the attempt before reporting failure, so a test sees both that a launch was tried and
// which address the error message has to name.
bool failLaunch(const QString& program, const QStringList& arguments)
{
    g_launches.append(QStringList{program} + arguments);
    return false;
}

// Encodes all but letters, digits and the marks - . _ ~, so "Linux 6" becomes "Linux%206". The
// expected addresses are built with it because the launcher receives them in encoded form.
QString enc(const QString& v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

} // namespace

class TestFileHelpMenus : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_launches.clear(); }
    void snapshotNames_data();
    void snapshotNames();
    void productQuery();
    void helpItems_data();
    void helpItems();
    void aboutEscaped();
    void aboutBoxOpensNoFile();
    void importItem();
    void snapshotThatCannotBeOpened_data();
    void snapshotThatCannotBeOpened();
};

void TestFileHelpMenus::snapshotNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("file");
    QTest::newRow("no extension") << "/s/trip" << "/s/trip.lxt";
    QTest::newRow("lxt") << "/s/trip.lxt" << "/s/trip.lxt";
    QTest::newRow("upper case LXT") << "/s/trip.LXT" << "/s/trip.LXT";
    // A foreign extension is kept and the right one added behind it, so the name the user typed
    // stays recognisable.
    QTest::newRow("other extension") << "/s/trip.old" << "/s/trip.old.lxt";
    // Only the last path component counts: ".lxt" in a folder name must not pass for the file's
    // extension.
    QTest::newRow("dot in folder only") << "/s.lxt/trip" << "/s.lxt/trip.lxt";
    // A file called just "lxt" is expected back unchanged, not as "/s/lxt.lxt".
    QTest::newRow("name is lxt") << "/s/lxt" << "/s/lxt";
}

void TestFileHelpMenus::snapshotNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, file);
    QCOMPARE(ApplicationWindow::SnapshotFileName(chosen), file);
}

void TestFileHelpMenus::productQuery()
{
    // Empty values keep their key, and blanks and parentheses are encoded: "1.0 (x)" gives
    // "1.0%20%28x%29".
    QCOMPARE(HelpAddress::productQuery("", "", "1.0 (x)", "Linux 6"), QStringLiteral("?prod=&ver=&vesk=1.0%20%28x%29&os=Linux%206"));
    // Delimiters inside values stay inside them.
    QCOMPARE(HelpAddress::productQuery("A&B=C", "2+3", "v", "o"), QStringLiteral("?prod=A%26B%3DC&ver=2%2B3&vesk=v&os=o"));
    // The address already has a query, so the "?" that opens the product query has to become "&",
    // and the fragment "#top" must stay last.
    const QUrl url = HelpAddress::webAddress("https://example.org/help?lang=en#top", "?prod=A%26B&ver=");
    QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("https://example.org/help?lang=en&prod=A%26B&ver=#top"));
}

void TestFileHelpMenus::helpItems_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "<app>" stands for the application folder
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    // Built at run time because the program and system versions differ between builds and
    // machines. "VK" and "2.1" are the [Product] values that helpItems() writes into its settings
    // file.
    const QString q = "?prod=VK&ver=2.1&vesk=" + enc(VeskUtils::AppFullVersion()) + "&os=" + enc(VeskUtils::OSVersion());
    QTest::newRow("local help default") << "hlpL" << "" << "" << "<app>/Help/index.htm";
    QTest::newRow("credits default") << "cdts" << "" << "" << "<app>/Help/credits.htm";
    // An absolute path is accepted as long as it lies inside the Help folder; helpItems() puts the
    // real folder in place of "<app>".
    QTest::newRow("local help absolute inside") << "hlpL" << "LocalHelp" << "<app>/Help/index.htm" << "<app>/Help/index.htm";
    // The named file exists, so only its place outside Help can be the reason for the refusal.
    QTest::newRow("local outside Help") << "hlpL" << "LocalHelp" << "Vesk.ini" << "";
    QTest::newRow("local climbing out") << "cdts" << "Credits" << "Help/../Vesk.ini" << "";
    QTest::newRow("local missing") << "hlpL" << "LocalHelp" << "Help/none.htm" << "";
    // helpItems() makes link.htm a link to Vesk.ini: the name lies inside Help, the target does
    // not, so the check has to follow links.
    QTest::newRow("local link leaving Help") << "hlpL" << "LocalHelp" << "Help/link.htm" << "";
    QTest::newRow("website") << "webs" << "Website" << "https://example.org/" << "https://example.org/" + q;
    QTest::newRow("online help") << "hlpO" << "OnlineHelp" << "http://example.org/help" << "http://example.org/help" + q;
    // The address has a query of its own, so mid(1) drops the "?" of q and "&" joins the two:
    // "?x=1&prod=VK...".
    QTest::newRow("updates") << "updt" << "Updates" << "https://example.org/u?x=1" << "https://example.org/u?x=1&" + q.mid(1);
    // An empty setting opens nothing, and the test does not ask for a message in that case.
    QTest::newRow("website empty") << "webs" << "Website" << "" << "";
    QTest::newRow("website file scheme") << "webs" << "Website" << "file:///etc/passwd" << "";
    QTest::newRow("website other scheme") << "updt" << "Updates" << "javascript:alert(1)" << "";
    QTest::newRow("website no host") << "hlpO" << "OnlineHelp" << "https:///path" << "";
    QTest::newRow("website blank in it") << "webs" << "Website" << "https://exa mple.org/" << "";
    // The launched program could read such a value as an option of its own instead of an address.
    QTest::newRow("option-like") << "webs" << "Website" << "--help" << "";
    QTest::newRow("unknown id") << "xxxx" << "" << "" << "";
}

void TestFileHelpMenus::helpItems()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, opened);
    AppFolder folder;
    folder.makeStandard("[Product]\nProdCode=VK\nProdVersion=2.1\n");
    folder.write("Help/index.htm", "<html>index</html>");
    folder.write("Help/credits.htm", "<html>credits</html>");
    QVERIFY(QFile::link(folder.file("Vesk.ini"), folder.file("Help/link.htm")));
    // Canonical, because the expected paths are compared as text and the folder itself may be
    // reached through a link.
    const QString app = QFileInfo(folder.path()).canonicalFilePath();
    CSettingsManager settings;
    auto* ini = new CIniSettings();
    ini->Load(folder.file("Vesk.ini"), false);
    settings.append("ApplicationSettings", ini);
    // Rows without a key leave the settings alone, so they test the built-in default page.
    if (!key.isEmpty())
        settings.SetSetting("Help", key, QString(value).replace("<app>", app));

    ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&recordLaunch);
    // Declared after settings and therefore destroyed before it, so the window's raw pointer does
    // not outlive the manager.
    ApplicationWindow w;
    w.m_settingsManager = &settings;
    MessageCapture capture;
    // The slot is called by name through the meta-object. The four-letter code from the row is
    // first turned into the integer id that the slot takes.
    QMetaObject::invokeMethod(&w, "OnHelpMenu", Q_ARG(int, int(CommonUtils::OSTypeFromQString(code))));
    // Put back before the checks, since a failing check returns from the function at once and
    // would leave the recorder in place for the following rows.
    ExternalOpener::setLauncher(previous);
    if (opened.isEmpty()) {
        QVERIFY(g_launches.isEmpty());
        // A refused value must be logged and named on the status line; for an empty value or an
        // unknown id it is enough that nothing was launched.
        if (!value.isEmpty() && code != "xxxx") {
            QVERIFY(capture.containsStart("ApplicationWindow::OnHelpMenu : refused"));
            QVERIFY(w.statusBar()->currentMessage().startsWith("Unable to open "));
        }
        return;
    }
    QCOMPARE(g_launches.size(), 1);
    QCOMPARE(g_launches.first(), QStringList({ExternalOpener::program(), QString(opened).replace("<app>", app)}));
    QVERIFY(!w.statusBar()->currentMessage().startsWith("Unable"));

    // A browser that cannot be started is named on the status line.
    ExternalOpener::setLauncher(&failLaunch);
    // The same item again, now with a launcher that fails. The list is not cleared in between, so
    // the total of two is one entry from each launcher.
    QMetaObject::invokeMethod(&w, "OnHelpMenu", Q_ARG(int, int(CommonUtils::OSTypeFromQString(code))));
    ExternalOpener::setLauncher(previous);
    QCOMPARE(g_launches.size(), 2);
    QCOMPARE(w.statusBar()->currentMessage(), QString("Unable to start the web browser (xdg-open) for %1").arg(g_launches.last().last()));
}

void TestFileHelpMenus::aboutEscaped()
{
    AppFolder folder;
    // The name holds both a tag and a ready-made entity, and the version a bare "<", to show that
    // each is displayed literally and not taken as markup.
    folder.makeStandard("[Product]\nProdName=Birds <b>&amp; more\nProdVersion=1<2\n[Settings]\nUseQuickTime=0\n");
    CSettingsManager settings;
    auto* ini = new CIniSettings();
    ini->Load(folder.file("Vesk.ini"), false);
    settings.append("ApplicationSettings", ini);
    ApplicationWindow w;
    w.m_settingsManager = &settings;
    RecordingPrompter prompter;
    const QStringList searchPaths = QDir::searchPaths("images");
    // Neither folder holds the picture yet, so the first box has to do without it.
    QDir::setSearchPaths("images", {folder.file("Nowhere"), folder.file("Images")});
    QMetaObject::invokeMethod(&w, "OnHelpMenu", Q_ARG(int, int('abot')));
    QCOMPARE(prompter.boxes.size(), 1);
    // The caption keeps the raw name, while the text, which is read as rich text, must have it
    // escaped.
    QCOMPARE(prompter.boxes.first().caption, QStringLiteral("About Birds <b>&amp; more"));
    QStringList blocks = prompter.boxes.first().text.split("<br><br>");
    // Without the splash picture there is no picture, rather than a broken one.
    QCOMPARE(blocks.size(), 3);
    // The "&" of "&amp;" is escaped once more, giving "&amp;amp;", so the user sees the name
    // exactly as the settings spell it.
    QCOMPARE(blocks.at(0), QStringLiteral("<b>Birds &lt;b&gt;&amp;amp; more 1&lt;2</b>"));
    QVERIFY(!blocks.at(2).contains("QuickTime"));

    // The picture is found in the Images folders, read there and handed to the box by name.
    QImage splash(500, 400, QImage::Format_RGB32);
    splash.fill(Qt::darkGreen);
    QVERIFY(QDir().mkpath(folder.file("Images")));
    QVERIFY(splash.save(folder.file("Images/splash_500x400.png")));
    // Cached pixmaps must not stand in for the file just saved.
    QPixmapCache::clear();
    QMetaObject::invokeMethod(&w, "OnHelpMenu", Q_ARG(int, int('abot')));
    // The search paths are global to the process, so they are restored before a failing check can
    // leave the function.
    QDir::setSearchPaths("images", searchPaths);
    QCOMPARE(prompter.boxes.last().kind, QStringLiteral("about"));
    blocks = prompter.boxes.last().text.split("<br><br>");
    QCOMPARE(blocks.size(), 4);
    QCOMPARE(blocks.at(0), QStringLiteral("<img src=splash_500x400.png width=500 height=400>"));
    QCOMPARE(prompter.aboutPictures.keys(), QStringList{"splash_500x400.png"});
    const QImage given = prompter.aboutPictures.value("splash_500x400.png").toImage();
    QCOMPARE(given.size(), QSize(500, 400));
    // The middle pixel shows that the picture itself arrived and not merely one of the right size;
    // PNG is lossless, so the colour can be compared exactly.
    QCOMPARE(given.pixelColor(250, 200), QColor(Qt::darkGreen));
    QPixmapCache::clear();
}

namespace {

// Shows the real box, but first swaps the splash for a FIFO as a stranger might between the
// program's check and the box's drawing; the shown box is drawn and closed.
class SwappingPrompter : public Prompter
{
public:
    // install() returns the prompter active so far, which the destructor puts back, so the
    // replacement lasts as long as this object.
    SwappingPrompter(const QString& splash, const QString& cwdName)
        : m_splash(splash), m_cwdName(cwdName)
    {
        m_previous = Prompter::install(this);
    }
    ~SwappingPrompter() override { Prompter::install(m_previous); }

    // Both kinds of box are overridden, so the swap and the closing happen whichever one the
    // program picks. The timer has to be started first, because it fires inside the event loop of
    // the box that the base call opens.
    void information(QWidget* parent, const QString& caption, const QString& text) override
    {
        swap();
        closeWhenShown();
        Prompter::information(parent, caption, text);
    }
    void about(QWidget* parent, const QString& caption, const QString& text, const QHash<QString, QPixmap>& pictures) override
    {
        swap();
        closeWhenShown();
        Prompter::about(parent, caption, text, pictures);
    }

    // Lies at the path of the picture the program has read. Like inCwd it is null until a box is
    // asked for, which is how the test notices that none came.
    std::unique_ptr<WatchedFifo> swapped;
    // Lies in the working folder under the picture's bare name, the place where a text engine
    // resolving the name as a relative path would look.
    std::unique_ptr<WatchedFifo> inCwd;
    QImage shown;

private:
    // The picture is removed first, as a FIFO cannot be created where a file already exists.
    void swap()
    {
        QFile::remove(m_splash);
        swapped = std::make_unique<WatchedFifo>(m_splash);
        inCwd = std::make_unique<WatchedFifo>(m_cwdName);
    }
    // Polls every 10 ms until a message box is the active modal widget, draws it into shown and
    // closes it. The box has to be grabbed before done() hides it.
    void closeWhenShown()
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->grab().toImage();
            box->done(0);
            // The lambda runs from the timer's own signal, so the timer may only be deleted once
            // control is back in the event loop.
            poll->deleteLater();
        });
        poll->start(10);
    }

    QString m_splash;
    QString m_cwdName;
    Prompter* m_previous = nullptr;
};

} // namespace

// The box's text engine opens no file: the picture it shows is the one the program read, even
// when the name was swapped for a FIFO since.
void TestFileHelpMenus::aboutBoxOpensNoFile()
{
    AppFolder folder;
    folder.makeStandard("[Product]\nProdName=Birds\n");
    CSettingsManager settings;
    auto* ini = new CIniSettings();
    ini->Load(folder.file("Vesk.ini"), false);
    settings.append("ApplicationSettings", ini);
    ApplicationWindow w;
    w.m_settingsManager = &settings;
    QImage splash(500, 400, QImage::Format_RGB32);
    splash.fill(Qt::darkGreen);
    QVERIFY(QDir().mkpath(folder.file("Images")));
    QVERIFY(QDir().mkpath(folder.file("Work")));
    QVERIFY(splash.save(folder.file("Images/splash_500x400.png")));
    const QStringList searchPaths = QDir::searchPaths("images");
    QDir::setSearchPaths("images", {folder.file("Images")});
    const QString cwd = QDir::currentPath();
    // The box's text names the picture without a folder, so a lookup by that name would end in
    // Work, where the second FIFO waits.
    QDir::setCurrent(folder.file("Work"));
    QPixmapCache::clear();

    SwappingPrompter prompter(folder.file("Images/splash_500x400.png"), folder.file("Work/splash_500x400.png"));
    QElapsedTimer timer;
    timer.start();
    // Returns only after the poll has closed the box, so the elapsed time covers drawing it.
    QMetaObject::invokeMethod(&w, "OnHelpMenu", Q_ARG(int, int('abot')));
    const qint64 elapsed = timer.elapsed();
    QDir::setCurrent(cwd);
    QDir::setSearchPaths("images", searchPaths);
    QPixmapCache::clear();

    QVERIFY(prompter.swapped && prompter.swapped->isValid());
    // A reader on either FIFO would mean that something opened the picture by name after the
    // program had read it.
    QCOMPARE(prompter.swapped->readers(), 0);
    QCOMPARE(prompter.inCwd->readers(), 0);
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
    QVERIFY(!prompter.shown.isNull());
    // Every fourth pixel is sampled in both directions. A 500 by 400 picture thus gives about
    // 12500 hits, and more than half of that, 6250, is required.
    int green = 0;
    for (int y = 0; y < prompter.shown.height(); y += 4)
        for (int x = 0; x < prompter.shown.width(); x += 4)
            green += prompter.shown.pixelColor(x, y) == QColor(Qt::darkGreen);
    QVERIFY2(green > 500 * 400 / 16 / 2, qPrintable(QString::number(green)));
}

// Present but disabled on an empty pane; once the setting is off, removed with its separator
// for good.
void TestFileHelpMenus::importItem()
{
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    ApplicationWindow w;
    w.m_settingsManager = settings.get();
    // Emits aboutToShow() first, since the menu brings its items up to date on that signal, then
    // writes the menu as text: "|" for a separator, " (off)" after a disabled item.
    auto items = [&w] {
        emit w.fileMenu()->aboutToShow();
        QStringList t;
        for (QAction* a : w.fileMenu()->actions())
            t << (a->isSeparator() ? QStringLiteral("|") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return t;
    };
    QCOMPARE(items(), QStringList({"&Open Snapshot...", "&Save Snapshot As...", "|", "&Import... (off)", "|", "&Quit"}));
    settings->SetSettingBool("ImportWizard", "Enabled", false);
    const QStringList without{"&Open Snapshot...", "&Save Snapshot As...", "|", "&Quit"};
    QCOMPARE(items(), without);
    settings->SetSettingBool("ImportWizard", "Enabled", true);
    QCOMPARE(items(), without);
}

// A snapshot that cannot be read is refused at once, and the user is told which and why.
void TestFileHelpMenus::snapshotThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    // Starts with bytes that no XML document may start with and breaks off inside a tag.
    QTest::newRow("garbage") << "file" << QByteArray("\x01\xff<vesk version=\"0001\"><snapshot");
    // About one megabyte of opening tags, none of them closed: a reader that recursed once per
    // level could run out of stack.
    QTest::newRow("deep nesting") << "file" << "<vesk version=\"0001\">" + QByteArray("<snapshot>").repeated(100000);
    QTest::newRow("not a snapshot") << "file" << QByteArray("<html><body/></html>");
    // Reading from /dev/zero never reaches an end, so a reader that waits for the end of the file
    // would not return.
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray();
    // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
    QTest::newRow("fifo") << "fifo" << QByteArray();
}

void TestFileHelpMenus::snapshotThatCannotBeOpened()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    ApplicationWindow w;
    w.m_settingsManager = settings.get();
    const QString file = folder.file("bad.lxt");
    if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", file));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        folder.write("bad.lxt", bytes);
    RecordingPrompter prompter;
    prompter.openName = file;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(QMetaObject::invokeMethod(&w, "OnOpenSnapshot"));
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(prompter.boxes.size(), 2);
    QCOMPARE(prompter.boxes[1].kind, QStringLiteral("warning"));
    QCOMPARE(prompter.boxes[1].caption, QStringLiteral("Error: Open Snapshot"));
    // The fixed part of the message, with the full path. The check below also wants more text
    // after it, which is the reason for the refusal.
    const QString start = "Unable to open snapshot:<br><br>" + file + "<br><br>";
    QVERIFY2(prompter.boxes[1].text.startsWith(start) && prompter.boxes[1].text.size() > start.size(),
             qPrintable(prompter.boxes[1].text));
}

QTEST_MAIN(TestFileHelpMenus)
#include "tst_FileHelpMenus.moc"
