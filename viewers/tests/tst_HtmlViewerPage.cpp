// A text tile loading pages in their character sets, refusing what a page may not be, showing
// any nesting, editing and saving notes pages, and colouring search terms.
#include "testutil_disk.h"
#include "testutil_pages.h"

#include "BookmarkListView.h"
#include "SettingsMap.h"
#include "LayoutBackstop.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "ViewerFactory.h"
#include "HtmlBodySplice.h"
#include "RegularFile.h"
#include "XMP_Metadata.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTextCodec>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <cstdio>
#include <memory>


// Qt Test runs these private slots in the order declared, and a slot ending in _data fills the
// table whose rows the slot of the same name then reads one at a time with QFETCH. Slots that need
// files build their own PageLibrary on disk, open a page from it in a viewer and check the widget,
// the bytes left on disk and what a RecordingPrompter noted. No page, settings map or viewer is
// shared between slots, so each can be run alone or moved.
class TestHtmlViewerPage : public QObject
{
    Q_OBJECT
private slots:
    void registeredWithTheFactory();
    void decodesTheDeclaredCharset_data();
    void decodesTheDeclaredCharset();
    void loadFailures();
    void pagesThatMayNotBeReadFailToLoad_data();
    void pagesThatMayNotBeReadFailToLoad();
    void pageOverTheLimitShowsItsBeginning();
    void nestedPagesShowTheirText_data();
    void nestedPagesShowTheirText();
    void titleAsMetadata();
    void thumbnailTileIsACaptionStrip();
    void notesEditSavedAndReadBack_data();
    void notesEditSavedAndReadBack();
    void notesPageTypedHtmlByItsPacketStaysEditable();
    void saveWithoutBodyWritesNothing();
    void failedSaveKeepsTheEdits();
    void saveRereadsOnlyWhatAPageMayBe_data();
    void saveRereadsOnlyWhatAPageMayBe();
    void ctrlSOnAContentPageDoesNothing();
    void leaveSavesAsksOrStays_data();
    void leaveSavesAsksOrStays();
    void editDisableShowsWhatIsKept_data();
    void editDisableShowsWhatIsKept();
    void highlightsWholeWordsWithoutEditing();
    void highlightsAsTheIndexFolds_data();
    void highlightsAsTheIndexFolds();
    void settings();
    void pageFillsATileSizedAfterLoading_data();
    void pageFillsATileSizedAfterLoading();
};

void TestHtmlViewerPage::registeredWithTheFactory()
{
    // The viewer is created without a parent, so the unique_ptr is its only owner. The cast on the
    // next line checks the type that the factory really built.
    std::unique_ptr<VeskViewer> v(ViewerFactory::create(ViewerFactory::kHTMLViewer, 'std ', nullptr));
    QVERIFY(qobject_cast<VeskHTMLViewer*>(v.get()));
    QCOMPARE(v->objectName(), QStringLiteral("VeskHTMLViewer"));
    QCOMPARE(v->getAspectRatio(), 1.333f);
}

// Each row carries raw bytes, since the same word differs by set: the second letter of the first
// word is C3 B6 in UTF-8 but the single byte F6 in the other two. The bytes 93 and 94 are curly
// quotes in windows-1252 and control characters in ISO-8859-1, so that row tells those two apart.
// An empty charset expects UTF-8.
void TestHtmlViewerPage::decodesTheDeclaredCharset_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("text"); // in that set
    QTest::addColumn<QString>("codec");

    // A \x escape takes in as many hex digits as follow it. These strings work because the letter
    // after each escape, a w or a g, is not one; a word starting with a to f would need its
    // literal split.
    QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("M\xC3\xB6we \xE2\x80\x9Cgull\xE2\x80\x9D") << "UTF-8";
    QTest::newRow("iso-8859-1") << QByteArray("iso-8859-1") << QByteArray("M\xF6we \xABgull\xBB") << "ISO-8859-1";
    QTest::newRow("windows-1252") << QByteArray("windows-1252") << QByteArray("M\xF6we \x93gull\x94") << "windows-1252";
    QTest::newRow("none: utf-8") << QByteArray() << QByteArray("M\xC3\xB6we \xE2\x80\x9Cgull\xE2\x80\x9D") << "UTF-8";
}

void TestHtmlViewerPage::decodesTheDeclaredCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, text);
    QFETCH(QString, codec);
    PageLibrary lib;
    QVERIFY(lib.isValid());
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes(charset, text, "<p>" + text + "</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(v->isLoaded());
    QCOMPARE(v->characterSet(), codec);
    // The expectation is decoded from the very bytes put into the page. They serve as both title
    // and paragraph, so the title label and the body text are each checked against the same
    // string.
    const QString expected = QTextCodec::codecForName(codec.toLatin1())->toUnicode(text);
    QCOMPARE(v->browser()->toPlainText().trimmed(), expected);
    QCOMPARE(v->titleLabel()->text(), expected);
}

