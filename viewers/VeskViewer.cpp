/*
 * Implements the common state of an asset tile: its caption strip, type icon, colours, tool tip,
 * Info button and metadata packet. ApplyMetadata carries a loaded packet over into the caption and
 * type. An edit starts with BeginMetadataChange, which keeps a backup, and ends in
 * QuerySaveMetadataChanges, which saves the packet, restores it, or reports that the edits are
 * still open. QueryLeave, Unload and OnKillMyself all pass through that question, and m_modified
 * decides whether the user sees it.
 */
#include "VeskViewer.h"

#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "MediaError.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "SettingsMap.h"
#include "ShownText.h"
#include "XMP_Metadata.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>

namespace {
// Changed without a lock, which is enough because widgets are created and destroyed on the GUI
// thread.
int s_instCount = 0;

// The packet as its source holds it now, for edits made without a backup.
bool reloadFromSource(XMP_Metadata* md)
{
    // A copy, not a reference, so the argument stays valid even if loading assigns m_filePath on
    // the same object.
    const QString path = md->m_filePath;
    // Tested before a loader is called, so when the file is gone the packet in memory stays as it
    // is.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    switch (md->m_sourceType) {
    case XMP_Metadata::kSourceFile:
        return md->Load(path);
    case XMP_Metadata::kSourceHTML:
        return md->LoadFromHTMLHeader(path);
    case XMP_Metadata::kSourcePacket:
        return md->LoadFromFile(path);
    default:
        return false;
    }
}
} // namespace

VeskViewer::VeskViewer(OSType mode, QWidget* parent, const char* name)
    : QFrame(parent)
    , m_mode(mode)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    ++s_instCount;
    m_metadata = new XMP_Metadata();

    setFrameStyle(QFrame::NoFrame);
    // Qt no longer erases the tile before a paint event, so the painting code has to cover every
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // In each pair, index 0 is the normal picture and index 1 the selected one.
    m_pixmapShadowT[0] = CommonUtils::getPixmap(QStringLiteral("ShadowT_1x5.png"));
    m_pixmapShadowT[1] = CommonUtils::getPixmap(QStringLiteral("ShadowSelectedT_1x5.png"));
    m_pixmapShadowLB[0] = CommonUtils::getPixmap(QStringLiteral("ShadowLB_5x5.png"));
    m_pixmapShadowLB[1] = CommonUtils::getPixmap(QStringLiteral("ShadowSelectedLB_5x5.png"));
    m_pixmapShadowRB[0] = CommonUtils::getPixmap(QStringLiteral("ShadowRB_5x5.png"));
    m_pixmapShadowRB[1] = CommonUtils::getPixmap(QStringLiteral("ShadowSelectedRB_5x5.png"));

    m_labelCaption = new QLabel(this);
    m_labelCaption->setObjectName(QStringLiteral("m_labelCaption"));
    ShownText::makePlain(m_labelCaption);
    m_labelCaption->setFrameStyle(QFrame::NoFrame);
    m_labelCaption->setAutoFillBackground(true);
    QPalette pal = m_labelCaption->palette();
    pal.setColor(QPalette::Window, QColor(QLatin1String(kColorCaptionInitial)));
    m_labelCaption->setPalette(pal);
    QFont font = m_labelCaption->font();
    font.setPointSize(11);
    m_labelCaption->setFont(font);
    m_labelCaption->setFixedHeight(fontMetrics().height() + 5);
    m_labelCaption->setMargin(2);
    m_labelCaption->show();

    // In thumbnail mode m_controlButtons stays null unless someone calls ControlButtonsCreate
    // later, so every use has to test it.
    if (m_mode != kModeThumbnail)
        ControlButtonsCreate();

    setMouseTracking(true);
    setAcceptDrops(true);
    // Created hidden: whoever made the tile shows it once it has loaded.
    hide();
}

VeskViewer::~VeskViewer()
{
    // Deleting a child here also takes it off the tile's child list, so QObject does not delete it
    // a second time. Nothing asks about unsaved edits at this point; they are lost with the
    // metadata unless they were settled before.
    delete m_popupMenu;
    m_popupMenu = nullptr;
    delete m_controlButtons;
    m_controlButtons = nullptr;
    delete m_metadata;
    m_metadata = nullptr;
    --s_instCount;
}

int VeskViewer::instanceCount()
{
    return s_instCount;
}

void VeskViewer::Unload()
{
    qDebug("VeskViewer::Unload");
    m_regionPainted = QRegion();
    // This can open a message box, and after a failed save the packet is still loaded when Unload
    // returns.
    _ClearMetadata();
}

