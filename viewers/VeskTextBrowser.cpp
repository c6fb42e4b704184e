#include "VeskTextBrowser.h"

#include "PageLink.h"

#include "CaseFold.h"
#include "ConfinedRichText.h"
#include "RichTextSubset.h"
#include "HtmlPageHead.h"
#include "LayoutBound.h"
#include "RegularFile.h"
#include "VeskTextBrowserPopup.h"
#include "VeskUtils.h"

#include <QBuffer>
#include <QImageReader>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

VeskTextBrowser::VeskTextBrowser(QWidget* parent, const char* name)
    : QTextBrowser(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setAcceptRichText(true);
    // New content's pictures are asked for again.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int added) {
        if (added > 0)
            m_page.scanned = false;
    });
    // The view sets its document's width itself: the width its page was tried at while it tries a
    // narrower one, and never under the narrowest (the view scrolls sideways instead).
    LayoutBound::fitWidth(this);
    LayoutBackstop::warmUp();
}

VeskTextBrowser::~VeskTextBrowser()
{
    dropTrial();
}

bool VeskTextBrowser::ShowPage(const QString& path)
{
    m_tried = Tried();
    const QString file = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QString why = file.isEmpty() ? QString() : openPage(file);
    if (file.isEmpty() || !why.isEmpty()) {
        if (!why.isEmpty())
            qWarning("VeskTextBrowser::ShowPage : refused [%s] %s", qUtf8Printable(path), qUtf8Printable(why));
        dropTrial();
        dropPictures();
        QTextBrowser::doSetSource(QUrl());
        clear();
        holdAsTried(false);
        m_shownPlain = false;
        return file.isEmpty();
    }
    showChecked(QUrl::fromLocalFile(file), QTextDocument::HtmlResource);
    return true;
}

QString VeskTextBrowser::openPage(const QString& file)
{
    QString why;
    m_files.open(file, RegularFile::kPageMax, &m_checkedFile, &why);
    return why;
}

void VeskTextBrowser::showChecked(const QUrl& url, QTextDocument::ResourceType type)
{
    // An anchor of the page being tried: the engine does not read it again, and the anchor is
    // scrolled to when the page is shown.
    if (trialPending() && url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == source().adjusted(QUrl::RemoveFragment))
        m_tried.name = url;
    else
        dropTrial();
    QTextBrowser::doSetSource(url, type);
    // Not asked for when the page is the one shown already.
    m_checkedFile.close();
}

void VeskTextBrowser::whenShown(QObject* context, std::function<void()> f)
{
    if (!trialPending()) {
        f();
        return;
    }
    for (Waiter& w : m_waiters) {
        if (w.context == context) {
            w.f = std::move(f);
            return;
        }
    }
    m_waiters.append({context, std::move(f)});
}

LayoutBackstop::Verdict VeskTextBrowser::ask(const LayoutBackstop::Trial& trial, bool again,
                                             std::function<void(LayoutBackstop::Verdict)> decided)
{
    const QUrl page = trial.base;
    LayoutBackstop::Report report;
    const LayoutBackstop::Verdict verdict = LayoutBackstop::requestLayout(
        trial, [this, page](int type, const QUrl& name) { return trialResource(type, name, page); }, &report);
    if (verdict != LayoutBackstop::kPending) {
        countWait(report);
        return verdict;
    }
    m_trial = report.id;
    m_retrying = again;
    awaitVerdict(std::move(decided));
    return verdict;
}

void VeskTextBrowser::awaitVerdict(std::function<void(LayoutBackstop::Verdict)> decided)
{
    LayoutBackstop::whenSettled(m_trial, this, [this, id = m_trial, decided = std::move(decided)] {
        if (id != m_trial)
            return;
        LayoutBackstop::Report report;
        const LayoutBackstop::Verdict verdict = LayoutBackstop::settle(id, &report);
        if (verdict == LayoutBackstop::kPending) {
            if (report.answeredEarly && !m_partShown)
                showPart();
            return awaitVerdict(decided);
        }
        m_trial = 0;
        countWait(report);
        decided(verdict);
    });
}

void VeskTextBrowser::verdictShown(bool written)
{
    // A view grown narrower, or its text larger, meanwhile gets the page as it was tried, and has
    // it tried again as it is now.
    holdAsTried(costlier());
    if (written)
        showWhole();
    else
        showPlain();
    // Held read-only while it was tried; a plain page stays so.
    editableAgain(!m_shownPlain);
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter& w : waiters)
        if (w.context)
            w.f();
    tryAgainIfCostlier();
}

