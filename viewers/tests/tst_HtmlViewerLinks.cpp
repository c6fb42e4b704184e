// Links in text pages: bubbles, assets, tool windows, the opener, and the references a page
// cites (copying and the missing-references log).
#include "testutil_fifo.h"
#include "TestRoots.h"
#include "testutil_pages.h"
#include "testutil_swap.h"
#include "testutil_richtext.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "VeskTextBrowserPopup.h"
#include "TriedRichText.h"
#include "RegularFile.h"
#include "ExternalOpener.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>


namespace {

const QByteArray kBody =
    "<h2>Raven</h2><p>First described <a href=\"vesk://refn/R1\">[R1]</a>, revised <a href=\"vesk://refn/R9\">[R9]</a>"
    " and <a href=\"vesk://refn/B12\">[B12]</a>; its <a href=\"vesk://glos/plumage\">plumage</a> again "
    "<a href=\"vesk://refn/R1\">[R1]</a>.</p>";

// Waits until what the tool window's browser shows has been tried.
bool tried(QWidget* browser)
{
    const TriedRichText* t = browser->findChild<TriedRichText*>();
    return t && QTest::qWaitFor([t] { return !t->pending(); }, 10 * 60 * 1000);
}

QWidget* bubble()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("automatic QText detail widget") && w->isVisible())
            return w;
    return nullptr;
}

void closeBubbles()
{
    while (QWidget* w = bubble()) {
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The centre of the first link to href, in viewport coordinates.
QPoint linkPoint(VeskTextBrowser* b, const QString& href)
{
    for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == href) {
                QTextCursor c(b->document());
                c.setPosition(it.fragment().position() + 1);
                return b->cursorRect(c).center();
            }
    return QPoint(-1, -1);
}

// The size the engine gives the first picture of the document, found as it finds it.
QSizeF firstPictureSize(QTextDocument* doc)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return doc->documentLayout()->handlerForObject(QTextFormat::ImageObject)
                    ->intrinsicSize(doc, it.fragment().position(), it.fragment().charFormat());
    return QSizeF();
}

bool savePicture(const QString& path, const QSize& size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    return picture.save(path, "PNG");
}

class ResourceProbe : public VeskTextBrowser
{
public:
    using VeskTextBrowser::loadResource;
};

} // namespace

class TestHtmlViewerLinks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { closeBubbles(); }
    void bubbles_data();
    void bubbles();
    void bubbleIsTriedAsItOpens_data();
    void bubbleIsTriedAsItOpens();
    void assetLinks();
    void dropOnThePageIsADropOnTheTile();
    void popupWindows();
    void assetAndPopupThroughFolderLinkedOutside();
    void folderLinks();
    void externalAndLocalLinks();
    void pdfLinkChecksTheFileItOpens_data();
    void pdfLinkChecksTheFileItOpens();
    void pdfLinkUnderFolderSwaps();
    void pdfNameStaysWithItsDocument();
    void pageLoadsUnderFolderSwaps_data();
    void pageLoadsUnderFolderSwaps();
    void picturesFromDataSourcesNeverFromTheNetwork();
    void picturesNotServedArePlaceholders_data();
    void picturesNotServedArePlaceholders();
    void manyPicturesNotServedLayOutQuickly_data();
    void manyPicturesNotServedLayOutQuickly();
    void pageReadsStayInsideTheLibrary_data();
    void pageReadsStayInsideTheLibrary();
    void copyReference();
    void copyAllReferences();
    void missingReferencesLog();
    void missingReferencesLogNeverWaits_data();
    void missingReferencesLogNeverWaits();
};

void TestHtmlViewerLinks::bubbles_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("textrefs");
    QTest::addColumn<QString>("text");

    const QStringList both{"refn=References", "glos=Glossary"};
    QTest::newRow("reference") << "vesk://refn/R1" << both << "R1\nBerger, A. & Chen (1990). Notes on ravens.";
    QTest::newRow("keys without case") << "vesk://refn/b12" << both << "b12\nDubois, C. (1977). Field notes.";
    QTest::newRow("glossary") << "vesk://glos/plumage" << both << "plumage\nplumage: the feathers as a whole.";
    QTest::newRow("unknown id: bold id only") << "vesk://refn/R9" << both << "R9";
    QTest::newRow("no table named") << "vesk://refn/R1" << QStringList() << "R1";
    QTest::newRow("table name of kind=name=x") << "vesk://refn/R1" << QStringList{"refn=References=old"}
                                               << "R1\nBerger, A. & Chen (1990). Notes on ravens.";
    QTest::newRow("id is escaped") << "vesk://refn/%3Cb%3Ex" << both << "<b>x";
}

void TestHtmlViewerLinks::bubbles()
{
    QFETCH(QString, link);
    QFETCH(QStringList, textrefs);
    QFETCH(QString, text);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody, pagePacket("html", textrefs)));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    emit v->browser()->anchorClicked(QUrl(link));
    QWidget* b = bubble();
    QVERIFY(b);
    QCOMPARE(static_cast<VeskTextBrowserPopup*>(b)->text(), text);
    const QRect screen = b->screen()->geometry();
    QVERIFY2(screen.contains(b->geometry()), qPrintable(QStringLiteral("%1,%2").arg(b->x()).arg(b->y())));
    // The page itself stays where it was.
    QCOMPARE(v->browser()->sourceFile(), path);
}

