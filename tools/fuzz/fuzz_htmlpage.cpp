// Showing a stored page: the text browser with its page reader, resource loader, normalizer and
// bounds, and the engine it hands the page to. The input is a stored page, up to a NUL byte if it
// holds one (what follows is fuzz_pagesplice's edited page), a part of which may stand repeated
// for a page of up to 256 KB (fuzzExpanded). Every input is shown by the browser,
// on screen at the pane's width, and laid out, asking for its pictures: no deeper tables than the
// depth allows, and no height past what its lines reach with every length clamped. What its layout costs is the trial's. Its first line is also followed as a link and
// asked for as a picture. The bound alone, on
// larger pages, is fuzz_htmlnesting; the normalizer alone, fuzz_richtextsubset. Pages are tried in
// the layout worker as the program's are: without one every page would be shown as plain text,
// so the target stops at once when a page that passes is not shown as written.
#include "ExternalOpener.h"
#include "LayoutBackstop.h"
#include "RichTextSubset.h"
#include "VeskTextBrowser.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kSecret = "outside-the-library";

// A library in the scratch folder, with a file outside it that no page may ever read, and
// links, a FIFO and a device that pages may name.
struct Library {
    Library()
    {
        fuzzApplication<QApplication>();
        // Web links go to the desktop's opener: never start one here.
        ExternalOpener::setLauncher([](const QString&, const QStringList&) { return true; });
        const QString root = fuzzScratchDir();
        sources = root + QStringLiteral("/lib");
        folder = sources + QStringLiteral("/Src1/Taxa/AV0001");
        pages[0] = folder + QStringLiteral("/p.htm");
        pages[1] = folder + QStringLiteral("/q.htm");
        QDir().mkpath(folder);
        write(root + QStringLiteral("/secret.png"), kSecret);
        write(folder + QStringLiteral("/in.png"), "inside");
        QFile::link(root + QStringLiteral("/secret.png"), folder + QStringLiteral("/up.png"));
        QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.png"));
        ::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.png")).constData(), 0600);
        browser = new Probe();
        browser->setReadableFolders({sources});
        browser->setMIMESourcePaths({folder});
        // Shown: a browser never shown has a page width of zero, lays nothing out and asks for
        // no picture.
        browser->resize(kFuzzPaneWidth, 400);
        browser->show();
        realSources = QFileInfo(sources).canonicalFilePath() + QLatin1Char('/');
        showsAsWritten();
    }
    // The worker is found and lays pages out: a page that passes is shown as written, not plain.
    void showsAsWritten()
    {
#ifdef VESK_LAYOUT_WORKER
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
#endif
        if (!LayoutBackstop::waitUntilReady(60000))
            std::abort();
        // The first input goes to the other file. A loaded machine stretches this trial's wall
        // time, not the inputs'.
        write(pages[1], "<table><tr><td><b>As written</b></td></tr></table>");
        const int allowance = LayoutBackstop::loadAllowanceMs();
        LayoutBackstop::setLoadAllowanceMs(60000);
        if (!browser->ShowPage(pages[1]))
            std::abort();
        QElapsedTimer waited;
        waited.start();
        while (browser->trialPending() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        LayoutBackstop::setLoadAllowanceMs(allowance);
        if (browser->trialPending() || browser->shownAsPlainText() || browser->document()->rootFrame()->childFrames().isEmpty())
            std::abort();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }
    bool inside(const QString& file) const
    {
        if (file == pages[0] || file == pages[1])
            return true;
        const QString resolved = QFileInfo(file).canonicalFilePath();
        return resolved.isEmpty() || resolved.startsWith(realSources);
    }

    // Everything the loader hands out is checked on its way to the engine.
    class Probe : public VeskTextBrowser
    {
    public:
        int pagesLoaded = 0;
        QVariant loadResource(int type, const QUrl& name) override
        {
            if (type == QTextDocument::HtmlResource)
                ++pagesLoaded;
            const QVariant v = VeskTextBrowser::loadResource(type, name);
            if (v.toByteArray().contains(kSecret) || v.toString().contains(QString::fromLatin1(kSecret)))
                std::abort();
            return v;
        }
    };

    QString sources;
    QString realSources;
    QString folder;
    QString pages[2];
    int next = 0;
    Probe* browser = nullptr;
};

void loadThroughTheBrowser(const QByteArray& page)
{
    static Library lib;
    // The browser does not load again the page it shows: each input goes to the other file,
    // which spares clearing the document in between. A link of the last input may have led to
    // that one: then it is left first.
    const QString& path = lib.pages[lib.next];
    lib.next ^= 1;
    Library::write(path, page);
    const int loaded = lib.browser->pagesLoaded;
    if (!lib.browser->ShowPage(path))
        std::abort();
    if (lib.browser->pagesLoaded == loaded) {
        lib.browser->ShowPage(QString());
        lib.browser->ShowPage(path);
    }
    if (lib.browser->pagesLoaded != loaded + 1)
        std::abort();
    QTextDocument* doc = lib.browser->document();
    if (doc->textWidth() < kFuzzPaneWidth / 2)
        std::abort();
    const QSizeF laidOut = doc->size(); // lays it out, asking for every picture
    // A length the normalizer did not clamp shows as a height no clamped page reaches.
    const FuzzLayoutWork work = fuzzLayoutWork(doc);
    if (laidOut.height() > double(work.lines + work.blocks + 1) * kFuzzMaxLineHeight)
        std::abort();
    // A table within a table is in a cell of a row of it.
    if (fuzzTableDepth(doc->rootFrame()) * 3 > RichTextSubset::kMaxDepth)
        std::abort();

    const QString first = QString::fromUtf8(page.left(page.indexOf('\n'))).left(300);
    const QUrl link(first);
    lib.browser->document()->resource(QTextDocument::ImageResource, link);
    lib.browser->setSource(link);
    if (!lib.inside(lib.browser->sourceFile()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QApplication>();
    fuzzWriteDictionary();
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    // Expanded as fuzz_htmlnesting's inputs are: past the bounds' allowances, their checks can fail.
    loadThroughTheBrowser(fuzzExpanded(nul < 0 ? input : input.left(nul), 256 * 1024));
    return 0;
}
