// A page's pictures are decoded by the layout worker at the size they are shown, never by the
// program; a picture not decoded in time is a placeholder of its size, and what the program
// answers the worker is read once per file and counts against the wall cap. The test program
// itself can decode none of them (see initTestCase): pixels that reach the page came from the
// worker.
#include "ConfinedRichText.h"
#include "TestIo.h"
#include "LayoutBackstop.h"
#include "VeskTextBrowser.h"
#include "WorkerPictures.h"
#include "testutil_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_WorkerPictures_cpp {

namespace {

using Page = ShownPage;

QImage solid(const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool write(const QString& path, const QImage& image, const char* format)
{
    QImageWriter writer(path, format);
    return writer.write(image);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return out;
}

// An icon set of one PNG of that size (its type, "ic07"), as the format's own writer makes them:
// no size before decoding.
QByteArray icnsOf(const QSize& size)
{
    const QByteArray png = encoded(solid(size, Qt::red), "png");
    auto be32 = [](quint32 v) {
        return QByteArray(1, char(v >> 24)) + char((v >> 16) & 0xff) + char((v >> 8) & 0xff) + char(v & 0xff);
    };
    return "icns" + be32(8 + 8 + png.size()) + "ic07" + be32(8 + png.size()) + png;
}

// A GIF whose screen is 16 x 16 and whose one frame, one colour, is side x side.
QByteArray lyingGif(int side)
{
    QByteArray gif("GIF89a");
    auto le16 = [&](int v) { gif.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    le16(16);
    le16(16);
    gif.append(char(0x80)).append('\0').append('\0'); // global table of two colours
    gif.append("\xff\x00\x00\x00\x00\xff", 6);
    gif.append(',');
    le16(0);
    le16(0);
    le16(side);
    le16(side);
    gif.append('\0');
    // LZW of minimum size 2: a clear code, then code 0 over and over (each a pixel: plain, not
    // the dictionary's runs, so the frame is as many bytes as it is wide, about).
    gif.append(char(2));
    QByteArray data;
    quint32 acc = 0;
    int bits = 0, size = 3, next = 6;
    auto put = [&](int code) {
        acc |= quint32(code) << bits;
        bits += size;
        while (bits >= 8) {
            data.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(4);
    const qint64 pixels = qint64(side) * side;
    for (qint64 i = 0; i < pixels; ++i) {
        put(0);
        if (++next == (1 << size) && size < 12)
            ++size;
        if (next >= 4095) {
            put(4);
            size = 3;
            next = 6;
        }
    }
    put(5);
    if (bits > 0)
        data.append(char(acc & 0xff));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(';');
    return gif;
}

// An SVG whose drawing never ends in time: each level draws the one before 32 times, so a
// translucent rectangle is drawn 32^levels times (three levels take seconds, four minutes).
QByteArray endlessSvg(int levels, QSize size = QSize(2000, 1000))
{
    const QByteArray w = QByteArray::number(size.width()), h = QByteArray::number(size.height());
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"" + w + "\" height=\"" + h + "\"><g id=\"l0\"><rect width=\"" + w + "\" height=\"" + h + "\" "
                     "fill=\"red\" fill-opacity=\"0.01\"/></g>";
    for (int l = 1; l <= levels; ++l) {
        svg += "<g id=\"l" + QByteArray::number(l) + "\">";
        for (int i = 0; i < 32; ++i)
            svg += "<use xlink:href=\"#l" + QByteArray::number(l - 1) + "\"/>";
        svg += "</g>";
    }
    return svg + "</svg>";
}

} // namespace

class TestWorkerPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void picturesArriveAsPixelsOfTheirShownSize_data();
    void picturesArriveAsPixelsOfTheirShownSize();
    void pictureNotDecodedInTimeIsAPlaceholderOfItsSize();
    void aPageWaitsOnItsPicturesWithinItsTime();
    void theWindowAnswersWhileAPictureIsDecoded();
    void aPictureAskedAsTheWorkerStartsWaitsForItsReady();
    void pastedPicturesAreDecodedByTheWorker();
    void withoutAWorkerNothingIsDecoded();
    void placeholdersLaidOutAtTheirPicturesSize_data();
    void placeholdersLaidOutAtTheirPicturesSize();
    void theTrialFindsTheSizeAHeaderDoesNotTell_data();
    void theTrialFindsTheSizeAHeaderDoesNotTell();
    void oneHeaderReadForManyNamesOfOneFile();
    void answersCountAgainstTheWallCap();
};

void TestWorkerPictures::initTestCase()
{
    // This process decodes no picture of a page: no image plugin is found (SVG, GIF, ICNS and the
    // rest are plugins), and a built-in format (PNG, XPM) is refused past a megabyte of pixels.
    // Each picture below is one of those; a page that decoded them itself shows a placeholder.
    QCoreApplication::setLibraryPaths({});
    QImageReader::setAllocationLimit(1);
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(!formats.contains("svg") && !formats.contains("gif") && !formats.contains("icns"));
    // Whatever this machine's load, a page and a picture that pass the worker's processor-time
    // deadline are not ended by the wall cap (useLayoutWorker): what is asserted is where pixels
    // come from.
    QVERIFY(useLayoutWorker());
}

void TestWorkerPictures::cleanupTestCase()
{
    noLayoutWorker();
}

void TestWorkerPictures::picturesArriveAsPixelsOfTheirShownSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QSize>("pixels"); // as they reach the program
    QTest::addColumn<QSizeF>("own"); // the size the pixels stand for, the picture's own

    // Past the megabyte this process may decode: shown at its own size, the pixels come whole.
    QTest::newRow("png at its own size") << "a.png" << encoded(solid(QSize(1000, 750), Qt::red), "png") << QByteArray()
                                         << QSize(1000, 750) << QSizeF(1000, 750);
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">";
    for (int i = 0; i < 200; ++i)
        svg += "<path d=\"M0 0 L200 0 L200 200 L0 200 Z\" fill=\"#ff0000\"/>";
    svg += "</svg>";
    QTest::newRow("svg of paths, drawn at its shown size") << "b.svg" << svg << QByteArray("width=\"50\" height=\"50\"")
                                                           << QSize(50, 50) << QSizeF(200, 200);
    // A header that lies: the frame is decoded (in the worker) and what comes is its screen.
    QTest::newRow("gif whose frame passes its screen") << "c.gif" << lyingGif(1000) << QByteArray() << QSize(16, 16)
                                                       << QSizeF(16, 16);
    // No size before decoding: the worker finds it.
    QTest::newRow("icns") << "d.icns" << icnsOf(QSize(128, 128)) << QByteArray() << QSize(128, 128) << QSizeF(128, 128);
    QTest::newRow("xpm shown smaller") << "e.xpm" << encoded(solid(QSize(600, 600), Qt::red), "xpm")
                                       << QByteArray("height=\"20\"") << QSize(20, 20) << QSizeF(600, 600);
}

void TestWorkerPictures::picturesArriveAsPixelsOfTheirShownSize()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, attributes);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, own);
    QVERIFY(!bytes.isEmpty());
    Page page;
    QVERIFY(writeBytes(page.path(file), bytes));
    const int here = LayoutBackstop::picturesDecodedHere();
    QVERIFY(page.show("<p><img src=\"" + file.toUtf8() + "\" " + attributes + "></p>"));
    const QPixmap shown = page.pixmap(file);
    QCOMPARE(shown.size(), pixels);
    QCOMPARE(shown.deviceIndependentSize(), own);
    QCOMPARE(page.browser.pageResources().decoded, 1);
    QCOMPARE(page.browser.pageResources().notInTime, 0);
    // Real pixels, not a placeholder: the middle is the picture's red.
    QCOMPARE(shown.toImage().pixelColor(pixels.width() / 2, pixels.height() / 2).red(), 255);
    // Decoded by the worker, none here.
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), here);
    QCOMPARE(here, 0);
}