void TestHtmlViewerLinks::bubbleIsTriedAsItOpens_data()
{
    QTest::addColumn<QString>("text"); // bold where it is shown as written
    QTest::addColumn<bool>("costly");
    QTest::newRow("5,000,000 letters without a break") << "<b>R1</b><br>" + QString(5000000, QLatin1Char('a')) << true;
    QTest::newRow("a short reference") << "<b>R1</b><br>Berger, A. (1990). <i>Notes on ravens.</i>" << false;
}

// The bubble holds its text only once the layout worker has laid it out as the bubble does: its
// plain text until then, the window answering meanwhile; then as written, or plain under the
// notice. Opened again, it answers at once.
void TestHtmlViewerLinks::bubbleIsTriedAsItOpens()
{
    QFETCH(QString, text);
    QFETCH(bool, costly);
    QVERIFY(useLayoutWorker());
    VeskTextBrowser browser;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    if (!costly) {
        // One closed before its verdict is told nothing.
        QPointer<VeskTextBrowserPopup> closed = static_cast<VeskTextBrowserPopup*>(browser.popupDetail(text + "x", QPoint(10, 10)));
        closed->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);
    }
    QPointer<VeskTextBrowserPopup> popup = static_cast<VeskTextBrowserPopup*>(browser.popupDetail(text, QPoint(10, 10)));
    // A cheap one may be answered before the window looks.
    QVERIFY(popup->pending() || !costly);
    QVERIFY(!popup->pending() || !holdsBold(popup->document()));
    QVERIFY(popup->text().startsWith("R1"));
    const int ticksBefore = ticks;
    QVERIFY(QTest::qWaitFor([&] { return !popup->pending(); }, 10 * 60 * 1000));
    if (costly)
        QVERIFY2(ticks > ticksBefore, "the window's timer never fired while the worker tried the bubble");
    QCOMPARE(holdsBold(popup->document()), !costly);
    QCOMPARE(popup->text().startsWith(LayoutBackstop::plainNotice()), costly);
    QVERIFY(popup->isVisible());
    popup->close();

    QPointer<VeskTextBrowserPopup> again = static_cast<VeskTextBrowserPopup*>(browser.popupDetail(text, QPoint(10, 10)));
    QVERIFY(!again->pending());
    QCOMPARE(holdsBold(again->document()), !costly);
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestHtmlViewerLinks::assetLinks()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy dropped(v.get(), &VeskViewer::urlDropped);
    emit v->browser()->anchorClicked(QUrl("vesk://asset/x.jpg"));
    emit v->browser()->anchorClicked(QUrl("vesk://asset/" + lib.source(1) + "/Taxa/a.jpg"));
    emit v->browser()->anchorClicked(QUrl("vesk://asset/Taxa/../../../etc/passwd"));
    emit v->browser()->anchorClicked(QUrl("vesk://asset//etc/passwd"));
    QCOMPARE(dropped.size(), 2);
    QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("x.jpg"));
    QCOMPARE(dropped.at(0).at(1).value<long>(), 3L);
    QCOMPARE(dropped.at(0).at(2).value<OSType>(), OSType('link'));
    QCOMPARE(dropped.at(1).at(0).toString(), lib.source(1) + "/Taxa/a.jpg");
}

void TestHtmlViewerLinks::dropOnThePageIsADropOnTheTile()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    // With no source widget the drop comes from outside the program: the tile hands it on.
    QSignalSpy dropped(v.get(), &VeskViewer::droppedFromOutside);
    QSignalSpy shown(v.get(), &VeskViewer::urlDropped);
    const QString text = v->browser()->toPlainText();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(lib.taxonDir(1) + "/b.jpg")});
    QWidget* target = v->browser()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(v->browser()->toPlainText(), text);
}

