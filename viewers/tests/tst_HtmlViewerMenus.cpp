// The frame and page menus of a text tile, find, printing and the Contents list.
#include "testutil_pages.h"

#include "BookmarkListView.h"
#include "BookmarkListViewItem.h"
#include "CommonUtils.h"
#include "FindDialog.h"
#include "SettingsMap.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// "id:visible-enabled" for every item, submenus after their own entry.
QStringList describe(QMenu* menu)
{
    // Hidden items are listed as well, since only the enabled state is read. A submenu's items
    // follow its own entry directly: on a notes page "207" comes first, then "400" to "404".
    QStringList out;
    for (QAction* a : menu->actions()) {
        // Separators are left out, because without data their id would read as 0 and show up as an
        // item.
        if (a->isSeparator())
            continue;
        // The id stands alone for an enabled item and gets a trailing "-" for a disabled one, so
        // "205" can be clicked and "205-" is greyed out.
        out << QStringLiteral("%1%2").arg(a->data().toInt()).arg(a->isEnabled() ? "" : "-");
        if (a->menu())
            out << describe(a->menu());
    }
    return out;
}

// Searches depth first, entering each submenu right after its own entry, and returns the first
// item with this id. It returns null when neither the menu nor its submenus hold the id; tests
// that use the result directly rely on the id being there.
QAction* action(QMenu* menu, int id)
{
    for (QAction* a : menu->actions()) {
        // A separator without data also reads as 0, so it is ruled out by kind and not only by id.
        if (a->data().toInt() == id && !a->isSeparator())
            return a;
        if (a->menu())
            if (QAction* sub = action(a->menu(), id))
                return sub;
    }
    return nullptr;
}

// Builds numbered paragraphs, counting from 1, so that a test can set the length of a page and
// later tell from the printed text how far a print got. A count of 0 gives an empty body.
QByteArray longBody(int paragraphs)
{
    QByteArray b;
    for (int i = 1; i <= paragraphs; ++i)
        b += "<p>Paragraph " + QByteArray::number(i) + ": the raven is a large black bird of the crow family, "
             "found over much of the northern half of the world, in woods, hills and on sea cliffs.</p>\n";
    return b;
}

// Counts pages with the external tool pdfinfo, independently of the viewer's own count. It gives
// -1 when the tool cannot be started, takes over 20 seconds or prints no "Pages:" line. The
// callers expect at least 1, so a missing tool or a broken PDF fails the test.
int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(20000))
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Says whether a printer is set up and answers the print and save dialogs.
class PrintPrompter : public RecordingPrompter
{
public:
    bool hasPrinter() override { return printer; }
    // Counts the call and answers as if the user had cancelled, so a test can see that the dialog
    // was asked for without anything going to a real printer.
    bool printDialog(QWidget*, QPrinter*, QAbstractPrintDialog::PrintDialogOptions) override
    {
        ++printDialogs;
        return false;
    }
    // Only the last part of the proposed path is recorded, because the folder before it differs
    // from run to run. Caption, file name and filter are joined with '|' so that one string
    // compare checks all three.
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override
    {
        saves << caption + '|' + QFileInfo(dir).fileName() + '|' + filter;
        return saveName;
    }
    bool printer = false;
    int printDialogs = 0;
    QStringList saves;
    // The answer given to the save dialog. A null string means cancelled, as with Qt's own file
    // dialog.
    QString saveName;
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once per row of
// the slot with the same name plus "_data". Tests that need pages on disk make their own
// PageLibrary, so no test depends on files left by another.
class TestHtmlViewerMenus : public QObject
{
    Q_OBJECT
private slots:
    void pageMenu_data();
    void pageMenu();
    void frameMenuDecidesDeleteOnEveryOpen();
    void formatCommands();
    void findSequences_data();
    void findSequences();
    void findFromTheMenu();
    void printsToPdf_data();
    void printsToPdf();
    void printWithoutPrinter_data();
    void printWithoutPrinter();
    void printEndsWithItsViewer_data();
    void printEndsWithItsViewer();
    void contentsFromAnchors();
    void bookmarkRowHeightsFollowTheWidth();
    void bookmarkHover();
};

void TestHtmlViewerMenus::pageMenu_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("items");

