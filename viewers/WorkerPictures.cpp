#include "WorkerPictures.h"

#include "ConfinedRichText.h"
#include "WorkerProcess.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImageReader>
#include <QPointer>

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
        WorkerProcess::writeMessage(channel, WorkerProcess::message(kSize, id, size));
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
    // The pixels follow the answer's head as they lie in the image, row after row, so that nothing
    // as large as the picture is copied on the way.
    const QByteArray head = WorkerProcess::message(kPixels, id, natural, image.size(), image.format() == QImage::Format_RGB32, bytes);
    return WorkerProcess::writeMessage(channel, head, reinterpret_cast<const char*>(image.constBits()), bytes);
}

namespace {

// A picture with the worker, to its answer.
struct PictureJob : detail::Request
{
    PictureRequest r;
    DecodedPicture out;
    // Answered to done from the event loop, while context lives.
    QPointer<QObject> context;
    std::function<void(const DecodedPicture&)> done;

    bool wanted() const override { return bool(context); }

    detail::Outcome take(quint8 kind, QDataStream& in, const QByteArray& reply) override
    {
        if (kind == kSize) {
            in >> out.natural;
            return in.status() == QDataStream::Ok ? detail::kMore : detail::kLied;
        }
        // An answer read after its time (the window busy meanwhile) came too late all the same.
        if (used() > deadline)
            return detail::kAtTime;
        QSize size;
        bool opaque = false;
        qint64 bytes = -1;
        in >> out.natural >> size >> opaque >> bytes;
        const qint64 area = qint64(std::max(0, size.width())) * std::max(0, size.height());
        const qint64 at = in.device() ? in.device()->pos() : -1;
        // What comes back is never larger than what was asked for.
        const qint64 allowed = std::max(r.pixelsLeft, r.leastPixels) + std::max(out.natural.width(), out.natural.height()) + 1;
        // Its size is the header's where the caller read one, and within what a page reads where not.
        const bool naturalBelievable = r.told.isValid()
            ? out.natural == r.told
            : area == 0 || (!out.natural.isEmpty() && qint64(out.natural.width()) * out.natural.height() <= ConfinedRichText::kPageNaturalPixels);
        if (kind != kPixels || in.status() != QDataStream::Ok || bytes != area * 4 || at < 0 || reply.size() - at != bytes
            || area > allowed || !naturalBelievable)
            return detail::kLied;
        out.verdict = kPassed;
        if (area > 0) {
            // The image holds the answer itself, without a copy.
            auto* held = new QByteArray(reply);
            out.image = QImage(reinterpret_cast<const uchar*>(held->constData() + at), size.width(), size.height(),
                               qsizetype(size.width()) * 4, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied,
                               [](void* p) { delete static_cast<QByteArray*>(p); }, held);
        }
        return detail::kAnswered;
    }

    void end(detail::Outcome how) override
    {
        if (how != detail::kNoWorker) {
            out.usedMs = std::max<qint64>(0, used());
            out.waitedMs = clock.elapsed();
        }
        if (how == detail::kLied) {
            qWarning("LayoutBackstop : the layout worker answered a picture with what it was not asked; it is started again");
            out.natural = r.told;
        } else if (r.told.isValid()) {
            out.natural = r.told;
        } else if (qint64(out.natural.width()) * out.natural.height() > ConfinedRichText::kPageNaturalPixels) {
            out.natural = QSize();
        }
        if (how != detail::kAnswered && how != detail::kNoWorker) {
            out.verdict = kTooSlow;
            out.killed = how == detail::kAtTime;
        }
        if (context && done)
            QMetaObject::invokeMethod(context, [done = done, out = out] { done(out); }, Qt::QueuedConnection);
    }
};

} // namespace

void requestPicture(const PictureRequest& r, QObject* context, std::function<void(const DecodedPicture&)> done)
{
    auto j = std::make_unique<PictureJob>();
    j->picture = true;
    j->r = r;
    j->context = context;
    j->done = std::move(done);
    if (r.fd >= 0) {
        // Held open until it is sent: the caller's may close before.
        j->fd = std::shared_ptr<const int>(new int(::fcntl(r.fd, F_DUPFD_CLOEXEC, 0)), [](const int* d) {
            if (*d >= 0)
                ::close(*d);
            delete d;
        });
    }
    j->id = detail::nextId();
    j->message = WorkerProcess::message(kPicture, j->id, r.fd >= 0, r.fd >= 0 ? QByteArray() : r.bytes, r.shownWidth, r.shownHeight,
                                        r.shownNatural, r.pixelsLeft, r.leastPixels);
    j->deadline = j->allowance = std::clamp(r.deadlineMs, 0, kPictureDeadlineMs);
    j->wallCap = std::clamp(r.wallCapMs, 0, kPictureWallCapMs) + loadAllowanceMs();
    detail::enqueue(std::move(j));
}

} // namespace LayoutBackstop