int VeskViewer::LoadThumbnail(const QString& url, OSType type, long index, bool)
{
    setType(type);
    m_index = index;
    m_url = url;
    m_bLoaded = true;
    // Unlike ApplyMetadata, this takes only the description from the packet; the type stays the
    // one the caller passed.
    if (m_metadata && m_metadata->isLoaded()) {
        const QString description = m_metadata->getPropertyValue(QStringLiteral("dc"), QStringLiteral("description"));
        setCaption(description);
        // This also switches tool tips back on if they were off. With an empty description the tip
        // falls back to the caption, which was just set to the same text.
        setToolTipVisible(true, description);
    }
    return kLoadOK;
}

bool VeskViewer::ApplyMetadata()
{
    if (!m_metadata) {
        qWarning("VeskViewer::ApplyMetadata : NULL metadata!");
        return false;
    }
    if (!m_metadata->isLoaded()) {
        qWarning("VeskViewer::ApplyMetadata : No metadata loaded!");
        return false;
    }
    setCaption(m_metadata->getPropertyValue(QStringLiteral("dc"), QStringLiteral("description")));
    const QString type = m_metadata->getPropertyValue(QStringLiteral("asset"), QStringLiteral("type"));
    // A packet without asset:type leaves the type and icon the tile already had.
    if (!type.isEmpty())
        setType(CommonUtils::OSTypeFromQString(type));
    return true;
}

void VeskViewer::setSettings(SettingsMap* settings)
{
    if (!settings)
        return;
    // Only the pointer is kept, so the map must live as long as the tile uses it. A null argument
    // leaves the earlier map and colours in force.
    m_settings = settings;
    setCaptionBkgndColor(QColor(settings->GetSetting(QLatin1String(kSettingCaptionBkgndColor),
                                                     QLatin1String(kDefaultCaptionBkgndColor))));
    // The two text colours are only stored here; setSelected is what puts one of them into the
    // label's palette.
    m_colorCaptionText = QColor(settings->GetSetting(QLatin1String(kSettingCaptionTextColor),
                                                     QLatin1String(kDefaultCaptionTextColor)));
    m_colorCaptionTextSelected = QColor(settings->GetSetting(QLatin1String(kSettingCaptionTextColorSelected),
                                                             QLatin1String(kDefaultCaptionTextColorSelected)));
}

void VeskViewer::setThumbnailSettings(SettingsMap* map)
{
    // A null or empty map changes nothing, while any other map sets both values, with 80 x 60
    // passed along as the default size.
    if (!map || map->isEmpty())
        return;
    m_sizeThumbnail = CommonUtils::QSizeFromQString(map->value(QLatin1String(kThumbnailSize)),
                                                    QSize(kDefaultThumbnailWidth, kDefaultThumbnailHeight));
    m_bThumbnailCaching = CommonUtils::BoolFromQString(map->value(QLatin1String(kThumbnailCaching)));
}

void VeskViewer::setToolTipVisible(bool visible, const QString& text)
{
    m_bToolTipVisible = visible;
    // A text given here lasts until the next setCaption, which replaces it with the caption while
    // tool tips are on.
    if (visible)
        setToolTip(ConfinedRichText::toolTip(text.isEmpty() ? m_caption : text));
    else
        setToolTip(QString());
}

void VeskViewer::BeginMetadataChange()
{
    // The isEmpty test keeps the oldest state. A first edit stores the backup, a second finds it
    // and leaves it alone, so answering No undoes both.
    if (m_metadata && m_metadata->isLoaded() && m_metadata->m_backup.isEmpty())
        m_metadata->SaveToBackup();
}

