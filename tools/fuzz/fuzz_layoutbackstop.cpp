// The layout backstop against every page: each input is page text (UTF-8), a part of which may
// stand repeated for a page of up to 256 KB (see fuzzExpanded), bounded as every page is and tried
// in the layout worker at the narrowest width a view lays it out at. No
// input holds the caller beyond the worker's wall-time cap: each trial ends by its verdict within
// it (with an allowance for killing and starting the worker), a page that misses it ended the
// worker, and its plain form is in bounded paragraphs. An input that is a picture (SVG, GIF frames,
// formats that tell no size before decoding) is decoded by the worker instead, at a size a page
// shows it at: it comes back within its cap as pixels of that size, or ends the worker. An input
// led by 0x16 (Ctrl+V) is the markup of a paste into a notes page instead: tried in the worker at
// the editor's width, in as written or as its text, the user's own text kept, and its pictures
// decoded by the worker when the page lays out. The replay among the tests checks all but the
// time, which a loaded machine stretches.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "VeskTextBrowser.h"
#include "WorkerPictures.h"

#include "FuzzPictures.h"
#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <cstdio>
#include <cstdlib>

namespace {
#ifdef VESK_FUZZ_REPLAY
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif
// Killing the worker and starting the next one, on a loaded machine.
constexpr qint64 kKillAllowanceMs = 1000;

FUZZ_CHECK LayoutBackstop::Verdict tried(const QString& page, LayoutBackstop::Report* report)
{
    LayoutBackstop::Trial trial;
    trial.html = page;
    trial.dpi = 96;
    trial.font = QFont();
    trial.width = LayoutBound::kNarrowest;
    trial.stepped = true; // as a view lays a page out
    trial.viewHeight = 800;
    trial.firstPart = int(page.size() / 4);
    const auto resources = [](int type, const QUrl& name) { return ConfinedRichText::load(type, name); };
    LayoutBackstop::Verdict v = LayoutBackstop::tryLayout(trial, resources, report);
    // A worker started again after the last input may still be starting: that is no verdict.
    if (v == LayoutBackstop::kUnchecked) {
        if (!LayoutBackstop::waitUntilReady(60000))
            std::abort();
        v = LayoutBackstop::tryLayout(trial, resources, report);
    }
    return v;
}
// A picture, shown at 120 pixels wide within a page's budget.
FUZZ_CHECK void decoded(const QByteArray& bytes)
{
    LayoutBackstop::PictureRequest request;
    request.bytes = bytes;
    request.shownNatural = false;
    request.shownWidth = 120;
    request.pixelsLeft = 1 << 20;
    request.leastPixels = 4096;
    LayoutBackstop::DecodedPicture d = fuzzDecodedPicture(request);
    if (d.verdict == LayoutBackstop::kUnchecked) {
        if (!LayoutBackstop::waitUntilReady(60000))
            std::abort();
        d = fuzzDecodedPicture(request);
    }
    if (d.verdict == LayoutBackstop::kUnchecked
        || (kTimed && d.waitedMs > LayoutBackstop::kPictureWallCapMs + kKillAllowanceMs)) {
        std::fprintf(stderr, "layoutbackstop: picture verdict %d after %lld ms\n", int(d.verdict), qint64(d.waitedMs));
        std::abort();
    }
    // Pixels only of the size asked for; none but the placeholder's when it missed.
    if (d.verdict == LayoutBackstop::kPassed && !d.image.isNull()
        && d.image.size() != LayoutBackstop::decodedSize(d.natural, request))
        std::abort();
    if (d.verdict == LayoutBackstop::kTooSlow && !d.image.isNull())
        std::abort();
}

// A notes page as the user pastes into it: its paste is the program's own.
class Notes : public VeskTextBrowser
{
public:
    using VeskTextBrowser::insertFromMimeData;
};

bool holdsPictureOrTable(QTextDocument* doc)
{
    if (!doc->rootFrame()->childFrames().isEmpty())
        return true;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

FUZZ_CHECK void pasted(const QByteArray& markup)
{
    // Each input a page of its own: the page's budget for pictures starts whole.
    Notes page;
    Notes* notes = &page;
    notes->m_bNotes = true;
    const QString own = QStringLiteral("My own notes");
    notes->setHtml(QStringLiteral("<p>") + own + QStringLiteral("</p>"));
    notes->setReadOnly(false);
    notes->resize(590, 400);
    notes->show();
    notes->moveCursor(QTextCursor::End);
    QString said;
    const QMetaObject::Connection c =
        QObject::connect(notes, &VeskTextBrowser::PasteReported, [&said](const QString& text) { said = text; });
    QMimeData mime;
    mime.setHtml(QString::fromUtf8(markup));
    QElapsedTimer clock;
    clock.start();
    notes->insertFromMimeData(&mime);
    // Its verdicts come as events, as they do in the window.
    while (ConfinedRichText::pastePending(notes)) {
        if (clock.elapsed() > 60000)
            std::abort();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const qint64 pasting = clock.restart();
    QObject::disconnect(c);
    QTextDocument* doc = notes->document();
    // Its pictures are asked for as the page lays out.
    doc->documentLayout()->documentSize();
    const qint64 laying = clock.elapsed();
    if (!doc->toPlainText().startsWith(own))
        std::abort();
    // In as its text, or not at all: nothing of its formatting reached the page.
    const bool plain = said.contains(QLatin1String("as plain text")) || said.startsWith(QLatin1String("Nothing"));
    if (plain && holdsPictureOrTable(doc))
        std::abort();
    if (LayoutBackstop::picturesDecodedHere() != 0)
        std::abort();
    // The trials and the pictures (decoded as the paste or the page lays out) within what the
    // window waits for a page, and the window's own work on the piece, linear in it.
    if (kTimed && pasting + laying > VeskTextBrowser::kPageWaitMs + LayoutBackstop::kDeadlineMs + 2 * kKillAllowanceMs) {
        std::fprintf(stderr, "layoutbackstop: paste %lld ms, its layout %lld ms\n", pasting, laying);
        std::abort();
    }
}

bool isPicture(const QByteArray& bytes)
{
    QByteArray head = bytes.left(4096);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader(&buffer).format().isEmpty();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QApplication>();
    fuzzWriteDictionary();
    static const bool ready = [] {
#ifdef VESK_LAYOUT_WORKER
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
#endif
        return LayoutBackstop::waitUntilReady(60000);
    }();
    if (!ready)
        std::abort();
    // Ctrl+V's code.
    if (size > 0 && data[0] == 0x16) {
        pasted(fuzzExpanded(fuzzBytes(data + 1, size - 1), 256 * 1024));
        return 0;
    }
    if (isPicture(fuzzBytes(data, size))) {
        decoded(fuzzBytes(data, size));
        return 0;
    }
    const QString page = ConfinedRichText::bound(QString::fromUtf8(fuzzExpanded(fuzzBytes(data, size), 256 * 1024)));

    LayoutBackstop::Report r;
    const LayoutBackstop::Verdict v = tried(page, &r);
    // The processor-time deadline, stretched by load up to the wall-time cap the program allows,
    // and killing the worker and starting the next one.
    const bool overTime = kTimed && r.waitedMs > LayoutBackstop::kWallCapMs + kKillAllowanceMs;
    if (v == LayoutBackstop::kUnchecked || overTime) {
        std::fprintf(stderr, "layoutbackstop: verdict %d after %lld ms\n", int(v), qint64(r.waitedMs));
        std::abort();
    }
    // Too slow is said by the worker's end, a stretch it reported past the deadline, or the
    // verdict kept for the same page.
    if (v == LayoutBackstop::kTooSlow && !r.killed && !r.workerLost && !r.cached && r.longestMs <= LayoutBackstop::deadlineMs())
        std::abort();
    if (v == LayoutBackstop::kTooSlow) {
        const QString plain = LayoutBackstop::plainPage(LayoutBackstop::plainText(page));
        for (qsizetype at = 0, end = 0; (at = plain.indexOf(QLatin1String("<p>"), end)) >= 0;) {
            end = plain.indexOf(QLatin1String("</p>"), at);
            // Escaped text: a paragraph's markup is at most six times its characters.
            if (end < 0 || end - at - 3 > 6 * LayoutBackstop::kPlainParagraph)
                std::abort();
        }
    }
    return 0;
}