void TestHtmlViewerPage::loadFailures()
{
    PageLibrary lib;
    VeskHTMLViewer v('std ');
    // The hex literal is too large for an int and therefore unsigned. The cast turns it into a
    // negative int, so an empty path also counts as a failure for callers that only test for a
    // result below zero.
    QCOMPARE(v.Load(QString(), 'html', 0), int(0x8000000B));
    QVERIFY(!v.isLoaded());
    // A page that cannot be read is a failed load, not an empty page shown as loaded.
    QVERIFY(v.Load(lib.root() + "/missing.htm", 'html', 0) < 0);
    QVERIFY(!v.isLoaded());
    QVERIFY(v.getUrl().isEmpty());
}

void TestHtmlViewerPage::pagesThatMayNotBeReadFailToLoad_data()
{
    QTest::addColumn<QString>("name"); // in the first source's taxon folder; "~/" for the library's root
    QTest::addColumn<bool>("loads");

    QTest::newRow("a page") << "p.htm" << true;
    QTest::newRow("a link to a page of the other source") << "other.htm" << true;
    QTest::newRow("a page of the Help folder") << "~/Help/h.htm" << true;
    QTest::newRow("a page of the user-data folder") << "~/MyData/n.htm" << true;
    QTest::newRow("/dev/zero") << "/dev/zero" << false;
    QTest::newRow("a link to /dev/zero") << "zero.htm" << false;
    QTest::newRow("a FIFO") << "fifo.htm" << false;
    QTest::newRow("a page outside the data sources") << "~/outside.htm" << false;
    QTest::newRow("a link out of the data sources") << "escape.htm" << false;
    QTest::newRow("a page over 64 MB") << "big.htm" << false;
}

// Nothing here may block or read without end: a refused page fails to load at once.
void TestHtmlViewerPage::pagesThatMayNotBeReadFailToLoad()
{
    QFETCH(QString, name);
    QFETCH(bool, loads);
    PageLibrary lib;
    const QString taxon = lib.taxonDir(0);
    const QByteArray page = pageBytes("utf-8", "Raven", "<p>Corvus corax</p>");
    lib.write(taxon + "/p.htm", page);
    lib.write(lib.root() + "/Help/h.htm", page);
    lib.write(lib.root() + "/MyData/n.htm", page);
    // The result is checked first because a path that does not exist also fails to load. If the
    // special files could not be made, the rows expecting a refusal would pass for the wrong
    // reason.
    QVERIFY(lib.writeNeighbours(page));
    // Three forms of name are told apart here. "~/Help/h.htm" loses only its tilde and goes under
    // the library's root, "/dev/zero" is used as it stands, and "p.htm" goes into the taxon
    // folder. The test for "~/" has to come before the fallback, or such a name would be looked up
    // in the taxon folder.
    const QString path = name.startsWith(QLatin1String("~/")) ? lib.root() + name.mid(1) : name.startsWith(QLatin1Char('/')) ? name : taxon + '/' + name;

    VeskHTMLViewer v('std ');
    // Both places are set before the load, because several rows differ only in where the page
    // lies: ~/MyData/n.htm must load and ~/outside.htm must not.
    v.setDataPaths(lib.sources());
    v.setUserDataPath(lib.root() + "/MyData");
    // The title is read from a head only, and only of a regular file of a page's size.
    XMP_Metadata m;
    QVERIFY(m.LoadFromString(QString::fromUtf8(pagePacket("html"))));
    // This returns true in every row, even where no head is read. In that case the description
    // keeps the value from the packet loaded above, "Page", and that is how the test tells the two
    // outcomes apart.
    QVERIFY(v.LoadNativeMetadata(path, &m));
    const QFileInfo info(path);
    // QFileInfo follows links, so a link to a regular file counts as a file, while a FIFO,
    // /dev/zero and a link to it do not. The expected title depends on kind and size alone, not on
    // the folder: ~/outside.htm yields its title although loading it fails.
    const bool headRead = info.isFile() && info.size() <= RegularFile::kPageMax;
    QCOMPARE(m.getPropertyValue("dc", "description"), headRead ? QStringLiteral("Raven") : QStringLiteral("Page"));

    QCOMPARE(v.Load(path, 'html', 0) == 0, loads);
    QCOMPARE(v.isLoaded(), loads);
    // A refused page must also leave the browser empty, so that no part of it is shown beside the
    // error result.
    QCOMPARE(v.browser()->toPlainText().trimmed(), loads ? QStringLiteral("Corvus corax") : QString());
}