void VeskTextBrowser::editableAgain(bool editable)
{
    if (std::exchange(m_editableAfter, false) && editable) {
        setReadOnly(false);
        setTextInteractionFlags(m_editableFlags);
    }
}

void VeskTextBrowser::dropTrial()
{
    if (m_trial)
        LayoutBackstop::abandon(m_trial);
    m_trial = 0;
    m_partShown = false;
    m_waiters.clear();
    editableAgain(true);
}

void VeskTextBrowser::showPart()
{
    m_partShown = true;
    document()->setHtml(m_tried.page.left(m_tried.firstPart));
    document()->setModified(false);
    emit ShownPart();
}

void VeskTextBrowser::showWhole()
{
    // What was shown so far makes way for the whole page, where the reader was, or at its anchor.
    QScrollBar* bar = verticalScrollBar();
    const int at = bar->value();
    const bool part = std::exchange(m_partShown, false);
    document()->setHtml(m_tried.page);
    document()->setModified(false);
    if (!m_terms.isEmpty())
        HighlightTerms(m_terms);
    if (!part && m_tried.name.hasFragment())
        scrollToAnchor(m_tried.name.fragment());
    else
        bar->setValue(at);
    emit ShownWhole();
}

void VeskTextBrowser::showPlain()
{
    m_shownPlain = true;
    m_partShown = false;
    document()->setHtml(plainOf());
    document()->setModified(false);
    emit ShownPlain();
}

QString VeskTextBrowser::plainOf(const QString& notice) const
{
    return LayoutBackstop::plainPage(LayoutBackstop::plainText(m_tried.page), LayoutBackstop::titleOf(m_tried.page), notice);
}

qsizetype VeskTextBrowser::screenText() const
{
    const QFontMetricsF metrics(font());
    const qreal perLine = m_tried.width / std::max<qreal>(1, metrics.averageCharWidth());
    const qreal lines = m_tried.viewHeight / std::max<qreal>(1, metrics.lineSpacing());
    return std::max<qsizetype>(kFirstPartMinText, qsizetype(perLine * lines));
}

QString VeskTextBrowser::firstScreen(const QString& page) const
{
    // Plain paragraphs, as a page too slow is shown: they lay out in time untried.
    const qsizetype wanted = screenText();
    QString text = LayoutBackstop::plainText(page.left(kFirstPartMaxMarkup));
    if (text.size() > wanted) {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), wanted);
        text.truncate(blank > wanted / 2 ? blank : wanted);
    }
    return LayoutBackstop::plainPage(text, LayoutBackstop::titleOf(page), QString());
}

int VeskTextBrowser::firstPartOf(const QString& page) const
{
    // About a screen of text, cut where a block starts: the engine closes what is left open.
    const qsizetype wanted = screenText();
    const qsizetype bodyAt = page.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    qsizetype i = bodyAt < 0 ? 0 : bodyAt + 5;
    qsizetype text = 0;
    const qsizetype n = page.size();
    while (i < n && i < kFirstPartMaxMarkup) {
        const QChar c = page.at(i);
        if (c != QLatin1Char('<')) {
            ++text;
            ++i;
            continue;
        }
        qsizetype q = i + 1;
        while (q < n && page.at(q).isLetterOrNumber())
            ++q;
        if (text >= wanted && LayoutBackstop::isBlockTag(page.mid(i + 1, q - i - 1).toLower()))
            break;
        const qsizetype close = page.indexOf(QLatin1Char('>'), i);
        i = close < 0 ? n : close + 1;
    }
    // Worth it only where much of the page is left for later.
    return i < n && i < kFirstPartMaxMarkup && i <= n * 3 / 4 ? int(i) : 0;
}

QString VeskTextBrowser::sourceFile() const
{
    const QUrl s = source();
    return s.isLocalFile() ? s.toLocalFile() : QString();
}

void VeskTextBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("vesk"))
        return; // the tile has handled it
    if (name.toString().contains(QLatin1String("/fdr/")))
        return; // the tile opens it in a tool window
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("pdf")) {
        VeskUtils::LaunchBrowserWithURL(0, name.toString());
        return;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file")) {
        qWarning("VeskTextBrowser::setSource : refused [%s]", qUtf8Printable(name.toString()));
        return;
    }
    if (PageLink::isDocument(name)) {
        // Its bytes are no page: the tile hands documents to their viewer.
        const QString why = QStringLiteral("a PDF document is not shown as a page");
        qWarning("VeskTextBrowser::setSource : refused [%s] %s", qUtf8Printable(name.toString()), qUtf8Printable(why));
        emit LinkRefused(name.toString(), why);
        return;
    }
    // Relative pages are resolved here, so the source stays a file the next link resolves against.
    const bool anchorOnly = name.scheme().isEmpty() && name.path().isEmpty();
    const QUrl target = name.isRelative() && !anchorOnly && source().isLocalFile() ? source().resolved(name) : name;
    if (!anchorOnly) {
        // Checked before the engine is asked: a page it cannot load would replace this one
        // with an empty one.
        const QString file = localFileFor(target);
        const QString why = file.isEmpty() ? RegularFile::MissingReason() : openPage(file);
        if (!why.isEmpty()) {
            qWarning("VeskTextBrowser::setSource : refused [%s] %s", qUtf8Printable(name.toString()), qUtf8Printable(why));
            emit LinkRefused(name.toString(), why);
            return;
        }
    }
    showChecked(target, type);
}

QString VeskTextBrowser::localFileFor(const QUrl& name) const
{
    if (name.isLocalFile())
        return name.toLocalFile();
    if (!name.scheme().isEmpty())
        return QString();
    const QString path = name.path();
    if (QDir::isAbsolutePath(path))
        return path;
    const QString found = VeskUtils::FindFileInPathList(path, m_mimeSourcePaths);
    if (!found.isEmpty())
        return found;
    // Else beside the page.
    const QString page = sourceFile();
    const QString candidate = page.isEmpty() ? QString() : QFileInfo(page).absoluteDir().filePath(path);
    return !candidate.isEmpty() && QFileInfo::exists(candidate) ? candidate : QString();
}

namespace {
// A resource the page holds itself: data:[<type>][;base64],<payload>.
QVariant dataResource(int type, const QUrl& name)
{
    const QByteArray url = name.toEncoded();
    const qsizetype comma = url.indexOf(',');
    if (comma < 0)
        return ConfinedRichText::withheld(type);
    const QByteArray header = url.left(comma);
    QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);
    // A picture is decoded by the worker, within the page's budget.
    return type == QTextDocument::StyleSheetResource ? QVariant(RichTextSubset::normalizeStyleSheet(QString::fromUtf8(payload)))
                                                     : QVariant(payload);
}

// A placeholder laid out at the picture's size.
QPixmap standIn(const QSize& natural)
{
    return QPixmap::fromImage(
        LayoutBackstop::laidOutAt(ConfinedRichText::placeholder(), LayoutBackstop::laidOutSize(natural), LayoutBackstop::kStandInPixels));
}
} // namespace

QVariant VeskTextBrowser::loadResource(int type, const QUrl& name)
{
    // Whatever is not served is withheld, never answered with nothing: the engine would then
    // open the name itself.
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("data")) {
        const QVariant v = dataResource(type, name);
        if (type == QTextDocument::ImageResource && v.userType() == QMetaType::QByteArray)
            return decodePicture({}, v.toByteArray(), readHeader(v.toByteArray()), name, {});
        return v;
    }
    if (scheme == QLatin1String("qrc"))
        return ConfinedRichText::load(type, name); // the program's own pictures
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return ConfinedRichText::withheld(type); // never fetch anything from the network
    const QString file = localFileFor(name);
    if (file.isEmpty())
        return ConfinedRichText::withheld(type);
    if (type != QTextDocument::StyleSheetResource)
        return loadFile(type, name, file);
    // Read once, for the trial: the engine gets each address's text as the page was tried with it.
    auto it = m_page.sheetTexts.constFind(name);
    if (it == m_page.sheetTexts.constEnd())
        it = m_page.sheetTexts.insert(name, loadFile(type, name, file));
    return *it;
}

