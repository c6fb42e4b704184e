// A paste into a notes page, through the clipboard as the user pastes: it takes what the page can
// hold and still save, cut at a line's end, and says so on the status line; markup that does not
// lay out in time in the layout worker goes in as its text. A paste is tried while the window goes
// on, and goes in when its verdicts come, as one step to undo; what the user wrote stays as it was.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "RegularFile.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include <QtTest>

#include <algorithm>
#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_NotesPaste_cpp {

using ::RecordingPrompter;

namespace {

const QByteArray kOwn = "<h2 style=\"margin-top:20px\">My own notes</h2><p>Seen on 3 May.</p>";

// Line i of a pasted text, each one different, about 64 characters.
QString line(int i)
{
    return QStringLiteral("Corvus corax %1 seen on the ridge above the lake at dawn, calling").arg(i, 6, 10, QLatin1Char('0'));
}

// The user's own notes as written, the paste right after them.
bool ownThenPasted(const QString& text, const QString& own)
{
    return text.startsWith(own) && QStringView(text).mid(own.size()).trimmed().startsWith(line(0));
}

// The user's own notes: kOwn, then so many lines of their own.
QByteArray ownNotes(int lines)
{
    QByteArray body = kOwn;
    for (int i = 0; i < lines; ++i)
        body += "<p>Own line " + QByteArray::number(i) + " of the field notes kept on the ridge by the lake</p>";
    return body;
}

QString ownText(int lines)
{
    QString text = QStringLiteral("My own notes\nSeen on 3 May.");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("\nOwn line %1 of the field notes kept on the ridge by the lake").arg(i);
    return text;
}

// Runs the window's events until the edit's paste has gone in (or was refused); counts the ticks
// of the window's own timer meanwhile, -1 when it has not ended within a limit far beyond a
// loaded machine's. *sizes, when given, receives the document's characters at each of them.
int ticksWhilePasting(QTextEdit* edit, QList<int>* sizes = nullptr)
{
    int ticks = 0;
    QTimer timer;
    // The longest the window went without a tick, for the log (never asserted).
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
        if (ConfinedRichText::pastePending(edit)) {
            ++ticks;
            if (sizes)
                sizes->append(edit->document()->characterCount());
        }
    });
    timer.start(10);
    if (!QTest::qWaitFor([edit] { return !ConfinedRichText::pastePending(edit); }, 10 * 60 * 1000))
        return -1;
    qInfo("longest stretch without a tick: %lld ms", std::max(longest, since.elapsed()));
    return ticks;
}

// Runs the window's events a pass at a time until the edit's paste has begun to go in (its
// document has more than grownPast characters) with more of it to come; false when it ended first.
bool goingIn(QTextEdit* edit, int grownPast)
{
    QDeadlineTimer limit(10 * 60 * 1000);
    QTimer wake; // the wait for events ends now and then, whatever comes
    wake.start(10);
    while (ConfinedRichText::pastePending(edit) && !limit.hasExpired()) {
        if (edit->document()->characterCount() > grownPast)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return false;
}

bool anyFormatted(QTextDocument* doc, const QString& word)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (it.fragment().text().contains(word) && (f.fontWeight() == QFont::Bold || f.fontItalic()))
                return true;
        }
    return false;
}

} // namespace

class TestNotesPaste : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void largePasteTakesWhatTheSaveTakes_data();
    void largePasteTakesWhatTheSaveTakes();
    void markupIsTriedWhileTheWindowGoesOn_data();
    void markupIsTriedWhileTheWindowGoesOn();
    void whileAPasteIsPending_data();
    void whileAPasteIsPending();
    void aPasteInPiecesIsAsInOneGo_data();
    void aPasteInPiecesIsAsInOneGo();
};

void TestNotesPaste::initTestCase()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    // Started once for every test; far beyond what a loaded machine needs to start a program.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
}

void TestNotesPaste::largePasteTakesWhatTheSaveTakes_data()
{
    QTest::addColumn<bool>("rich");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("ownLines");
    QTest::addColumn<bool>("written"); // the user writes meanwhile: the page is not the one tried
    // 1 MB of text in 16,000 lines; a 4 MB page of 3.9 M characters, far past the markup read in
    // time, onto a notes page that takes 1 MB as it is saved.
    QTest::newRow("1 MB of text") << false << 16000 << 0 << false;
    QTest::newRow("4 MB page onto a long notes page") << true << 60000 << 5000 << true;
}