// A page larger than the text the program lays out shows the beginning of its plain text, under
// a line that says why; it is never edited, so never saved.
void TestHtmlViewerPage::pageOverTheLimitShowsItsBeginning()
{
    PageLibrary lib;
    const QString taxon = lib.taxonDir(0);
    QByteArray page = pageBytes("utf-8", "Raven", "<p>Corvus corax</p>");
    // Spaces pad the page to exactly kPageTextMax bytes. This pins the limit as inclusive: a page
    // of that size is still laid out as HTML, and only a longer one falls back to plain text.
    page += QByteArray(RegularFile::kPageTextMax - page.size(), ' ');
    const QString atLimit = lib.write(taxon + "/p.htm", page);
    // The extra paragraph starts right at the limit. All of its y characters lie beyond the part
    // that may be shown, so finding even a short run of them would mean that the cut came too
    // late.
    const QString over = lib.write(taxon + "/q.htm", page + "<p>" + QByteArray(1 << 20, 'y') + "</p>");

    VeskHTMLViewer v('std ');
    v.setDataPaths(lib.sources());
    QCOMPARE(v.Load(atLimit, 'html', 0), 0);
    QCOMPARE(v.browser()->toPlainText().trimmed(), QStringLiteral("Corvus corax"));
    QVERIFY(!v.browser()->shownAsPlainText());

    QCOMPARE(v.Load(over, 'html', 0), 0);
    QVERIFY(v.isLoaded());
    QVERIFY(v.browser()->shownAsPlainText());
    QCOMPARE(v.browser()->document()->firstBlock().text(), LayoutBackstop::largeNotice(RegularFile::kPageTextMax));
    QVERIFY(v.browser()->toPlainText().contains(QLatin1String("Corvus corax")));
    QVERIFY(!v.browser()->toPlainText().contains(QLatin1String("yyyy")));
    // The file must keep its full length after being shown cut. The 7 is the length of "<p>" plus
    // "</p>", and 1 << 20 is the run of y characters between them.
    QCOMPARE(readBytes(over).size(), page.size() + 7 + (1 << 20));
}

void TestHtmlViewerPage::nestedPagesShowTheirText_data()
{
    QTest::addColumn<QByteArray>("body");
    // The closing tags mirror the opening ones, so the page is well formed and only its depth is
    // unusual. With 100,000 divs the body is 11 × 100,000 + 7 = 1,100,007 bytes, and with 5,000
    // tables it is 33 × 5,000 + 7 = 165,007, so the cost comes from nesting rather than from size.
    auto nested = [](const QByteArray& open, const QByteArray& close, int n) {
        return open.repeated(n) + "deepest" + close.repeated(n);
    };
    QTest::newRow("20 nested tables") << nested("<table border=1><tr><td>", "</td></tr></table>", 20);
    QTest::newRow("5,000 nested tables") << nested("<table><tr><td>", "</td></tr></table>", 5000);
    QTest::newRow("100,000 nested divs") << nested("<div>", "</div>", 100000);
    QTest::newRow("20,000 nested list items") << nested("<ul><li>", "</li></ul>", 20000);
}

// The engine would take minutes, hours or its stack for these; bounded, each shows its text
// within about a second, as written or, where its nest is too costly to lay out, as plain text;
// the bound only catches a hang, with room for a sanitized build on a loaded machine.
void TestHtmlViewerPage::nestedPagesShowTheirText()
{
    QFETCH(QByteArray, body);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/deep.htm", pageBytes("utf-8", "Deep", body));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    // Grabbing the widget forces it to be laid out and painted now. Without this, work put off
    // until painting would fall outside the measured time.
    v->grab();
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(v->isLoaded());
    // The comparison uses writtenText, not toPlainText, so that one expectation holds whether the
    // page is shown as HTML or as plain text under a notice.
    QCOMPARE(v->browser()->writtenText().trimmed(), QStringLiteral("deepest"));
}

void TestHtmlViewerPage::titleAsMetadata()
{
    PageLibrary lib;
    // The title combines three things that the reader must handle: bytes in the declared set, an
    // entity and spaces at both ends. The expected description has real curly quotes, a bare
    // ampersand and no outer spaces.
    const QString page = lib.write(lib.taxonDir(0) + "/t.htm", pageBytes("windows-1252", "  \x93Ravens\x94 &amp; crows ", "x"));
    const QString blank = lib.write(lib.taxonDir(0) + "/b.htm", pageBytes("", "   ", "x"));
    VeskHTMLViewer v('std ');
    XMP_Metadata m;
    QVERIFY(m.LoadFromString(QString::fromUtf8(pagePacket("html"))));
    QVERIFY(v.LoadNativeMetadata(page, &m));
    QCOMPARE(m.getPropertyValue("dc", "description"), QStringLiteral("\u201CRavens\u201D & crows"));
    // The same metadata object is used again on purpose. A title made of spaces is no error, and
    // it must leave the description from the previous page instead of blanking it.
    QVERIFY(v.LoadNativeMetadata(blank, &m));
    QCOMPARE(m.getPropertyValue("dc", "description"), QStringLiteral("\u201CRavens\u201D & crows"));
    QVERIFY(!v.LoadNativeMetadata(page, nullptr));
}

