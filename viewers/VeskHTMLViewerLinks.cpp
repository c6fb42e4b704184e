// Links of text pages: bubbles, assets, tool windows and the browser's own navigation.
#include "VeskHTMLViewer.h"

#include "ConfinedRichText.h"
#include "LayoutBound.h"
#include "ExternalOpener.h"
#include "HtmlPageHead.h"
#include "PageLink.h"
#include "ProgressPump.h"
#include "RegularFile.h"
#include "TriedRichText.h"
#include "VeskTextBrowser.h"
#include "VeskUtils.h"

#include <QCursor>
#include <algorithm>
#include <sys/stat.h>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTextDocument>
#include <QUrl>

namespace {

// The file a link names: a relative path is looked up in the data sources, the last one first.
QString linkedFile(const QString& path, const QStringList& dataPaths)
{
    // An absolute path is returned as written, so the data sources are searched for relative ones
    // only.
    if (!QFileInfo(path).isRelative())
        return path;
    // The search takes the folders in the order given, so the list is turned round: with data
    // sources A then B, a picture present in both is taken from B.
    QStringList lastFirst = dataPaths;
    std::reverse(lastFirst.begin(), lastFirst.end());
    const QString found = VeskUtils::FindFileInPathList(path, lastFirst);
    // A file found in no data source comes back as the link named it. The callers check for
    // themselves whether it exists, so a missing file does not show up as an empty path.
    return found.isEmpty() ? path : found;
}

} // namespace

// Sorts a clicked link by the kind PageLink gives it and hands it on: to a bubble, the urlDropped
// signal, a tool window, the desktop's opener or the browser itself. Refused links are logged and
// reported; ignored ones end here.
void VeskHTMLViewer::OnBrowserLinkClicked(const QUrl& link)
{
    // Relative links are read against the folder of the page shown. Content that came from no file
    // has no such folder, and the parser then gets an empty string.
    const QString page = m_browser->sourceFile();
    const PageLink l = PageLink::parse(link, page.isEmpty() ? QString() : QFileInfo(page).absolutePath(), m_dataPaths);
    switch (l.kind) {
    case PageLink::kReference:
    case PageLink::kGlossary:
        ShowReferenceBubble(l.host, l.id);
        break;
    case PageLink::kAsset: {
        // An asset opens from where a tool window may read, links resolved; a missing one is
        // the pane's to report.
        const QString file = linkedFile(l.path, m_dataPaths);
        // The refusal needs both conditions: the file exists and lies outside the browser's
        // readable folders. A missing file goes on to the signal below.
        if (QFileInfo::exists(file) && !RegularFile::PathIsInside(file, m_browser->files().folders())) {
            RegularFile::LogRefusal("VeskHTMLViewer::OnBrowserLinkClicked", file, RegularFile::OutsideReason());
            OnBrowserLinkRefused(l.path, RegularFile::OutsideReason());
            break;
        }
        // The file looked up above served the check only; the signal carries the path as it was
        // parsed from the link.
        emit urlDropped(l.path, m_index, 'link');
        break;
    }
    case PageLink::kPopup:
        OpenLinkInPopupWindow(l.path, l.title, l.caption);
        break;
    case PageLink::kFolder:
        // A folder link has no title or caption to pass. It takes the same route as a popup link,
        // so it opens something only when its path ends in one of the suffixes accepted there.
        OpenLinkInPopupWindow(l.path, QString(), QString());
        break;
    case PageLink::kRefused:
        qWarning("VeskHTMLViewer::OnBrowserLinkClicked : refused [%s] %s", qUtf8Printable(link.toString()),
                 qUtf8Printable(l.reason));
        OnBrowserLinkRefused(link.toString(), l.reason);
        break;
    case PageLink::kIgnored:
        break;
    case PageLink::kExternal:
        OpenExternalLink(link, l.path);
        break;
    case PageLink::kPage:
        // The browser gets the link itself, not the parsed path, and loads it in place of the
        // current page.
        m_browser->setSource(link);
        break;
    }
}

