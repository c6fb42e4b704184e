// The layout backstop against every page: each input is page text (UTF-8), a part of which may
// stand repeated for a page of up to 256 KB (see fuzzExpanded), bounded as every page is and tried
// in the layout worker at the narrowest width and the largest text a view lays it out at. No
// input holds the caller beyond the worker's wall-time cap: each trial ends by its verdict within
// it (with an allowance for killing and starting the worker), a page that misses it ended the
// worker, and its plain form is in bounded paragraphs. An input that is a picture (SVG, GIF frames,
// formats that tell no size before decoding) is decoded by the worker instead, at a size a page
// shows it at: it comes back within its cap as pixels of that size, or ends the worker. The
// replay among the tests checks all but the time, which a loaded machine stretches.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "WorkerPictures.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextDocument>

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
    trial.font = LayoutBackstop::largestText(QFont(), trial.dpi);
    trial.width = LayoutBound::kNarrowest;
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
    LayoutBackstop::DecodedPicture d = LayoutBackstop::decodePicture(request);
    if (d.verdict == LayoutBackstop::kUnchecked) {
        if (!LayoutBackstop::waitUntilReady(60000))
            std::abort();
        d = LayoutBackstop::decodePicture(request);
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
    fuzzApplication<QGuiApplication>();
    fuzzWriteDictionary();
    static const bool ready = [] {
#ifdef VESK_LAYOUT_WORKER
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
#endif
        return LayoutBackstop::waitUntilReady(60000);
    }();
    if (!ready)
        std::abort();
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
    // Too slow is said by the worker's end, or by the verdict kept for the same page.
    if (v == LayoutBackstop::kTooSlow && !r.killed && !r.workerLost && !r.cached)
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