void TestHtmlViewerPage::thumbnailTileIsACaptionStrip()
{
    PageLibrary lib;
    const QString page = lib.write(lib.taxonDir(0) + "/t.htm", pageBytes("utf-8", "Raven field notes", "<p>x</p>"));
    std::unique_ptr<VeskViewer> tile(ViewerFactory::create(ViewerFactory::kHTMLViewer, VeskViewer::kModeThumbnail, nullptr));
    auto* v = qobject_cast<VeskHTMLViewer*>(tile.get());
    QVERIFY(v);
    QVERIFY(v->getMetadata()->LoadFromString(QString::fromUtf8(pagePacket("html"))));
    v->getMetadata()->m_sourceType = XMP_Metadata::kSourceFile;
    // The tile's own metadata is filled before the thumbnail is loaded, and the caption and
    // tooltip are then expected to show the page title read here.
    QVERIFY(v->LoadNativeMetadata(page, v->getMetadata()));
    QCOMPARE(v->LoadThumbnail(page, 'html', 2), 0);
    QVERIFY(v->isLoaded());
    QCOMPARE(v->caption(), QStringLiteral("Raven field notes"));
    QCOMPARE(v->toolTip(), QStringLiteral("Raven field notes"));
    QVERIFY(!v->getCaptionLabel()->text().isEmpty());

    // The pane's thumbnail grid gives a text page a caption-high strip: only the caption shows,
    // none of the page's own parts (title bar, contents list, page).
    v->resize(82, v->getCaptionHeight() + 2);
    v->show();
    QVERIFY(QTest::qWaitForWindowExposed(v));
    QVERIFY(!v->titleLabel()->isVisible());
    QVERIFY(!v->browser()->isVisible());
    const QImage shot = v->grab().toImage();
    // Visibility flags alone do not prove what was painted, so the picture is searched for these
    // exact colours. One matching pixel is enough to fail the test.
    const QList<QColor> pageColours{QColor("#4A56BA"), QColor("#E9F6FC")};
    int pageish = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            pageish += pageColours.contains(shot.pixelColor(x, y)) ? 1 : 0;
    // The picture is saved before the comparison because a failing QCOMPARE returns from the slot
    // at once.
    if (pageish)
        shot.save(lib.root() + "/thumbnail-tile.png");
    QCOMPARE(pageish, 0);
}

void TestHtmlViewerPage::notesEditSavedAndReadBack_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("utf-8") << QByteArray("utf-8");
    QTest::newRow("windows-1252") << QByteArray("windows-1252");
    QTest::newRow("iso-8859-1") << QByteArray("iso-8859-1");
    QTest::newRow("none") << QByteArray();
}

void TestHtmlViewerPage::notesEditSavedAndReadBack()
{
    QFETCH(QByteArray, charset);
    PageLibrary lib;
    // The prompter is never handed to the viewer, so it works simply by existing while the viewer
    // runs. It must be created before any step that may ask or warn.
    RecordingPrompter prompter;
    QTextCodec* codec = QTextCodec::codecForName(charset.isEmpty() ? QByteArray("UTF-8") : charset);
    const QByteArray title = codec->fromUnicode(QStringLiteral("Notizen f\u00FCr M\u00F6we"));
    QByteArray page = pageBytes(charset, title, "<p>Seen on 3 May.</p>", pagePacket("note"));
    // The attribute on the body tag makes the tag itself worth keeping: a save that wrote a fresh
    // body element would lose it and fail the byte comparison below.
    page.replace("<body>", "<body bgcolor=\"#FFFFF0\">");
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm", page);
    qsizetype begin = 0, end = 0;
    QVERIFY(HtmlBodySplice::locate(page, &begin, &end));

    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    QVERIFY(v->browser()->m_bNotes);
    QVERIFY(v->toolTip().isEmpty());
    QTextCursor c(v->browser()->document());
    c.movePosition(QTextCursor::End);
    // The last character exists in neither single-byte set, and ISO-8859-1 lacks the curly quotes
    // too. The head with its declared charset must stay as it was, so the save has to write such
    // characters in a form the set can carry, and reading the page again must bring them back.
    c.insertText(QStringLiteral(" Gr\u00FC\u00DFe \u201Cmorning\u201D \u4E2D"));
    QVERIFY(v->isModified());

    QTest::keyClick(v->browser(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(prompter.m_warnings.isEmpty());
    QVERIFY(!v->isModified());

    const QByteArray saved = readBytes(path);
    // Only the bytes between begin and end may change. The edited body can differ in length, so
    // the tail is measured from the end of the file: for a page of 500 bytes with end at 480, the
    // last 20 bytes are compared.
    QCOMPARE(saved.left(begin), page.left(begin));
    QCOMPARE(saved.mid(saved.size() - (page.size() - end)), page.mid(end));

    // A second viewer reads the page from disk, so the text found in it cannot come from the first
    // viewer's memory.
    std::unique_ptr<VeskHTMLViewer> again(lib.open(path, 'note'));
    const QString text = again->browser()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Seen on 3 May. Gr\u00FC\u00DFe \u201Cmorning\u201D \u4E2D")), qPrintable(text));
    QCOMPARE(again->titleLabel()->text(), QStringLiteral("Notizen f\u00FCr M\u00F6we"));
}

void TestHtmlViewerPage::notesPageTypedHtmlByItsPacketStaysEditable()
{
    PageLibrary lib;
    const QString path = lib.write(lib.root() + "/UserData/n.htm", pageBytes("utf-8", "N", "<p>x</p>", pagePacket("html")));
    // The packet in this file says "html", yet the type passed on opening decides: 'note' gives an
    // editable page, and the same file opened as 'html' is read-only.
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    std::unique_ptr<VeskHTMLViewer> content(lib.open(path, 'html'));
    QVERIFY(!content->isEditable());
}

void TestHtmlViewerPage::saveWithoutBodyWritesNothing()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QByteArray page = "<html><head><title>N</title></head><p>no body element</p></html>";
    const QString path = lib.write(lib.root() + "/UserData/n.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    // A new cursor on a document stands at position 0, so the text goes in at the beginning and
    // marks the document as modified. The other save tests make their edits the same way.
    QTextCursor(v->browser()->document()).insertText(QStringLiteral("new "));
    QVERIFY(!v->Save());
    // With no body element there is no place to splice the text in. The file must stay byte for
    // byte the same, the edits must keep their modified mark and the user must be warned exactly
    // once.
    QCOMPARE(readBytes(path), page);
    QVERIFY(v->isModified());
    QCOMPARE(prompter.m_warnings.size(), 1);
    QVERIFY(prompter.m_warnings.first().startsWith(QStringLiteral("Error: Save Document|Unable to save document:")));
}

void TestHtmlViewerPage::failedSaveKeepsTheEdits()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.root() + "/UserData/n.htm", pageBytes("utf-8", "N", "<p>x</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QTextCursor(v->browser()->document()).insertText(QStringLiteral("new "));
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path)); // a folder where the page was: neither read nor written

    QVERIFY(!v->Save());
    QVERIFY(v->isModified());
    // The warnings are counted here, before the menu action and the questions below try to save
    // again and may add more.
    QCOMPARE(prompter.m_warnings.size(), 1);
    // Edit Disable does not leave edits behind that nothing would save any more.
    v->OnBrowserPopupMenu(VeskTextBrowser::kEdit);
    QVERIFY(v->isEditable());
    // Answering Yes to "Save Changes?" reports the failure and keeps the mark.
    QVERIFY(!v->QuerySaveChanges());
    QVERIFY(v->isModified());
    // Answering No gives up the edits, so this is the one way out of the failed save here: the
    // query succeeds and the modified mark goes.
    prompter.m_answer = QMessageBox::No;
    QVERIFY(v->QuerySaveChanges());
    QVERIFY(!v->isModified());
}