// An empty file means a web or FTP link, passed on as a URL; otherwise the document is opened here
// first and its handle is passed on. Up to the launch, an empty why means that nothing has refused
// the link yet.
void VeskHTMLViewer::OpenExternalLink(const QUrl& link, const QString& file)
{
    QString target = link.toString(QUrl::FullyEncoded);
    QString why;
    RegularFile::Handle opened;
    if (!file.isEmpty()) {
        // The opener gets the document that was opened and checked, under its descriptor's
        // name: a swap of a folder on its way after the check changes nothing it reads.
        struct stat st;
        // Without data sources there is no folder a document could come from, so it is refused
        // before an open is tried.
        if (m_dataPaths.isEmpty())
            why = RegularFile::OutsideReason();
        else if (opened.open(file, RegularFile::kMediaMax, m_dataPaths, &why))
            target = QUrl::fromLocalFile(opened.realPath()).toString(QUrl::FullyEncoded);
        // The mode is read from the open descriptor, so it belongs to the very file that was
        // opened. One execute bit is enough to refuse: 0644 & 0111 is 0 and passes, 0755 & 0111 is
        // 0111 and does not.
        if (opened.isOpen() && (::fstat(opened.fd(), &st) != 0 || (st.st_mode & 0111)))
            why = tr("not a document to open");
    }
    // Both kinds of link must give a launch target; for a document, target is by now the file URL
    // of its real path. A reason found earlier is kept, because this test is then skipped.
    if (why.isEmpty() && VeskUtils::BrowserLaunchTarget(target).isEmpty())
        why = tr("not a document to open");
    if (!why.isEmpty()) {
        qWarning("VeskHTMLViewer::OpenExternalLink : refused [%s] %s", qUtf8Printable(link.toString()), qUtf8Printable(why));
        OnBrowserLinkRefused(link.toString(), why);
        return;
    }
    bool started = true;
    if (opened.isOpen()) {
        // The copy the viewer is given is made off this thread, under a window with Cancel.
        const QString name = QFileInfo(file).fileName();
        const auto runner = [this, &name](const ExternalOpener::CopyWork& work, qint64 total) {
            ProgressPump pump;
            pump.setOwner(this);
            // The second argument puts a %1 back into the text, so a place for the percentage is
            // left: for a.pdf the pump gets "Opening a.pdf... %1%".
            pump.setText(tr("Opening %1... %2%").arg(name, QStringLiteral("%1")));
            pump.setCancellable(true);
            return pump.runOffThread(work, total);
        };
        // release() gives the handle away, so opened must not be used after this call. Cancelled
        // and Refused are reported in their own cases; NotStarted falls through to the message
        // shared with web links.
        switch (ExternalOpener::openFile(opened.release(), &why, runner)) {
        case ExternalOpener::Started:
            break;
        case ExternalOpener::Cancelled:
            emit message(tr("Opening %1 cancelled").arg(name), 5000);
            break;
        case ExternalOpener::Refused:
            OnBrowserLinkRefused(link.toString(), why);
            break;
        case ExternalOpener::NotStarted:
            started = false;
            break;
        }
    } else {
        started = VeskUtils::LaunchBrowserWithURL(0, target);
    }
    if (!started)
        emit message(tr("Unable to start the web browser (%1) for %2").arg(ExternalOpener::program(), target), 0);
}

// Shows a refusal to the user without logging it; callers that want a log line write it
// themselves. Tool windows opened from this tile report their refused links here too.
void VeskHTMLViewer::OnBrowserLinkRefused(const QString& link, const QString& reason)
{
    emit message(tr("Link refused: %1 (%2)").arg(link, reason), 5000);
}

void VeskHTMLViewer::ShowReferenceBubble(const QString& kind, const QString& id)
{
    const QString text = LookupTextRef(kind, id);
    // The id comes from the link, so it is escaped and a < in it shows as a character. An id with
    // no text found still gets a bubble, with the id alone in bold.
    QString html = QStringLiteral("<b>") + id.toHtmlEscaped() + QStringLiteral("</b>");
    if (!text.isEmpty())
        html += QStringLiteral("<br>") + text;
    m_browser->popupDetail(html, QCursor::pos());
}

void VeskHTMLViewer::HighlightSearchTerms(const QStringList& terms)
{
    m_browser->HighlightTerms(terms);
}