QVariant VeskTextBrowser::loadFile(int type, const QUrl& name, const QString& file)
{
    QByteArray bytes;
    QString why;
    const qint64 limit = type == QTextDocument::ImageResource ? RegularFile::kPageMax : RegularFile::kPageTextMax;
    RegularFile::Handle handle;
    if (type == QTextDocument::HtmlResource)
        handle = std::move(m_checkedFile); // the page as it was checked
    else if (!m_files.open(file, limit, &handle, &why))
        handle.close();
    const struct stat& st = handle.opened();
    const QPair<quint64, quint64> id(st.st_dev, st.st_ino);
    if (handle.isOpen() && type == QTextDocument::StyleSheetResource && m_page.sheets.contains(id))
        return QString(QLatin1String("")); // its rules are the page's already
    if (type == QTextDocument::StyleSheetResource) {
        // Past a page's text, a sheet is not read at all; what its rules cost is the trial's.
        if (m_page.sheetBytes + qint64(st.st_size) > RegularFile::kPageTextMax) {
            qWarning("VeskTextBrowser::loadResource : [%s] left out, past what a page's text may hold", qUtf8Printable(file));
            return QString(QLatin1String(""));
        }
        m_page.sheetBytes += qint64(st.st_size);
    }
    if (type == QTextDocument::ImageResource && handle.isOpen()) {
        const auto it = m_page.pictures.constFind(id);
        if (it != m_page.pictures.constEnd())
            return *it;
        // Asked for already under another address: it comes for this one too.
        for (PendingPicture& p : m_pictures) {
            if (p.file && p.id == id) {
                p.names.append(name);
                return standIn(p.header.size);
            }
        }
        // The worker reads it; here only its header is.
        ++m_page.filesRead;
        const PictureHeader header = fileHeader(handle);
        return decodePicture(std::move(handle), QByteArray(), header, name, id);
    }
    if (!handle.isOpen() || !handle.readAll(&bytes, &why)) {
        qWarning("VeskTextBrowser::loadResource : refused [%s] %s", qUtf8Printable(file), qUtf8Printable(why));
        return ConfinedRichText::withheld(type);
    }
    ++m_page.filesRead;
    if (type == QTextDocument::HtmlResource) {
        dropPictures();
        m_page = PageResources();
        const HtmlPageHead head(bytes); // reads the head part itself
        // Past what the program lays out of a page: the beginning of its text, saying why.
        const bool large = bytes.size() > RegularFile::kPageTextMax;
        if (large)
            qWarning("VeskTextBrowser::loadResource : [%s] %lld bytes, past the %lld laid out; its beginning is shown as plain text",
                     qUtf8Printable(file), qint64(bytes.size()), RegularFile::kPageTextMax);
        int dropped = 0;
        const QString text = head.codec()->toUnicode(bytes.left(RegularFile::kPageTextMax));
        const QString page = large ? text : ConfinedRichText::bound(text, &dropped);
        if (dropped)
            qWarning("VeskTextBrowser::loadResource : [%s] %d pictures past the first %d left out", qUtf8Printable(file),
                     dropped, ConfinedRichText::kMaxPictures);
        return backstopped(page, name, large);
    }
    if (type == QTextDocument::StyleSheetResource) {
        m_page.sheets.insert(id, true);
        return RichTextSubset::normalizeStyleSheet(QString::fromUtf8(bytes));
    }
    return bytes;
}

QString VeskTextBrowser::backstopped(const QString& page, const QUrl& name, bool large)
{
    // What was held of the page before goes before the view takes its own width and font again.
    if (m_heldWidth > 0) {
        document()->clear();
        holdAsTried(false);
    }
    m_tried = Tried{page, name, layoutWidth(), font(), viewHeight()};
    m_shownPlain = large;
    if (large)
        return plainOf(LayoutBackstop::largeNotice(RegularFile::kPageTextMax));
    LayoutBackstop::Trial trial = pageTrial(page, name, m_tried.width, m_tried.font);
    // The engine reads the page while the worker lays out the rest. A fragment would have it lay
    // out as far as the anchor at once; an editable page goes in whole.
    if (!name.hasFragment() && isReadOnly())
        trial.firstPart = m_tried.firstPart = firstPartOf(page);
    const LayoutBackstop::Verdict verdict =
        ask(trial, false, [this](LayoutBackstop::Verdict v) { verdictShown(LayoutBackstop::shownAsWritten(v)); });
    if (verdict == LayoutBackstop::kPending) {
        // Its plain first screen (then its first part) is never edited.
        if (!isReadOnly()) {
            m_editableAfter = true;
            m_editableFlags = textInteractionFlags();
            setReadOnly(true);
        }
        return firstScreen(page);
    }
    m_shownPlain = !LayoutBackstop::shownAsWritten(verdict);
    return m_shownPlain ? plainOf() : page;
}

LayoutBackstop::Trial VeskTextBrowser::pageTrial(const QString& page, const QUrl& name, qreal width, const QFont& font) const
{
    LayoutBackstop::Trial trial;
    trial.html = page;
    trial.base = name;
    trial.dpi = logicalDpiY();
    trial.font = font;
    trial.width = width;
    trial.stepped = true;
    trial.viewHeight = m_tried.viewHeight;
    return trial;
}