void TestHtmlViewerLinks::popupWindows()
{
    PageLibrary lib;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(lib.source(1) + "/fdr/Map.png") || (QDir().mkpath(lib.source(1) + "/fdr") && picture.save(lib.source(1) + "/fdr/Map.png")));
    lib.write(lib.source(0) + "/fdr/Map.png", "not the later source's");
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));

    QMainWindow* w = v->OpenLinkInPopupWindow("fdr/Map.png", "Map%20of%20%3Cb%3Erange", "Winter%20%26%20<i>spring</i>");
    QVERIFY(w);
    QCOMPARE(w->parent(), v.get());
    QVERIFY(w->windowFlags() & Qt::Tool);
    QCOMPARE(w->windowTitle(), QStringLiteral("Map of <b>range"));
    auto* shown = qobject_cast<QTextBrowser*>(w->centralWidget());
    QVERIFY(shown);
    QVERIFY(tried(shown));
    // The picture, two line breaks, the caption as text.
    QCOMPARE(shown->toPlainText().trimmed(), QStringLiteral("\uFFFC\n\nWinter & <i>spring</i>"));
    // The last data source's picture, with its real size.
    const QString html = shown->toHtml();
    QVERIFY2(html.contains(lib.source(1) + "/fdr/Map.png"), qPrintable(html));

    QMainWindow* bare = v->OpenLinkInPopupWindow("fdr/Map.png", "", "");
    QVERIFY(bare);
    QCOMPARE(bare->windowTitle(), QString());
    QVERIFY(tried(bare->centralWidget()));
    QCOMPARE(qobject_cast<QTextBrowser*>(bare->centralWidget())->toPlainText().trimmed(), QStringLiteral("\uFFFC"));

    // A caption that does not lay out in time is its plain text under the notice, the picture
    // left out; the window answers while it is tried and sizes itself to what it ends showing.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    QMainWindow* slow = v->OpenLinkInPopupWindow("fdr/Map.png", "t", QString(5000000, QLatin1Char('a')));
    auto* slowShown = qobject_cast<QTextBrowser*>(slow->centralWidget());
    QCOMPARE(slowShown->document()->toPlainText().size() < 1000000, true);
    QVERIFY(tried(slowShown));
    QVERIFY(ticks > 0);
    QVERIFY(slowShown->toPlainText().startsWith(LayoutBackstop::plainNotice()));
    QVERIFY(!slowShown->toPlainText().contains(QChar(0xFFFC)));
    QVERIFY(slow->width() > 100);

    QVERIFY(!v->OpenLinkInPopupWindow("fdr/Notes.txt", "t", "c"));

    // Through the link, query and all.
    const int before = v->findChildren<QMainWindow*>().size();
    emit v->browser()->anchorClicked(QUrl("vesk://popup/fdr/Map.png?title=Map%20of%20range&caption=Winter"));
    QCOMPARE(v->findChildren<QMainWindow*>().size(), before + 1);
    emit v->browser()->anchorClicked(QUrl("vesk://popup/../../../../etc/Map.png?title=x"));
    QCOMPARE(v->findChildren<QMainWindow*>().size(), before + 1);
}

void TestHtmlViewerLinks::assetAndPopupThroughFolderLinkedOutside()
{
    // A taxon folder that is a link out of the library: its picture opens neither as an asset
    // nor in a tool window, and the user is told the same for both.
    PageLibrary lib;
    const QString out = lib.root() + "/outside/AV0009";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(QDir().mkpath(out) && picture.save(out + "/a.png"));
    QVERIFY(QFile::link(out, lib.source(0) + "/Taxa/Aves/AV0009"));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy dropped(v.get(), &VeskViewer::urlDropped);
    QSignalSpy messages(v.get(), &VeskViewer::message);
    const int windows = v->findChildren<QMainWindow*>().size();
    for (const QString host : {"asset", "popup"})
        emit v->browser()->anchorClicked(QUrl("vesk://" + host + "/Taxa/Aves/AV0009/a.png"));
    QCOMPARE(dropped.size(), 0);
    QCOMPARE(v->findChildren<QMainWindow*>().size(), windows);
    QCOMPARE(messages.size(), 2);
    for (const QList<QVariant>& m : messages)
        QCOMPARE(m.at(0).toString(), QStringLiteral("Link refused: Taxa/Aves/AV0009/a.png (outside the data sources)"));
}

void TestHtmlViewerLinks::folderLinks()
{
    PageLibrary lib;
    lib.write(lib.source(0) + "/fdr/About.htm", pageBytes("iso-8859-1", "\xDC" "ber die Sammlung", "<p>M\xF6we</p>"));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    const int before = v->findChildren<QMainWindow*>().size();
    emit v->browser()->anchorClicked(QUrl("../../../fdr/About.htm"));
    const QList<QMainWindow*> windows = v->findChildren<QMainWindow*>();
    QCOMPARE(windows.size(), before + 1);
    QCOMPARE(windows.last()->windowTitle(), QStringLiteral("\u00DCber die Sammlung"));
    QVERIFY(qobject_cast<QTextBrowser*>(windows.last()->centralWidget())->toPlainText().contains(QStringLiteral("M\u00F6we")));
    // Outside every data source: refused, nothing opens, the page stays.
    emit v->browser()->anchorClicked(QUrl("../../../../../fdr/About.htm"));
    emit v->browser()->anchorClicked(QUrl("/etc/fdr/x.htm"));
    QCOMPARE(v->findChildren<QMainWindow*>().size(), before + 1);
    QCOMPARE(v->browser()->sourceFile(), path);
}

void TestHtmlViewerLinks::externalAndLocalLinks()
{
    PageLibrary lib;
    OpenerRecorder opener;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    const QString next = lib.write(lib.taxonDir(0) + "/next.htm", pageBytes("windows-1252", "Next", "<p>\x93Next\x94</p>"));
    const QString guide = lib.write(lib.taxonDir(0) + "/docs/the guide.pdf", "%PDF-1.4\n");
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    for (const char* link : {"https://example.org/a?b=1", "http://example.org/", "ftp://ftp.example.org/x.txt",
                             "pdf:docs/the%20guide.pdf", "pdf:///docs/guide.pdf", "pdf:docs/missing.pdf", "http:///etc/passwd",
                             "mailto:a@example.org", "javascript:alert(1)", "vesk://action/next"})
        emit v->browser()->anchorClicked(QUrl(QString::fromLatin1(link)));
    // A PDF link names a document of the library: the opener gets a copy of that file.
    QVERIFY(!guide.isEmpty());
    QCOMPARE(OpenerRecorder::s_opened, QStringList({"https://example.org/a?b=1", "http://example.org/", "ftp://ftp.example.org/x.txt",
                                                    "copy:the guide.pdf:%PDF-1.4\n"}));
    QCOMPARE(v->browser()->sourceFile(), path);
    QStringList said;
    for (const QList<QVariant>& m : std::as_const(messages))
        said << m.at(0).toString();
    QCOMPARE(said.filter("Link refused: pdf:").size(), 2);

    // A local page is followed in the tile, decoded in its own character set.
    emit v->browser()->anchorClicked(QUrl("next.htm"));
    QCOMPARE(v->browser()->sourceFile(), next);
    QCOMPARE(v->browser()->toPlainText().trimmed(), QStringLiteral("\u201CNext\u201D"));
    QVERIFY(OpenerRecorder::s_opened.size() == 4);

    // An opener that cannot start is said on the status line, as the Help menu says it.
    ExternalOpener::setLauncher([](const QString&, const QStringList&) { return false; });
    messages.clear();
    emit v->browser()->anchorClicked(QUrl("https://example.org/b"));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/the%20guide.pdf"));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Unable to start the web browser (xdg-open) for https://example.org/b"));
    QCOMPARE(messages.at(1).at(0).toString(), "Unable to start the web browser (xdg-open) for "
                                                  + QUrl::fromLocalFile(guide).toString(QUrl::FullyEncoded));
}