void TestWorkerPictures::pictureNotDecodedInTimeIsAPlaceholderOfItsSize()
{
    Page page;
    QVERIFY(writeBytes(page.path(QStringLiteral("endless.svg")), endlessSvg(4)));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    QVERIFY(page.show("<p>before <img src=\"endless.svg\"> after</p>"));
    const QPixmap stand = page.pixmap(QStringLiteral("endless.svg"));
    // Laid out at the size the drawing has, which the worker told before it began.
    QCOMPARE(stand.deviceIndependentSize(), QSizeF(2000, 1000));
    QCOMPARE(page.browser.pageResources().notInTime, 1);
    // The page itself is shown, and the worker that was ended is replaced.
    QVERIFY(!page.browser.shownAsPlainText());
    QVERIFY(page.browser.toPlainText().contains(QLatin1String("after")));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QVERIFY(LayoutBackstop::workerPid() != pid);
    // The next page's picture is decoded by the next worker.
    Page next;
    QVERIFY(write(next.path(QStringLiteral("ok.png")), solid(QSize(30, 30), Qt::red), "png"));
    QVERIFY(next.show("<p><img src=\"ok.png\"></p>"));
    QCOMPARE(next.pixmap(QStringLiteral("ok.png")).size(), QSize(30, 30));
    QCOMPARE(next.browser.pageResources().decoded, 1);
}