// Pasted at the end of the user's own notes, while the user writes at their start or not, then Ctrl+S:
// the window answers while the paste is tried; the save succeeds, the page opens again with the
// user's text and the pasted lines that went in, ending with a whole line, and the status line
// says how much went in and why. One undo takes exactly the paste out.
void TestNotesPaste::largePasteTakesWhatTheSaveTakes()
{
    QFETCH(bool, rich);
    QFETCH(int, lines);
    QFETCH(int, ownLines);
    QFETCH(bool, written);
    // A sanitized worker lays the long page out several times slower: what is asked here is that
    // the paste is cut where the page still saves and opens, wherever that is.
    LayoutBackstop::setProcessorAllowanceMs(10 * LayoutBackstop::kDeadlineMs);
    const auto allowance = qScopeGuard([] { LayoutBackstop::setProcessorAllowanceMs(0); });
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm",
                                   pageBytes("utf-8", "Notes", ownNotes(ownLines), pagePacket("note")));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    VeskTextBrowser* browser = v->browser();
    // A notes page keeps no steps to undo; an edit that does finds the paste one step.
    browser->setUndoRedoEnabled(true);
    QSignalSpy messages(v.get(), &VeskViewer::message);

    QString text;
    for (int i = 0; i < lines; ++i)
        text += line(i) + QLatin1Char('\n');
    auto* mime = new QMimeData;
    if (rich) {
        QString page = QStringLiteral("<html><body>");
        for (int i = 0; i < lines; ++i)
            page += QStringLiteral("<p>") + line(i) + QStringLiteral("</p>\n");
        page += QStringLiteral("</body></html>");
        QVERIFY(page.size() > ConfinedRichText::kMaxRichPiece);
        mime->setHtml(page);
    } else {
        QVERIFY(text.toUtf8().size() >= 1000000);
        mime->setText(text);
    }
    QGuiApplication::clipboard()->setMimeData(mime);
    browser->moveCursor(QTextCursor::End);
    QTest::keyClick(browser, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(ConfinedRichText::pastePending(browser));
    const QString typed = written ? QStringLiteral("Z") : QString();
    const QString own = typed + browser->toPlainText();
    QVERIFY(own.startsWith(typed + ownText(ownLines)));
    if (written) {
        browser->moveCursor(QTextCursor::Start);
        QTest::keyClicks(browser, typed);
        QVERIFY(ConfinedRichText::pastePending(browser));
    }
    // The window answers while the worker tries the page, and while what passed goes in: once
    // part of it is in and the rest is not.
    const int before = browser->document()->characterCount();
    QList<int> sizes;
    QVERIFY(ticksWhilePasting(browser, &sizes) > 0);
    const int after = browser->document()->characterCount();
    QVERIFY(std::any_of(sizes.cbegin(), sizes.cend(), [&](int n) { return n > before && n < after; }));
    // The page as it will open again was tried as this view lays it out, as every page is.
    const LayoutBackstop::Report tried = LayoutBackstop::lastReport();
    QVERIFY2(tried.tried.width > LayoutBound::kNarrowest && tried.tried.width <= browser->viewport()->width(),
             qPrintable(QString::number(tried.tried.width)));
    QCOMPARE(QFontInfo(tried.tried.font).pixelSize(), QFontInfo(browser->font()).pixelSize());

    // The status line names what went in of what came, and why.
    QCOMPARE(messages.count(), 1);
    const QString said = messages.first().first().toString();
    const QRegularExpression counts(QStringLiteral("^Pasted ([\\d,.\\s]+) of ([\\d,.\\s]+) characters"));
    const QRegularExpressionMatch m = counts.match(said);
    QVERIFY2(m.hasMatch(), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("could not be saved")) || said.contains(QStringLiteral("would not open again in time")),
             qPrintable(said));
    const QLocale locale;
    QCOMPARE(m.captured(2).trimmed(), locale.toString(qint64(text.size() - lines)));
    const qint64 inserted = locale.toLongLong(m.captured(1).trimmed());
    // How much goes in depends on how fast this machine lays the page out; that some does is the outcome.
    QVERIFY2(inserted > 0 && inserted < text.size() - lines, qPrintable(said));

    // Cut at a line's end: the last line in is whole; the user's own writing is where they wrote it.
    QTextDocument* doc = browser->document();
    const QString last = doc->lastBlock().text();
    const int kept = int(inserted / (line(0).size()));
    QCOMPARE(last, line(kept - 1));
    const QString pasted = doc->toPlainText();
    QVERIFY2(ownThenPasted(pasted, own), qPrintable(pasted.left(120)));
    // One step to undo, and only the paste's.
    browser->undo();
    QCOMPARE(browser->toPlainText(), own);
    browser->redo();
    QCOMPARE(browser->toPlainText(), pasted);

    QTest::keyClick(browser, Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(prompter.m_warnings.isEmpty(), qPrintable(prompter.m_warnings.join('\n')));
    QVERIFY(!v->isModified());
    const QByteArray saved = readBytes(path);
    QVERIFY(saved.size() <= RegularFile::kPageTextMax);
    QVERIFY(saved.contains("margin-top:20px"));
    QVERIFY(saved.contains(line(kept - 1).toUtf8()));

    v.reset();
    // What was saved is what comes back; whether a busy machine lays it out in time is not asked here.
    LayoutBackstop::setEnabled(false);
    const auto trials = qScopeGuard([] { LayoutBackstop::setEnabled(true); });
    std::unique_ptr<VeskHTMLViewer> again(lib.open(path, 'note'));
    QVERIFY(again->isEditable());
    const QString reopened = again->browser()->toPlainText();
    QVERIFY2(ownThenPasted(reopened, own), qPrintable(reopened.left(120)));
    QVERIFY2(reopened.trimmed().endsWith(line(kept - 1)), qPrintable(reopened.right(100)));
}

