// The production jobs on a generated sample library, in the program as it starts: each runs
// behind the long loads' progress window. The title bar's close during one, sent as the window
// system sends it, once or twice, stops the job between items and then closes in order, the
// typed notes saved; a second job asked for meanwhile is refused, and the import's question is
// asked once. A crawl, which changes what the pane shows, asks about the typed notes once before
// it starts, and Cancel there starts nothing.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "Navigator.h"
#include "ProductionUtils.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "XMP_Metadata.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMenu>
#include <QPointer>
#include <QTextCursor>
#include <QtTest>

#include <functional>

#if __has_include(<qpa/qwindowsysteminterface.h>)
#include <qpa/qwindowsysteminterface.h>
#define HAVE_WINDOW_SYSTEM_EVENTS 1
#endif

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_ProductionJobsEndToEnd_cpp {

namespace {

// Yes to every question (the close's "Save Changes?" saves), and the jobs' files and patterns.
class AnswerYes : public RecordingPrompter
{
public:
    AnswerYes() { answer = QMessageBox::Yes; }
    QString getText(QWidget*, const QString& caption, const QString&, const QString&, bool* ok) override
    {
        boxes.append({"text", caption, QString()});
        *ok = true;
        return QStringLiteral("*.jpg");
    }
    int asked(const QString& caption) const
    {
        return int(std::count_if(boxes.cbegin(), boxes.cend(),
                                 [&](const Box& b) { return b.kind == "question" && b.caption == caption; }));
    }
};

QByteArray readBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One sum over every sidecar of the library's content.
QByteArray sidecarsSum(const QString& content)
{
    QStringList files;
    QDirIterator it(content, {QStringLiteral("*.xmp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QCryptographicHash sum(QCryptographicHash::Sha1);
    for (const QString& f : std::as_const(files))
        sum.addData(f.toUtf8() + readBytes(f));
    return sum.result();
}

// Words typed into the notes, new for each test.
QString typedText()
{
    static int n = 0;
    return QStringLiteral("typed note %1 end ").arg(++n);
}

// The status line a job's items each show, by the job's menu code.
QString itemPrefix(const QString& job)
{
    if (job == "impm")
        return QStringLiteral("Importing Metadata : ");
    if (job == "expm")
        return QStringLiteral("Loading : ");
    return QStringLiteral("Crawling: ");
}

// The Production menu's item of that menu code.
QAction* productionItem(ApplicationWindow* w, const QString& job)
{
    for (QAction* a : w->productionMenu()->actions())
        if (ApplicationWindow::menuItemId(a) == int(CommonUtils::OSTypeFromQString(job)))
            return a;
    return nullptr;
}

} // namespace

class TestProductionJobsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closeDuringAJobStopsItThenClosesInOrder_data();
    void closeDuringAJobStopsItThenClosesInOrder();
    void secondJobDuringTheFirstIsRefused_data();
    void secondJobDuringTheFirstIsRefused();
    void crawlCancelledAtTheQuestionDoesNotStart_data();
    void crawlCancelledAtTheQuestionDoesNotStart();

private:
    // Started with the first taxon's notes page typed into (AutoSave off); every taxon selected
    // in the main navigator. Returns the notes file.
    QString startWithTypedNotes(AppStartup& startup, const QString& typed);
    // Runs the job of that menu code; at the status of its item number at (from 1), during runs once.
    void runJob(ApplicationWindow* w, const QString& job, int at, const std::function<void()>& during);

    SampleLibrary m_library;
    QStringList m_taxa;
    // An import table giving every picture a new title.
    bool writeTable();
    QString m_table;
    QList<QFileInfo> m_pictures;
    int m_selected = 0; // taxa selected in the main navigator
    QStringList m_statuses;
};

void TestProductionJobsEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(8, 1, &error), qPrintable(error));
    QFile ini(m_library.path() + QStringLiteral("/Vesk.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray settings = ini.readAll();
    ini.close();
    QVERIFY(settings.contains("\nProduction=0"));
    settings.replace("\nProduction=0", "\nProduction=1");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(settings);
    ini.close();

    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    QDirIterator pictures(source, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    QSet<QString> taxa;
    while (pictures.hasNext()) {
        const QFileInfo picture(pictures.next());
        taxa.insert(QDir(source).relativeFilePath(picture.path()));
        m_pictures << picture;
    }
    m_taxa = taxa.values();
    m_taxa.sort();
    QVERIFY(m_taxa.size() >= 4);
    QVERIFY(m_pictures.size() >= 8);
    m_table = m_library.beside(QStringLiteral("Import.txt"));
}

bool TestProductionJobsEndToEnd::writeTable()
{
    // New titles each time, so that every import has something to change.
    static int round = 0;
    ++round;
    QByteArray table = "Row\tPath\tFileName\tdc:title\t\n";
    for (int i = 0; i < m_pictures.size(); ++i)
        table += QByteArray::number(i + 1) + '\t' + m_pictures.at(i).path().toUtf8() + '\t'
            + m_pictures.at(i).fileName().toUtf8() + "\tRetitled " + QByteArray::number(round) + "-"
            + QByteArray::number(i) + "\t\n";
    QFile out(m_table);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(table) == table.size();
}

void TestProductionJobsEndToEnd::init()
{
    // A pump at every item: the job's own steps carry the test, no clock.
    ProgressPump::setDefaultInterval(0);
    m_statuses.clear();
}

void TestProductionJobsEndToEnd::cleanup()
{
    ProgressPump::setDefaultInterval(100);
}

QString TestProductionJobsEndToEnd::startWithTypedNotes(AppStartup& startup, const QString& typed)
{
    if (!startup.Start())
        return QString();
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    Navigator* nav = w->mainNavigator();
    nav->OnCrawlPath(m_taxa[0], false, false);
    if (!QTest::qWaitFor([&] { return left->m_taxon && left->m_taxon->m_dir.endsWith(m_taxa[0]); }))
        return QString();
    w->action('note')->trigger();
    QPointer<VeskHTMLViewer> page;
    if (!QTest::qWaitFor([&] { return (page = qobject_cast<VeskHTMLViewer*>(left->viewers().value(0))) && page->isEditable(); }))
        return QString();
    page->m_settings->SetSettingBool(VeskHTMLViewer::kSettingAutoSave, false);
    QTextCursor cursor(page->browser()->document());
    cursor.insertText(typed);
    QMetaObject::invokeMethod(w, "OnProductionMenu", Q_ARG(int, int('sall')));
    auto* tools = w->findChild<ProductionUtils*>();
    m_selected = int(nav->getSelectedPathList().size());
    if (!tools || m_selected < m_taxa.size())
        return QString();
    // Every status, in the log's order, so that it can be placed among the close's steps.
    connect(tools, &ProductionUtils::message, this, [this](const QString& text) {
        m_statuses << text;
        qWarning("status: %s", qUtf8Printable(text));
    });
    return page->getUrl();
}

void TestProductionJobsEndToEnd::runJob(ApplicationWindow* w, const QString& job, int at, const std::function<void()>& during)
{
    auto* tools = w->findChild<ProductionUtils*>();
    QVERIFY(tools);
    const QString prefix = itemPrefix(job);
    int items = 0;
    const QMetaObject::Connection c = connect(tools, &ProductionUtils::message, this, [&](const QString& text) {
        if (!text.startsWith(prefix) || ++items != at)
            return;
        // The job's window stands and takes the input.
        QVERIFY(qobject_cast<ProgressWindow*>(QApplication::activeModalWidget()));
        during();
    });
    QAction* item = productionItem(w, job);
    QVERIFY(item);
    item->trigger();
    disconnect(c);
    QVERIFY(items >= at);
}

void TestProductionJobsEndToEnd::closeDuringAJobStopsItThenClosesInOrder_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("closes");
    QTest::addColumn<int>("at"); // the item whose status sends the close
    for (const char* job : {"impm", "expm", "crwL", "crwT", "crwA", "crwN"}) {
        QTest::addRow("%s, the title bar's close once", job) << job << 1 << 2;
        QTest::addRow("%s, the title bar's close twice", job) << job << 2 << 2;
    }
    // The import reads every row before it asks, then writes asset by asset.
    const int writing = int(m_pictures.size()) + 2;
    QTest::addRow("impm writing, the title bar's close once") << "impm" << 1 << writing;
    QTest::addRow("impm writing, the title bar's close twice") << "impm" << 2 << writing;
}

void TestProductionJobsEndToEnd::closeDuringAJobStopsItThenClosesInOrder()
{
#ifndef HAVE_WINDOW_SYSTEM_EVENTS
    QSKIP("No window-system events in this build");
#else
    QFETCH(QString, job);
    QFETCH(int, closes);
    QFETCH(int, at);
    const bool writing = at > m_pictures.size();
    QVERIFY(writeTable());
    AnswerYes prompter;
    prompter.openName = m_table;
    const QString exported = m_library.beside(QStringLiteral("Exported.txt"));
    QFile::remove(exported);
    prompter.saveName = exported;
    const QByteArray sidecars = sidecarsSum(m_library.path() + "/Content");
    AppStartup startup;
    const QString typed = typedText();
    const QString notes = startWithTypedNotes(startup, typed);
    QVERIFY(!notes.isEmpty());
    QPointer<ApplicationWindow> w = startup.window();
    MessageCapture capture;
    bool closedUnder = false;
    runJob(w, job, at, [&] {
        for (int i = 0; i < closes; ++i)
            QWindowSystemInterface::handleCloseEvent(w->windowHandle());
        closedUnder = !w;
    });
    QVERIFY(!closedUnder);
    // The job stopped between items, well before its end.
    const qsizetype items = std::count_if(m_statuses.cbegin(), m_statuses.cend(),
                                          [&](const QString& s) { return s.startsWith(itemPrefix(job)); });
    const int total = job == "impm" ? int(m_pictures.size()) * (writing ? 2 : 1) : m_selected;
    QVERIFY2(items < total, qPrintable(QStringLiteral("%1 of %2").arg(items).arg(total)));
    // Then the window closed in order, once, after the job's last word.
    QTRY_VERIFY(!w);
    const QStringList log = capture.messages();
    QCOMPARE(log.count(QStringLiteral("ApplicationWindow::closeEvent : Done")), 1);
    const QString last = QStringLiteral("status: ") + m_statuses.last();
    QVERIFY2(job == "impm" ? last.startsWith("status: Import Metadata interrupted: ")
                 : job == "expm" ? last.startsWith("status: Export Metadata interrupted: ")
                                 : last.startsWith("status: Crawl stopped after "),
             qPrintable(last));
    QVERIFY(log.indexOf(last) < capture.indexOf(QStringLiteral("ApplicationWindow::closeEvent : Suspend playing")));
    // Nothing typed was lost, no table exported; the import wrote only after its question.
    QVERIFY(QString::fromUtf8(readBytes(notes)).contains(typed.trimmed()));
    // The notes were asked about once: by a crawl before it started, else by the close.
    QCOMPARE(prompter.asked(QStringLiteral("Save Changes?")), 1);
    QCOMPARE(prompter.asked(QStringLiteral("Import Metadata")), writing ? 1 : 0);
    QVERIFY(!QFileInfo::exists(exported));
    if (!writing) {
        QCOMPARE(sidecarsSum(m_library.path() + "/Content"), sidecars);
    } else {
        // What was written before the close stays, and the status says how much.
        QVERIFY(sidecarsSum(m_library.path() + "/Content") != sidecars);
        QVERIFY2(!last.contains(" Changes: 0 "), qPrintable(last));
    }
    startup.Shutdown(0);
#endif
}

void TestProductionJobsEndToEnd::secondJobDuringTheFirstIsRefused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("import during an import") << "impm" << "impm";
    QTest::newRow("crawl during an import") << "impm" << "crwT";
    QTest::newRow("import during an export") << "expm" << "impm";
    QTest::newRow("export during a crawl") << "crwL" << "expm";
}

void TestProductionJobsEndToEnd::secondJobDuringTheFirstIsRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(writeTable());
    AnswerYes prompter;
    prompter.openName = m_table;
    prompter.saveName = m_library.beside(QStringLiteral("Exported.txt"));
    AppStartup startup;
    const QString typed = typedText();
    const QString notes = startWithTypedNotes(startup, typed);
    QVERIFY(!notes.isEmpty());
    QPointer<ApplicationWindow> w = startup.window();
    const OSType layout = w->getPresenter(0)->m_layoutTemplate;
    QStringList during;
    runJob(w, first, 2, [&] {
        const int before = int(m_statuses.size());
        // As a menu item would, were it within reach.
        QMetaObject::invokeMethod(w, "OnProductionMenu", Q_ARG(int, int(CommonUtils::OSTypeFromQString(second))));
        during = m_statuses.mid(before);
    });
    QCOMPARE(during, QStringList{QStringLiteral("Not started: wait until the running job has finished")});
    // The first job ran to its end, alone: the import asked its question once and wrote.
    if (first == "impm") {
        QCOMPARE(prompter.asked(QStringLiteral("Import Metadata")), 1);
        QVERIFY2(m_statuses.last().startsWith("Imported Metadata: Assets: " + QString::number(m_pictures.size())),
                 qPrintable(m_statuses.last()));
        QVERIFY(!m_statuses.last().contains(" Changes: 0 "));
    } else if (first == "expm") {
        QVERIFY2(m_statuses.last().startsWith("Exported Metadata: "), qPrintable(m_statuses.last()));
    } else {
        QCOMPARE(m_statuses.last(), QStringLiteral("Crawl finished: %1 taxa").arg(m_selected));
    }
    // A refused crawl did not prepare the pane for itself either.
    if (first != "crwL")
        QCOMPARE(w->getPresenter(0)->m_layoutTemplate, layout);
    QVERIFY(w->close());
    QTRY_VERIFY(!w);
    QVERIFY(QString::fromUtf8(readBytes(notes)).contains(typed.trimmed()));
    startup.Shutdown(0);
}

void TestProductionJobsEndToEnd::crawlCancelledAtTheQuestionDoesNotStart_data()
{
    QTest::addColumn<QString>("job");
    for (const char* job : {"crwL", "crwT", "crwA", "crwN"})
        QTest::newRow(job) << job;
}

void TestProductionJobsEndToEnd::crawlCancelledAtTheQuestionDoesNotStart()
{
    QFETCH(QString, job);
    AnswerYes prompter;
    prompter.answer = QMessageBox::Cancel;
    AppStartup startup;
    const QString typed = typedText();
    const QString notes = startWithTypedNotes(startup, typed);
    QVERIFY(!notes.isEmpty());
    const QByteArray onDisk = readBytes(notes);
    QPointer<ApplicationWindow> w = startup.window();
    CPresenter* left = w->getPresenter(0);
    const OSType layout = left->m_layoutTemplate;
    const QString shown = left->m_taxon->m_dir;
    auto* page = qobject_cast<VeskHTMLViewer*>(left->viewers().value(0));
    QVERIFY(page && page->isModified());
    QAction* item = productionItem(w, job);
    QVERIFY(item);
    item->trigger();

    // Asked once; the crawl never started, and the pane still shows the typed page as it was.
    QCOMPARE(prompter.asked(QStringLiteral("Save Changes?")), 1);
    QCOMPARE(int(prompter.boxes.size()), 1);
    QVERIFY2(m_statuses.isEmpty(), qPrintable(m_statuses.join('\n')));
    QCOMPARE(left->m_layoutTemplate, layout);
    QCOMPARE(left->m_taxon->m_dir, shown);
    QCOMPARE(left->viewers().value(0), page);
    QVERIFY(page->isModified());
    QVERIFY(page->browser()->toPlainText().contains(typed.trimmed()));
    QCOMPARE(readBytes(notes), onDisk);

    // The program goes on as before: closed with Yes, the notes are saved.
    prompter.answer = QMessageBox::Yes;
    QVERIFY(w->close());
    QTRY_VERIFY(!w);
    QVERIFY(QString::fromUtf8(readBytes(notes)).contains(typed.trimmed()));
    startup.Shutdown(0);
}

} // namespace tst_ProductionJobsEndToEnd_cpp

QTEST_MAIN(tst_ProductionJobsEndToEnd_cpp::TestProductionJobsEndToEnd)
#include "tst_ProductionJobsEndToEnd.moc"