QVariant VeskTextBrowser::trialResource(int type, const QUrl& resource, const QUrl& page)
{
    // Named as the engine names it, against the page.
    const QUrl url = (page.isEmpty() ? source() : page).resolved(resource);
    if (type == QTextDocument::ImageResource)
        return pictureSize(url);
    return type == QTextDocument::StyleSheetResource ? loadResource(type, url) : QVariant(QString());
}

void VeskTextBrowser::countWait(const LayoutBackstop::Report& report)
{
    m_page.workerMs += report.usedMs;
    m_page.waitedMs += report.waitedMs;
}

qreal VeskTextBrowser::layoutWidth() const
{
    int width = !isVisible() && m_expectedWidth > 0 ? m_expectedWidth - 2 * frameWidth() : viewport()->width();
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && !verticalScrollBar()->isVisible())
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Narrower, the view scrolls sideways (LayoutBound).
    return qMax<qreal>(LayoutBound::kNarrowest, width);
}

qreal VeskTextBrowser::viewHeight() const
{
    const QScreen* on = screen();
    return qMax(viewport()->height(), on ? on->availableGeometry().height() : 0);
}

bool VeskTextBrowser::largerFont() const
{
    const QFont now = font();
    return QFontInfo(now).pixelSize() > QFontInfo(m_tried.font).pixelSize() || now.family() != m_tried.font.family();
}

bool VeskTextBrowser::costlier() const
{
    return layoutWidth() < m_tried.width || largerFont();
}

void VeskTextBrowser::holdAsTried(bool on)
{
    if (on == (m_heldWidth > 0))
        return;
    // The document keeps its font (changeEvent) and takes the width it was tried at.
    m_heldWidth = on ? m_tried.width : 0;
    if (!on && document()->defaultFont() != font())
        document()->setDefaultFont(font());
    LayoutBound::fitWidth(this, m_heldWidth);
}

void VeskTextBrowser::tryAgainIfCostlier()
{
    // Not told by what the document holds: it is empty for a moment as a page is put in.
    const bool shown = !m_tried.page.isNull() && !m_shownPlain
        && m_tried.name.adjusted(QUrl::RemoveFragment) == source().adjusted(QUrl::RemoveFragment);
    if (!shown || !costlier()) {
        if (retrialPending())
            dropTrial();
        holdAsTried(false);
        return;
    }
    holdAsTried(true);
    // A page still tried is tried again at its verdict; a width an editable page was refused at
    // stays held.
    if (m_trial || (layoutWidth() <= m_tried.refusedWidth && !largerFont()))
        return;
    // What an edited page holds is the user's: that is what is tried.
    const bool edited = !isReadOnly() && document()->isModified();
    const LayoutBackstop::Trial trial = pageTrial(edited ? document()->toHtml() : m_tried.page, m_tried.name, layoutWidth(), font());
    const auto decided = [this, width = trial.width, tried = trial.font](LayoutBackstop::Verdict v) { retried(v, width, tried); };
    const LayoutBackstop::Verdict verdict = ask(trial, true, decided);
    if (verdict != LayoutBackstop::kPending)
        decided(verdict);
}

void VeskTextBrowser::retried(LayoutBackstop::Verdict verdict, qreal width, const QFont& tried)
{
    if (LayoutBackstop::shownAsWritten(verdict)) {
        m_tried.width = width;
        m_tried.font = tried;
    } else if (isReadOnly()) {
        showPlain();
    } else {
        // An editable page keeps what it was laid out at: the text size is refused, the width held.
        if (width < m_tried.width)
            m_tried.refusedWidth = std::max(m_tried.refusedWidth, width);
        if (largerFont()) {
            qWarning("VeskTextBrowser : text size %.1f pt refused, the page did not lay out in time", tried.pointSizeF());
            setFont(m_tried.font);
        }
    }
    tryAgainIfCostlier();
}

QString VeskTextBrowser::writtenText() const
{
    return (m_shownPlain || trialPending()) && !m_tried.page.isNull() ? LayoutBackstop::plainText(m_tried.page) : toPlainText();
}

void VeskTextBrowser::resizeEvent(QResizeEvent* e)
{
    tryAgainIfCostlier();
    LayoutBound::fitWidth(this, m_heldWidth);
    QTextBrowser::resizeEvent(e);
}

void VeskTextBrowser::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        tryAgainIfCostlier();
        if (m_heldWidth > 0) {
            // The document keeps the font its page was tried at.
            QAbstractScrollArea::changeEvent(e);
            return;
        }
    }
    QTextBrowser::changeEvent(e);
}