// The page swapped, after it was shown, for something a page may not be: the save reads
// nothing of it, writes nothing over it and keeps the edits.
void TestHtmlViewerPage::saveRereadsOnlyWhatAPageMayBe_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"escape.htm", "zero.htm", "fifo.htm", "big.htm"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHtmlViewerPage::saveRereadsOnlyWhatAPageMayBe()
{
    QFETCH(QString, name);
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString taxon = lib.taxonDir(0);
    const QByteArray page = pageBytes("utf-8", "N", "<p>x</p>");
    const QString path = lib.write(taxon + "/notes.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    QTextCursor(v->browser()->document()).insertText(QStringLiteral("typed "));
    QVERIFY(lib.writeNeighbours(page));
    // The C function is used because it replaces an existing target, which QFile::rename refuses
    // to do. It also moves a link itself rather than the file it points to, so the page's path
    // becomes the link, device link, FIFO or oversized file named by the row.
    QVERIFY(::rename(QFile::encodeName(taxon + '/' + name).constData(), QFile::encodeName(path).constData()) == 0);
    // The state is taken after the swap and before the save, so the comparisons below show whether
    // the save replaced or altered what now stands at the path.
    const QFileInfo before(path);

    QVERIFY(!v->Save());
    QVERIFY(v->isModified());
    QCOMPARE(prompter.m_warnings.size(), 1);
    QVERIFY(prompter.m_warnings.first().startsWith(QStringLiteral("Error: Save Document|Unable to save document:")));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.size(), before.size());
    // A save that wrote through a link would leave the link intact and change its target, which
    // the checks on the path itself could overlook. The page outside is therefore compared byte
    // for byte.
    QCOMPARE(readBytes(lib.root() + "/outside.htm"), page);
}

void TestHtmlViewerPage::ctrlSOnAContentPageDoesNothing()
{
    PageLibrary lib;
    const QByteArray page = pageBytes("iso-8859-1", "T", "<p>M\xF6we</p>");
    const QString path = lib.write(lib.taxonDir(0) + "/c.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(!v->isEditable());
    // The document is marked as modified by hand. Otherwise both save attempts could do nothing
    // merely because there was nothing to save, and the test would not show that a read-only page
    // is never written.
    v->browser()->document()->setModified(true);
    QTest::keyClick(v->browser(), Qt::Key_S, Qt::ControlModifier);
    v->OnBrowserPopupMenu(VeskTextBrowser::kSave);
    QCOMPARE(readBytes(path), page);
}

// Leaving an edited notes page saves it with AutoSave, and asks without it; Cancel stays.
// Edits dropped at the page's question are gone from the tile even when the Info's Cancel
// then keeps it.
void TestHtmlViewerPage::leaveSavesAsksOrStays_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("infoAnswer"); // 0: the Info is not edited
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("kept"); // the edits still show in the tile
    QTest::addColumn<bool>("leaves");
    // The answer No is a trap: AutoSave must not ask, and if it did, the edit would be dropped and
    // the saved column would not match.
    QTest::newRow("AutoSave") << true << int(QMessageBox::No) << 0 << false << true << true << true;
    QTest::newRow("asked, Yes") << false << int(QMessageBox::Yes) << 0 << true << true << true << true;
    QTest::newRow("asked, No") << false << int(QMessageBox::No) << 0 << true << false << false << true;
    QTest::newRow("asked, Cancel") << false << int(QMessageBox::Cancel) << 0 << true << false << true << false;
    // Two questions in a row: No drops the page's edits, then Cancel at the Info keeps the tile
    // open. The result is a tile that stays, without the edits, over an unchanged file.
    QTest::newRow("asked, No, Info Cancel")
        << false << int(QMessageBox::No) << int(QMessageBox::Cancel) << true << false << false << false;
}

