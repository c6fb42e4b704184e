/*
 * Builds pages as raw bytes, writes them into temporary folders and shows them in real browsers or
 * viewers, so that tests can look at what comes out. The page builders only join strings, while
 * ShownPage and PageLibrary own the folders the results are written to. The waits run the event
 * loop, since trials and picture decoding end there. OpenerRecorder swaps the program's launcher
 * for a function that fills two static lists.
 */
#include "testutil_pages.h"

#include "ExternalOpener.h"
#include "LayoutBackstop.h"
#include "RegularFile.h"
#include "TextReferenceManager.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "XMP_Metadata.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

// Both arguments go in as UTF-8 without XML escaping, so a caller must escape markup characters
// itself. With no references the whole asset:textrefs element is left out, not written empty.
QByteArray pagePacket(const QString& type, const QStringList& textrefs)
{
    QByteArray refs;
    if (!textrefs.isEmpty()) {
        refs = "<asset:textrefs><rdf:Bag>";
        for (const QString& r : textrefs)
            refs += "<rdf:li>" + r.toUtf8() + "</rdf:li>";
        refs += "</rdf:Bag></asset:textrefs>";
    }
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\"><asset:type>"
        + type.toUtf8() + "</asset:type>" + refs
        + "</rdf:Description><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
          "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Page</rdf:li></rdf:Alt></dc:description>"
          "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Nothing is re-encoded: title and body must already be in the bytes of the charset named.
QByteArray pageBytes(const QByteArray& charset, const QByteArray& title, const QByteArray& body, const QByteArray& packet)
{
    QByteArray page = "<html>\n<head>\n";
    if (!charset.isEmpty())
        page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">\n";
    page += "<title>" + title + "</title>\n" + packet + "\n</head>\n<body>\n" + body + "\n</body>\n</html>\n";
    return page;
}

bool useLayoutWorker()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
    return LayoutBackstop::waitUntilReady(60000);
}

// Returns at once when no trial is pending, so call it after the page is shown.
bool trialEnded(VeskTextBrowser* browser)
{
    return QTest::qWaitFor([browser] { return !browser->trialPending(); }, 10 * 60 * 1000);
}

bool picturesDecoded(VeskTextBrowser* browser)
{
    return QTest::qWaitFor([browser] { return !browser->picturesPending(); }, 10 * 60 * 1000);
}

void noLayoutWorker()
{
    LayoutBackstop::setWorkerProgram(QString());
    LayoutBackstop::setLoadAllowanceMs(0);
}

// The members initialise in declared order: dir, browser, then m_browser, which keeps the pointer
// for deletion. The destructor's body deletes the browser before dir removes its folder.
ShownPage::ShownPage()
    : browser(*new VeskTextBrowser)
    , m_browser(&browser)
{
    browser.setReadableFolders({dir.path()});
    browser.setMIMESourcePaths({dir.path()});
    browser.resize(600, 400);
    browser.show();
}

ShownPage::~ShownPage()
{
    delete m_browser;
}

// Each call overwrites the same p.htm, the name pixmap() resolves against. False when the write,
// the loading or the wait for the trial fails.
bool ShownPage::show(const QByteArray& body, bool untilTried)
{
    return writeBytes(path(QStringLiteral("p.htm")), "<html><body>" + body + "</body></html>")
        && browser.ShowPage(path(QStringLiteral("p.htm"))) && (!untilTried || trialEnded(&browser));
}

