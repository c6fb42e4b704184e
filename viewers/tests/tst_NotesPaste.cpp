// A paste into a notes page, through the clipboard as the user pastes: it takes what the page can
// hold and still save, cut at a line's end, and says so on the status line; markup that does not
// lay out in time in the layout worker goes in as its text. What the user wrote stays as it was.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "RegularFile.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <QtTest>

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
bool ownThenPasted(const QString& text)
{
    const QString own = QStringLiteral("My own notes\nSeen on 3 May.");
    return text.startsWith(own) && QStringView(text).mid(own.size()).trimmed().startsWith(line(0));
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
    void costlyMarkupGoesInAsText_data();
    void costlyMarkupGoesInAsText();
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
    // 1 MB of text in 16,000 lines; a 4 MB page of 3.9 M characters, far past the markup read in time.
    QTest::newRow("1 MB of text") << false << 16000;
    QTest::newRow("4 MB page") << true << 60000;
}

// Pasted at the end of the user's own notes, then Ctrl+S: the save succeeds, the page opens again
// with the user's text and the pasted lines that went in, ending with a whole line, and the status
// line says how much went in and why.
void TestNotesPaste::largePasteTakesWhatTheSaveTakes()
{
    QFETCH(bool, rich);
    QFETCH(int, lines);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm",
                                   pageBytes("utf-8", "Notes", kOwn, pagePacket("note")));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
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
    v->browser()->moveCursor(QTextCursor::End);
    QTest::keyClick(v->browser(), Qt::Key_V, Qt::ControlModifier);
    // The page as it will open again was tried as this view lays it out, as every page is.
    const LayoutBackstop::Report tried = LayoutBackstop::lastReport();
    QVERIFY2(tried.tried.width > LayoutBound::kNarrowest && tried.tried.width <= v->browser()->viewport()->width(),
             qPrintable(QString::number(tried.tried.width)));
    QCOMPARE(QFontInfo(tried.tried.font).pixelSize(), QFontInfo(v->browser()->font()).pixelSize());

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

    // Cut at a line's end: the last line in is whole.
    QTextDocument* doc = v->browser()->document();
    const QString last = doc->lastBlock().text();
    const int kept = int(inserted / (line(0).size()));
    QCOMPARE(last, line(kept - 1));
    QVERIFY2(ownThenPasted(doc->toPlainText()), qPrintable(doc->toPlainText().left(120)));

    QTest::keyClick(v->browser(), Qt::Key_S, Qt::ControlModifier);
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
    QVERIFY2(ownThenPasted(reopened), qPrintable(reopened.left(120)));
    QVERIFY2(reopened.trimmed().endsWith(line(kept - 1)), qPrintable(reopened.right(100)));
}

void TestNotesPaste::costlyMarkupGoesInAsText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("formatted");
    QString spans;
    for (int i = 0; i < 15000; ++i)
        spans += QStringLiteral("<span style=\"font: italic bold 13px/150% Georgia, serif\">Corvus %1 </span>").arg(i);
    QTest::newRow("15,000 spans in the font shorthand") << QStringLiteral("<p>") + spans + QStringLiteral("</p>") << false;
    QTest::newRow("a few words in bold") << QStringLiteral("<p><b>Corvus</b> corax</p>") << true;
}

// Markup the layout worker does not lay out in time at the editor's width goes in as its text,
// and the status line says so; markup that does keeps its formatting.
void TestNotesPaste::costlyMarkupGoesInAsText()
{
    QFETCH(QString, html);
    QFETCH(bool, formatted);
    // A worker ended by an earlier trial is started again: the paste finds one ready, as a paste
    // a moment later does.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    RecordingPrompter prompter;
    VeskTextBrowser notes;
    notes.m_bNotes = true;
    notes.setHtml(QString::fromUtf8(kOwn));
    notes.setReadOnly(false);
    notes.resize(590, 400);
    notes.show();
    QSignalSpy reported(&notes, &VeskTextBrowser::PasteReported);
    auto* mime = new QMimeData;
    mime->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(mime);
    notes.moveCursor(QTextCursor::End);
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);

    QTextDocument* doc = notes.document();
    QVERIFY(doc->toPlainText().startsWith(QStringLiteral("My own notes\nSeen on 3 May.Corvus")));
    QCOMPARE(anyFormatted(doc, QStringLiteral("Corvus")), formatted);
    QCOMPARE(reported.count(), formatted ? 0 : 1);
    if (!formatted)
        QVERIFY2(reported.first().first().toString().contains(QStringLiteral("as plain text")),
                 qPrintable(reported.first().first().toString()));
    // The user's own heading keeps its formatting.
    QCOMPARE(doc->begin().blockFormat().topMargin(), 20.0);
}

} // namespace tst_NotesPaste_cpp

QTEST_MAIN(tst_NotesPaste_cpp::TestNotesPaste)
#include "tst_NotesPaste.moc"