void TestHtmlViewerPage::leaveSavesAsksOrStays()
{
    QFETCH(bool, autoSave);
    QFETCH(int, answer);
    QFETCH(int, infoAnswer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    QFETCH(bool, kept);
    QFETCH(bool, leaves);
    PageLibrary lib;
    RecordingPrompter prompter;
    prompter.m_answer = QMessageBox::StandardButton(answer);
    // The viewer keeps being used with a pointer to this map. The map is declared first and so
    // destroyed last, an order the other tests with settings keep as well.
    SettingsMap settings;
    const QByteArray page = pageBytes("utf-8", "N", "<p>x</p>");
    const QString path = lib.write(lib.root() + "/UserData/n.htm", page);
    settings.SetSettingBool(VeskHTMLViewer::kSettingAutoSave, autoSave);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    v->setSettings(&settings);
    QTextCursor(v->browser()->document()).insertText(QStringLiteral("added "));
    QStringList questions = asked ? QStringList{"Save Changes?"} : QStringList();
    if (infoAnswer) {
        QVERIFY(v->getMetadata());
        v->getMetadata()->m_modified = true;
        // This answer is stored under the question's title, so the Info question can be answered
        // differently from the page's question, which uses m_answer. The expected list also fixes
        // the order, with the page asked about before the Info.
        prompter.m_answers.insert(QStringLiteral("Save Info?"), QMessageBox::StandardButton(infoAnswer));
        questions << QStringLiteral("Save Info?");
    }
    QCOMPARE(v->QueryLeave(), leaves);
    QCOMPARE(prompter.m_questions, questions);
    QCOMPARE(readBytes(path).contains("added"), saved);
    // The mark remains only for edits that are still shown but not on disk. After Cancel that is
    // true && !false, so modified; after Yes or AutoSave it is true && !true, so unmodified; after
    // No there is nothing kept to mark.
    QCOMPARE(v->isModified(), kept && !saved);
    QCOMPARE(v->browser()->toPlainText().contains("added"), kept);
    if (!leaves) {
        // Still the same editable page (once tried, when read again), and a later edit saves only
        // what was kept.
        QVERIFY(v->isLoaded());
        QVERIFY(trialEnded(v->browser()));
        QVERIFY(v->isEditable());
        QTextCursor(v->browser()->document()).insertText(QStringLiteral("later "));
        QVERIFY(v->Save());
        // This later save shows what the tile really held. After a plain Cancel, "added" reaches
        // the file together with "later"; after No followed by the Info's Cancel, it must not come
        // back.
        QCOMPARE(readBytes(path).contains("added"), kept);
        return;
    }
    // Settled: the unload that follows asks nothing more.
    v->Unload();
    QVERIFY(!v->isLoaded());
    QCOMPARE(prompter.m_questions, questions);
}

// Edit Disable: the read-only page shows what the file holds, not edits that were dropped.
void TestHtmlViewerPage::editDisableShowsWhatIsKept_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("editable");
    QTest::newRow("asked, Yes") << false << false << int(QMessageBox::Yes) << true << false;
    QTest::newRow("asked, No") << false << false << int(QMessageBox::No) << false << false;
    QTest::newRow("asked, Cancel") << false << false << int(QMessageBox::Cancel) << true << true;
    // Cancel would leave the page editable if it were asked for. Since the row expects a read-only
    // page, it also shows that a successful AutoSave puts no question.
    QTest::newRow("AutoSave") << true << false << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("AutoSave fails, Discard") << true << true << int(QMessageBox::Discard) << false << false;
    QTest::newRow("AutoSave fails, Cancel") << true << true << int(QMessageBox::Cancel) << true << true;
}