    // The two content rows differ only in the selection, and so only in 102. The text on the
    // clipboard enables nothing there, because a content page opens read-only.
    QTest::newRow("content page") << "html" << false << true << false
                                  << QStringList{"105", "205-", "101-", "102-", "103-", "104-", "100", "106", "206-", "204", "200", "201", "202"};
    QTest::newRow("content page, text selected")
        << "html" << true << true << false
        << QStringList{"105", "205-", "101-", "102", "103-", "104-", "100", "106", "206-", "204", "200", "201", "202"};
    // Everything is enabled here: there is a selection, the clipboard has text and the document is
    // modified. The next row takes all three away, which disables 101 to 104 and 206 but leaves
    // the format entries 400 to 404 enabled.
    QTest::newRow("notes page, edited, text selected")
        << "note" << true << true << true
        << QStringList{"105", "205", "101", "102", "103", "104", "207", "400", "401", "402", "403", "404",
                       "100", "106", "206", "204", "200", "201", "202"};
    QTest::newRow("notes page, empty clipboard")
        << "note" << false << false << false
        << QStringList{"105", "205", "101-", "102-", "103-", "104-", "207", "400", "401", "402", "403", "404",
                       "100", "106", "206-", "204", "200", "201", "202"};
}

void TestHtmlViewerMenus::pageMenu()
{
    QFETCH(QString, type);
    QFETCH(bool, select);
    QFETCH(bool, clipboard);
    QFETCH(bool, modified);
    QFETCH(QStringList, items);
    PageLibrary lib;
    // The type goes into the page's packet and is also passed to open(), so the file and the
    // request agree on what kind of page this is.
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "<p>Some text here.</p>", pagePacket(type)));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, OSType(CommonUtils::OSTypeFromQString(type))));
    if (clipboard)
        QApplication::clipboard()->setText(QStringLiteral("x"));
    else
        QApplication::clipboard()->clear();
    if (select)
        v->browser()->selectAll();
    // Clipboard, selection and modified flag are all set before the menu is created, as the
    // expected list describes the state at that moment.
    v->browser()->document()->setModified(modified);
    // The caller owns the menu. Declared after the viewer, it is destroyed before it.
    std::unique_ptr<QMenu> menu(v->CreatePageMenu(QPoint(1, 1)));
    QCOMPARE(describe(menu.get()), items);
    QCOMPARE(action(menu.get(), VeskTextBrowser::kEdit)->text(), type == "note" ? QStringLiteral("Edit Disable") : QStringLiteral("Edit Enable"));
    QCOMPARE(action(menu.get(), VeskTextBrowser::kSave)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

    // Edit Disable, then the menu offers Edit Enable and no Format.
    if (type == "note") {
        // One notes row marked the document as modified. Clearing the flag lets both notes rows
        // switch editing off from the same state.
        v->browser()->document()->setModified(false);
        action(menu.get(), VeskTextBrowser::kEdit)->trigger();
        QVERIFY(!v->isEditable());
        QCOMPARE(v->toolTip(), v->caption());
        // A new menu is created after the switch, because the first one was built while the page
        // was still editable.
        std::unique_ptr<QMenu> again(v->CreatePageMenu(QPoint(1, 1)));
        QCOMPARE(action(again.get(), VeskTextBrowser::kEdit)->text(), QStringLiteral("Edit Enable"));
        QVERIFY(action(again.get(), VeskTextBrowser::kEdit)->isEnabled());
        // action() also looks inside submenus, so null means the entry is nowhere in the menu and
        // not just moved.
        QVERIFY(!action(again.get(), VeskTextBrowser::kPlain));
        action(again.get(), VeskTextBrowser::kEdit)->trigger();
        QVERIFY(v->isEditable());
    }
}