// The window waits on the worker for a page at most twice the deadline in all, its trial and
// its pictures together: the first picture that never ends takes what the trial left, and the
// others are not sent. Drawn low, each picture's fills take one thread: its processor time is
// its wall time, and the first ends at the page's time, not at a picture's own deadline.
void TestWorkerPictures::aPageWaitsOnItsPicturesWithinItsTime()
{
    Page page;
    QByteArray body = "<p>";
    for (const char* name : {"a.svg", "b.svg", "c.svg"}) {
        QVERIFY(writeBytes(page.path(QLatin1String(name)), endlessSvg(5, QSize(400, 20))));
        body += "<img src=\"" + QByteArray(name) + "\"> ";
    }
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QVERIFY(page.show(body + "</p>"));
    page.pixmap(QStringLiteral("a.svg"));
    const VeskTextBrowser::PageResources& used = page.browser.pageResources();
    QVERIFY(!page.browser.shownAsPlainText());
    // None is decoded: each ends past its time, or finds no worker while a loaded machine starts
    // the ended one again.
    QCOMPARE(used.decoded, 0);
    QVERIFY(used.notInTime >= 1);
    QCOMPARE(used.notInTime + used.noWorker, 3);
    QCOMPARE(used.ended, 1);
}

// A picture that costs the worker its whole deadline is decoded while the window goes on: the
// page is shown and laid out at once with a stand-in of the picture's size, and the window's own
// timer keeps firing until the worker is ended on it.
void TestWorkerPictures::theWindowAnswersWhileAPictureIsDecoded()
{
    Page page;
    QVERIFY(writeBytes(page.path(QStringLiteral("endless.svg")), endlessSvg(4)));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QVERIFY(page.show("<p>before <img src=\"endless.svg\"> after</p>"));
    page.browser.document()->documentLayout()->documentSize();
    QVERIFY(page.browser.picturesPending());
    QVERIFY(page.browser.toPlainText().contains(QLatin1String("after")));
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ++ticks; });
    own.start(10);
    QVERIFY(picturesDecoded(&page.browser));
    // It kept firing through a deadline of a second or more: a window that waited on the worker
    // would have seen none of it.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(page.browser.pageResources().notInTime, 1);
}

// A picture asked for just after the worker was started again waits in the queue for its ready
// message, the window going on meanwhile, and is then decoded by it.
void TestWorkerPictures::aPictureAskedAsTheWorkerStartsWaitsForItsReady()
{
    QVERIFY(useLayoutWorker());
    const qint64 before = LayoutBackstop::workerPid();
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER)); // ends it
    QCOMPARE(LayoutBackstop::workerPid(), qint64(-1));
    LayoutBackstop::PictureRequest request;
    request.bytes = encoded(solid(QSize(30, 20), Qt::red), "png");
    request.pixelsLeft = 1 << 20;
    bool answered = false;
    LayoutBackstop::DecodedPicture decoded;
    LayoutBackstop::requestPicture(request, this, [&](const LayoutBackstop::DecodedPicture& d) {
        decoded = d;
        answered = true;
    });
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ticks += answered ? 0 : 1; });
    own.start(0);
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 10 * 60 * 1000));
    QVERIFY(ticks > 0);
    QCOMPARE(decoded.verdict, LayoutBackstop::kPassed);
    QCOMPARE(decoded.image.size(), QSize(30, 20));
    QVERIFY(LayoutBackstop::workerPid() != before);
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), 0);
}