void TestNotesPaste::markupIsTriedWhileTheWindowGoesOn_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("formatted"); // 1 it keeps its formatting, 0 it goes in as its text, -1 either
    QTest::addColumn<bool>("typedAtStart"); // what the user writes meanwhile: at the page's start, else where the paste goes
    QTest::addColumn<bool>("tried"); // pending long enough to write meanwhile
    QString spans;
    for (int i = 0; i < 15000; ++i)
        spans += QStringLiteral("<span style=\"font: italic bold 13px/150% Georgia, serif\">Corvus %1 </span>").arg(i);
    QTest::newRow("15,000 spans in the font shorthand") << QStringLiteral("<p>") + spans + QStringLiteral("</p>") << 0 << true << true;
    QTest::newRow("a few words in bold") << QStringLiteral("<p><b>Corvus</b> corax</p>") << 1 << false << false;
    // Whether the worker lays these out in time depends on the machine; either way the window goes on.
    QString alternations;
    for (int i = 0; i < 25000; ++i)
        alternations += QStringLiteral("<b>Corvus </b><i>corax </i>");
    QTest::newRow("50,000 bold/italic alternations") << QStringLiteral("<p>") + alternations + QStringLiteral("</p>") << -1 << false << true;
    QTest::newRow("stray end tags") << QStringLiteral("<p><b>Corvus</b> ") + QStringLiteral("corax </b></i></span></a>").repeated(30000)
                                       + QStringLiteral("calling</p>")
                                    << -1 << true << true;
}