void TestHtmlViewerMenus::frameMenuDecidesDeleteOnEveryOpen()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "<p>x</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy actions(v.get(), &VeskViewer::action);
    // Asks for the frame menu again on each call, as opening it would, and collects the visible
    // items only. A Delete entry that is hidden and one that is absent therefore look the same
    // here.
    auto visibleIds = [&] {
        QList<int> ids;
        for (QAction* a : v->PopupMenu()->actions())
            if (!a->isSeparator() && a->isVisible())
                ids << a->data().toInt();
        return ids;
    };
    QCOMPARE(visibleIds(), QList<int>({105, 106}));
    // The source is changed on the open viewer, with no reload. 107 must appear for 'user' and go
    // again for 'src1', which shows that the choice is not kept from the first opening.
    v->m_dataSource = 'user';
    QCOMPARE(visibleIds(), QList<int>({105, 106, 107}));
    v->m_dataSource = 'src1';
    QCOMPARE(visibleIds(), QList<int>({105, 106}));
    // Frame and page menus share Info and Remove.
    v->OnBrowserPopupMenu(VeskTextBrowser::kRemove);
    QCOMPARE(actions.size(), 1);
    // The second argument of the signal carries the command code.
    QCOMPARE(actions.first().at(1).value<OSType>(), OSType('rmve'));
}

void TestHtmlViewerMenus::formatCommands()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.root() + "/UserData/n.htm", pageBytes("utf-8", "N", "<p>plain words</p>", pagePacket("note")));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    // Formatting applies to the selection, so the whole text is selected once and stays selected
    // for all the commands below.
    v->browser()->selectAll();
    v->OnBrowserPopupMenu(VeskTextBrowser::kBold);
    QCOMPARE(v->browser()->currentFont().weight(), QFont::Bold);
    // The same command again takes bold off: it toggles and does not just set the weight.
    v->OnBrowserPopupMenu(VeskTextBrowser::kBold);
    QCOMPARE(v->browser()->currentFont().weight(), QFont::Normal);
    v->OnBrowserPopupMenu(VeskTextBrowser::kItalic);
    v->OnBrowserPopupMenu(VeskTextBrowser::kUnderline);
    QVERIFY(v->browser()->currentFont().italic() && v->browser()->currentFont().underline());
    prompter.m_color = QColor(Qt::darkRed);
    v->OnBrowserPopupMenu(VeskTextBrowser::kColour);
    QCOMPARE(v->browser()->textColor(), QColor(Qt::darkRed));
    // An invalid colour is what a cancelled colour dialog returns. The text must then keep the
    // dark red set before.
    prompter.m_color = QColor();
    v->OnBrowserPopupMenu(VeskTextBrowser::kColour);
    QCOMPARE(v->browser()->textColor(), QColor(Qt::darkRed));
    v->OnBrowserPopupMenu(VeskTextBrowser::kPlain);
    QVERIFY(!v->browser()->currentFont().italic() && !v->browser()->currentFont().underline());
    QVERIFY(v->isModified());
}

void TestHtmlViewerMenus::findSequences_data()
{
    QTest::addColumn<QStringList>("steps"); // "text>" forward or "text<" backward
    QTest::addColumn<QStringList>("results"); // selection start, or the status text

    // In "The raven and the crow; one raven." the word raven starts at 4 and 28. The third search
    // finds nothing more and reports the end, and only the fourth starts again from the top, at 4.
    QTest::newRow("twice forward, wraps")
        << QStringList{"raven>", "raven>", "raven>", "raven>"}
        << QStringList{"4", "28", "Search reached end of the document", "4"};
    QTest::newRow("backward")
        << QStringList{"raven<", "raven<", "raven<", "raven<"}
        << QStringList{"28", "4", "Search reached start of the document", "28"};
    QTest::newRow("never found")
        << QStringList{"magpie>", "magpie>"} << QStringList{"Text not found", "Text not found"};
    // "one" matches at 24, so the search for "crow" goes on behind it and misses the one at 18. As
    // "crow" has not matched yet, the status is "Text not found" and not the end of the document;
    // the next search wraps and finds 18.
    QTest::newRow("new text goes on from the last match")
        << QStringList{"one>", "crow>", "crow>"} << QStringList{"24", "Text not found", "18"};
}