// A PDF link is checked by the file it opens, not by its name's text: a name in the library that
// is a link to a document elsewhere, or no file at all, is refused, and the status line says why.
void TestHtmlViewerLinks::pdfLinkChecksTheFileItOpens_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason"); // empty: handed to the opener
    QTest::newRow("plain document") << "file" << "";
    QTest::newRow("link to a document inside") << "inside link" << "";
    QTest::newRow("link to a document outside") << "outside link" << RegularFile::OutsideReason();
    QTest::newRow("folder linked outside") << "outside folder" << RegularFile::OutsideReason();
    QTest::newRow("link to /dev/zero") << "zero link" << RegularFile::OutsideReason();
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("executable") << "executable" << "not a document to open";
}

void TestHtmlViewerLinks::pdfLinkChecksTheFileItOpens()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    PageLibrary lib;
    OpenerRecorder opener;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    const QString outside = lib.write(lib.root() + "/outside/secret.pdf", "%PDF-1.4\n");
    const QString inside = lib.write(lib.taxonDir(1) + "/real.pdf", "%PDF-1.4 real\n");
    const QString docs = lib.taxonDir(0) + "/docs";
    QVERIFY(QDir().mkpath(docs));
    const QString named = docs + "/guide.pdf";
    std::unique_ptr<WatchedFifo> fifo;
    QString expected = "copy:guide.pdf:%PDF-1.4\n";
    if (planted == "file") {
        lib.write(named, "%PDF-1.4\n");
    } else if (planted == "inside link") {
        QVERIFY(QFile::link(inside, named));
        expected = "copy:real.pdf:%PDF-1.4 real\n";
    } else if (planted == "outside link") {
        QVERIFY(QFile::link(outside, named));
    } else if (planted == "outside folder") {
        QVERIFY(QDir(docs).removeRecursively());
        QVERIFY(QFile::link(lib.root() + "/outside", docs));
        QVERIFY(QFile::rename(outside, lib.root() + "/outside/guide.pdf"));
    } else if (planted == "zero link") {
        QVERIFY(QFile::link("/dev/zero", named));
    } else if (planted == "fifo") {
        fifo = std::make_unique<WatchedFifo>(named);
        QVERIFY(fifo->isValid());
    } else if (planted == "executable") {
        lib.write(named, "%PDF-1.4\n");
        QVERIFY(QFile::setPermissions(named, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    QElapsedTimer timer;
    timer.start();
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(messages.size(), reason.isEmpty() ? 0 : 1);
    if (reason.isEmpty()) {
        QCOMPARE(OpenerRecorder::s_opened, QStringList{expected});
        // A copy of what was checked, in a folder of the program's own: never the path itself.
        QVERIFY(OpenerRecorder::s_given.first().startsWith(ExternalOpener::copiesFolder() + "/"));
    } else {
        QCOMPARE(OpenerRecorder::s_opened, QStringList());
        QCOMPARE(messages.at(0).at(0).toString(), "Link refused: pdf:docs/guide.pdf (" + reason + ")");
    }
    if (fifo)
        QCOMPARE(fifo->readers(), 0);
}

namespace {
QList<QByteArray> g_openerRead;
// An opener that reads what it is given at once, the way a viewer opens its document.
bool readWhatIsGiven(const QString&, const QStringList& arguments)
{
    const QString name = arguments.value(0);
    QFile f(name.startsWith(QLatin1String("file:")) ? QUrl(name).toLocalFile() : name);
    g_openerRead << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    return true;
}
} // namespace

// The folder of a PDF keeps trading places with a link to a copy outside: the opener only ever
// gets the document that was checked.
void TestHtmlViewerLinks::pdfLinkUnderFolderSwaps()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    const QString docs = lib.taxonDir(0) + "/docs";
    lib.write(docs + "/guide.pdf", "%PDF-1.4 inside\n");
    lib.write(lib.root() + "/outside/guide.pdf", "%PDF-1.4 outside\n");
    QVERIFY(QFile::link(lib.root() + "/outside", lib.taxonDir(0) + "/decoy"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    g_openerRead.clear();
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&readWhatIsGiven);
    const auto restore = qScopeGuard([&] { ExternalOpener::setLauncher(previous); });
    const QtMessageHandler quietLog = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The document opens where nothing moves, before the swaps and after them: what the swaps
    // let through in between is left to the scheduler and proves nothing.
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    QCOMPARE(g_openerRead, QList<QByteArray>{"%PDF-1.4 inside\n"});
    long swaps = 0;
    {
        NameSwapper swapper(docs, lib.taxonDir(0) + "/decoy");
        for (int i = 0; i < 200000 && (i < 1000 || swapper.swaps() < 2000); ++i)
            emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
        swapper.stop();
        swaps = swapper.swaps();
    }
    qInstallMessageHandler(quietLog);
    QVERIFY(swaps >= 2000);
    QCOMPARE(g_openerRead.size(), g_openerRead.count("%PDF-1.4 inside\n"));
    g_openerRead.clear();
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    QCOMPARE(g_openerRead, QList<QByteArray>{"%PDF-1.4 inside\n"});
}

QStringList g_openerNames;
bool recordName(const QString&, const QStringList& arguments)
{
    g_openerNames << arguments.value(0);
    return true;
}

// A viewer that reads its document again later (a reload, a slow start) still gets that
// document, however many others were opened since and whatever the program opened meanwhile.
void TestHtmlViewerLinks::pdfNameStaysWithItsDocument()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody));
    const QString docs = lib.taxonDir(0) + "/docs";
    for (int i = 0; i < 20; ++i)
        lib.write(docs + QString("/guide%1.pdf").arg(i), QString("%PDF-1.4 number %1\n").arg(i).toUtf8());
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    g_openerNames.clear();
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&recordName);
    const auto restore = qScopeGuard([&] { ExternalOpener::setLauncher(previous); });
    for (int i = 0; i < 20; ++i)
        emit v->browser()->anchorClicked(QUrl(QString("pdf:docs/guide%1.pdf").arg(i)));
    // The program goes on opening files of its own.
    QList<std::shared_ptr<QFile>> others;
    for (int i = 0; i < 20; ++i) {
        others << std::make_shared<QFile>(path);
        QVERIFY(others.last()->open(QIODevice::ReadOnly));
    }
    QCOMPARE(g_openerNames.size(), 20);
    for (int i = 0; i < 20; ++i) {
        QFile again(g_openerNames.at(i));
        QVERIFY2(again.open(QIODevice::ReadOnly), qPrintable(g_openerNames.at(i)));
        QCOMPARE(again.readAll(), QString("%PDF-1.4 number %1\n").arg(i).toUtf8());
    }
    // The same document again is named by the copy made already.
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide0.pdf"));
    QCOMPARE(g_openerNames.last(), g_openerNames.first());
}

