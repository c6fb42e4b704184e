#include "VeskHTMLViewer.h"

#include "BookmarkListView.h"
#include "FindDialog.h"
#include "HtmlBodySplice.h"
#include "HtmlPageHead.h"
#include "Prompter.h"
#include "ShownText.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "SettingsMap.h"
#include "VeskTextBrowser.h"
#include "VeskUtils.h"
#include "WaitCursor.h"
#include "XMP_Metadata.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>

VeskHTMLViewer::VeskHTMLViewer(OSType mode, QWidget* parent, const char* name)
    : VeskViewer(mode, parent, name)
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // The tile paints only its frame; the handle between list and page would show stale pixels.
    m_splitter->setAutoFillBackground(true);

    QFont titleFont(QStringLiteral("Arial"), 10, 75, false);
    titleFont.setStyleStrategy(QFont::PreferAntialias);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("m_titleLabel"));
    ShownText::makePlain(m_titleLabel);
    m_titleLabel->setAutoFillBackground(true);
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#4A56BA")));
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#FFFFFF")));
    m_titleLabel->setPalette(pal);
    m_titleLabel->setFont(titleFont);
    const int titleHeight = QFontMetrics(titleFont).height() + 4;
    m_titleLabel->setMinimumHeight(titleHeight);
    m_titleLabel->setMaximumHeight(titleHeight);

    m_contentsList = new BookmarkListView(m_splitter, "contents");
    pal = m_contentsList->palette();
    pal.setColor(QPalette::Base, QColor(QStringLiteral("#E9F6FC")));
    m_contentsList->setPalette(pal);
    m_contentsList->setHeaderHidden(true);
    m_contentsList->setItemMargin(2);
    QFont listFont = m_contentsList->font();
    listFont.setPointSize(11);
    m_contentsList->setFont(listFont);
    m_contentsList->setFrameStyle(QFrame::NoFrame);

    m_browser = new VeskTextBrowser(m_splitter, "browser");
    pal = m_browser->palette();
    pal.setColor(QPalette::Base, Qt::white);
    m_browser->setPalette(pal);
    m_browser->setFrameStyle(QFrame::NoFrame);
    m_browser->viewport()->installEventFilter(this);

    m_splitter->setCollapsible(0, true);
    m_splitter->setCollapsible(1, false);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_bContentsWidthPending = false; });
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    connect(m_browser, &VeskTextBrowser::PopupMenuSelected, this, &VeskHTMLViewer::OnBrowserPopupMenu);
    connect(m_contentsList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnNavigatorSelect(current); });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &VeskHTMLViewer::OnBrowserLinkClicked);
    connect(m_browser, &VeskTextBrowser::LinkRefused, this, &VeskHTMLViewer::OnBrowserLinkRefused);
    connect(m_browser, &VeskTextBrowser::ShownPlain, this, [this] { m_contentsList->setVisible(PopulateNavigatorFromAnchors()); });
    connect(m_browser, &VeskTextBrowser::ShownWhole, this, [this] { m_contentsList->setVisible(PopulateNavigatorFromAnchors()); });
    connect(m_browser, &VeskTextBrowser::PasteReported, this, [this](const QString& text) { emit message(text, kPasteMessageMs); });
    m_browser->setSavedSize([this] { return savedSize(); });
    connect(m_browser, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, &VeskHTMLViewer::OnBrowserMessage);
    connect(m_contentsList, &QTreeWidget::itemClicked, this, &VeskHTMLViewer::OnClicked);
    connect(m_browser, &VeskTextBrowser::PageDropped, this, [this](QDropEvent* e) { dropEvent(e); });
    if (m_mode == kModeThumbnail) {
        // A thumbnail tile shows no page: only the frame's caption strip, with the page title.
        m_titleLabel->hide();
        m_splitter->hide();
    }
}

VeskHTMLViewer::~VeskHTMLViewer() = default;

bool VeskHTMLViewer::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_browser->viewport() && e->type() == QEvent::MouseButtonPress)
        OnClicked();
    return VeskViewer::eventFilter(watched, e);
}

// ---- Loading

int VeskHTMLViewer::Load(const QString& url, OSType type, long index)
{
    setType(type);
    m_index = index;
    const int result = Load(url);
    if (m_bLoaded)
        qDebug("VeskHTMLViewer::Load [index: %ld] %s", m_index, qUtf8Printable(url));
    return result;
}