void TestHtmlViewerMenus::findSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);
    RecordingPrompter prompter;
    QTextBrowser browser;
    browser.setPlainText(QStringLiteral("The raven and the crow; one raven."));
    FindDialog dialog;
    QCOMPARE(dialog.statusText(), QStringLiteral("Enter the text you are looking for."));
    // This call must not beep either: the count below starts at 0, and a beep here would put the
    // first compare out by one.
    dialog.doFind(); // without a browser: nothing
    dialog.setBrowser(&browser);
    int beeps = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const QString step = steps[i];
        // The last character of a step is the direction and is cut off: "raven<" types "raven" and
        // searches backward.
        dialog.comboFind->setEditText(step.chopped(1));
        (step.endsWith('>') ? dialog.radioForward : dialog.radioBackward)->setChecked(true);
        dialog.doFind();
        // A result that reads as a number is a position where a match starts; any other is a
        // status text. A match must clear the status, and a miss must beep exactly once more.
        bool number = false;
        const int start = results[i].toInt(&number);
        if (number) {
            QCOMPARE(browser.textCursor().selectionStart(), start);
            QCOMPARE(dialog.statusText(), QString());
        } else {
            QCOMPARE(dialog.statusText(), results[i]);
            QCOMPARE(prompter.m_beeps, ++beeps);
        }
    }
}

void TestHtmlViewerMenus::findFromTheMenu()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "<p>x</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    v->OnBrowserPopupMenu(VeskTextBrowser::kFind);
    FindDialog* dialog = v->findDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->parent(), v.get());
    QCOMPARE(dialog->m_browser, static_cast<QTextBrowser*>(v->browser()));
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    // Rejecting hides the dialog. The next Find must show the same object again, which the pointer
    // compare below proves.
    dialog->reject();
    v->OnBrowserPopupMenu(VeskTextBrowser::kFind);
    QCOMPARE(v->findDialog(), dialog);
    QVERIFY(dialog->isVisible());
}

void TestHtmlViewerMenus::printsToPdf_data()
{
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<int>("minPages");
    QTest::newRow("one page") << 3 << 1;
    // The lower bound is loose because the exact page count depends on the fonts installed. The
    // exact check is the one against the PDF itself.
    QTest::newRow("long page") << 400 << 8;
}

void TestHtmlViewerMenus::printsToPdf()
{
    QFETCH(int, paragraphs);
    QFETCH(int, minPages);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm",
                                   pageBytes("utf-8", "T", "<a href=\"vesk://refn/R1\">[R1]</a>" + longBody(paragraphs)));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString pdf = lib.root() + "/page.pdf";
    printer.setOutputFileName(pdf);
    // The count is taken from the same printer before printing, so both use the same paper and
    // resolution. It must equal the number of pages that end up in the file.
    const int expected = v->PrintPageCount(&printer);
    QVERIFY(expected >= minPages);
    if (minPages == 1)
        QCOMPARE(expected, 1);
    QVERIFY(v->PrintTo(&printer));
    QCOMPARE(pdfPages(pdf), expected);

    // Each page carries its number under the body.
    QProcess text;
    // The first and last page are both set to the expected count, so only the last page is
    // extracted; "-" sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {"-f", QString::number(expected), "-l", QString::number(expected), "-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(20000));
    QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split('\n');
    // pdftotext ends a page with a form feed, which trims to nothing. Such lines and blank ones
    // are dropped until the last line with text remains, and that must be the page number.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last().trimmed(), QString::number(expected));
}

void TestHtmlViewerMenus::printWithoutPrinter_data()
{
    QTest::addColumn<bool>("printer");
    QTest::addColumn<QString>("saveName"); // below the library; "<none>": cancelled
    QTest::addColumn<QString>("written");  // the PDF expected, or empty
    QTest::addColumn<bool>("warned");
    // "out/page" gets ".pdf" added, while "out/Page.PDF" in the next row is kept as typed, so the
    // extension is recognised in either case.
    QTest::newRow("to a PDF file") << false << "out/page" << "out/page.pdf" << false;
    QTest::newRow("PDF named with its extension") << false << "out/Page.PDF" << "out/Page.PDF" << false;
    QTest::newRow("PDF file cancelled") << false << "<none>" << "" << false;
    // No folder "missing" is ever made, so the file cannot be opened for writing and the user has
    // to be told.
    QTest::newRow("PDF into no folder") << false << "missing/page.pdf" << "" << true;
    // With a printer the save dialog is not asked for, so the empty save name is never used.
    QTest::newRow("printer: its dialog") << true << "" << "" << false;
}

