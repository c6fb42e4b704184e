#pragma once
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

// What a page costs the engine is bounded by time. The first layout of a page from content, and
// each print, is first tried in the layout worker, a process of the program's own kept running
// with the same fonts, at the width, text size and resolution the view (or the printer) lays it
// out at, and as it lays it out: a view reads the page and lays out its start, then the rest in
// the engine's own steps; a print or a paste is laid out in one go. A page whose longest stretch
// (what the window would block on at once) takes more than kDeadlineMs there, or whose stretches
// together take more than kWallCapMs, is shown (or printed) as its plain text in bounded
// paragraphs, with a line saying so, and the worker is killed and started again.
// A view need not wait for all of it: its first part is tried whole first, and once that has
// passed the view shows that part alone while the worker tries the rest; the verdict comes as an
// event (whenSettled), and only then is the whole page put in. A trial asked for while the worker
// is busy waits its turn, which it takes in turn with pictures. The worker is not trusted: every
// message carries its request's id, its times are held against what the system measured, and
// the wall cap counts every moment.
// The worker reads no file: every resource the page names is asked of the caller. Verdicts the
// page decided are kept per request, so a page is tried once; one the machine's load decided (the
// wall cap) is not. Without a worker ready in time, a page is shown plain.
namespace LayoutBackstop {

constexpr int kDeadlineMs = 1000;
// The longest a page waits in all: for a worker to be ready (a quarter of it at most), on its
// trial, and on the answers to what it asks for.
constexpr int kWallCapMs = 2 * kDeadlineMs;
// How long after a worker that could not start one is started again.
constexpr int kRestartMs = 5000;
// Plain text is shown in paragraphs of at most this many characters.
constexpr int kPlainParagraph = 1000;
// The lines a plain page keeps, a line counted once for every ten characters (as wrapped in the
// narrowest view): so many fit in the height bound at the largest text, and lay out in time.
constexpr int kPlainLines = 50000;
// The program beside the application's own.
constexpr const char* kWorkerName = "vesk-layout-worker";

enum Verdict {
    kPassed,    // laid out within the deadline
    kTooSlow,   // did not, or ended the worker: show it plain
    kUnchecked, // no worker ready to try it in: show it plain
    kOff,       // trials switched off (setEnabled): shown as written
    kPending,   // answered early: its start passed, the rest is being tried (settle)
};

// Whether a page with this verdict is shown as written.
inline bool shownAsWritten(Verdict v)
{
    return v == kPassed || v == kOff || v == kPending;
}

struct Trial
{
    QString html; // exactly as the engine gets it
    QUrl base;    // the page, for the log; names reach the caller as the page writes them
    QFont font;   // the document's default font
    qreal width = 0; // text width, when no page size is given
    int dpi = 96;    // of the paint device
    QSizeF pageSize; // a print's body; empty for a view
    // Laid out as a view lays a page out, in steps between events; else in one go.
    bool stepped = false;
    // Of a stepped trial: the view's height, as far as its first paint lays out.
    qreal viewHeight = 0;
    // Of a stepped trial: where the first part of html ends (0: none). That part is laid out
    // whole before the page, and once it has passed the trial answers kPending, so that the
    // caller shows that part alone while the worker tries the rest (settle, whenSettled).
    int firstPart = 0;
};

// What happened to the last trial, for tests and the fuzz target.
struct Report
{
    Trial tried; // what was asked for, without its markup
    Verdict verdict = kUnchecked;
    bool cached = false;
    bool killed = false;     // the worker was killed at the deadline
    bool wallCapped = false; // killed at the wall cap before its own deadline: not kept
    bool workerLost = false; // the worker ended during the trial (remembered for the session)
    qint64 waitedMs = 0;     // waiting on the worker, resources served not counted
    qint64 usedMs = 0;       // the worker's processor time on the page, passed or ended (wall time without it)
    qint64 longestMs = 0;    // of that, its longest stretch (all of it when laid out in one go)
    int stretches = 0;       // the stretches it was laid out in, so far
    bool answeredEarly = false; // kPending was answered first
    quint64 id = 0;          // of a trial sent to the worker, to settle it by
    qreal height = 0;
};

// A picture whose header does not tell its size: the worker reads it from the file (or the
// bytes), as the view's decoding will, within the trial's time. The descriptor is closed with
// the last copy.
struct PictureFile
{
    std::shared_ptr<const int> fd;
    QByteArray bytes;
};

// Answers the worker's requests for a resource: a picture as a QImage, QPixmap, its size
// (QSize/QSizeF) or a PictureFile, anything else as its text. An invalid answer is an empty
// resource.
using Resources = std::function<QVariant(int type, const QUrl& name)>;

// A trial for the worker answers kPending (its report's id to settle it by, whenSettled to be
// told), sent at once or, while the channel is taken, in its turn (trials and pictures take
// turns); one decided at once (kept, off, no worker) answers that.
Verdict requestLayout(const Trial& trial, const Resources& resources = Resources(), Report* report = nullptr);
// Its verdict, the window's events but input taken while the worker tries it, as a print does
// between its pages.
Verdict tryLayout(const Trial& trial, const Resources& resources = Resources(), Report* report = nullptr);
// Takes the window's events but input until done, as a print does while the worker works.
void takeEventsUntil(const std::function<bool()>& done);
// The verdict of a trial answered kPending, given its report's id, as far as the worker's messages
// have come, without waiting (kPending while it is still tried or waits its turn). A trial the
// worker ended, or that something waiting on the worker ended first, keeps its verdict here for
// its caller. An id that is not known gives kUnchecked.
Verdict settle(quint64 id, Report* report = nullptr);
// Calls f, from the event loop and while context lives, once the verdict of a pending trial can
// be settled without waiting, and once when a trial that answers early has its first part passed
// (settle then answers kPending with answeredEarly; ask again for the verdict): the worker's
// messages are read as they come, and its wall cap ends it when they do not.
void whenSettled(quint64 id, QObject* context, std::function<void()> f);
// Calls f, as whenSettled would, with the verdict of a pending trial once there is one.
void whenDecided(quint64 id, QObject* context, std::function<void(Verdict, const Report&)> f);
// The caller of a pending trial no longer wants its verdict: its resources are no longer asked
// for, and its verdict is not kept.
void abandon(quint64 id);
// The report of the last trial asked for.
Report lastReport();
// The size a picture of that natural size is laid out at, in the trial and in the view alike:
// itself, within kLongestSide on each side, its shape kept.
QSize laidOutSize(const QSize& natural);
constexpr int kLongestSide = 1 << 15;

// The line above a page shown as plain text.
QString plainNotice();
// The text of a page's markup, without the engine: tags left out, blocks as lines, character
// references read. Linear in the markup.
QString plainText(const QString& html);
// The text with every line longer than kPlainParagraph characters broken into lines of at most
// that many, at a blank near the end where there is one.
QString plainParagraphs(const QString& text);
// The line closing a plain page that had to be cut.
QString plainCutNotice();
// The line above the beginning of a page larger than the bytes of text laid out.
QString largeNotice(qint64 bytes);
// Markup of plain text in paragraphs of at most kPlainParagraph characters, under the notice (none
// when empty); past kPlainLines the rest is left out, under plainCutNotice(). The title, when
// given, is the page's own.
QString plainPage(const QString& text, const QString& title = QString(), const QString& notice = plainNotice());
// Whether a tag of that name (in lower case) starts a line of the plain text.
bool isBlockTag(const QString& name);
// The title a page's markup gives itself, read as plainText reads it; empty when it gives none.
QString titleOf(const QString& html);

// Off, every trial answers kOff (the benchmarks compare the two).
void setEnabled(bool enabled);
bool isEnabled();
// The worker program; by default kWorkerName beside the application.
void setWorkerProgram(const QString& path);
// Starts the worker when it is not running, without waiting for it.
void warmUp();
// Starts the worker and takes the window's events but input until it is ready, for at most
// timeoutMs; false when it is not.
bool waitUntilReady(int timeoutMs);
// The worker's process id, or -1.
qint64 workerPid();
// What a machine's load may add to every wall cap (a page's trial, a picture, a page's pictures),
// in ms; none in the program. Tests that need a page or a picture to pass set it far beyond what
// a loaded machine adds: the worker's processor-time deadlines still end what costs too much.
void setLoadAllowanceMs(int ms);
int loadAllowanceMs();
// What a machine's load or a sanitized build may add to the worker's processor time, in ms, added
// to the deadline; none in the program. Only tests whose subject is not the deadline set it.
void setProcessorAllowanceMs(int ms);
// A trial's processor-time deadline: kDeadlineMs and that allowance.
int deadlineMs();

// The worker's side: answers trials on the descriptor until it closes.
int serve(int fd);

} // namespace LayoutBackstop

Q_DECLARE_METATYPE(LayoutBackstop::PictureFile)