bool VeskViewer::QuerySaveMetadataChanges(bool bCanStay)
{
    if (!m_metadata)
        return true;
    if (m_metadata->m_modified) {
        Prompter* prompter = Prompter::instance();
        prompter->beep();
        const QMessageBox::StandardButtons buttons =
            QMessageBox::Yes | QMessageBox::No | (bCanStay ? QMessageBox::Cancel : QMessageBox::NoButton);
        const QString text = tr("Save changes to Info for:") + QStringLiteral("\n\n\n") + ShownText::shortened(m_caption) + QLatin1Char('?');
        const QMessageBox::StandardButton answer =
            prompter->question(this, tr("Save Info?"), ShownText::plainMessage(text), buttons, QMessageBox::Yes);
        // Without bCanStay there is no way to stay, so any answer other than Yes drops the edits
        // in the branch below.
        if (bCanStay && answer != QMessageBox::Yes && answer != QMessageBox::No)
            return false;
        if (answer == QMessageBox::Yes) {
            if (m_metadata->Save()) {
                m_metadata->m_modified = false;
                // The call is virtual, so a subclass also refreshes what it shows from the saved
                // packet.
                ApplyMetadata();
            } else {
                // The edits stay marked and the backup stays, so nothing is lost silently.
                qWarning("VeskViewer::QuerySaveMetadataChanges : ** FAILED! ** [%s]", qPrintable(m_metadata->m_filePath));
                // This message is rich text, so caption, path and reason are escaped; otherwise a
                // caption such as "a<b" would be read as markup.
                prompter->warning(this, tr("Error: Save Info"),
                                  tr("Unable to save Info for:") + QStringLiteral("<br><br><b>") + ShownText::shortened(m_caption).toHtmlEscaped()
                                      + QStringLiteral("</b><br><br>") + m_metadata->m_filePath.toHtmlEscaped()
                                      + QStringLiteral("<br><br>")
                                      + m_metadata->saveFailure().toHtmlEscaped());
                // Leaving here skips the ClearBackup at the end, so a later No can still restore
                // the old packet.
                return false;
            }
        } else {
            // An empty backup means that BeginMetadataChange did not run before the edit, so the
            // source is the only place left to get the old values from.
            const bool restored = m_metadata->m_backup.isEmpty() ? reloadFromSource(m_metadata)
                                                                 : m_metadata->RestoreFromBackup();
            if (restored)
                ApplyMetadata();
            m_metadata->m_modified = false;
        }
    }
    // Reached when nothing was modified, after a successful save and after No. Dropping the backup
    // lets the next BeginMetadataChange take a new one from the current packet.
    m_metadata->ClearBackup();
    return true;
}

bool VeskViewer::QueryLeave()
{
    return QuerySaveMetadataChanges(true);
}

void VeskViewer::_ClearMetadata()
{
    if (!m_metadata)
        return;
    // Asked without Cancel, so false can only mean a failed save, and the packet is then kept
    // instead of emptied.
    if (QuerySaveMetadataChanges())
        m_metadata->Clear();
}

void VeskViewer::OnKillMyself()
{
    qDebug("VeskViewer::OnKillMyself [index: %ld], %d", m_index, s_instCount);
    // Through the virtual one, so a subclass writes its own edits into the metadata first.
    ClearMetadata();
    // The pane settles a tile before it lets it go; what is still unsaved now is asked about
    // once only, not again by Unload.
    if (m_metadata && m_metadata->m_modified) {
        qWarning("VeskViewer::OnKillMyself : unsaved Info dropped [%s]", qPrintable(m_url));
        // With the mark gone, the question inside Unload is skipped and the packet is simply
        // emptied.
        m_metadata->m_modified = false;
    }
    Unload();
    // Deletion waits for the event loop, so code further up the call stack can still finish with
    // this object.
    deleteLater();
}

void VeskViewer::setCaption(const QString& text)
{
    // The full text is kept here, since the label holds only a shortened first line and cannot
    // give the rest back.
    m_caption = text;
    if (m_labelCaption) {
        TrimCaptionToFit(text);
        m_labelCaption->update();
    }
    if (m_bToolTipVisible)
        setToolTip(ConfinedRichText::toolTip(m_caption));
}

void VeskViewer::TrimCaptionToFit(const QString& text)
{
    if (!m_labelCaption)
        return;
    // "Oak\nQuercus" shows as "Oak"; a text without a line break is taken whole.
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    // The label's margin applies on both sides: a label 120 wide with margin 2 leaves 116 for the
    // text.
    const int width = m_labelCaption->width() - 2 * m_labelCaption->margin();
    m_labelCaption->setText(
        ShownText::elided(firstLine, m_labelCaption->fontMetrics(), width, int(m_labelCaption->alignment())));
}

void VeskViewer::setCaptionBkgndColor(const QColor& color)
{
    m_colorCaptionBkgnd = color;
    if (m_labelCaption) {
        QPalette pal = m_labelCaption->palette();
        pal.setColor(QPalette::Window, color);
        m_labelCaption->setPalette(pal);
    }
    update();
}

void VeskViewer::setCaptionVisible(bool visible)
{
    if (visible == m_bCaptionVisible)
        return;
    m_bCaptionVisible = visible;
    if (m_labelCaption)
        m_labelCaption->setVisible(visible);
    // The buttons go with the strip: hiding it disables them, and showing it enables them again.
    if (m_controlButtons)
        m_controlButtons->setEnabled(visible);
    update();
}