// With no printer set up the print dialog would list nothing: the page goes to a PDF file.
void TestHtmlViewerMenus::printWithoutPrinter()
{
    QFETCH(bool, printer);
    QFETCH(QString, saveName);
    QFETCH(QString, written);
    QFETCH(bool, warned);
    PageLibrary lib;
    QDir().mkpath(lib.root() + "/out");
    const QString path = lib.write(lib.taxonDir(0) + "/Raven.htm", pageBytes("utf-8", "T", longBody(3)));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    PrintPrompter prompter;
    prompter.printer = printer;
    prompter.saveName = saveName == "<none>" ? QString() : lib.root() + '/' + saveName;
    // A dialog of the platform must not wait here for a click.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    v->OnBrowserPopupMenu(VeskTextBrowser::kPrint);
    QCOMPARE(prompter.printDialogs, printer ? 1 : 0);
    QCOMPARE(prompter.saves, printer ? QStringList()
                                     : QStringList{"No printer is set up: print to a PDF file|Raven.pdf|PDF files (*.pdf)"});
    if (!written.isEmpty())
        QCOMPARE(pdfPages(lib.root() + '/' + written), 1);
    // Counting the files catches a stray one as well, such as an empty PDF left after a cancelled
    // save.
    QCOMPARE(QDir(lib.root() + "/out").entryList(QDir::Files).size(), written.isEmpty() ? 0 : 1);
    QCOMPARE(prompter.m_warnings.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY(prompter.m_warnings.first().startsWith("Print|Unable to print the page."));
}

void TestHtmlViewerMenus::printEndsWithItsViewer_data()
{
    QTest::addColumn<int>("at"); // the tick of the window's timer that closes the viewer
    QTest::newRow("while the page is laid out") << 2;
    QTest::newRow("between pages") << 12;
}

// The window answers while a long page prints: a second print asked for meanwhile is refused, and
// the viewer closed meanwhile ends the print, which touches nothing of it after and leaves a PDF
// whole as far as it goes.
void TestHtmlViewerMenus::printEndsWithItsViewer()
{
    QFETCH(int, at);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", longBody(1200)));
    // QPointer turns null when the viewer is deleted, which is how the test later sees that it is
    // gone. The viewer is deleted by the timer below, in the middle of its own print.
    QPointer<VeskHTMLViewer> v(lib.open(path));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString pdf = lib.root() + "/page.pdf";
    printer.setOutputFileName(pdf);
    QPrinter second(QPrinter::HighResolution);
    second.setOutputFormat(QPrinter::PdfFormat);
    second.setOutputFileName(lib.root() + "/second.pdf");
    int ticks = 0;
    bool refused = false;
    QTimer timer;
    // The viewer is only used on tick 1, before either row deletes it on tick 2 or 12. Later ticks
    // just count.
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        // While the first print is running, a second PrintTo must return false and a page count
        // must return 0.
        if (ticks == 1)
            refused = !v->PrintTo(&second) && v->PrintPageCount(&second) == 0;
        if (ticks == at)
            delete v.data();
    });
    // An interval of 0 fires on each pass of the event loop, so ticks come only when the running
    // print lets events through. Without that the viewer would never be closed and PrintTo would
    // run to its end.
    timer.start(0);
    QVERIFY(!v->PrintTo(&printer));
    timer.stop();
    QVERIFY(!v);
    QVERIFY(refused);
    // The refusal must come before the second printer is started, since starting it would create
    // the file.
    QVERIFY(!QFile::exists(lib.root() + "/second.pdf"));
    QVERIFY(pdfPages(pdf) >= 1);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(20000));
    // The last paragraph must be missing, which proves that the print stopped early and did not
    // finish after the viewer was gone.
    QVERIFY(!QString::fromUtf8(text.readAllStandardOutput()).contains(QLatin1String("Paragraph 1200:")));
}