int VeskHTMLViewer::Load(const QString& url)
{
    WaitCursor wait;
    if (url.isEmpty()) {
        m_browser->ShowPage(QString());
        m_url.clear();
        m_bLoaded = false;
        return kLoadErrEmptyPath;
    }
    // A page that cannot be read, or may not be, is a failed load, not an empty page shown
    // as loaded.
    // Opened once for the folders given: only a change of folders opens them again.
    if (m_browser->files().folders() != readableFolders())
        m_browser->setReadableFolders(readableFolders());
    const QString why = m_browser->files().refusal(url);
    if (!why.isEmpty())
        qWarning("VeskHTMLViewer::Load : refused [%s] %s", qUtf8Printable(url), qUtf8Printable(why));
    if (!why.isEmpty() || setCharacterEncoding(url).isEmpty()) {
        m_url.clear();
        m_bLoaded = false;
        return MediaLoadError(-1);
    }
    m_browser->hide();
    ApplySettings(m_settings);
    // Not laid out while hidden: the page is tried at the width it gets when shown, its Contents
    // list taken as shown.
    m_browser->setExpectedWidth(contentsRect().width() - 2 - m_splitter->handleWidth() - 1 - qMax(0, m_nContentsWidth));
    // The page may have changed since the check above.
    if (!m_browser->ShowPage(url)) {
        m_url.clear();
        m_bLoaded = false;
        return MediaLoadError(-1);
    }
    m_url = url;
    m_bLoaded = true;
    if (m_mode == kModeThumbnail)
        return kLoadOK;

    m_contentsList->setVisible(PopulateNavigatorFromAnchors());
    GetTextRefsFromMetadata();
    ShownText::setPlain(m_titleLabel, m_browser->documentTitle());
    m_titleLabel->show();
    m_browser->show();
    m_splitter->show();
    setContentsPanelWidth(m_nContentsWidth);
    return kLoadOK;
}

int VeskHTMLViewer::LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData)
{
    return VeskViewer::LoadThumbnail(url, type, index, bReadUserData);
}

QStringList VeskHTMLViewer::readableFolders() const
{
    return m_dataPaths + PageFileAccess::ownFolders(VeskUtils::getAppDirPath(), m_userDataPath);
}

QString VeskHTMLViewer::setCharacterEncoding(const QString& path)
{
    QByteArray head;
    RegularFile::Handle page;
    QString why;
    if (!m_browser->files().open(path, RegularFile::kPageMax, &page, &why) || !HtmlPageHead::readHead(page, &head)) {
        qWarning("can not open file %s", qUtf8Printable(path));
        return QString();
    }
    m_characterSet = QString::fromLatin1(HtmlPageHead(head).codecName());
    return m_characterSet;
}

void VeskHTMLViewer::setMIMESourcePaths(const QStringList& paths)
{
    m_browser->setMIMESourcePaths(paths);
}

bool VeskHTMLViewer::LoadNativeMetadata(const QString& path, XMP_Metadata* metadata, bool)
{
    if (!metadata)
        return false;
    QString title;
    if (!m_browser->source().isEmpty()) {
        title = m_browser->documentTitle();
    } else {
        QByteArray head;
        if (HtmlPageHead::readHead(path, &head))
            title = HtmlPageHead(head).title();
    }
    title = title.trimmed();
    if (!title.isEmpty())
        metadata->setPropertyValue(QStringLiteral("dc"), QStringLiteral("description"), title, QString());
    return true;
}

bool VeskHTMLViewer::ApplyMetadata()
{
    // The pane's asset type says "notes page"; a packet that says "html" does not undo that.
    const bool notes = m_type == 'note';
    VeskViewer::ApplyMetadata();
    if (notes && m_type != 'note')
        setType('note');
    if (m_type == 'note') {
        m_browser->m_bNotes = true;
        if (!m_url.isEmpty() && QFileInfo(m_url).isWritable() && !m_browser->shownAsPlainText())
            setEditable(true);
    }
    return true;
}

void VeskHTMLViewer::ClearMetadata()
{
    _ClearMetadata();
}

void VeskHTMLViewer::OnClicked()
{
    emit mousePressed(m_index);
}

void VeskHTMLViewer::ActionViewerPopUpMenu(int id)
{
    OnViewerPopupMenu(id);
}

void VeskHTMLViewer::OnBrowserMessage(const QUrl& link)
{
    emit message(link.toString(), 5000);
}

// ---- Settings

void VeskHTMLViewer::ApplySettings(SettingsMap* settings)
{
    if (!settings || settings->isEmpty())
        return;
    setContentsPanelWidth(settings->GetSettingInt(QLatin1String(kSettingContentsWidth), 25));
    qDebug("VeskHTMLViewer::ApplySettings m_nContentsWidth: %d", m_nContentsWidth);
    // Only values that are there and sensible: an empty FontSize would make the font unusable.
    QFont font = m_browser->font();
    const QString face = settings->GetSetting(QLatin1String(kSettingFontFace));
    if (!face.isEmpty())
        font.setFamily(face);
    bool ok = false;
    const float size = settings->GetSetting(QLatin1String(kSettingFontSize)).toFloat(&ok);
    if (ok && size > 0)
        font.setPointSizeF(size);
    if (settings->GetSetting(QLatin1String(kSettingAntialias)).toInt() == 1)
        font.setStyleStrategy(QFont::PreferAntialias);
    m_browser->setFont(font);
}