void TestHtmlViewerLinks::pageLoadsUnderFolderSwaps_data()
{
    QTest::addColumn<QString>("swapped");
    QTest::newRow("taxon folder") << "taxon";
    QTest::newRow("family folder") << "family";
    QTest::newRow("data source root") << "root";
}

// Pages are shown again and again while the taxon folder, the family folder or the data
// source's root itself trades places with a link to a copy outside: nothing outside is opened
// or read (the head read for the character set included), and the page shown is the one inside.
void TestHtmlViewerLinks::pageLoadsUnderFolderSwaps()
{
    QFETCH(QString, swapped);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Inside", kBody));
    const QString folder = swapped == "taxon" ? lib.taxonDir(0)
                         : swapped == "family" ? QFileInfo(lib.taxonDir(0)).path()
                                               : lib.source(0);
    const QString copy = lib.root() + "/outside/" + QFileInfo(folder).fileName();
    lib.write(copy + path.mid(folder.size()), pageBytes("utf-8", "Outside", kBody));
    QVERIFY(QFile::link(copy, folder + ".decoy"));
    TestRoots::only(lib.sources());
    const auto noRoots = qScopeGuard([] { TestRoots::restore(); });
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QCOMPARE(v->browser()->documentTitle(), "Inside");

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QStringList watched{lib.root() + "/outside"};
    for (QDirIterator it(watched.first(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        watched << it.next();
    for (const QString& f : std::as_const(watched))
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(f).constData(), IN_ALL_EVENTS) >= 0);

    const QtMessageHandler quietLog = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    long swaps = 0;
    {
        NameSwapper swapper(folder, folder + ".decoy");
        for (int i = 0; i < 200000 && (i < 200 || swapper.swaps() < 2000); ++i) {
            if (v->Load(path) == 0)
                QCOMPARE(v->browser()->documentTitle(), "Inside");
        }
        swapper.stop();
        swaps = swapper.swaps();
    }
    qInstallMessageHandler(quietLog);
    QVERIFY(swaps >= 2000);
    alignas(inotify_event) char events[4096];
    const ssize_t seen = ::read(watch, events, sizeof events);
    QVERIFY2(seen <= 0, seen > 0 ? reinterpret_cast<const inotify_event*>(events)->len
                                       ? reinterpret_cast<const inotify_event*>(events)->name : "the folder"
                                 : "");
    // The page shows where nothing moves, before the swaps (above) and after them: what the
    // swaps let through in between is left to the scheduler and proves nothing.
    QCOMPARE(v->Load(path), 0);
    QCOMPARE(v->browser()->documentTitle(), "Inside");
}

void TestHtmlViewerLinks::picturesFromDataSourcesNeverFromTheNetwork()
{
    QVERIFY(useLayoutWorker());
    PageLibrary lib;
    QVERIFY(savePicture(lib.taxonDir(0) + "/pic.png", QSize(1, 1)));
    QVERIFY(savePicture(lib.taxonDir(1) + "/pic.png", QSize(2, 2)));
    QVERIFY(savePicture(lib.taxonDir(0) + "/own.png", QSize(3, 3)));
    ResourceProbe b;
    b.setMIMESourcePaths({lib.taxonDir(1), lib.taxonDir(0)});
    b.setReadableFolders(lib.sources());
    b.ShowPage(lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "x")));
    auto size = [&b](const char* name) {
        return b.loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name))).value<QImage>().size();
    };
    QCOMPARE(size("pic.png"), QSize(2, 2));
    QCOMPARE(size("own.png"), QSize(3, 3));
    const QSize placeholder = ConfinedRichText::placeholder().size();
    QCOMPARE(size("http://example.org/pic.png"), placeholder);
    QCOMPARE(size("https://example.org/pic.png"), placeholder);
    QCOMPARE(size("missing.png"), placeholder);
    // Nor a style sheet: an empty one, never a null answer.
    const QVariant sheet = b.loadResource(QTextDocument::StyleSheetResource, QUrl("http://example.org/s.css"));
    QVERIFY(!sheet.isNull());
    QCOMPARE(sheet.toByteArray(), QByteArray());
}