// Opens a picture or page in a tool window, or returns null when the suffix is not handled or the
// file may not be read. An existing page is loaded and fitted at once; a picture's markup goes
// through a layout trial first.
QMainWindow* VeskHTMLViewer::OpenLinkInPopupWindow(const QString& path, const QString& title, const QString& caption)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    // Title and caption arrive percent-encoded: "Old%20Map" becomes "Old Map". They are decoded
    // here and escaped only when put into markup, since escaping first would let decoded
    // characters through as tags.
    const QString decodedTitle = QUrl::fromPercentEncoding(title.toUtf8());
    const QString decodedCaption = QUrl::fromPercentEncoding(caption.toUtf8());

    // The last data source overrides the earlier ones.
    const QString file = linkedFile(path, m_dataPaths);
    const QFileInfo info(file);

    // The suffix is already in lower case, so "PNG" matches, while "jpeg" is not in the list and
    // opens nothing.
    const bool picture = ext == QLatin1String("png") || ext == QLatin1String("gif") || ext == QLatin1String("jpg");
    const bool page = ext == QLatin1String("htm") || ext == QLatin1String("html");
    if (!picture && !page) {
        qDebug("VeskHTMLViewer::OpenLinkInPopupWindow : can't handle this file type [%s]", qUtf8Printable(path));
        return nullptr;
    }
    // A file that is there but may not be read opens nothing; a missing one still opens the
    // window with its title.
    const QString why = m_browser->files().refusal(file);
    if (!why.isEmpty() && !RegularFile::IsMissing(why)) {
        RegularFile::LogRefusal("VeskHTMLViewer::OpenLinkInPopupWindow", file, why);
        OnBrowserLinkRefused(path, why);
        return nullptr;
    }

    // The viewer is the parent, so the window is destroyed with it at the latest.
    auto* window = new QMainWindow(this, Qt::Dialog | Qt::Tool);
    auto* browser = new VeskTextBrowser(window, "popupBrowser");
    // The lookup and readable folders are copied from the tile's browser before anything is
    // loaded, so the window finds and may read the same files as the page.
    browser->setMIMESourcePaths(m_browser->mimeSourcePaths());
    browser->setReadableFolders(m_browser->files().folders());
    connect(browser, &VeskTextBrowser::LinkRefused, this, &VeskHTMLViewer::OnBrowserLinkRefused);
    // Links in the window are followed there; vesk and folder links do nothing.
    connect(browser, &QTextBrowser::anchorClicked, browser, [this, browser](const QUrl& url) {
        const QString page = browser->sourceFile();
        // The base is the page shown in the tool window, which changes as links are followed
        // there, not the page in the tile.
        const PageLink l = PageLink::parse(url, page.isEmpty() ? QString() : QFileInfo(page).absolutePath(), m_dataPaths);
        if (l.kind == PageLink::kExternal)
            OpenExternalLink(url, l.path);
        else
            browser->setSource(url);
    });
    // A page that does not exist takes the other branch, where html stays empty and the window
    // shows only its title.
    const bool shownPage = page && info.exists();
    QString html;
    if (shownPage) {
        browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        browser->ShowPage(info.absoluteFilePath());
        window->setWindowTitle(browser->documentTitle());
    } else {
        if (picture) {
            html = QStringLiteral("<html><head><title>") + decodedTitle.toHtmlEscaped()
                + QStringLiteral("</title></head><body><table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">"
                                 "<tr><td><img src=\"")
                + QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\">");
            if (!decodedCaption.isEmpty())
                html += QStringLiteral("<br/><br/>") + decodedCaption.toHtmlEscaped();
            html += QStringLiteral("</td></tr></table></body></html>");
        }
        window->setWindowTitle(decodedTitle);
    }
    window->setCentralWidget(browser);
    if (shownPage) {
        fitPopupWindow(window, browser);
    } else {
        // Its caption is content: tried as the window lays it out, at the narrowest it fits.
        auto* tried = new TriedRichText(browser, [this, window, browser](const QString& shown, bool) {
            // The window is fitted again whenever markup is put in, as this can happen after it is
            // already on screen.
            browser->setHtml(shown);
            fitPopupWindow(window, browser);
        });
        LayoutBackstop::Trial trial;
        trial.html = ConfinedRichText::bound(html);
        // Font and resolution are those of the browser that will show the markup, so the trial
        // measures the same text.
        trial.font = browser->document()->defaultFont();
        trial.width = LayoutBound::kNarrowest;
        trial.dpi = browser->logicalDpiY();
        tried->show(trial, [browser](int type, const QUrl& name) { return browser->trialResource(type, name); }, true);
    }
    // Placed over the tile's top left corner before it is shown, so it does not appear elsewhere
    // and jump.
    window->move(mapToGlobal(QPoint(0, 0)));
    window->show();
    return window;
}

void VeskHTMLViewer::fitPopupWindow(QMainWindow* window, VeskTextBrowser* browser)
{
    // Fit the window to its contents, within the screen.
    QTextDocument* doc = browser->document();
    // adjustSize lets the document choose a width that suits its content; the size read next
    // depends on it.
    doc->adjustSize();
    QSize contents = doc->size().toSize() + QSize(4, 4);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Width and height are limited separately to three quarters of the available area: on 1920 by
    // 1040 the limit is 1440 by 780, so contents of 2000 by 500 become 1440 by 500. The
    // multiplication comes first; 3/4 on its own would be 0 in integers.
    if (screen)
        contents = contents.boundedTo(screen->availableGeometry().size() * 3 / 4);
    browser->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    window->resize(contents);
}
