// A page's pictures are decoded by the layout worker at the size they are shown, never by the
// program; a picture not decoded in time is a placeholder of its size, and what the program
// answers the worker is read once per file and counts against the wall cap.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "VeskTextBrowser.h"
#include "WorkerPictures.h"
#include "testutil_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageWriter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

struct Page {
    QTemporaryDir dir;
    VeskTextBrowser browser;
    Page()
    {
        browser.setReadableFolders({dir.path()});
        browser.setMIMESourcePaths({dir.path()});
        browser.resize(600, 400);
        browser.show();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    bool show(const QByteArray& body)
    {
        return writeBytes(path(QStringLiteral("p.htm")), "<html><body>" + body + "</body></html>")
            && browser.ShowPage(path(QStringLiteral("p.htm")));
    }
    // The picture the engine got for a name, as it lays it out.
    QPixmap pixmap(const QString& name)
    {
        browser.document()->documentLayout()->documentSize();
        const QVariant v = browser.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path(name)));
        return v.value<QPixmap>();
    }
};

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
QByteArray endlessSvg(int levels)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"2000\" height=\"1000\"><g id=\"l0\"><rect width=\"2000\" height=\"1000\" "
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
    void initTestCase() { QVERIFY(useLayoutWorker()); }
    void cleanupTestCase() { noLayoutWorker(); }
    void picturesArriveAsPixelsOfTheirShownSize_data();
    void picturesArriveAsPixelsOfTheirShownSize();
    void pictureNotDecodedInTimeIsAPlaceholderOfItsSize();
    void withoutAWorkerNothingIsDecoded();
    void oneHeaderReadForManyNamesOfOneFile();
    void answersCountAgainstTheWallCap();
};

void TestWorkerPictures::picturesArriveAsPixelsOfTheirShownSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QSize>("pixels"); // as they reach the program
    QTest::addColumn<QSizeF>("own"); // the size the pixels stand for, the picture's own

    auto encoded = [](const QImage& image, const char* format) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(image);
        return out;
    };
    QTest::newRow("png shown smaller") << "a.png" << encoded(solid(QSize(400, 300), Qt::red), "png")
                                       << QByteArray("width=\"100\"") << QSize(100, 75) << QSizeF(400, 300);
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
    QTest::newRow("icns") << "d.icns" << encoded(solid(QSize(64, 64), Qt::red), "icns") << QByteArray()
                          << QSize(64, 64) << QSizeF(64, 64);
    QTest::newRow("xpm shown smaller") << "e.xpm" << encoded(solid(QSize(40, 40), Qt::red), "xpm")
                                       << QByteArray("height=\"20\"") << QSize(20, 20) << QSizeF(40, 40);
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
    QVERIFY(write(page.path(QStringLiteral("ok.png")), solid(QSize(30, 30), Qt::red), "png"));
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
    QVERIFY(page.show("<p><img src=\"ok.png\"></p>"));
    QCOMPARE(page.pixmap(QStringLiteral("ok.png")).size(), QSize(30, 30));
    QCOMPARE(page.browser.pageResources().decoded, 1);
}

void TestWorkerPictures::withoutAWorkerNothingIsDecoded()
{
    noLayoutWorker();
    const auto done = qScopeGuard([] { QVERIFY(useLayoutWorker()); });
    Page page;
    QVERIFY(write(page.path(QStringLiteral("a.png")), solid(QSize(300, 200), Qt::red), "png"));
    QVERIFY(page.show("<p><img src=\"a.png\"></p>"));
    const QPixmap stand = page.pixmap(QStringLiteral("a.png"));
    // Of its size, within a pixel of the stand-in's 16.
    QCOMPARE(stand.deviceIndependentSize().width(), 300.0);
    QVERIFY(qAbs(stand.deviceIndependentSize().height() - 200) <= 300 / 16.0);
    QVERIFY(stand.width() <= 16);
    QCOMPARE(page.browser.pageResources().decoded, 0);
    QCOMPARE(LayoutBackstop::picturesDecodedHere(), 0);
}

// One file under 300 names: its header is read once, for the trial and the view together.
void TestWorkerPictures::oneHeaderReadForManyNamesOfOneFile()
{
    Page page;
    QVERIFY(write(page.path(QStringLiteral("big.png")), solid(QSize(64, 48), Qt::red), "png"));
    QByteArray body;
    for (int i = 1; i <= 300; ++i)
        body += "<img src=\"big.png?" + QByteArray::number(i) + "\" width=\"8\">";
    QVERIFY(page.show(body));
    page.browser.document()->documentLayout()->documentSize();
    page.browser.grab();
    const VeskTextBrowser::PageResources& used = page.browser.pageResources();
    QCOMPARE(used.headersRead, 1);
    QCOMPARE(used.decoded, 1);
    QCOMPARE(used.filesRead, 1);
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
    QCOMPARE(LayoutBackstop::tryLayout(trial, slowAnswer, &report), LayoutBackstop::kTooSlow);
    // The same page answered at once lays out.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    trial.html += QStringLiteral("<p>again</p>");
    QCOMPARE(LayoutBackstop::tryLayout(trial, [](int, const QUrl&) { return QVariant(QSize(10, 10)); }),
             LayoutBackstop::kPassed);
}

QTEST_MAIN(TestWorkerPictures)
#include "tst_WorkerPictures.moc"