void VeskHTMLViewer::UpdateSettings()
{
    if (m_mode == kModeThumbnail || !m_settings)
        return;
    // A page without anchors hides the list; its width then is not the user's choice.
    if (m_contentsList->isVisible() && !m_bContentsWidthPending)
        m_nContentsWidth = getContentsPanelWidth();
    m_settings->SetSettingInt(QLatin1String(kSettingContentsWidth), m_nContentsWidth);
    m_settings->SetSettingInt(QLatin1String(kSettingFontSize), m_browser->font().pointSize());
    qDebug("VeskHTMLViewer::SaveSettings m_nContentsWidth: %d", m_nContentsWidth);
}

int VeskHTMLViewer::getContentsPanelWidth() const
{
    const QList<int> sizes = m_splitter->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

void VeskHTMLViewer::setContentsPanelWidth(int width)
{
    m_nContentsWidth = width;
    applyContentsPanelWidth();
}

void VeskHTMLViewer::applyContentsPanelWidth()
{
    // The pane loads a tile before it has its size. A splitter keeps a pane it once gave no
    // room collapsed through every later resize, so until the tile can hold the list and a
    // page the list gets at most half, and the width is applied again at the next resize.
    const int w = contentsRect().width() - m_splitter->handleWidth();
    const int width = m_nContentsWidth;
    m_bContentsWidthPending = w - 1 - width < kMinPageWidth && width > 0;
    const int list = m_bContentsWidthPending ? qMin(width, qMax(0, w / 2)) : width;
    m_splitter->setSizes({list, qMax(1, w - 1 - list)});
}

bool VeskHTMLViewer::settingOn(const char* key, bool def) const
{
    return m_settings ? m_settings->GetSettingBool(QLatin1String(key), def) : def;
}

// ---- Layout

void VeskHTMLViewer::resizeEvent(QResizeEvent* e)
{
    VeskViewer::resizeEvent(e);
    if (m_mode == kModeThumbnail)
        return;
    m_browser->setUpdatesEnabled(false);
    m_contentsList->setUpdatesEnabled(false);
    const QRect r = contentsRect();
    const int cw = r.width(), ch = r.height();
    const int capH = getCaptionHeight();
    const int titleWidth = cw - 2;
    const int th = qBound(m_titleLabel->minimumHeight(), m_titleLabel->heightForWidth(titleWidth), m_titleLabel->maximumHeight());
    m_titleLabel->setGeometry(1, 1, titleWidth, th);
    m_splitter->setGeometry(1, th + 1, cw - 2, qMax(0, ch - capH - th - 2));
    if (m_bContentsWidthPending)
        applyContentsPanelWidth();
    m_browser->setUpdatesEnabled(true);
    m_contentsList->setUpdatesEnabled(true);
}

void VeskHTMLViewer::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        ShowPopupMenu(e->globalPosition().toPoint());
    VeskViewer::mouseReleaseEvent(e);
}

// ---- Editing and saving

bool VeskHTMLViewer::isEditable() const
{
    return !m_browser->isReadOnly();
}

bool VeskHTMLViewer::isModified() const
{
    return m_browser->document()->isModified();
}

void VeskHTMLViewer::setEditable(bool editable)
{
    // An editable page is measured whole, once it is shown; a page shown as its plain text is
    // never edited.
    if (m_browser->trialPending()) {
        m_browser->whenShown(this, [this, editable] { setEditable(editable); });
        return;
    }
    if (editable && m_browser->shownAsPlainText())
        return;
    m_browser->setReadOnly(!editable);
    // setReadOnly sets plain editor flags; links must stay clickable either way.
    m_browser->setTextInteractionFlags(editable ? Qt::TextEditorInteraction | Qt::LinksAccessibleByMouse
                                                : Qt::TextBrowserInteraction);
    setToolTipVisible(!editable, QString());
}

