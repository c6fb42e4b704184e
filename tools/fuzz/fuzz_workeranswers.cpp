// What the program reads from the layout worker, which it does not believe: each input is what a
// worker says, message after message, to each request (see the stand-in worker's "replay": pieces
// apart at "\n--\n", the request's id written into each), said to a view's trial of a page that
// answers early and to a picture it is asked to decode; the worker then ends. Whatever it says, a
// trial ends with a verdict and a picture with an answer, and a picture comes back no larger than
// was asked, at the size its header told.
#include "LayoutBackstop.h"
#include "WorkerPictures.h"

#include "FuzzPictures.h"
#include "FuzzSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

namespace {

QByteArray smallPicture()
{
    QImage image(2, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    static const QString said = [] {
        const QString path = fuzzScratchDir() + QStringLiteral("/said");
        qputenv("VESK_STANDIN", "replay");
        qputenv("VESK_STANDIN_FILE", QFile::encodeName(path));
#ifdef VESK_LAYOUT_STANDIN
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_STANDIN));
#endif
        return path;
    }();
    {
        QFile file(said);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(fuzzBytes(data, size)) != qint64(size))
            return 0;
    }

    LayoutBackstop::Trial trial;
    trial.html = QStringLiteral("<p>") + QString(3000, QLatin1Char('a')) + QStringLiteral("</p><p>rest</p>");
    trial.width = 300;
    trial.stepped = true;
    trial.viewHeight = 400;
    trial.firstPart = 3007;
    LayoutBackstop::Report report;
    const LayoutBackstop::Verdict v = LayoutBackstop::tryLayout(trial, [](int, const QUrl&) { return QVariant(QSize(10, 10)); }, &report);
    if (v == LayoutBackstop::kPending || v == LayoutBackstop::kOff)
        std::abort();

    static const QByteArray picture = smallPicture();
    LayoutBackstop::PictureRequest request;
    request.bytes = picture;
    request.told = QSize(2, 3);
    request.pixelsLeft = 64;
    request.leastPixels = 16;
    const LayoutBackstop::DecodedPicture decoded = fuzzDecodedPicture(request);
    if (decoded.verdict == LayoutBackstop::kPassed && !decoded.image.isNull()
        && (decoded.natural != request.told || qint64(decoded.image.width()) * decoded.image.height() > 64 + 3 + 1))
        std::abort();
    if (decoded.verdict != LayoutBackstop::kPassed && !decoded.image.isNull())
        std::abort();
    return 0;
}