// A picture a paste brings into a notes page reaches it as a page's do: drawn by the worker at
// the size the paste shows it.
void TestWorkerPictures::pastedPicturesAreDecodedByTheWorker()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\">";
    for (int i = 0; i < 200; ++i)
        svg += "<path d=\"M0 0 L400 0 L400 400 L0 400 Z\" fill=\"#ff0000\"/>";
    svg += "</svg>";
    const QString address = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
    VeskTextBrowser notes;
    notes.m_bNotes = true;
    notes.setHtml(QStringLiteral("<p>My own notes</p>"));
    notes.setReadOnly(false);
    notes.resize(590, 400);
    notes.show();
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p>seen <img src=\"%1\" width=\"40\" height=\"40\"> here</p>").arg(address));
    QGuiApplication::clipboard()->setMimeData(mime);
    notes.moveCursor(QTextCursor::End);
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&notes] { return !ConfinedRichText::pastePending(&notes); }, 10 * 60 * 1000));
    QVERIFY(notes.toHtml().contains(QLatin1String("data:image/svg+xml")));
    notes.document()->documentLayout()->documentSize();
    QVERIFY(picturesDecoded(&notes));
    const QPixmap shown = notes.document()->resource(QTextDocument::ImageResource, QUrl(address)).value<QPixmap>();
    QCOMPARE(shown.size(), QSize(40, 40));
    QCOMPARE(shown.toImage().pixelColor(20, 20).red(), 255);
    QCOMPARE(notes.pageResources().decoded, 1);
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), 0);
}

void TestWorkerPictures::withoutAWorkerNothingIsDecoded()
{
    noLayoutWorker();
    const auto done = qScopeGuard([] { QVERIFY(useLayoutWorker()); });
    Page page;
    QVERIFY(write(page.path(QStringLiteral("a.png")), solid(QSize(300, 200), Qt::red), "png"));
    QVERIFY(page.show("<p><img src=\"a.png\"></p>"));
    const QPixmap stand = page.pixmap(QStringLiteral("a.png"));
    QCOMPARE(stand.deviceIndependentSize(), QSizeF(300, 200));
    QVERIFY(qint64(stand.width()) * stand.height() <= LayoutBackstop::kStandInPixels);
    QCOMPARE(page.browser.pageResources().decoded, 0);
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), 0);
}

void TestWorkerPictures::placeholdersLaidOutAtTheirPicturesSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("tall and narrow") << QSize(8, 15000);
    QTest::newRow("wide and low, no common divisor") << QSize(15000, 7);
    QTest::newRow("small") << QSize(3, 2);
    QTest::newRow("photograph") << QSize(4000, 3000);
}

// A picture whose header tells its size and whose pixels are missing is a placeholder of that
// size, in the view and in the trial alike: one laid out at a side's ratio alone made a page
// 15,000 high a hundred times shorter than the view's, and the trial passed it.
void TestWorkerPictures::placeholdersLaidOutAtTheirPicturesSize()
{
    QFETCH(QSize, size);
    Page page;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "png").write(solid(size, Qt::red)));
    }
    const qsizetype data = png.indexOf("IDAT");
    QVERIFY(data > 0);
    QVERIFY(writeBytes(page.path(QStringLiteral("cut.png")), png.left(data + 4)));
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += "<p><img src=\"cut.png\"></p>";
    QVERIFY(page.show(body));
    const QPixmap stand = page.pixmap(QStringLiteral("cut.png"));
    // Within the longest side laid out, its shape kept.
    const QSize shown = LayoutBackstop::laidOutSize(size);
    QVERIFY(std::max(shown.width(), shown.height()) <= LayoutBackstop::kLongestSide);
    const int longer = std::max(shown.width(), shown.height());
    // Small, but never fewer pixels than its longer side: its shape is kept exactly.
    QVERIFY(qint64(stand.width()) * stand.height() <= std::max<qint64>(LayoutBackstop::kStandInPixels, longer));
    const QSizeF laid = stand.deviceIndependentSize();
    QVERIFY2(qAbs(laid.width() - shown.width()) <= longer / 100.0 && qAbs(laid.height() - shown.height()) <= longer / 100.0,
             qPrintable(QStringLiteral("%1 x %2").arg(laid.width()).arg(laid.height())));
    QVERIFY(!page.browser.shownAsPlainText());
    const LayoutBackstop::Report tried = LayoutBackstop::lastReport();
    QCOMPARE(tried.verdict, LayoutBackstop::kPassed);
    QVERIFY2(tried.height >= 20.0 * shown.height(), qPrintable(QString::number(tried.height)));
    QVERIFY(qAbs(tried.height - page.browser.document()->documentLayout()->documentSize().height()) <= 1);
}