// Markup the layout worker does not lay out in time at the editor's width goes in as its text,
// and the status line says so; markup that does keeps its formatting. The window answers while
// the worker tries it: what the user writes meanwhile is kept as written, and one undo takes out
// the paste alone.
void TestNotesPaste::markupIsTriedWhileTheWindowGoesOn()
{
    QFETCH(QString, html);
    QFETCH(int, formatted);
    QFETCH(bool, typedAtStart);
    QFETCH(bool, tried);
    // A worker ended by an earlier trial is started again: the paste finds one ready, as a paste
    // a moment later does.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    RecordingPrompter prompter;
    VeskTextBrowser notes;
    notes.m_bNotes = true;
    notes.setHtml(QString::fromUtf8(kOwn));
    notes.setReadOnly(false);
    // A notes page keeps no steps to undo; an edit that does finds the paste one step.
    notes.setUndoRedoEnabled(true);
    notes.resize(590, 400);
    notes.show();
    QSignalSpy reported(&notes, &VeskTextBrowser::PasteReported);
    auto* mime = new QMimeData;
    mime->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(mime);
    notes.moveCursor(QTextCursor::End);
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    if (!tried) {
        // Decided at once or soon: it goes in where it was asked.
        QVERIFY(ticksWhilePasting(&notes) >= 0);
        QCOMPARE(notes.toPlainText(), QStringLiteral("My own notes\nSeen on 3 May.Corvus corax"));
    } else {
        QVERIFY(ConfinedRichText::pastePending(&notes));
        if (typedAtStart)
            notes.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&notes, QStringLiteral("Zq"));
        QVERIFY(ConfinedRichText::pastePending(&notes));
        QVERIFY(ticksWhilePasting(&notes) > 0);
    }
    const QString own = !tried ? QStringLiteral("My own notes\nSeen on 3 May.")
        : typedAtStart         ? QStringLiteral("ZqMy own notes\nSeen on 3 May.")
                               : QStringLiteral("My own notes\nSeen on 3 May.Zq");

    QTextDocument* doc = notes.document();
    const QString pasted = doc->toPlainText();
    QVERIFY2(pasted.startsWith(own + QStringLiteral("Corvus")), qPrintable(pasted.left(80)));
    const bool kept = anyFormatted(doc, QStringLiteral("Corvus"));
    if (formatted >= 0)
        QCOMPARE(kept, bool(formatted));
    // In as its text, the status line says so; in part, it says why.
    const QString said = reported.isEmpty() ? QString() : reported.first().first().toString();
    QCOMPARE(said.contains(QStringLiteral("as plain text")), !kept);
    // The user's own heading keeps its formatting.
    QCOMPARE(doc->begin().blockFormat().topMargin(), 20.0);
    // Typed where the paste went, the user's cursor goes on after it.
    if (!typedAtStart)
        QCOMPARE(notes.textCursor().position(), doc->characterCount() - 1);
    notes.undo();
    QCOMPARE(notes.toPlainText(), own);
}

void TestNotesPaste::whileAPasteIsPending_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("another paste") << "paste";
    QTest::newRow("over a selection") << "selection";
    QTest::newRow("over a selection the user writes in") << "written";
    QTest::newRow("another page") << "page";
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("closed") << "close";
    QTest::newRow("typing as it goes in") << "typed";
    QTest::newRow("read-only as it goes in") << "stopped";
    QTest::newRow("the menu's Delete as it goes in") << "menu";
    QTest::newRow("a drop as it goes in") << "dropped";
}