bool VeskHTMLViewer::QuerySaveChanges()
{
    if (!m_browser)
        return false;
    if (!isModified())
        return true;
    Prompter* prompter = Prompter::instance();
    prompter->beep();
    // Cancel (and Escape) keeps the page as it is: whoever asked stays on it.
    const QMessageBox::StandardButton answer =
        prompter->question(this, tr("Save Changes?"), tr("Save changes to this document?"),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        return SaveOrAsk();
    if (answer != QMessageBox::No)
        return false;
    DropEdits();
    return true;
}

void VeskHTMLViewer::DropEdits()
{
    // Back to the page on disk now: a leave refused after this answer keeps the tile, and
    // dropped text left showing there would be saved by the next edit.
    m_browser->document()->setModified(false);
    RevertToSaved();
}

void VeskHTMLViewer::RevertToSaved()
{
    const QString url = m_url;
    // The same page asked for again is not read again.
    m_browser->ShowPage(QString());
    Load(url);
}

bool VeskHTMLViewer::SaveOrAsk()
{
    // On a full or read-only disk every save fails: the user may drop the edits or stay with them.
    while (!Save()) {
        const QMessageBox::StandardButton answer = Prompter::instance()->question(
            this, tr("Unsaved Changes"),
            tr("The changes to this document could not be saved.<br><br>"
               "Retry saves again, Discard drops the changes, Cancel stays with them."),
            QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer == QMessageBox::Discard) {
            DropEdits();
            return true;
        }
        if (answer != QMessageBox::Retry)
            return false; // the failed save keeps the modified mark
    }
    return true;
}

bool VeskHTMLViewer::QueryLeave()
{
    if (isEditable() && isModified()) {
        const bool settled = settingOn(kSettingAutoSave, true) ? SaveOrAsk() : QuerySaveChanges();
        if (!settled)
            return false;
    }
    return VeskViewer::QueryLeave();
}

bool VeskHTMLViewer::Save()
{
    if (m_url.isEmpty() || !m_browser)
        return false;
    QString error;
    QByteArray page;
    QString name;
    RegularFile::Folder folder;
    if (readForSave(&folder, &name, &page, &error)) {
        QByteArray out;
        const HtmlBodySplice::Result spliced = HtmlBodySplice::splice(page, m_browser->toHtml(), &out);
        if (spliced != HtmlBodySplice::kOK) {
            // Writing without a body would drop the user's text or the page's own.
            qWarning("VeskHTMLViewer::Save: **Error** No body element, not saved : [%s]", qUtf8Printable(m_url));
            Prompter::instance()->warning(nullptr, tr("Error: Save Document"),
                                          ShownText::plainMessage(tr("Unable to save document:") + QStringLiteral("\n\n") + m_url
                                                                  + QStringLiteral("\n\n")
                                                                  + tr("The page has no body element, so it was left as it was.")));
            return false;
        }
        if (out.size() > RegularFile::kPageTextMax) {
            // Past what a page may be when it is read, the saved page would not open again.
            error = tr("The page would be larger than %1 bytes and could not be opened again, so it was left as it was.")
                        .arg(RegularFile::kPageTextMax);
        } else {
            SafeSave save(folder, name);
            if (!save.open() || !save.write(out) || !save.commit())
                error = save.errorString();
        }
    }
    if (!error.isEmpty()) {
        qWarning("VeskHTMLViewer::Save: **Error** Unable to save file : [%s] %s", qUtf8Printable(m_url), qUtf8Printable(error));
        Prompter::instance()->warning(nullptr, tr("Error: Save Document"),
                                      ShownText::plainMessage(tr("Unable to save document:") + QStringLiteral("\n\n") + m_url
                                                              + QStringLiteral("\n\n") + error));
        return false;
    }
    m_browser->document()->setModified(false);
    qDebug("VeskHTMLViewer::Save: %s", qUtf8Printable(m_url));
    return true;
}

bool VeskHTMLViewer::readForSave(RegularFile::Folder* folder, QString* name, QByteArray* page, QString* error) const
{
    // The page as it is now, read as any page is: a regular file within the readable folders.
    // Its folder is opened and checked once; the page is read and replaced through it.
    const QFileInfo at(SafeSave::writeTarget(m_url, error));
    *name = at.fileName();
    if (error->isEmpty() && (!folder->open(at.absolutePath(), readableFolders(), error)
                             || !folder->read(at.fileName(), RegularFile::kPageMax, page, error))) {
        if (error->isEmpty())
            *error = QStringLiteral("unreadable");
    }
    return error->isEmpty();
}

std::function<qint64(const QString& html)> VeskHTMLViewer::savedSize() const
{
    RegularFile::Folder folder;
    QString name;
    QString error;
    QByteArray page;
    if (m_url.isEmpty() || !readForSave(&folder, &name, &page, &error))
        return [](const QString&) { return qint64(-1); };
    return [page](const QString& html) {
        QByteArray out;
        return HtmlBodySplice::splice(page, html, &out) == HtmlBodySplice::kOK ? qint64(out.size()) : qint64(-1);
    };
}

void VeskHTMLViewer::Unload()
{
    // Whoever takes the tile away asks first (QueryLeave); edits still here cannot stay.
    if (isEditable() && isModified() && !(settingOn(kSettingAutoSave, true) && Save()))
        qWarning("VeskHTMLViewer::Unload : **unsaved** edits dropped [%s]", qUtf8Printable(m_url));
    m_browser->hide();
    m_browser->ShowPage(QString());
    m_url.clear();
    m_bLoaded = false;
}