QVariant VeskTextBrowser::pictureSize(const QUrl& name)
{
    PictureHeader header;
    LayoutBackstop::PictureFile whole;
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        whole.bytes = dataResource(QTextDocument::ImageResource, name).toByteArray();
        header = readHeader(whole.bytes);
    } else if (name.scheme().isEmpty() || name.isLocalFile()) {
        const QString file = localFileFor(name);
        RegularFile::Handle handle;
        QString why;
        if (!file.isEmpty() && m_files.open(file, RegularFile::kPageMax, &handle, &why)) {
            header = fileHeader(handle);
            if (!header.size.isValid()) {
                // The worker reads the file, held open as long as the answer is.
                const int fd = handle.fd();
                const auto held = std::make_shared<std::pair<RegularFile::Handle, int>>(std::move(handle), fd);
                whole.fd = std::shared_ptr<const int>(held, &held->second);
            }
        }
    }
    if (header.size.isValid())
        return header.size;
    // Its size is the worker's to find, as the view's decoding will.
    if (whole.fd || !whole.bytes.isEmpty())
        return QVariant::fromValue(whole);
    return ConfinedRichText::placeholder().size();
}

VeskTextBrowser::PictureHeader VeskTextBrowser::fileHeader(const RegularFile::Handle& file)
{
    const QPair<quint64, quint64> id(file.opened().st_dev, file.opened().st_ino);
    const auto it = m_page.headers.constFind(id);
    if (it != m_page.headers.constEnd())
        return *it;
    QFile read;
    const PictureHeader header = readHeader(file.openFile(read) ? read.read(kHeaderBytes) : QByteArray());
    m_page.headers.insert(id, header);
    return header;
}

VeskTextBrowser::PictureHeader VeskTextBrowser::readHeader(const QByteArray& bytes)
{
    ++m_page.headersRead;
    QByteArray head = bytes.left(kHeaderBytes);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Formats whose size stands in a few bytes at their start; the others (drawings, icon sets,
    // text pictures) are parsed only by the worker.
    static const QList<QByteArray> sized = {"png", "jpeg", "gif", "bmp", "webp", "ico"};
    PictureHeader header;
    if (!sized.contains(reader.format()))
        return header;
    header.size = reader.size();
    header.scaled = ConfinedRichText::decodesScaled(reader);
    return header;
}

namespace {
QString shownKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}
} // namespace

void VeskTextBrowser::scanShownSizes()
{
    m_page.scanned = true;
    m_page.shown.clear();
    QTextDocument* doc = document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QTextImageFormat image = f.toImageFormat();
            PageResources::Shown& s = m_page.shown[shownKey(doc->baseUrl().resolved(QUrl(image.name())))];
            const bool width = image.hasProperty(QTextFormat::ImageWidth);
            const bool height = image.hasProperty(QTextFormat::ImageHeight);
            if (width)
                s.width = std::max(s.width, image.width());
            if (height)
                s.height = std::max(s.height, image.height());
            if (!width && !height)
                s.natural = true;
        }
    }
}

QVariant VeskTextBrowser::decodePicture(RegularFile::Handle file, const QByteArray& bytes, const PictureHeader& header, const QUrl& name,
                                        const QPair<quint64, quint64>& id)
{
    // The part of a page shown while the rest is tried has its pictures decoded with the whole page:
    // the worker is busy with it meanwhile.
    if (trialPending())
        return standIn(header.size);
    auto held = file.isOpen() ? std::make_shared<RegularFile::Handle>(std::move(file)) : nullptr;
    m_pictures.append(PendingPicture{id, {name}, header, bytes, std::move(held)});
    if (!m_decoding)
        QTimer::singleShot(0, m_pageContext.get(), [this] { decodeNext(); });
    return standIn(header.size);
}

