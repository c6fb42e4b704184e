#pragma once
#include "LayoutBackstop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

class QDataStream;

// A page's pictures are decoded in the layout worker, never in the program: at the size the page
// shows them, within a deadline of the worker's processor time and the wall cap, and they come
// back as pixels of that size. A picture that is not decoded in time ends the worker, which is
// started again, and the page shows a placeholder of the picture's size instead.
namespace LayoutBackstop {

// What one picture may take of the worker: its pixels, four bytes each, are written there and
// copied to the program, which on a loaded machine costs more than laying out a page.
constexpr int kPictureDeadlineMs = 3 * kDeadlineMs; // processor time
constexpr int kPictureWallCapMs = 2 * kWallCapMs;

struct PictureRequest
{
    int fd = -1;      // the picture's file, opened and checked; or, when -1,
    QByteArray bytes; // the picture itself (a page's data: address)
    qreal shownWidth = -1;  // the widest a use of it asks for; -1 when none gives a width
    qreal shownHeight = -1;
    bool shownNatural = true; // some use (or none at all) shows it at its own size
    qint64 pixelsLeft = 0;    // what the page's pictures may still take, decoded
    qint64 leastPixels = 0;   // the least one past that is decoded at
    int deadlineMs = kPictureDeadlineMs; // of the worker's processor time, at most that
    int wallCapMs = kPictureWallCapMs; // at most that, with the load allowance
    QSize told; // the size its header told the caller, when it told one: the worker's must be it
};

struct DecodedPicture
{
    Verdict verdict = kUnchecked; // kPassed: the worker answered (image null: it cannot be decoded)
    QSize natural;                // the picture's own size, as decoding found it (told before
                                  // drawing, where the format tells it: kept past the deadline)
    QImage image;                 // at the size it is shown
    bool killed = false;          // the worker was ended at the deadline
    qint64 usedMs = 0;            // the worker's processor time on it (wall time when not told)
    qint64 waitedMs = 0;
};

// Asks the worker for the picture without waiting (kUnchecked without one ready, kTooSlow past
// the deadline): done is called from the event loop, while context lives, once the worker
// has answered (or its deadline has ended it). Pictures are asked one after another, and only
// while no trial is under way.
void requestPicture(const PictureRequest& request, QObject* context, std::function<void(const DecodedPicture&)> done);

// The size a picture of that natural size is decoded at: the size it is shown at, within the
// pixels left (at least leastPixels), never larger than itself.
QSize decodedSize(const QSize& natural, const PictureRequest& request);

// What a picture stands in with, decoded or not, at most: the engine lays it out at its pixels
// over their ratio to the picture's size.
constexpr qint64 kStandInPixels = 4096;

// pixels, scaled to at most budget pixels, with the ratio that lays them out at size: exactly
// where the picture's shape allows it within the budget, else within a pixel of its shorter
// side's rounding on the longer (a shape past budget:1 is cut to the budget).
QImage laidOutAt(const QImage& pixels, const QSize& size, qint64 budget);

// Pictures decoded by this process for pages. The program's own count stays 0: its pages'
// pictures are decoded in the worker.
int picturesDecodedHere();

// The worker's side: decodes the picture of a request message, with its descriptor (or -1), and
// writes the answer to channel. False when the channel is lost.
bool servePicture(int channel, const QByteArray& message, int passed);
// The worker's side: a picture's size as decoding finds it, from its descriptor (or, when -1,
// its bytes): what its reader tells, or what it decodes to; invalid when it does not decode.
QSize naturalSize(int fd, QByteArray bytes);
// Whether a message is such a request.
bool isPictureRequest(const QByteArray& message);

namespace detail {
// What a message of the worker's does to the request it has (more is to come, it is answered,
// it came too late, it is not to be believed), and how a request ended: by those, by the worker's
// end, or without a worker ready to take it. A request that does not end answered ends the worker.
enum Outcome { kMore, kAnswered, kAtTime, kLied, kEnded, kNoWorker };

// One request to the worker, queued until its turn (trials and pictures take turns), then sent;
// every message the worker sends while it has it is led by its kind and the request's id, and
// is checked by take. Its wall cap counts every moment from its sending, its deadline the
// worker's processor time.
struct Request
{
    virtual ~Request() = default;
    bool picture = false;
    quint64 id = 0;
    QByteArray message;
    std::shared_ptr<const int> fd; // handed to the worker with the message
    int deadline = 0;  // of one stretch of the worker's processor time
    int allowance = 0; // of all of it
    int wallCap = 0;   // with the load allowance
    QElapsedTimer clock; // from its sending
    qint64 cpuStart = -1;
    qint64 serving = 0;  // the caller answering what the worker asks: not the worker's time
    qint64 stretchStart = 0; // of used(), where the stretch under way began
    qint64 waited = 0;   // the window reading its messages

    // The worker's processor time on it; without that, wall time less serving.
    qint64 used() const;
    // Until its time is up, by its deadline, allowance or wall cap.
    int left() const;
    // A request whose caller is gone is not sent.
    virtual bool wanted() const { return true; }
    virtual Outcome take(quint8 kind, QDataStream& in, const QByteArray& message) = 0;
    // Decided, told to its caller from the event loop; before the worker is started again.
    virtual void end(Outcome how) = 0;
};
quint64 nextId();
// Queued, and sent once the channel is free.
void enqueue(std::unique_ptr<Request> request);
} // namespace detail

} // namespace LayoutBackstop
