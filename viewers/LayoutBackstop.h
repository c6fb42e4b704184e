#pragma once
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// What the layout measure misses is bounded by time. The first layout of a page from content, and
// each print, is first tried in the layout worker, a process of the program's own kept running
// with the same fonts, at the narrowest width and the largest text the view lays the page out at;
// a page that does not lay out within kDeadlineMs there is shown (or printed) as its plain text in
// bounded paragraphs, with a line saying so, and the worker is killed and started again. The
// worker reads no file: every resource the page names is asked of the caller. Verdicts are kept
// per request, so a page is tried once. Without a worker, pages are bounded by the measure alone.
namespace LayoutBackstop {

constexpr int kDeadlineMs = 1000;
// The longest a page waits on a worker that the machine's load keeps from its deadline, with the
// time the caller takes answering what it asks for.
constexpr int kWallCapMs = 3 * kDeadlineMs;
// The largest text a view lays a page out at, in points.
constexpr qreal kLargestPointSize = 24;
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
    kUnchecked, // no worker to try it in (switched off, not started, not ready yet)
};

struct Trial
{
    QString html; // exactly as the engine gets it
    QUrl base;    // the page, for the log; names reach the caller as the page writes them
    QFont font;   // the document's default font
    qreal width = 0; // text width, when no page size is given
    int dpi = 96;    // of the paint device
    QSizeF pageSize; // a print's body; empty for a view
};

// What happened to the last trial, for tests and the fuzz target.
struct Report
{
    Verdict verdict = kUnchecked;
    bool cached = false;
    bool killed = false;     // the worker was killed at the deadline
    bool workerLost = false; // the worker ended during the trial
    qint64 waitedMs = 0;     // waiting on the worker, resources served not counted
    qreal height = 0;
    int pages = 0;
};

// Answers the worker's requests for a resource: a picture as a QImage, QPixmap or its size
// (QSize/QSizeF), anything else as its text. An invalid answer is an empty resource.
using Resources = std::function<QVariant(int type, const QUrl& name)>;

Verdict tryLayout(const Trial& trial, const Resources& resources = Resources(), Report* report = nullptr);
// The report of the last trial asked for.
Report lastReport();

// The font a trial lays out with for a view showing this one: at the largest text.
QFont largestText(const QFont& font, int dpi);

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
// Markup of plain text in paragraphs of at most kPlainParagraph characters, under plainNotice();
// past kPlainLines the rest is left out, under plainCutNotice().
QString plainPage(const QString& text);

// Off, every trial is unchecked (the benchmarks compare the two).
void setEnabled(bool enabled);
bool isEnabled();
// The worker program; by default kWorkerName beside the application.
void setWorkerProgram(const QString& path);
// Starts the worker when it is not running, without waiting for it.
void warmUp();
// Starts the worker and waits until it is ready, for at most timeoutMs; false when it is not.
bool waitUntilReady(int timeoutMs);
// The worker's process id, or -1.
qint64 workerPid();
// What a machine's load may add to every wall cap (a page's trial, a picture, a page's pictures),
// in ms; none in the program. Tests that need a page or a picture to pass set it far beyond what
// a loaded machine adds: the worker's processor-time deadlines still end what costs too much.
void setLoadAllowanceMs(int ms);
int loadAllowanceMs();

// The worker's side: answers trials on the descriptor until it closes.
int serve(int fd);

} // namespace LayoutBackstop