QPixmap ShownPage::pixmap(const QString& name)
{
    // The size is dropped; asking for it makes the engine lay the document out and so request its
    // images. Waiting before that could find nothing pending.
    browser.document()->documentLayout()->documentSize();
    picturesDecoded(&browser);
    // Images are looked up by absolute URL, so a relative name such as a.png becomes the file
    // beside p.htm.
    const QUrl url = QUrl::fromLocalFile(path(QStringLiteral("p.htm"))).resolved(QUrl(name));
    return browser.document()->resource(QTextDocument::ImageResource, url).value<QPixmap>();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PageLibrary::PageLibrary()
{
    // Kept before the switch, for the destructor to return to; it does so before m_dir removes the
    // folder. If the switch fails, m_ok stays false.
    m_oldCurrent = QDir::currentPath();
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        return;
    const QByteArray refs =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"References\">\n"
        "<ref key=\"R1\" type=\"refn\" title=\"Berger 1990\">Berger, A. &amp; Chen (1990). <i>Notes on ravens</i>.</ref>\n"
        "<ref key=\"B12\" type=\"refn\" title=\"Dubois 1977\">Dubois, C. (1977). Field notes.</ref>\n"
        "</textrefs>\n";
    const QByteArray glos = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"Glossary\">\n"
                            "<ref key=\"plumage\" type=\"glos\" title=\"plumage\"><b>plumage</b>: the feathers as a whole.</ref>\n"
                            "</textrefs>\n";
    m_ok = writeBytes(root() + QStringLiteral("/TextRefs/References.xml"), refs)
        && writeBytes(root() + QStringLiteral("/TextRefs/Glossary.xml"), glos) && QDir().mkpath(taxonDir(0))
        && QDir().mkpath(taxonDir(1));
}

PageLibrary::~PageLibrary()
{
    delete m_manager;
    QDir::setCurrent(m_oldCurrent);
}

QString PageLibrary::write(const QString& path, const QByteArray& bytes)
{
    writeBytes(path, bytes);
    return path;
}

// Works once per library: links and the fifo cannot be made over existing names, so a second call
// gives false. big.htm is stretched to one byte past the page limit.
bool PageLibrary::writeNeighbours(const QByteArray& page)
{
    const QString taxon = taxonDir(0);
    QFile big(write(taxon + QStringLiteral("/big.htm"), page));
    return QFile::link(write(taxonDir(1) + QStringLiteral("/o.htm"), page), taxon + QStringLiteral("/other.htm"))
        && QFile::link(write(root() + QStringLiteral("/outside.htm"), page), taxon + QStringLiteral("/escape.htm"))
        && QFile::link(QStringLiteral("/dev/zero"), taxon + QStringLiteral("/zero.htm"))
        && ::mkfifo(QFile::encodeName(taxon + QStringLiteral("/fifo.htm")).constData(), 0600) == 0
        && big.resize(RegularFile::kPageMax + 1);
}

QString PageLibrary::log() const
{
    return QString::fromUtf8(readBytes(root() + QStringLiteral("/MissingTextRefs.log")));
}

// The caller owns the viewer, which has no parent. It holds a plain pointer to the library's
// manager, shared by all viewers opened here, so it should go before the library. It is returned
// even when loading fails or the trial wait runs out.
VeskHTMLViewer* PageLibrary::open(const QString& path, unsigned long type, const QSize& size, bool untilTried)
{
    if (!m_manager)
        m_manager = new TextReferenceManager();
    auto* v = new VeskHTMLViewer('std ', nullptr, "VeskHTMLViewer");
    v->m_textReferenceManager = m_manager;
    v->m_dataPaths = sources();
    v->getMetadata()->LoadFromHTMLHeader(path);
    QStringList mime;
    // Counts down, so the second source's folder comes before the first's.
    for (int i = 1; i >= 0; --i)
        mime << source(i) + QStringLiteral("/Taxa/Aves/AV0001");
    v->setMIMESourcePaths(mime);
    v->resize(size);
    // The pane's viewers live in a shown window. Without a window of its own, each font the page
    // uses asks Qt for its screen by position, which costs a sanitized run seconds on a long page.
    v->winId();
    if (v->Load(path, OSType(type), 3) == 0)
        v->ApplyMetadata();
    v->show();
    if (untilTried)
        trialEnded(v->browser());
    return v;
}

QStringList OpenerRecorder::s_opened;
QStringList OpenerRecorder::s_given;

namespace {
bool record(const QString&, const QStringList& arguments)
{
    OpenerRecorder::s_given << arguments;
    // A document is given as a private copy: recorded by its name and what it begins with (the
    // tests' documents are small; a large one is not read whole).
    const QString copies = ExternalOpener::copiesFolder();
    // A copy called a.txt holding "hi" is recorded as "copy:a.txt:hi", reading at most 65,536
    // bytes. The added slash keeps out sibling folders whose names merely begin the same, and the
    // empty check stops a bare slash from matching every absolute path. What is outside the
    // folder, or cannot be opened, is recorded as given.
    for (const QString& a : arguments) {
        QFile copy(a);
        if (!copies.isEmpty() && a.startsWith(copies + QLatin1Char('/')) && copy.open(QIODevice::ReadOnly))
            OpenerRecorder::s_opened << QStringLiteral("copy:") + QFileInfo(a).fileName() + QLatin1Char(':')
                    + QString::fromUtf8(copy.read(64 << 10));
        else
            OpenerRecorder::s_opened << a;
    }
    return true;
}
} // namespace

// The lists are static and cleared here, not in the destructor, so they can still be read once the
// recorder is gone.
OpenerRecorder::OpenerRecorder()
{
    s_opened.clear();
    s_given.clear();
    ExternalOpener::setLauncher(&record);
}

// Sets no launcher rather than the one before, so recorders must not be nested.
OpenerRecorder::~OpenerRecorder()
{
    ExternalOpener::setLauncher(nullptr);
}