void TestHtmlViewerLinks::picturesNotServedArePlaceholders_data()
{
    QTest::addColumn<QString>("src"); // relative to the page's folder; {root} is the library's folder
    QTest::addColumn<QSize>("shown"); // empty: the placeholder

    QTest::newRow("a picture of the page's folder") << "pic.png" << QSize(40, 30);
    QTest::newRow("held by the page") << "data:image/png;base64,{png}" << QSize(40, 30);
    QTest::newRow("outside, absolute") << "{root}/outside.png" << QSize();
    QTest::newRow("outside, file URL") << "file://{root}/outside.png" << QSize();
    QTest::newRow("a link out of the library") << "escape.png" << QSize();
    QTest::newRow("a FIFO outside") << "{root}/fifo.png" << QSize();
    QTest::newRow("a FIFO inside") << "pipe.png" << QSize();
    QTest::newRow("missing") << "missing.png" << QSize();
    QTest::newRow("no picture") << "junk.png" << QSize();
    QTest::newRow("network") << "http://example.org/outside.png" << QSize();
    // The engine would open such a name as a file of the current folder.
    QTest::newRow("unknown scheme") << "weird:outside.png" << QSize();
    QTest::newRow("program picture missing") << "qrc:/none.png" << QSize();
}

// A picture the page may not read, or that is not there or no picture, shows the placeholder:
// the engine never opens it by itself, outside the library or blocking on a FIFO.
void TestHtmlViewerLinks::picturesNotServedArePlaceholders()
{
    QFETCH(QString, src);
    QFETCH(QSize, shown);
    PageLibrary lib;
    const QString taxon = lib.taxonDir(0);
    QVERIFY(savePicture(taxon + "/pic.png", QSize(40, 30)));
    QVERIFY(savePicture(lib.root() + "/outside.png", QSize(300, 200)));
    QVERIFY(savePicture(lib.root() + "/weird:outside.png", QSize(300, 200)));
    QVERIFY(QFile::link(lib.root() + "/outside.png", taxon + "/escape.png"));
    lib.write(taxon + "/junk.png", "not a picture");
    WatchedFifo outsideFifo(lib.root() + "/fifo.png");
    WatchedFifo insideFifo(taxon + "/pipe.png");
    QVERIFY(outsideFifo.isValid() && insideFifo.isValid());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 30, QImage::Format_RGB32).save(&buffer, "PNG");
    src.replace("{root}", lib.root()).replace("{png}", QString::fromLatin1(png.toBase64()));

    ResourceProbe b;
    b.setMIMESourcePaths({lib.taxonDir(1), taxon});
    b.setReadableFolders(lib.sources());
    QVERIFY(b.ShowPage(lib.write(taxon + "/p.htm", pageBytes("utf-8", "T", "<p>x<img src=\"" + src.toHtmlEscaped().toUtf8() + "\">x</p>"))));
    QVERIFY(trialEnded(&b));
    // Twice: a second layout asks again where the first one's answer was no picture.
    for (int round = 0; round < 2; ++round)
        QCOMPARE(firstPictureSize(b.document()).toSize(), shown.isEmpty() ? ConfinedRichText::placeholder().size() : shown);
    b.document()->setTextWidth(300);
    QVERIFY(b.document()->size().height() < 100);
    QCOMPARE(outsideFifo.readers() + insideFifo.readers(), 0);
}

void TestHtmlViewerLinks::manyPicturesNotServedLayOutQuickly_data()
{
    QTest::addColumn<QString>("src");
    QTest::newRow("missing") << "missing.png";
    QTest::newRow("outside") << "{root}/outside.png";
}