void TestHtmlViewerPage::editDisableShowsWhatIsKept()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, fullDisk);
    QFETCH(int, answer);
    QFETCH(bool, kept);
    QFETCH(bool, editable);
    PageLibrary lib;
    RecordingPrompter prompter;
    prompter.m_answer = QMessageBox::StandardButton(answer);
    SettingsMap settings;
    settings.SetSettingBool(VeskHTMLViewer::kSettingAutoSave, autoSave);
    const QByteArray page = pageBytes("utf-8", "N", "<p>first line</p>");
    const QString path = lib.write(lib.root() + "/UserData/n.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    v->setSettings(&settings);
    QTextCursor(v->browser()->document()).insertText(QStringLiteral("added "));
    {
        // A full disk: no file may grow past a few bytes while the page is put away.
        std::unique_ptr<FileSizeLimit> small;
        // The pointer stays null in rows without a full disk. The block ends right after the menu
        // action, so the limit lasts no longer than the attempt to save and does not affect the
        // checks that follow.
        if (fullDisk) {
            small = std::make_unique<FileSizeLimit>(16);
            QVERIFY(small->isActive());
        }
        v->OnBrowserPopupMenu(VeskTextBrowser::kEdit);
    }
    QCOMPARE(v->isEditable(), editable);
    if (fullDisk)
        QCOMPARE(prompter.m_questions, QStringList{"Unsaved Changes"});
    QCOMPARE(v->browser()->toPlainText().contains("added"), kept);
    QVERIFY(v->browser()->toPlainText().contains("first line"));
    // Kept edits are in one place or the other. While the page stays editable they are unsaved and
    // marked; once it is read-only they must be in the file. In the rows where they are dropped,
    // both this and the file check expect false.
    QCOMPARE(v->isModified(), kept && editable);
    QCOMPARE(readBytes(path).contains("added"), kept && !editable);
    QVERIFY(v->isLoaded());
}

void TestHtmlViewerPage::highlightsWholeWordsWithoutEditing()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/h.htm",
                                   pageBytes("utf-8", "T", "<p>Tail first. The Wing and the wings; a wing-bar, one tail.</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    // The empty third term must add no selection. "wings" is skipped as a longer word, while
    // "wing-bar" counts because the hyphen ends the word. The result is grouped by term and,
    // within a term, runs in page order.
    v->HighlightSearchTerms({QStringLiteral("wing"), QStringLiteral("tail"), QString()});
    QStringList coloured;
    for (const QTextEdit::ExtraSelection& s : v->browser()->extraSelections()) {
        QCOMPARE(s.format.foreground().color(), QColor(Qt::red));
        coloured << s.cursor.selectedText();
    }
    // "Tail" before the last "wing" is found too: every term is searched from the top.
    QCOMPARE(coloured, QStringList({"Wing", "wing", "Tail", "tail"}));
    // Colouring goes through extra selections, which belong to the view and not the document. It
    // must therefore neither mark the page as modified nor move the user's cursor.
    QVERIFY(!v->isModified());
    QCOMPARE(v->browser()->textCursor().position(), 0);
}

void TestHtmlViewerPage::highlightsAsTheIndexFolds_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("coloured");

    QTest::newRow("ASCII") << "Barn OWL, owls, Owl." << "owl" << QStringList{"OWL", "Owl"};
    // Capital sigma lowers to the ordinary small form, while the page's first word ends in the
    // final form, so the two must fold to the same letter. The accented third word is not marked:
    // case is folded here, accents are not.
    QTest::newRow("capitals find a final sigma") << "Ο λογος, ΛΟΓΟΣ, λόγος." << QString("ΛΟΓΟΣ") << QStringList{"λογος", "ΛΟΓΟΣ"};
    // "İ" lowers to two characters, "i" and a combining dot; the index folds it to "i".
    QTest::newRow("dotted capital I") << "İSTANBUL or Istanbul, istanbuls" << "istanbul" << QStringList{"İSTANBUL", "Istanbul"};
    // Each of the two capitals can lower to two characters. "kite" begins at position 3 in the
    // page but at 5 in a text lowered that way, so a match must be carried back to page positions
    // or the colour would land two characters too far on.
    QTest::newRow("after a letter that lowers longer") << "İİ kite; Kite" << "KITE" << QStringList{"kite", "Kite"};
    // Deseret: capitals and small letters lie beyond U+FFFF.
    QTest::newRow("beyond U+FFFF") << "\U00010414\U0001042F\U00010445 and \U0001043C\U0001042F\U00010445"
                                   << "\U0001043C\U0001042F\U00010445"
                                   << QStringList{"\U00010414\U0001042F\U00010445", "\U0001043C\U0001042F\U00010445"};
}

// A page the index finds for a word has that word marked: one case rule for both.
void TestHtmlViewerPage::highlightsAsTheIndexFolds()
{
    QFETCH(QString, body);
    QFETCH(QString, term);
    QFETCH(QStringList, coloured);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/h.htm", pageBytes("utf-8", "T", "<p>" + body.toUtf8() + "</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    v->HighlightSearchTerms({term});
    QStringList marked;
    for (const QTextEdit::ExtraSelection& s : v->browser()->extraSelections())
        marked << s.cursor.selectedText();
    QCOMPARE(marked, coloured);
}