// A paste asked while one is tried goes in after it; over a selection it replaces it, unless the
// user wrote in it meanwhile: then that stays and the paste goes after it. One whose page shows
// other content, is no longer edited or closes meanwhile is dropped, and nothing of it goes in
// anywhere, even when part of it already had. What the user types, or asks of the page's menu,
// while it goes in follows it, a step of its own to undo; a drop then is refused.
void TestNotesPaste::whileAPasteIsPending()
{
    QFETCH(QString, then);
    // Asked here is what becomes of a pending paste, not whether a sanitized worker is in time.
    LayoutBackstop::setProcessorAllowanceMs(10 * LayoutBackstop::kDeadlineMs);
    const auto allowance = qScopeGuard([] { LayoutBackstop::setProcessorAllowanceMs(0); });
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    RecordingPrompter prompter;
    auto notes = std::make_unique<VeskTextBrowser>();
    notes->m_bNotes = true;
    notes->setHtml(QString::fromUtf8(kOwn));
    notes->setReadOnly(false);
    notes->setUndoRedoEnabled(true);
    notes->resize(590, 400);
    notes->show();
    auto* mime = new QMimeData;
    // Long enough for the worker to take a while on it, and each row's own: not a verdict kept.
    const QString piece = QStringLiteral("<p><b>Corvus</b> corax ") + then + QStringLiteral("</p>") + QStringLiteral("<p><i>Corvus</i> corax calling</p>").repeated(3000);
    mime->setHtml(piece);
    QGuiApplication::clipboard()->setMimeData(mime);
    notes->moveCursor(QTextCursor::End);
    const int seen = notes->document()->lastBlock().position();
    if (then == QLatin1String("selection") || then == QLatin1String("written")) {
        QTextCursor c = notes->textCursor();
        c.setPosition(seen, QTextCursor::KeepAnchor);
        notes->setTextCursor(c);
    }
    QTest::keyClick(notes.get(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(ConfinedRichText::pastePending(notes.get()));
    const QString lines = QStringLiteral("\nCorvus corax calling").repeated(3000);
    QString expected;
    QString undone; // the page after one undo
    if (then == QLatin1String("selection")) {
        expected = QStringLiteral("My own notes\nCorvus corax selection") + lines;
        undone = QStringLiteral("My own notes\nSeen on 3 May.");
    } else if (then == QLatin1String("written")) {
        QTextCursor c = notes->textCursor();
        c.setPosition(seen + 4);
        notes->setTextCursor(c);
        QTest::keyClicks(notes.get(), QStringLiteral("X"));
        QVERIFY(ConfinedRichText::pastePending(notes.get()));
        expected = QStringLiteral("My own notes\nSeenX on 3 May.Corvus corax written") + lines;
        undone = QStringLiteral("My own notes\nSeenX on 3 May.");
    } else if (then == QLatin1String("paste")) {
        auto* second = new QMimeData;
        second->setText(QStringLiteral(" and then"));
        QGuiApplication::clipboard()->setMimeData(second);
        QTest::keyClick(notes.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(notes->toPlainText(), QStringLiteral("My own notes\nSeen on 3 May."));
        undone = QStringLiteral("My own notes\nSeen on 3 May.Corvus corax paste") + lines;
        expected = undone + QStringLiteral(" and then");
    } else if (then == QLatin1String("page")) {
        notes->setHtml(QStringLiteral("<p>Another page</p>"));
        expected = QStringLiteral("Another page");
    } else if (then == QLatin1String("read-only")) {
        notes->setReadOnly(true);
        expected = QStringLiteral("My own notes\nSeen on 3 May.");
    } else if (then == QLatin1String("typed") || then == QLatin1String("stopped") || then == QLatin1String("menu")
               || then == QLatin1String("dropped")) {
        const QString own = notes->toPlainText();
        if (then == QLatin1String("menu")) {
            // The user selects a word of their own while the paste is tried.
            QTextCursor c = notes->textCursor();
            c.setPosition(seen);
            c.setPosition(seen + 4, QTextCursor::KeepAnchor);
            notes->setTextCursor(c);
        }
        QVERIFY(goingIn(notes.get(), notes->document()->characterCount()));
        undone = own + QStringLiteral("Corvus corax ") + then + lines;
        if (then == QLatin1String("menu")) {
            // As the page's tile does it.
            connect(notes.get(), &VeskTextBrowser::PopupMenuSelected, notes.get(), [&notes](int id) {
                if (id == VeskTextBrowser::kDelete)
                    notes->textCursor().removeSelectedText();
            });
            const std::unique_ptr<QMenu> menu(notes->createPopupMenu(QPoint()));
            const QList<QAction*> actions = menu->actions();
            const auto del = std::find_if(actions.cbegin(), actions.cend(),
                                          [](QAction* a) { return a->data().toInt() == VeskTextBrowser::kDelete; });
            QVERIFY(del != actions.cend() && (*del)->isEnabled());
            (*del)->trigger();
            QVERIFY(ConfinedRichText::pastePending(notes.get()));
            QVERIFY(notes->toPlainText().startsWith(own));
            expected = undone;
            expected.remove(seen, 4);
        } else if (then == QLatin1String("dropped")) {
            int dropped = 0;
            connect(notes.get(), &VeskTextBrowser::PageDropped, notes.get(), [&dropped] { ++dropped; });
            QMimeData what;
            what.setText(QStringLiteral("Corvus"));
            // Dragged in and dropped as a drag does it: the page takes it, nothing behind it.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &what, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(notes->viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &what, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(notes->viewport(), &drop);
            QCOMPARE(drop.dropAction(), Qt::IgnoreAction);
            QVERIFY(ticksWhilePasting(notes.get()) >= 0);
            QCOMPARE(dropped, 0);
            expected = undone;
            undone = own;
        } else if (then == QLatin1String("typed")) {
            QTest::keyClicks(notes.get(), QStringLiteral("Zq"));
            QVERIFY(ConfinedRichText::pastePending(notes.get()));
            QVERIFY(!notes->toPlainText().contains(QStringLiteral("Zq")));
            expected = undone + QStringLiteral("Zq");
        } else {
            notes->setReadOnly(true);
            expected = own;
            undone = QString();
        }
        QVERIFY(ticksWhilePasting(notes.get()) >= 0);
        QTRY_COMPARE(notes->toPlainText(), expected);
        if (!undone.isNull()) {
            notes->undo();
            QCOMPARE(notes->toPlainText(), undone);
            expected = undone;
            undone = own;
        }
    } else {
        QPointer<VeskTextBrowser> gone(notes.get());
        notes.reset();
        QVERIFY(gone.isNull());
        // Its trial's verdict comes to nobody.
        QVERIFY(LayoutBackstop::waitUntilReady(60000));
        QTest::qWait(50);
        return;
    }
    QVERIFY(ticksWhilePasting(notes.get()) >= 0);
    QCOMPARE(notes->toPlainText(), expected);
    if (!undone.isNull()) {
        notes->undo();
        QCOMPARE(notes->toPlainText(), undone);
    }
}

void TestNotesPaste::aPasteInPiecesIsAsInOneGo_data()
{
    QTest::addColumn<QString>("html"); // null: text
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withinParagraph"); // over a selection within the user's paragraph, else at the end
    QString text;
    for (int i = 0; i < 700; ++i)
        text += line(i) + QLatin1Char('\n');
    QString html;
    for (int i = 0; i < 250; ++i)
        html += QStringLiteral("<h3>Part %1</h3><p style=\"margin-left:12px\">Seen <b>at dawn</b> and <i>dusk</i></p>"
                               "<ul><li>one</li><li>two <b>calls</b></li></ul>"
                               "<table border=\"1\"><tr><td>a %1</td><td><b>b</b></td></tr><tr><td colspan=\"2\">c</td></tr></table>"
                               "<ol><li>nest</li><li>calls</li></ol><p align=\"center\">after <a href=\"#x\">this</a></p>")
                    .arg(i);
    QTest::newRow("lines of text") << QString() << text << false;
    QTest::newRow("headings, lists and tables") << html << QString() << false;
    QTest::newRow("within a paragraph") << html << QString() << true;
}

// A paste goes in in pieces, and the page it leaves is the one a paste in one go leaves: every
// block, list, table and format as it came, the user's own text around it as it was.
void TestNotesPaste::aPasteInPiecesIsAsInOneGo()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(bool, withinParagraph);
    LayoutBackstop::setEnabled(false);
    const auto trials = qScopeGuard([] { LayoutBackstop::setEnabled(true); });
    RecordingPrompter prompter;
    VeskTextBrowser notes;
    VeskTextBrowser inOneGo;
    for (VeskTextBrowser* b : {&notes, &inOneGo}) {
        b->m_bNotes = true;
        b->setHtml(QString::fromUtf8(kOwn));
        b->setReadOnly(false);
        b->resize(590, 400);
        QTextCursor c = b->textCursor();
        if (withinParagraph) {
            c.setPosition(b->document()->lastBlock().position() + 5);
            c.setPosition(b->document()->lastBlock().position() + 9, QTextCursor::KeepAnchor);
        } else {
            c.movePosition(QTextCursor::End);
        }
        b->setTextCursor(c);
    }
    notes.show();
    auto* mime = new QMimeData;
    if (html.isNull())
        mime->setText(text);
    else
        mime->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    const int own = notes.document()->characterCount();
    QVERIFY(goingIn(&notes, own));
    QVERIFY(ticksWhilePasting(&notes) >= 0);
    // Built as a piece is, in a confined document.
    ConfinedRichText::Document whole;
    whole.setHtml(ConfinedRichText::bound(html));
    QTextCursor c = inOneGo.textCursor();
    c.insertFragment(html.isNull() ? QTextDocumentFragment::fromPlainText(text) : QTextDocumentFragment(&whole));
    inOneGo.setTextCursor(c);
    QCOMPARE(notes.toPlainText(), inOneGo.toPlainText());
    QCOMPARE(notes.document()->toHtml(), inOneGo.document()->toHtml());
    QCOMPARE(notes.textCursor().position(), inOneGo.textCursor().position());
}

} // namespace tst_NotesPaste_cpp

QTEST_MAIN(tst_NotesPaste_cpp::TestNotesPaste)
#include "tst_NotesPaste.moc"
