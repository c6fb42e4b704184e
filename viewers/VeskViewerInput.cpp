// The tile's mouse, drag and drop, and popup menus.
#include "VeskViewer.h"

#include "CommonUtils.h"
#include "GraphicButtons.h"
#include "SettingsMap.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

// The press is announced before the buttons see it, so pressing a button also reports the tile. A
// press a button takes returns early and never arms a drag.
void VeskViewer::mousePressEvent(QMouseEvent* e)
{
    emit mousePressed(m_index);
    if (m_controlButtons && m_controlButtons->OnMousePressEvent(e))
        return;
    // The drag starts once the mouse has moved far enough: a drag loop begun on the press
    // would swallow the release and every click.
    m_bDragArmed = m_bDragEnabled && e->button() == Qt::LeftButton && !m_url.isEmpty();
    m_pointDragStart = e->position().toPoint();
    QFrame::mousePressEvent(e);
}

void VeskViewer::mouseMoveEvent(QMouseEvent* e)
{
    if (m_controlButtons)
        m_controlButtons->OnMouseMoveEvent(e);
    // The left button is checked again because a release may have gone elsewhere and left the drag
    // armed. The distance is horizontal plus vertical: 6 right and 4 down count as 10.
    if (m_bDragArmed && (e->buttons() & Qt::LeftButton)
        && (e->position().toPoint() - m_pointDragStart).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed first: the drag runs its own event loop, and a move handled there must not
        // start a second drag.
        m_bDragArmed = false;
        startDrag();
    }
}

void VeskViewer::mouseReleaseEvent(QMouseEvent* e)
{
    m_bDragArmed = false;
    if (m_controlButtons)
        m_controlButtons->OnMouseReleaseEvent(e);
}

void VeskViewer::mouseMoveOutsideEvent(QMouseEvent* e)
{
    if (m_controlButtons)
        m_controlButtons->OnMouseMoveOutsideEvent(e);
}

// A double click on a control button is left to that button. Otherwise the asset's metadata may
// replace the plain doubleClicked signal with an action.
void VeskViewer::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (m_controlButtons && m_controlButtons->inButton(e))
        return;
    if (m_metadata && m_metadata->isLoaded()) {
        const QString value = m_metadata->getPropertyValue(QStringLiteral("asset"), QStringLiteral("action"));
        if (!value.isEmpty()) {
            // A value "dclk:gotaxon:123" splits into three fields and emits the action with "123";
            // "dclk:gotaxon" emits it with empty text. Empty parts are kept so that the fields
            // hold their positions, and a fourth field is ignored.
            const QStringList fields = value.split(QLatin1Char(':'), Qt::KeepEmptyParts);
            if (fields.size() >= 2 && fields.at(0) == QLatin1String("dclk") && fields.at(1) == QLatin1String("gotaxon")) {
                emit action(m_index, kActionGoToTaxon, fields.size() > 2 ? fields.at(2) : QString(QLatin1String("")));
                return;
            }
        }
    }
    emit doubleClicked(m_index);
}

// The caller owns the result until ExecDrag hands it to the QDrag.
QMimeData* VeskViewer::CreateDragMimeData() const
{
    auto* mime = new QMimeData();
    mime->setUrls({QUrl::fromLocalFile(m_url)});
    return mime;
}

void VeskViewer::startDrag()
{
    // Tested here as well as on the press, since m_url can change between arming and starting.
    if (m_url.isEmpty())
        return;
    ExecDrag(CreateDragMimeData());
}

void VeskViewer::ExecDrag(QMimeData* mime)
{
    // The tile is the drag's parent, and exec() runs an event loop in which the tile may be
    // deleted, taking the drag along. The QPointer then turns null, and no member may be touched
    // after exec().
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(mime);
    if (!m_pixmapTypeIcon.isNull())
        drag->setPixmap(m_pixmapTypeIcon);
    drag->exec(Qt::CopyAction);
    if (drag)
        drag->deleteLater();
}

void VeskViewer::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* mime = e->mimeData();
    // Only the kind of data is checked here; dropEvent decides about the content.
    if (mime && (mime->hasUrls() || mime->hasText()))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The first local file wins, even behind other URLs; without one, the first URL is used,
// percent-decoded. Plain text is read only when there are no URLs, so "a%20b" becomes "a b". The
// result is empty when nothing fits.
QString VeskViewer::DroppedText(const QMimeData* mime)
{
    QString text;
    if (mime && mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        for (const QUrl& url : urls) {
            if (url.isLocalFile()) {
                text = url.toLocalFile(); // already decoded
                break;
            }
        }
        if (text.isEmpty() && !urls.isEmpty())
            text = QUrl::fromPercentEncoding(urls.first().toEncoded());
    } else if (mime && mime->hasText()) {
        text = QUrl::fromPercentEncoding(mime->text().toUtf8());
    }
    return text;
}