void TestHtmlViewerPage::settings()
{
    PageLibrary lib;
    const QString plain = lib.write(lib.taxonDir(0) + "/a.htm", pageBytes("utf-8", "T", "<p>x</p>"));
    const QString anchored = lib.write(lib.taxonDir(0) + "/b.htm", pageBytes("utf-8", "T", "<a name=\"one\"></a><p>x</p>"));
    SettingsMap settings;
    settings.SetSetting("ContentsWidth", "140");
    settings.SetSetting("FontSize", "");
    settings.SetSetting("FontFace", "DejaVu Sans");
    VeskHTMLViewer v('std ');
    v.setDataPaths(lib.sources());
    v.resize(600, 400);
    v.setSettings(&settings);
    const qreal before = v.browser()->font().pointSizeF();
    QCOMPARE(v.Load(anchored, 'html', 0), 0);
    QVERIFY(trialEnded(v.browser()));
    // A child widget is only visible when its window is, so the viewer has to be shown before the
    // contents list's visibility can say anything.
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // An empty value leaves the font as it was.
    QCOMPARE(v.browser()->font().pointSizeF(), before);
    QCOMPARE(v.browser()->font().family(), QStringLiteral("DejaVu Sans"));
    QVERIFY(v.contentsList()->isVisible());
    QCOMPARE(v.getContentsPanelWidth(), 140);
    // The width reaches the settings map only through UpdateSettings, which writes back the
    // panel's present width; 90 replaces the 140 that was set at the start.
    v.setContentsPanelWidth(90);
    v.UpdateSettings();
    QCOMPARE(settings.GetSettingInt("ContentsWidth"), 90);
    // A page without anchors hides the list; the user's width is kept all the same.
    QCOMPARE(v.Load(plain, 'html', 0), 0);
    QVERIFY(!v.contentsList()->isVisible());
    v.UpdateSettings();
    QCOMPARE(settings.GetSettingInt("ContentsWidth"), 90);
}

void TestHtmlViewerPage::pageFillsATileSizedAfterLoading_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<bool>("listShown");
    QTest::newRow("anchors") << QByteArray("<h2><a name=\"top\">Owl</a></h2><p>x</p><h3><a name=\"voice\">Voice</a></h3>")
                             << 120 << true;
    QTest::newRow("no anchors") << QByteArray("<p>x</p>") << 120 << false;
    QTest::newRow("list wider than the unsized tile") << QByteArray("<a name=\"a\"></a><p>x</p>") << 300 << true;
}

// The pane loads a tile while it still has a child widget's default size and lays it out
// afterwards; the page must then get the room beside the list, not collapse to nothing.
void TestHtmlViewerPage::pageFillsATileSizedAfterLoading()
{
    QFETCH(QByteArray, body);
    QFETCH(int, listWidth);
    QFETCH(bool, listShown);
    PageLibrary lib;
    const QString page = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Owl", body));
    SettingsMap settings;
    settings.SetSettingInt("ContentsWidth", listWidth);
    // The pane owns the viewer as its child and deletes it at the end of the slot, so the viewer
    // needs no delete of its own. The settings map is declared earlier and outlives both.
    QWidget pane;
    pane.resize(900, 700);
    auto* v = new VeskHTMLViewer('std ', &pane, "VeskHTMLViewer");
    // A child hidden explicitly stays hidden when its parent is shown. The viewer therefore keeps
    // its unsized state through the load and the showing of the pane, until it gets its geometry
    // below.
    v->hide();
    v->setDataPaths(lib.sources());
    v->setSettings(&settings);
    QCOMPARE(v->Load(page, 'html', 0), 0);
    QVERIFY(trialEnded(v->browser()));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    v->setGeometry(10, 10, 800, 600);
    v->show();
    QCoreApplication::processEvents();

    QCOMPARE(v->contentsList()->isVisible(), listShown);
    const QSize pageSize = v->browser()->size();
    const int list = listShown ? v->contentsList()->width() : 0;
    if (listShown)
        QCOMPARE(list, listWidth);
    // The page must get the tile's width less the list and at most 20 pixels of borders and gaps.
    // For a list of 120 that means at least 660 of 800, for one of 300 at least 480, and without a
    // list 780.
    QVERIFY2(pageSize.width() >= 800 - list - 20, qPrintable(QString::number(pageSize.width())));
    QVERIFY2(pageSize.height() >= 500, qPrintable(QString::number(pageSize.height())));
    QVERIFY(v->browser()->isVisible());

    // A later relayout keeps the list's width and gives the change to the page.
    v->resize(600, 500);
    QCoreApplication::processEvents();
    if (listShown)
        QCOMPARE(v->contentsList()->width(), listWidth);
    // After shrinking to 600 the same allowance holds, so a list of 120 leaves the page at least
    // 460 pixels. The list's width was read before the resize, which is valid because it must not
    // change.
    QVERIFY(v->browser()->width() >= 600 - list - 20);
    v->UpdateSettings();
    // In the row without anchors the list was never shown, and the stored width must still be 120
    // rather than 0 or some default.
    QCOMPARE(settings.GetSettingInt("ContentsWidth"), listWidth);
}

// This supplies the main function, which creates the application object that widgets need and runs
// the slots. Because the class is declared in a .cpp file, the moc output has to be included here
// too, or the functions that Q_OBJECT declares would have no definition.
QTEST_MAIN(TestHtmlViewerPage)
#include "tst_HtmlViewerPage.moc"