void VeskViewer::setSelected(bool selected)
{
    // Compared before m_bSelected is overwritten. The palette below is set even when nothing
    // changed, so repeating the current state applies colours that setSettings has just stored.
    const bool changed = selected != m_bSelected;
    m_bSelected = selected;
    const QColor& text = selected ? m_colorCaptionTextSelected : m_colorCaptionText;
    // Both colours are invalid until setSettings runs, and the label then keeps its own text
    // colour.
    if (m_labelCaption && text.isValid()) {
        QPalette pal = m_labelCaption->palette();
        pal.setColor(QPalette::WindowText, text);
        m_labelCaption->setPalette(pal);
    }
    if (changed) {
        if (m_labelCaption)
            m_labelCaption->update();
        // Repaints only the frame. In a tile of 100 x 80 the rectangle taken out covers columns 1
        // to 98 and rows 1 to 77, leaving one pixel at the left, right and top and two rows at the
        // bottom.
        update(QRegion(rect()) - QRegion(1, 1, width() - 2, height() - 3));
    }
}

void VeskViewer::setType(OSType type)
{
    m_type = type;
    // The icon is fetched together with the type, so change the type through this method; writing
    // m_type directly would leave the old icon in place.
    m_pixmapTypeIcon = CommonUtils::getPixmap(QStringLiteral("TypeIcon16_") + CommonUtils::QStringFromOSType(type)
                                              + QStringLiteral(".png"));
}

void VeskViewer::LoadTransientMetadata()
{
    if (!m_metadata || !m_metadata->isLoaded())
        return;
    const QFileInfo info(m_url);
    const QString asset = QStringLiteral("asset");
    // QFileInfo gives "." as the path of a name without a folder, so an empty URL gets an empty
    // path explicitly.
    const QPair<QString, QString> properties[] = {
        {QStringLiteral("filename"), info.fileName()},
        {QStringLiteral("path"), m_url.isEmpty() ? QString() : info.path()},
        {QStringLiteral("datasource"), CommonUtils::QStringFromOSType(m_dataSource)},
    };
    for (const auto& p : properties) {
        QDomElement element = m_metadata->getPropertyElement(asset, p.first);
        if (element.isNull()) {
            // If an element cannot be added, the loop ends here; properties handled before it keep
            // their new values.
            if (!m_metadata->addPropertyElement(asset, p.first, QStringLiteral("transient")))
                return;
        } else {
            // A stored value is shown but never overwritten by the display value on saving.
            element.setAttribute(QStringLiteral("transient"), QStringLiteral("1"));
        }
        m_metadata->setPropertyValue(asset, p.first, p.second, QString());
    }
}

void VeskViewer::ControlButtonsCreate()
{
    if (m_controlButtons)
        return;
    m_controlButtons = new GraphicButtons(this);
    connect(m_controlButtons, &GraphicButtons::clicked, this, &VeskViewer::OnControlButtonClicked);
    // Called in thumbnail mode, this still creates the button row but leaves it without the Info
    // button.
    if (m_mode != kModeThumbnail) {
        auto* info = new GraphicButton(this, 0, kButtonInfo, QRect(0, 0, kButtonSize, kButtonSize),
                                       QCursor(Qt::PointingHandCursor), nullptr, true);
        info->setPixmaps(QStringLiteral("Info_18"));
        info->setCaption(tr("Info"));
        m_controlButtons->append(info);
    }
}

void VeskViewer::OnControlButtonClicked(long, OSType code)
{
    // The index is read at the moment of the click, so a tile that was renumbered reports its
    // current place.
    if (code == kButtonInfo)
        emit action(m_index, kActionInfo, QString());
}

void VeskViewer::NotifyLoaded(const QString& path)
{
    emit message(tr("Loaded document %1").arg(path), kLoadedMessageMs);
}

short VeskViewer::OpenMediaFile(const QString& path, const char* where, RegularFile::Handle* file) const
{
    // The size limit applies on both routes; m_bConfinedToContent decides only whether the file
    // must lie inside the content roots.
    QString why;
    // A file the user picked to import is theirs by name; every other one lies in the roots of
    // its kind (the data sources, or the program's own folders for the user's data).
    if (m_bConfinedToContent ? file->open(path, RegularFile::kMediaMax, RegularFile::RootsOver(path), &why)
                             : file->openChosen(path, RegularFile::kMediaMax, &why))
        return MediaError::NoError;
    // A missing file is reported to the caller without a log entry; any other refusal is logged
    // with its reason and becomes ReadFailed.
    if (RegularFile::IsMissing(why))
        return MediaError::FileNotFound;
    RegularFile::LogRefusal(where, path, why);
    return MediaError::ReadFailed;
}
