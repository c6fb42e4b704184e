// Loading a stored page: the page-head reader (character set and title), the body splice of
// notes pages, and the text browser with its resource loader and the nesting bound. The input
// is a stored page; when it holds a NUL byte, what follows is the edited page. Every input is
// shown by the browser; its first line is also followed as a link and asked for as a picture.
// The bound alone, checked against the engine, is fuzz_htmlnesting: many times faster.
#include "ExternalOpener.h"
#include "HtmlBodySplice.h"
#include "HtmlNesting.h"
#include "HtmlPageHead.h"
#include "VeskTextBrowser.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QApplication>
#include <QFile>
#include <QTextDocument>
#include <QUrl>

#include <cstdlib>
#include <sys/stat.h>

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
        browser->resize(400, 300);
        realSources = QFileInfo(sources).canonicalFilePath() + QLatin1Char('/');
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    bool inside(const QString& file) const
    {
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
    lib.browser->document()->size(); // lays it out, asking for every picture
    if (fuzzTableDepth(lib.browser->document()->rootFrame()) > HtmlNesting::kMaxTableDepth)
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
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray page = nul < 0 ? input : input.left(nul);
    const QString edited = nul < 0 ? QStringLiteral("<body>edited \u00E9\u4E2D</body>") : QString::fromUtf8(input.mid(nul + 1));

    const HtmlPageHead head(page);
    if (!head.codec() || head.headLength(page) > page.size())
        std::abort();
    (void)head.title();
    if (head.charsetOffset() >= 0 && page.mid(head.charsetOffset(), head.declaredCharset().size()) != head.declaredCharset())
        std::abort();

    QByteArray out;
    qsizetype begin = 0, end = 0;
    const HtmlBodySplice::Result r = HtmlBodySplice::splice(page, edited, &out);
    if (r == HtmlBodySplice::kOK) {
        if (!HtmlBodySplice::locate(page, &begin, &end) || begin > end)
            std::abort();
        // Everything after the body is kept byte for byte; so is everything before it, but
        // for a rewritten declaration of a set Qt does not know.
        if (!out.endsWith(page.mid(end)))
            std::abort();
        if (head.isDeclaredKnown() || head.charsetOffset() < 0) {
            if (!out.startsWith(page.left(begin)))
                std::abort();
        }
    } else if (!out.isEmpty()) {
        std::abort();
    }

    loadThroughTheBrowser(page);
    return 0;
}