void TestHtmlViewerMenus::contentsFromAnchors()
{
    PageLibrary lib;
    // The forty paragraphs between the anchors put them far apart, and those after "voice" leave
    // room to scroll it up. The last link has a href but no name, so it must not be listed.
    const QByteArray body = "<a name=\"top\"></a><h2>Raven</h2>" + longBody(40) + "<h3><a name=\"Habitat and range\">Habitat</a></h3>"
        + longBody(40) + "<h3><a name='voice'>Voice</a></h3>" + longBody(40) + "<a href=\"#top\">top</a>";
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", body));
    const QString plain = lib.write(lib.taxonDir(0) + "/q.htm", pageBytes("utf-8", "T", "<p>none</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    BookmarkListView* list = v->contentsList();
    QVERIFY(list->isVisible());
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    // Page order; the editor writes every anchor with double quotes, so single-quoted ones count.
    QCOMPARE(names, QStringList({"top", "Habitat and range", "voice"}));

    QScrollBar* bar = v->browser()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    // The last anchor is chosen first and then the middle one, so the view has to scroll back up
    // and stop between the top and "voice".
    list->setCurrentItem(list->topLevelItem(2));
    QVERIFY(bar->value() > 0);
    const int atVoice = bar->value();
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(bar->value() > 0 && bar->value() < atVoice);

    // The second page is loaded into the same viewer and has no anchors: the list must be emptied
    // as well as hidden.
    QCOMPARE(v->Load(plain, 'html', 0), 0);
    QVERIFY(!list->isVisible());
    QCOMPARE(list->topLevelItemCount(), 0);
}

void TestHtmlViewerMenus::bookmarkRowHeightsFollowTheWidth()
{
    BookmarkListView list;
    list.setItemMargin(2);
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto* longRow = new BookmarkListViewItem(&list, nullptr, QStringLiteral("Distribution, habitat and seasonal movements of the species"));
    auto* emptyRow = new BookmarkListViewItem(&list, longRow, QString());
    // The height of a single line is asked of the row and not written as a number, as it depends
    // on the font.
    const int oneLine = longRow->standardHeight();
    QCOMPARE(longRow->height(), oneLine);

    list.resize(90, 300);
    // The resize is handled through events, so the check is repeated until it holds or times out.
    // The margins are taken off the limit: with a line height of 20 and a margin of 2, the row
    // must be higher than 36.
    QTRY_VERIFY(longRow->height() > 2 * oneLine - 2 * list.itemMargin());
    QCOMPARE(emptyRow->height(), oneLine);
    QCOMPARE(list.visualItemRect(longRow).height(), longRow->height());
    // QRect's bottom() is top plus height minus 1, so rows that touch without overlapping pass
    // this check.
    QVERIFY(list.visualItemRect(emptyRow).top() >= list.visualItemRect(longRow).bottom());

    // A row added now keeps one line until the next resize.
    auto* late = new BookmarkListViewItem(&list, emptyRow, QStringLiteral("Another long anchor name that wraps here"));
    QCOMPARE(late->height(), oneLine);

    list.resize(1200, 300);
    QTRY_COMPARE(longRow->height(), oneLine);
    // The long row above has already shown that the resize was handled, so no further waiting is
    // needed here.
    QCOMPARE(late->height(), oneLine);
    list.resize(60, 300);
    QTRY_VERIFY(late->height() > oneLine);
}

void TestHtmlViewerMenus::bookmarkHover()
{
    BookmarkListView list;
    list.resize(300, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto* a = new BookmarkListViewItem(&list, nullptr, QStringLiteral("one"));
    auto* b = new BookmarkListViewItem(&list, a, QStringLiteral("two"));
    list.viewportResizeEvent(nullptr);
    // Calls the handler directly with no button pressed, so the result does not depend on where
    // the real mouse pointer is.
    auto moveTo = [&](const QPoint& p) {
        QMouseEvent e(QEvent::MouseMove, p, list.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        list.contentsMouseMoveEvent(&e);
    };
    // Hovering the second row first and then going back up shows that the old row's flag is
    // cleared in both directions.
    moveTo(list.visualItemRect(b).center());
    QVERIFY(b->m_bHover && !a->m_bHover);
    moveTo(list.visualItemRect(a).center());
    QVERIFY(a->m_bHover && !b->m_bHover);
    moveTo(QPoint(5, 290)); // below the rows: the last row hovered stays so
    QVERIFY(a->m_bHover && !b->m_bHover);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestHtmlViewerMenus)
#include "tst_HtmlViewerMenus.moc"