void VeskViewer::dropEvent(QDropEvent* e)
{
    const OSType source = VeskUtils::DropSourceFromWidget(e->source());
    if (source == kDropFromOutside) {
        // Files from outside the program are not shown but imported, as beside the tiles;
        // the drop stays refused unless the pane takes it.
        qDebug("VeskViewer::dropEvent from '%s'", qPrintable(CommonUtils::QStringFromOSType(source)));
        // Refused before the signal, so that an acceptance by a receiver is not overwritten. The
        // event lives only during this call, so receivers must handle it directly, not through a
        // queued connection.
        e->ignore();
        emit droppedFromOutside(e);
        return;
    }
    if (DropUrl(DroppedText(e->mimeData()), source))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool VeskViewer::DropUrl(const QString& text, OSType source)
{
    qDebug("VeskViewer::dropEvent from '%s' [%s]", qPrintable(CommonUtils::QStringFromOSType(source)),
           qPrintable(text));
    // A tile dropped on itself carries its own path and changes nothing.
    if (text.isEmpty() || text == m_url)
        return false;
    emit urlDropped(text, m_index, source);
    // True says that the signal was sent, not that a receiver used the URL.
    return true;
}

void VeskViewer::OnViewerPopupMenu(int id)
{
    // Zero means no action: it stays for Info without metadata and for ids not listed here, such
    // as a subclass's own.
    OSType code = 0;
    switch (id) {
    case kPopupInfo:
        if (m_metadata)
            code = kActionInfo;
        break;
    case kPopupRemove:
        code = kActionRemove;
        break;
    case kPopupDelete:
        code = kActionDelete;
        break;
    case kPopupMoveToHoldingFolder:
        code = kActionMoveToHoldingFolder;
        break;
    case kPopupMoveToSelectFolder:
        code = kActionMoveToSelectedFolder;
        break;
    default:
        break;
    }
    if (code)
        emit action(m_index, code, QString());
}

QMenu* VeskViewer::getMenuMoveTo()
{
    if (!m_settings)
        return nullptr;
    // Read on each call, so turning the setting off gives null even when the submenu already
    // exists.
    if (m_settings->GetSetting(QLatin1String(kSettingMoveTo), QStringLiteral("0")) != QLatin1String("1"))
        return nullptr;
    if (!m_popupMoveTo) {
        m_popupMoveTo = new QMenu(tr("Move To"), this);
        const QPair<QString, int> items[] = {{tr("Holding Folder"), kPopupMoveToHoldingFolder},
                                             {tr("Select a Folder..."), kPopupMoveToSelectFolder}};
        for (const auto& item : items) {
            QAction* a = m_popupMoveTo->addAction(item.first);
            a->setData(item.second);
            const int id = item.second;
            // The id is captured by value because the items array is gone when the action fires.
            // These entries go straight to OnViewerPopupMenu, past OnPopupMenuActivated.
            connect(a, &QAction::triggered, this, [this, id] { OnViewerPopupMenu(id); });
        }
    }
    return m_popupMoveTo;
}

QAction* VeskViewer::AddPopupMenuItem(QMenu* menu, const QString& text, int id, const QString& pixmapName)
{
    if (!menu)
        return nullptr;
    QAction* a = menu->addAction(text);
    if (!pixmapName.isEmpty()) {
        const QPixmap pixmap = CommonUtils::getPixmap(pixmapName);
        // An icon that cannot be loaded leaves a plain text entry.
        if (!pixmap.isNull())
            a->setIcon(QIcon(pixmap));
    }
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { OnPopupMenuActivated(id); });
    return a;
}

void VeskViewer::AddInfoPopupMenuItems(QMenu* menu)
{
    AddPopupMenuItem(menu, tr("&Info..."), kPopupInfo, QStringLiteral("Info_22.png"));
    menu->addSeparator();
}

void VeskViewer::AddRemovePopupMenuItems(QMenu* menu)
{
    AddPopupMenuItem(menu, tr("Remove"), kPopupRemove);
    // Kept so that RefreshCommonPopupMenuItems can show or hide it for the tile's data source.
    m_actionDelete = AddPopupMenuItem(menu, tr("Delete"), kPopupDelete);
}

void VeskViewer::AddMoveToPopupMenuItems(QMenu* menu)
{
    // Only a hidden marker for now; the submenu is inserted behind it once the setting allows it.
    m_actionMoveToSeparator = menu->addSeparator();
    m_actionMoveToSeparator->setVisible(false);
}

void VeskViewer::AddCommonPopupMenuItems(QMenu* menu)
{
    AddInfoPopupMenuItems(menu);
    AddRemovePopupMenuItems(menu);
    AddMoveToPopupMenuItems(menu);
}

void VeskViewer::RefreshCommonPopupMenuItems()
{
    if (m_actionDelete)
        m_actionDelete->setVisible(m_dataSource == 'user');
    if (!m_actionMoveToSeparator)
        return;
    QMenu* moveTo = getMenuMoveTo();
    // Inserted once; later calls only switch its visibility. m_popupMenu must already be set,
    // which PopupMenu sees to by storing the new menu before refreshing.
    if (moveTo && !m_actionMoveTo) {
        // The submenu goes right after its separator, wherever the subclass put that.
        QMenu* host = m_popupMenu;
        if (host) {
            const QList<QAction*> actions = host->actions();
            const int at = actions.indexOf(m_actionMoveToSeparator);
            // A null action makes insertAction append. In the common menu the separator is the
            // last of five actions, at index 4, so the submenu goes to the end.
            QAction* before = (at >= 0 && at + 1 < actions.size()) ? actions.at(at + 1) : nullptr;
            m_actionMoveTo = moveTo->menuAction();
            host->insertAction(before, m_actionMoveTo);
        }
    }
    m_actionMoveToSeparator->setVisible(moveTo != nullptr);
    if (m_actionMoveTo)
        m_actionMoveTo->setVisible(moveTo != nullptr);
}

QMenu* VeskViewer::CreatePopupMenu()
{
    auto* menu = new QMenu(this);
    AddCommonPopupMenuItems(menu);
    return menu;
}

void VeskViewer::OnPopupMenuActivated(int id)
{
    OnViewerPopupMenu(id);
}

QMenu* VeskViewer::PopupMenu()
{
    // Built on first use and kept, but refreshed on every request, since the data source and the
    // setting may have changed.
    if (!m_popupMenu)
        m_popupMenu = CreatePopupMenu();
    if (m_popupMenu)
        RefreshCommonPopupMenuItems();
    return m_popupMenu;
}