void TestWorkerPictures::theTrialFindsTheSizeAHeaderDoesNotTell_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icns") << "a.icns" << icnsOf(QSize(128, 128)) << QSize(128, 128);
    QTest::newRow("xpm") << "b.xpm" << encoded(solid(QSize(300, 200), Qt::red), "xpm") << QSize(300, 200);
}

// A format whose size stands nowhere in its first bytes is laid out by the trial at the size the
// view's decoding finds, not at a placeholder's: the trial tried a page twenty times shorter.
void TestWorkerPictures::theTrialFindsTheSizeAHeaderDoesNotTell()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    Page page;
    QVERIFY(writeBytes(page.path(file), bytes));
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += "<p><img src=\"" + file.toUtf8() + "\"></p>";
    QVERIFY(page.show(body));
    QCOMPARE(page.pixmap(file).deviceIndependentSize(), QSizeF(size));
    const LayoutBackstop::Report tried = LayoutBackstop::lastReport();
    QCOMPARE(tried.verdict, LayoutBackstop::kPassed);
    QVERIFY2(tried.height >= 20.0 * size.height(), qPrintable(QString::number(tried.height)));
    QVERIFY(qAbs(tried.height - page.browser.document()->documentLayout()->documentSize().height()) <= 1);
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), 0);
}

// One large file under many names (the address's query differs): its header is read once, for
// the trial and the view together, and the program reads no more than that of it; the worker
// reads the picture.
void TestWorkerPictures::oneHeaderReadForManyNamesOfOneFile()
{
    Page page;
    QByteArray big;
    {
        QBuffer buffer(&big);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "png").write(solid(QSize(64, 48), Qt::red)));
    }
    const qint64 fileSize = 16 << 20;
    big.append(QByteArray(fileSize - big.size(), '\0')); // what follows the picture is never read
    QVERIFY(writeBytes(page.path(QStringLiteral("big.dat")), big));
    QByteArray body = "<p>";
    for (int i = 1; i <= 40; ++i)
        body += "<img src=\"big.dat?" + QByteArray::number(i) + "\" width=\"8\">";
    const qint64 before = TestIo::bytesRead();
    QVERIFY(before >= 0);
    QVERIFY(page.show(body + "</p>"));
    page.browser.document()->documentLayout()->documentSize();
    page.browser.grab();
    const qint64 read = TestIo::bytesRead() - before;
    QVERIFY2(read < fileSize, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    QCOMPARE(page.pixmap(QStringLiteral("big.dat?40")).size(), QSize(8, 6));
    const VeskTextBrowser::PageResources& used = page.browser.pageResources();
    QCOMPARE(used.headersRead, 1);
    QCOMPARE(used.filesRead, 1);
    QCOMPARE(used.decoded, 1);
}

// The program's own time answering the worker is the page's time: past the wall cap, plain.
void TestWorkerPictures::answersCountAgainstTheWallCap()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    LayoutBackstop::Trial trial;
    trial.html = QStringLiteral("<p>a <img src=\"slow.png\"> b</p>");
    trial.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    trial.width = 400;
    LayoutBackstop::Report report;
    const auto slowAnswer = [](int, const QUrl&) {
        // An answer that takes longer than a page may: the worker itself waits, using nothing.
        QThread::msleep(LayoutBackstop::kWallCapMs + 200);
        return QVariant(QSize(10, 10));
    };
    // The program's own cap (a loaded machine only makes the answer later).
    const int allowance = LayoutBackstop::loadAllowanceMs();
    LayoutBackstop::setLoadAllowanceMs(0);
    const LayoutBackstop::Verdict slow = LayoutBackstop::tryLayout(trial, slowAnswer, &report);
    LayoutBackstop::setLoadAllowanceMs(allowance);
    QCOMPARE(slow, LayoutBackstop::kTooSlow);
    QVERIFY(report.killed);
    // The same page answered at once lays out.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    trial.html += QStringLiteral("<p>again</p>");
    QCOMPARE(LayoutBackstop::tryLayout(trial, [](int, const QUrl&) { return QVariant(QSize(10, 10)); }),
             LayoutBackstop::kPassed);
}

} // namespace tst_WorkerPictures_cpp

QTEST_MAIN(tst_WorkerPictures_cpp::TestWorkerPictures)
#include "tst_WorkerPictures.moc"