void VeskTextBrowser::decodeNext()
{
    while (!m_decoding && !m_pictures.isEmpty()) {
        const PendingPicture& p = m_pictures.first();
        const QSize natural = p.header.size;
        const bool scaled = p.header.scaled;
        const qint64 naturalArea = qint64(std::max(0, natural.width())) * std::max(0, natural.height());
        // Reading a picture costs its own size, whatever the size it is shown at: past what one
        // picture or the page's pictures together may read, and for one decoded whole past the
        // pixels the page has left, it is not decoded.
        if (!natural.isEmpty()
            && (!ConfinedRichText::decodable(natural, scaled) || m_page.naturalPixels + naturalArea > ConfinedRichText::kPageNaturalPixels
                || (!scaled && m_page.pixels + naturalArea > kPagePixels))) {
            ++m_page.pastNaturalSize;
            qWarning("VeskTextBrowser::loadResource : [%s] %dx%d pixels left out", qUtf8Printable(p.names.first().toString()),
                     natural.width(), natural.height());
            // Laid out at its own size all the same: the stand-in stays.
            m_pictures.removeFirst();
            continue;
        }
        if (!m_page.scanned)
            scanShownSizes();
        LayoutBackstop::PictureRequest request;
        request.fd = p.file ? p.file->fd() : -1;
        request.bytes = p.bytes;
        const auto shown = m_page.shown.constFind(shownKey(p.names.first()));
        if (shown != m_page.shown.constEnd() && !shown->natural) {
            request.shownNatural = false;
            request.shownWidth = shown->width;
            request.shownHeight = shown->height;
        }
        request.told = natural;
        request.pixelsLeft = kPagePixels - m_page.pixels;
        request.leastPixels = kLeastPixels;
        request.deadlineMs = int(std::min<qint64>(LayoutBackstop::kPictureDeadlineMs, kPageWaitMs - m_page.workerMs));
        request.wallCapMs = int(std::min<qint64>(LayoutBackstop::kPictureWallCapMs,
                                                 kPageWaitMs + LayoutBackstop::loadAllowanceMs() - m_page.waitedMs));
        if (request.deadlineMs <= 0 || request.wallCapMs <= 0) {
            LayoutBackstop::DecodedPicture late;
            late.verdict = LayoutBackstop::kTooSlow;
            pictureDecoded(m_pictures.takeFirst(), request, late);
            continue;
        }
        m_decoding = true;
        LayoutBackstop::requestPicture(request, m_pageContext.get(), [this, request](const LayoutBackstop::DecodedPicture& d) {
            m_decoding = false;
            pictureDecoded(m_pictures.takeFirst(), request, d);
            decodeNext();
        });
    }
}

void VeskTextBrowser::pictureDecoded(const PendingPicture& p, const LayoutBackstop::PictureRequest& request,
                                     LayoutBackstop::DecodedPicture decoded)
{
    QSize natural = p.header.size;
    m_page.workerMs += decoded.usedMs;
    m_page.waitedMs += decoded.waitedMs;
    m_page.ended += decoded.killed ? 1 : 0;
    QPixmap pixmap;
    if (decoded.verdict != LayoutBackstop::kPassed) {
        const bool late = decoded.verdict == LayoutBackstop::kTooSlow;
        ++(late ? m_page.notInTime : m_page.noWorker);
        qWarning("VeskTextBrowser::loadResource : [%s] %s; a placeholder is shown", qUtf8Printable(p.names.first().toString()),
                 late ? "not decoded in time" : "no layout worker to decode it");
    }
    if (decoded.verdict != LayoutBackstop::kPassed || decoded.image.isNull()) {
        pixmap = standIn(natural.isEmpty() ? decoded.natural : natural);
    } else {
        QImage image = std::move(decoded.image);
        natural = decoded.natural;
        m_page.naturalPixels += qint64(natural.width()) * natural.height();
        // Decoded whole, it took all its pixels on the way.
        if (!p.header.scaled)
            m_page.pixels += qint64(natural.width()) * natural.height() - qint64(image.width()) * image.height();
        ++m_page.decoded;
        m_page.pixels += qint64(image.width()) * image.height();
        // Shown at its own size, it is laid out at the size the trial laid it out at, not at its
        // width's ratio.
        const QSize laid = LayoutBackstop::laidOutSize(natural);
        if (request.shownNatural && image.size() != laid)
            image = LayoutBackstop::laidOutAt(image, laid, qint64(image.width()) * image.height());
        else if (!request.shownNatural && image.size() != natural)
            image.setDevicePixelRatio(qreal(image.width()) / natural.width());
        pixmap = QPixmap::fromImage(std::move(image));
    }
    if (p.file)
        m_page.pictures.insert(p.id, pixmap);
    for (const QUrl& name : p.names) {
        document()->addResource(QTextDocument::ImageResource, name, pixmap);
        m_added.append(name);
    }
    // A picture whose header told no size stood in at the placeholder's: laid out again at its own,
    // as the trial laid it out.
    if (pixmap.deviceIndependentSize() != standIn(p.header.size).deviceIndependentSize())
        document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

void VeskTextBrowser::dropPictures()
{
    m_pageContext = std::make_unique<QObject>();
    m_pictures.clear();
    m_decoding = false;
    for (const QUrl& name : std::as_const(m_added))
        document()->addResource(QTextDocument::ImageResource, name, QVariant());
    m_added.clear();
}

void VeskTextBrowser::HighlightTerms(const QStringList& terms)
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat red;
    red.setForeground(Qt::red);
    QTextDocument* doc = document();
    // Each term from the top; a match counts as a whole word when no letter or digit touches
    // it, as the editor's own whole-word search decides. Terms and texts are folded as the
    // index folds its words, which keeps their length: a position in the folded text is one
    // in the block.
    m_terms = terms; // coloured again when the whole page comes
    QStringList folded;
    for (const QString& term : terms)
        folded << CaseFold::fold(term);
    QList<QList<QTextEdit::ExtraSelection>> perTerm(terms.size());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QString hay = CaseFold::fold(text);
        for (qsizetype t = 0; t < folded.size(); ++t) {
            const QString& term = folded.at(t);
            if (term.isEmpty())
                continue;
            for (qsizetype at = hay.indexOf(term); at >= 0; at = hay.indexOf(term, at + 1)) {
                const qsizetype end = at + term.size();
                if ((at > 0 && text.at(at - 1).isLetterOrNumber()) || (end < text.size() && text.at(end).isLetterOrNumber()))
                    continue;
                QTextCursor c(doc);
                c.setPosition(block.position() + int(at));
                c.setPosition(block.position() + int(end), QTextCursor::KeepAnchor);
                perTerm[t].append({c, red});
            }
        }
    }
    for (const auto& list : perTerm)
        selections += list;
    setExtraSelections(selections);
    moveCursor(QTextCursor::Start);
    viewport()->update();
}

