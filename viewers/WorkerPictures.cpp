#include "WorkerPictures.h"

#include "ConfinedRichText.h"
#include "WorkerProcess.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unistd.h>

namespace LayoutBackstop {

namespace {

constexpr quint8 kPicture = 'P'; // caller: decode a picture
constexpr quint8 kPixels = 'X';  // worker: its pixels
constexpr quint8 kSize = 'S';    // worker: its size, before it is drawn

int& decodedHere()
{
    static int n = 0;
    return n;
}

// One bit a pixel to four bytes a pixel: the toolkit's own conversion takes a second for 12
// million pixels.
QImage fromMono(const QImage& in)
{
    QList<QRgb> table = in.colorTable();
    while (table.size() < 2)
        table.append(table.isEmpty() ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    bool alpha = false;
    for (QRgb& c : table) {
        alpha = alpha || qAlpha(c) != 255;
        c = qPremultiply(c);
    }
    QImage out(in.size(), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const bool msb = in.format() == QImage::Format_Mono;
    for (int y = 0; y < in.height(); ++y) {
        const uchar* src = in.constScanLine(y);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            const int bit = msb ? (src[x >> 3] >> (7 - (x & 7))) & 1 : (src[x >> 3] >> (x & 7)) & 1;
            dst[x] = table.at(bit);
        }
    }
    return out;
}

QImage decode(QIODevice* device, const PictureRequest& r, QSize* natural, int channel, quint64 id)
{
    QImageReader reader(device);
    QSize size = reader.size();
    if (!size.isEmpty()) {
        // Should its drawing not end in time, the page still lays out a placeholder of its size.
        QByteArray told;
        QDataStream(&told, QIODevice::WriteOnly) << kSize << id << size;
        WorkerProcess::writeMessage(channel, told);
    }
    const bool scaled = ConfinedRichText::decodesScaled(reader);
    ++decodedHere();
    // A format that tells no size before decoding is decoded whole, then made smaller.
    QImage whole;
    if (size.isEmpty()) {
        whole = reader.read();
        if (whole.isNull() || !ConfinedRichText::decodable(whole.size(), false))
            return QImage();
        size = whole.size();
    } else if (!ConfinedRichText::decodable(size, scaled)) {
        return QImage();
    }
    *natural = size;
    const QSize target = decodedSize(size, r);
    QImage image;
    if (!whole.isNull()) {
        image = std::move(whole);
    } else {
        // Only a format that decodes (or draws) scaled is asked to: the others decode whole and
        // scale slower than the scaling below.
        const QByteArray format = reader.format();
        if ((scaled || format == "svg" || format == "svgz") && target != size)
            reader.setScaledSize(target);
        image = reader.read();
    }
    if (image.isNull())
        return image;
    // In a format a pixmap takes as it is, four bytes a pixel; one bit a pixel made smaller first.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image = fromMono(image);
    }
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // Whatever a header said, what goes back is the size asked for.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The picture of a request: its file, from the start (the descriptor shares its offset with the
// caller's), or its bytes; null when it cannot be read.
QIODevice* openPicture(int fd, QByteArray* bytes, QFile* file, QBuffer* buffer)
{
    if (fd >= 0)
        return file->open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file->seek(0) ? file : nullptr;
    buffer->setBuffer(bytes);
    return buffer->open(QIODevice::ReadOnly) ? buffer : nullptr;
}

// The answer's head; the pixels follow it as they lie in the image, row after row, so that
// nothing as large as the picture is copied on the way.
QByteArray pixelsHead(quint64 id, const QSize& natural, const QImage& image, qint64 bytes)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kPixels << id << natural << image.size() << (image.format() == QImage::Format_RGB32) << bytes;
    return out;
}

} // namespace

QSize decodedSize(const QSize& natural, const PictureRequest& r)
{
    if (natural.isEmpty())
        return QSize();
    // Scaled alike both ways, so that a use giving one side or none gets the picture's shape.
    qreal scale = 1;
    if (!r.shownNatural)
        scale = std::clamp<qreal>(std::max(r.shownWidth / natural.width(), r.shownHeight / natural.height()), 0, 1);
    const qreal area = qreal(natural.width()) * natural.height();
    const qreal left = std::max<qreal>(qreal(r.pixelsLeft), qreal(r.leastPixels));
    if (area * scale * scale > left)
        scale = std::sqrt(left / area);
    return QSize(std::max(1, int(std::lround(natural.width() * scale))), std::max(1, int(std::lround(natural.height() * scale))));
}

QImage laidOutAt(const QImage& pixels, const QSize& size, qint64 budget)
{
    if (size.isEmpty() || pixels.isNull())
        return pixels;
    const qint64 w = size.width(), h = size.height();
    // Never fewer pixels than the longer side: a narrow picture keeps its shape exactly.
    budget = std::max<qint64>({1, budget, std::max(w, h)});
    if (pixels.size() == size && w * h <= budget)
        return pixels;
    // The engine lays a picture out at its pixels over the ratio, rounded: with both sides a
    // multiple of the shape reduced by its divisor, that is the size itself.
    const qint64 g = std::gcd(w, h);
    const qint64 rw = w / g, rh = h / g;
    qint64 pw, ph;
    qreal ratio;
    if (rw * rh <= budget) {
        const qint64 m = std::min<qint64>(g, std::max<qint64>(1, qint64(std::sqrt(qreal(budget) / qreal(rw * rh)))));
        pw = rw * m;
        ph = rh * m;
        ratio = qreal(m) / qreal(g);
    } else {
        const bool wide = w >= h;
        const qint64 shortSide = wide ? h : w, longSide = wide ? w : h;
        const qint64 ps = std::min(shortSide, std::max<qint64>(1, qint64(std::sqrt(qreal(budget) * shortSide / longSide))));
        ratio = qreal(ps) / qreal(shortSide);
        const qint64 pl = std::min(std::max<qint64>(1, budget / ps), qint64(std::ceil(longSide * ratio)));
        pw = wide ? pl : ps;
        ph = wide ? ps : pl;
    }
    QImage out = pixels.size() == QSize(int(pw), int(ph))
        ? pixels
        : pixels.scaled(int(pw), int(ph), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The engine truncates pixels over ratio: a ratio a little under keeps the size whole.
    out.setDevicePixelRatio(std::nextafter(ratio, 0.0));
    return out;
}

QSize naturalSize(int fd, QByteArray bytes)
{
    QFile file;
    QBuffer buffer;
    QIODevice* device = openPicture(fd, &bytes, &file, &buffer);
    if (!device)
        return QSize();
    QImageReader reader(device);
    const QSize told = reader.size();
    if (!told.isEmpty())
        return told;
    const QImage whole = reader.read();
    return whole.isNull() || !ConfinedRichText::decodable(whole.size(), false) ? QSize() : whole.size();
}

int picturesDecodedHere()
{
    return decodedHere();
}

bool isPictureRequest(const QByteArray& message)
{
    return !message.isEmpty() && quint8(message.at(0)) == kPicture;
}

bool servePicture(int channel, const QByteArray& message, int passed)
{
    QDataStream in(message);
    quint8 kind = 0;
    quint64 id = 0;
    bool withFile = false;
    PictureRequest r;
    in >> kind >> id >> withFile >> r.bytes >> r.shownWidth >> r.shownHeight >> r.shownNatural >> r.pixelsLeft >> r.leastPixels;
    QSize natural;
    QImage image;
    QFile file;
    QBuffer buffer;
    QIODevice* device = in.status() == QDataStream::Ok && (!withFile || passed >= 0)
        ? openPicture(withFile ? passed : -1, &r.bytes, &file, &buffer)
        : nullptr;
    if (device)
        image = decode(device, r, &natural, channel, id);
    if (passed >= 0)
        ::close(passed);
    const qint64 bytes = image.isNull() ? 0 : qint64(image.width()) * image.height() * 4;
    if (!image.isNull() && image.bytesPerLine() != image.width() * 4)
        image = image.copy(); // rows without padding
    return WorkerProcess::writeMessage(channel, pixelsHead(id, natural, image, bytes),
                                       reinterpret_cast<const char*>(image.constBits()), bytes);
}

namespace {

// One picture asked of the worker, from its request to its answer.
struct Job
{
    quint64 id = 0;
    PictureRequest r;
    std::shared_ptr<const int> fd; // the caller's descriptor, held until the request is sent
    QByteArray message;
    WorkerProcess* worker = nullptr;
    QElapsedTimer clock;
    qint64 cpuStart = -1;
    int deadline = 0;
    int wallCap = 0;
    DecodedPicture out;
    // Asked without waiting: answered to done from the event loop, while context lives.
    QPointer<QObject> context;
    std::function<void(const DecodedPicture&)> done;

    // As a trial: the worker's processor time, so that a busy machine shows no placeholder, and
    // the wall cap all the same.
    qint64 used() const
    {
        const qint64 cpu = cpuStart < 0 ? -1 : worker->cpuTimeMs();
        return cpu < 0 ? clock.elapsed() : cpu - cpuStart;
    }
    int left() const { return int(std::max<qint64>(0, std::min<qint64>(deadline - used(), wallCap - clock.elapsed()))); }
};

enum Sent { kSent, kAnswered, kAgain };

// Sends the request: kAnswered, with the job answered (kUnchecked), when no worker takes it;
// kAgain when the worker had ended and the next one is starting.
Sent send(Job& j)
{
    j.worker = detail::readyWorker();
    if (!j.worker)
        return kAnswered;
    static quint64 lastId = 0;
    j.id = ++lastId;
    const PictureRequest& r = j.r;
    {
        QDataStream s(&j.message, QIODevice::WriteOnly);
        s << kPicture << j.id << (r.fd >= 0) << (r.fd >= 0 ? QByteArray() : r.bytes) << r.shownWidth << r.shownHeight
          << r.shownNatural << r.pixelsLeft << r.leastPixels;
    }
    j.deadline = std::clamp(r.deadlineMs, 0, kPictureDeadlineMs);
    j.wallCap = std::clamp(r.wallCapMs, 0, kPictureWallCapMs) + loadAllowanceMs();
    j.clock.start();
    j.cpuStart = j.worker->cpuTimeMs();
    j.worker->limitProcessorTime(j.deadline + kDeadlineMs);
    // What the channel does not take at once goes as the worker reads it.
    if (j.worker->send(j.message, r.fd) == WorkerProcess::kClosed) {
        // It ended since it was last asked: the next one is asked once it is ready.
        detail::restartWorker();
        j.message.clear();
        return kAgain;
    }
    j.fd.reset();
    return kSent;
}

// The worker's answer, or its end (result not kOK), made the job's.
void answered(Job& j, WorkerProcess::Result result, QByteArray reply)
{
    DecodedPicture& out = j.out;
    const PictureRequest& r = j.r;
    // Read before the worker is started again.
    out.usedMs = std::max<qint64>(0, j.used());
    out.waitedMs = j.clock.elapsed();
    if (r.told.isValid())
        out.natural = r.told;
    else if (!out.natural.isEmpty() && qint64(out.natural.width()) * out.natural.height() > ConfinedRichText::kPageNaturalPixels)
        out.natural = QSize();
    if (result != WorkerProcess::kOK) {
        out.verdict = kTooSlow;
        out.killed = result == WorkerProcess::kTimeout;
        detail::restartWorker();
        return;
    }
    QDataStream in(reply);
    quint8 kind = 0;
    quint64 said = 0;
    QSize size;
    bool opaque = false;
    qint64 bytes = -1;
    in >> kind >> said >> out.natural >> size >> opaque >> bytes;
    const qint64 area = qint64(std::max(0, size.width())) * std::max(0, size.height());
    const qint64 at = in.device() ? in.device()->pos() : -1;
    // What comes back is never larger than what was asked for.
    const qint64 allowed = std::max(r.pixelsLeft, r.leastPixels) + std::max(out.natural.width(), out.natural.height()) + 1;
    // Its size is the header's where the caller read one, and within what a page reads where not.
    const bool naturalBelievable = r.told.isValid()
        ? out.natural == r.told
        : area == 0 || (!out.natural.isEmpty() && qint64(out.natural.width()) * out.natural.height() <= ConfinedRichText::kPageNaturalPixels);
    if (kind != kPixels || said != j.id || in.status() != QDataStream::Ok || bytes != area * 4 || at < 0
        || reply.size() - at != bytes || area > allowed || !naturalBelievable) {
        qWarning("LayoutBackstop : the layout worker answered a picture with what it was not asked; it is started again");
        out.natural = r.told;
        out.verdict = kTooSlow;
        detail::restartWorker();
        return;
    }
    out.verdict = kPassed;
    if (area > 0) {
        // The image holds the answer itself, without a copy.
        auto* held = new QByteArray(std::move(reply));
        out.image = QImage(reinterpret_cast<const uchar*>(held->constData() + at), size.width(), size.height(),
                           qsizetype(size.width()) * 4, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied,
                           [](void* p) { delete static_cast<QByteArray*>(p); }, held);
    }
}

// Takes what the worker has said of the job, for a slice of sliceMs at most, without waiting for
// more; true once it is answered.
bool step(Job& j, int sliceMs)
{
    QElapsedTimer taking;
    taking.start();
    const auto sliceLeft = [&] { return taking.elapsed() < sliceMs; };
    for (;;) {
        QByteArray reply;
        WorkerProcess::Result result = j.worker->receive(&reply);
        if (result == WorkerProcess::kTimeout && j.left() > 0)
            return false;
        // Every moment counts: a worker that keeps talking is ended as one that says nothing, and
        // an answer read after its time (the window busy meanwhile) came too late all the same.
        if (result == WorkerProcess::kOK && (j.clock.elapsed() >= j.wallCap || j.used() > j.deadline))
            result = WorkerProcess::kTimeout;
        if (result == WorkerProcess::kOK && !reply.isEmpty() && quint8(reply.at(0)) == kSize) {
            QDataStream told(reply);
            quint8 kind = 0;
            quint64 said = 0;
            QSize natural;
            told >> kind >> said >> natural;
            if (said != j.id || told.status() != QDataStream::Ok) {
                answered(j, WorkerProcess::kClosed, QByteArray());
                return true;
            }
            j.out.natural = natural;
            if (!sliceLeft())
                return false;
            continue;
        }
        answered(j, result, std::move(reply));
        return true;
    }
}

std::deque<std::unique_ptr<Job>>& queued()
{
    static std::deque<std::unique_ptr<Job>> jobs;
    return jobs;
}

std::unique_ptr<Job>& current()
{
    static std::unique_ptr<Job> job;
    return job;
}

void deliver(std::unique_ptr<Job> j)
{
    QObject* context = j->context;
    if (context && j->done)
        QMetaObject::invokeMethod(context, [j = std::shared_ptr<Job>(std::move(j))] { j->done(j->out); }, Qt::QueuedConnection);
}

// What one look at the worker's messages for a picture may take of the window.
constexpr int kPictureSliceMs = 10;

} // namespace

void requestPicture(const PictureRequest& r, QObject* context, std::function<void(const DecodedPicture&)> done)
{
    auto j = std::make_unique<Job>();
    j->r = r;
    if (r.fd >= 0) {
        // Held open until it is sent: the caller's may close before.
        const int fd = ::fcntl(r.fd, F_DUPFD_CLOEXEC, 0);
        j->fd = std::shared_ptr<const int>(new int(fd), [](const int* d) {
            if (*d >= 0)
                ::close(*d);
            delete d;
        });
        j->r.fd = fd;
    }
    j->context = context;
    j->done = std::move(done);
    queued().push_back(std::move(j));
    QTimer::singleShot(0, [] { detail::nextRequest(); });
}

namespace detail {

void nextPicture()
{
    while (!current() && !queued().empty() && channelFree()) {
        std::unique_ptr<Job> j = std::move(queued().front());
        queued().pop_front();
        if (!j->context)
            continue;
        const Sent sent = send(*j);
        if (sent == kAgain) {
            queued().push_front(std::move(j));
            continue; // the channel is not free while the worker starts
        }
        if (sent == kAnswered) {
            deliver(std::move(j));
            continue;
        }
        current() = std::move(j);
        watchChannel(current()->left());
    }
}

bool pumpPicture()
{
    if (!current())
        return false;
    if (step(*current(), kPictureSliceMs)) {
        deliver(std::move(current()));
        unwatchChannel();
        pictureEnded();
        nextRequest();
    } else {
        watchChannel(current()->left());
    }
    return true;
}

bool pictureUnderWay()
{
    return bool(current());
}

bool picturesWaiting()
{
    return !queued().empty();
}

} // namespace detail

} // namespace LayoutBackstop