// Each picture the engine failed to load was tried again at every layout of its paragraph, and
// the import of each costs in proportion to its paragraph: a page keeps only its first ones.
void TestHtmlViewerLinks::manyPicturesNotServedLayOutQuickly()
{
    QFETCH(QString, src);
    // What is checked is which pictures a page keeps, laid out whatever the machine's load.
    const TestRoots::AnyLoadLaysOut anyLoad;
    PageLibrary lib;
    QVERIFY(savePicture(lib.root() + "/outside.png", QSize(300, 200)));
    src.replace("{root}", lib.root());
    const QByteArray picture = "<img src=\"" + src.toUtf8() + "\">";
    const QString page = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "<p>" + picture.repeated(sameWorkerTime(20000)) + "</p>"));
    ResourceProbe b;
    b.setReadableFolders(lib.sources());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(b.ShowPage(page));
    QVERIFY(trialEnded(&b));
    b.document()->setTextWidth(600);
    const QSizeF size = b.document()->size();
    qInfo("%d pictures laid out in %lld ms", sameWorkerTime(20000), qint64(timer.elapsed()));
    int pictures = 0;
    for (QTextBlock block = b.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures += it.fragment().length();
    QCOMPARE(pictures, ConfinedRichText::kMaxPictures);
    QVERIFY(size.height() > 16);
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
}

void TestHtmlViewerLinks::pageReadsStayInsideTheLibrary_data()
{
    QTest::addColumn<QString>("name"); // as a picture's source and as a link
    QTest::addColumn<QString>("reason"); // empty: read

    const QString up = QStringLiteral("../").repeated(12);
    QTest::newRow("a file of the page's folder") << "t.htm" << "";
    QTest::newRow("a file of the other source") << "../../../../Src2/Taxa/Aves/AV0001/o.htm" << "";
    QTest::newRow("a link into the other source") << "other.htm" << "";
    QTest::newRow("/dev/zero") << "/dev/zero" << "outside the data sources";
    QTest::newRow("a link to /dev/zero") << "zero.htm" << "outside the data sources";
    QTest::newRow("a FIFO") << "fifo.htm" << "not a regular file";
    QTest::newRow("../ chain") << up + "etc/passwd" << "outside the data sources";
    QTest::newRow("absolute path") << "/etc/passwd" << "outside the data sources";
    QTest::newRow("file URL") << "file:///etc/passwd" << "outside the data sources";
    QTest::newRow("percent-encoded dots") << QStringLiteral("%2E%2E/").repeated(12) + "etc/passwd" << "outside the data sources";
    QTest::newRow("a link out of the library") << "escape.htm" << "outside the data sources";
    // Too large for a picture too.
    QTest::newRow("over 64 MB") << "big.htm" << QStringLiteral("larger than %1 bytes").arg(RegularFile::kPageMax);
}

// A page's pictures and the pages its links open are read only from regular files inside the
// data sources; a refused link leaves the page and says why on the status line.
void TestHtmlViewerLinks::pageReadsStayInsideTheLibrary()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    PageLibrary lib;
    const QString taxon = lib.taxonDir(0);
    const QByteArray target = pageBytes("utf-8", "Target", "<p>target</p>");
    lib.write(taxon + "/t.htm", target);
    QVERIFY(lib.writeNeighbours(target));
    const QString html = name.toHtmlEscaped();
    const QString path = lib.write(taxon + "/p.htm", pageBytes("utf-8", "T", "<p>start</p><img src=\"" + html.toUtf8() + "\">"
                                                                      "<a href=\"" + html.toUtf8() + "\">go</a>"));
    // Loading the page asks for the picture: no FIFO may block it, no device fill memory,
    // neither in the browser nor where the document would read a file by itself.
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(v->isLoaded());
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    v->browser()->document()->resource(QTextDocument::ImageResource, QUrl(name));
    QVariant read;
    QVERIFY(QMetaObject::invokeMethod(v->browser(), "loadResource", Q_RETURN_ARG(QVariant, read),
                                      Q_ARG(int, QTextDocument::UnknownResource), Q_ARG(QUrl, QUrl(name))));
    QCOMPARE(read.toByteArray(), reason.isEmpty() ? target : QByteArray());

    QSignalSpy messages(v.get(), &VeskViewer::message);
    emit v->browser()->anchorClicked(QUrl(name));
    if (reason.isEmpty()) {
        QCOMPARE(v->browser()->toPlainText().trimmed(), QStringLiteral("target"));
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(v->browser()->sourceFile(), path);
        QVERIFY(v->browser()->toPlainText().startsWith(QLatin1String("start")));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), "Link refused: " + QUrl(name).toString() + " (" + reason + ")");
    }
}

void TestHtmlViewerLinks::copyReference()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm",
                                   pageBytes("utf-8", "T", kBody, pagePacket("html", {"refn=References", "glos=Glossary"})));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    QApplication::clipboard()->setText(QStringLiteral("before"));

    auto menuIds = [](QMenu* m) {
        QList<int> ids;
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                ids << a->data().toInt();
        return ids;
    };
    std::unique_ptr<QMenu> overText(v->CreatePageMenu(QPoint(2, 2)));
    QVERIFY(!menuIds(overText.get()).contains(VeskTextBrowser::kCopyReference));
    std::unique_ptr<QMenu> overGlossary(v->CreatePageMenu(linkPoint(v->browser(), "vesk://glos/plumage")));
    QVERIFY(!menuIds(overGlossary.get()).contains(VeskTextBrowser::kCopyReference));

    std::unique_ptr<QMenu> overMissing(v->CreatePageMenu(linkPoint(v->browser(), "vesk://refn/R9")));
    QVERIFY(menuIds(overMissing.get()).contains(VeskTextBrowser::kCopyReference));
    v->OnBrowserPopupMenu(VeskTextBrowser::kCopyReference);
    QCOMPARE(prompter.m_beeps, 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    std::unique_ptr<QMenu> overRef(v->CreatePageMenu(linkPoint(v->browser(), "vesk://refn/R1")));
    for (QAction* a : overRef->actions())
        if (a->data().toInt() == VeskTextBrowser::kCopyReference)
            a->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Berger, A. & Chen (1990). Notes on ravens."));
    QVERIFY(v->browser()->m_referenceLink.isEmpty());
    // Used once: a second Copy Reference without the menu does nothing.
    QApplication::clipboard()->setText(QStringLiteral("after"));
    v->OnBrowserPopupMenu(VeskTextBrowser::kCopyReference);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("after"));
}