QWidget* VeskTextBrowser::popupDetail(const QString& richText, const QPoint& globalPos)
{
    auto* popup = new VeskTextBrowserPopup();
    popup->setText(richText, font());
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    popup->showAt(globalPos, area);
    return popup;
}

void VeskTextBrowser::OnPopupMenuSelected(int id)
{
    // As the page's keys do, a command waits for a paste going in.
    ConfinedRichText::afterPaste(this, [this, id] { emit PopupMenuSelected(id); });
}

void VeskTextBrowser::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createPopupMenu(viewport()->mapFromGlobal(e->globalPos()));
    menu->exec(e->globalPos());
    delete menu;
}

void VeskTextBrowser::keyPressEvent(QKeyEvent* e)
{
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_S)
        emit PopupMenuSelected(kSave);
    QTextBrowser::keyPressEvent(e);
}

void VeskTextBrowser::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* mime = e->mimeData();
    if (mime && (mime->hasUrls() || mime->hasText()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void VeskTextBrowser::dragMoveEvent(QDragMoveEvent* e)
{
    e->acceptProposedAction();
}

void VeskTextBrowser::dropEvent(QDropEvent* e)
{
    // A drop on the page is a drop on the tile; nothing goes into the text.
    e->acceptProposedAction();
    emit PageDropped(e);
}

bool VeskTextBrowser::canInsertFromMimeData(const QMimeData* source) const
{
    return ConfinedRichText::canInsertFromMimeData(source);
}

void VeskTextBrowser::insertFromMimeData(const QMimeData* source)
{
    ConfinedRichText::PasteTarget target;
    if (m_savedSize) {
        target.savedSize = [this] {
            // A page whose size cannot be told takes what it has room for: its save reports why.
            return [measure = m_savedSize()](const QString& html) { return std::max<qint64>(0, measure(html)); };
        };
        target.maxSaved = RegularFile::kPageTextMax;
    }
    // The worker lays the piece out with its pictures at their own sizes; what it would read
    // for them is answered as the page's own are.
    target.resources = [this](int type, const QUrl& name) {
        return type == QTextDocument::ImageResource ? pictureSize(name) : QVariant(QString());
    };
    if (m_savedSize) {
        // The page as it will be read when it opens again, laid out in one go (which costs more
        // than any stretch of its opening), so a paste waits no more than a trial's deadline on it.
        target.opening = [this](const QString& page) {
            LayoutBackstop::Trial trial = pageTrial(page, this->source(), layoutWidth(), font());
            trial.stepped = false;
            return trial;
        };
    }
    // A paste is waited on as a page is: its trials and the pictures it brings, from nothing.
    m_page.workerMs = 0;
    m_page.waitedMs = 0;
    target.waited = [this](const LayoutBackstop::Report& report) { countWait(report); };
    ConfinedRichText::insertFromMimeData(this, source, target, [this](const ConfinedRichText::Pasted& pasted) {
        const QString text = ConfinedRichText::pasteMessage(pasted);
        if (!text.isEmpty())
            emit PasteReported(text);
    });
}