void TestHtmlViewerLinks::copyAllReferences()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString cited = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody, pagePacket("html", {"refn=References"})));
    const QString unnamed = lib.write(lib.taxonDir(0) + "/q.htm", pageBytes("utf-8", "T", kBody, pagePacket("html")));
    const QString none = lib.write(lib.taxonDir(0) + "/r.htm", pageBytes("utf-8", "T", "<p>no references</p>", pagePacket("html")));

    std::unique_ptr<VeskHTMLViewer> v(lib.open(cited));
    v->OnBrowserPopupMenu(VeskTextBrowser::kCopyAllReferences);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Dubois, C. (1977). Field notes.\nBerger, A. & Chen (1990). Notes on ravens.\nR9 **** MISSING ****"));

    std::unique_ptr<VeskHTMLViewer> w(lib.open(unnamed));
    w->OnBrowserPopupMenu(VeskTextBrowser::kCopyAllReferences);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("B12 **** MISSING ****\nR1 **** MISSING ****\nR9 **** MISSING ****"));

    QApplication::clipboard()->setText(QStringLiteral("kept"));
    std::unique_ptr<VeskHTMLViewer> x(lib.open(none));
    x->OnBrowserPopupMenu(VeskTextBrowser::kCopyAllReferences);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(prompter.m_beeps, 1);
}

void TestHtmlViewerLinks::missingReferencesLog()
{
    PageLibrary lib;
    const QString cited = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody, pagePacket("html", {"refn=References"})));
    const QString complete = lib.write(lib.taxonDir(0) + "/c.htm",
                                       pageBytes("utf-8", "T", "<a href=\"vesk://refn/R1\">x</a>", pagePacket("html", {"refn=References"})));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(cited));
    v->LogMissingReferences();
    v->LogMissingReferences();
    std::unique_ptr<VeskHTMLViewer> w(lib.open(complete));
    w->LogMissingReferences();
    const QString block = QString(53, QLatin1Char('-')) + "\nURL    : " + cited + "\nTextRef: References\n\nR9\n\n";
    QCOMPARE(lib.log(), block + block);
}

// Something planted in the log's place is passed over at once: a FIFO would hold the window
// until someone read it, a link would lead the block elsewhere.
void TestHtmlViewerLinks::missingReferencesLogNeverWaits_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("FIFO without reader") << "fifo";
    QTest::newRow("FIFO with a reader") << "read fifo";
    QTest::newRow("link to /dev/zero") << "/dev/zero";
    QTest::newRow("link to a file outside") << "outside";
}

void TestHtmlViewerLinks::missingReferencesLogNeverWaits()
{
    QFETCH(QString, planted);
    PageLibrary lib;
    const QString cited = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", kBody, pagePacket("html", {"refn=References"})));
    const QString logPath = lib.root() + "/MissingTextRefs.log";
    const QByteArray logName = QFile::encodeName(logPath);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("notes.txt");
    int reader = -1;
    if (planted.endsWith("fifo")) {
        QCOMPARE(::mkfifo(logName.constData(), 0600), 0);
        if (planted == "read fifo")
            reader = ::open(logName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else if (planted == "outside") {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
        file.close();
        QVERIFY(QFile::link(outside, logPath));
    } else {
        QVERIFY(QFile::link(planted, logPath));
    }
    std::unique_ptr<VeskHTMLViewer> v(lib.open(cited));

    // Should the open wait for a reader after all, one comes after a while and the time shows it.
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        for (int i = 0; i < 9000 && !done; ++i)
            QThread::msleep(10);
        if (!done) {
            const int fd = ::open(logName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            while (!done)
                QThread::msleep(10);
            if (fd >= 0)
                ::close(fd);
        }
    });
    QElapsedTimer timer;
    timer.start();
    v->LogMissingReferences();
    const qint64 elapsed = timer.elapsed();
    done = true;
    rescue.join();
    // The reader comes after 90 s; the log is written in milliseconds, in far less than 60 s on a
    // loaded two-core machine.
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));

    if (reader >= 0) {
        char byte;
        const ssize_t n = ::read(reader, &byte, 1);
        ::close(reader);
        QVERIFY(n <= 0);
    }
    if (planted == "outside") {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }
    struct stat st;
    QCOMPARE(::lstat(logName.constData(), &st), 0);
    QVERIFY(planted.endsWith("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
}

QTEST_MAIN(TestHtmlViewerLinks)
#include "tst_HtmlViewerLinks.moc"
