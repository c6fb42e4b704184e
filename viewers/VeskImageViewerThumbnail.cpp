// The picture tile: thumbnail, metadata from the file, the viewer menu and Copy.
#include "VeskImageViewer.h"

#include "CAnnotations.h"
#include "CommonUtils.h"
#include "ImageSource.h"
#include "MediaError.h"
#include "SettingsMap.h"
#include "ThumbnailCache.h"
#include "UserData.h"
#include "VeskUtils.h"
#include "ViewerGeometry.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QUrl>

namespace {

// Builds the still-picture tile's thumbnail, copies file facts and embedded texts into metadata,
// and runs the viewer menu and clipboard copy. LoadThumbnail takes the pixmap from the cache, the
// media framework or QImageReader and leaves it in m_pixmapThumbnail, which CopyToClipboard uses
// when there is no full picture. The two metadata methods need a loaded m_metadata, and the
// user-data one also needs m_bLoaded. CreatePopupMenu records the annotation actions that
// RefreshViewerMenu later switches to match the current annotations.
QIcon iconWithDisabled(const QString& normal, const QString& disabled)
{
    QIcon icon;
    const QPixmap on = CommonUtils::getPixmap(normal);
    const QPixmap off = CommonUtils::getPixmap(disabled);
    // A picture that does not load is left out, so with only the normal one present Qt derives the
    // greyed look itself.
    if (!on.isNull())
        icon.addPixmap(on, QIcon::Normal);
    if (!off.isNull())
        icon.addPixmap(off, QIcon::Disabled);
    return icon;
}

} // namespace

QSize VeskImageViewer::thumbnailSize() const
{
    // Both sides must be positive: a set size of 0 x 90 falls back to the default width and height
    // together.
    if (m_sizeThumbnail.width() > 0 && m_sizeThumbnail.height() > 0)
        return m_sizeThumbnail;
    return QSize(kDefaultThumbnailWidth, kDefaultThumbnailHeight);
}

short VeskImageViewer::drawThumbnail(ImageSource& source)
{
    // A file without an embedded thumbnail gives its main picture.
    source.useThumbnail();
    const QRect natural(QPoint(0, 0), source.naturalSize());
    QRect fitted;
    if (!ViewerGeometry::fitPreservingAspect(QRect(QPoint(0, 0), thumbnailSize()), natural, &fitted))
        return MediaError::BadArgument;
    // Only the size of the fitted rectangle is used, so the pixmap holds the picture without
    // margins around it.
    QPixmap pixmap(fitted.size());
    if (pixmap.isNull())
        return MediaError::OutOfMemory;
    const short result = source.draw(&pixmap, QRect(QPoint(0, 0), fitted.size()), m_quality);
    if (result != 0)
        return result;
    // The member is replaced only after a successful draw; a half-drawn pixmap never gets there.
    m_pixmapThumbnail = pixmap;
    return 0;
}

int VeskImageViewer::LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData)
{
    setType(type);
    m_index = index;
    // Override cursors stack, so each path below records its outcome in result and runs on to the
    // matching restore. An early return would leave the wait cursor showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    short result = 0;
    QFile qimageFile;
    // A hit writes straight into m_pixmapThumbnail, so that member may already be filled when the
    // branches below run.
    const bool cached = m_bThumbnailCaching && m_thumbnailCache && m_thumbnailCache->find(url, 0, m_pixmapThumbnail);
    // The cache supplies only a picture. A caller that wants user data has the file opened even on
    // a hit.
    if (cached && !bReadUserData) {
        // Nothing to open.
    } else if (m_bUseMediaFramework) {
        const QString full = VeskUtils::FullUrlFromUrl(url);
        if (!full.isEmpty()) {
            const QUrl parsed = QUrl::fromEncoded(full.toLatin1());
            ImageSource source;
            const QString local = parsed.toLocalFile();
            RegularFile::Handle file;
            // A URL that is not a local file ends as FileNotFound without an attempt to open it.
            result = parsed.isLocalFile() ? OpenMediaFile(local, "VeskImageViewer::LoadThumbnail", &file)
                                          : short(MediaError::FileNotFound);
            if (result == 0)
                result = source.open(file.fd(), local);
            if (result == 0) {
                // The texts are taken on a cache hit too; only the drawing is skipped then, as the
                // pixmap is already there.
                m_userData = std::make_unique<UserData>(source.userData());
                if (!cached)
                    result = drawThumbnail(source);
            }
        }
    } else if (RegularFile::Handle opened; OpenMediaFile(url, "VeskImageViewer::LoadThumbnail", &opened)
                                           || !opened.openFile(qimageFile)) {
        result = kErrQImageLoad;
    } else {
        // The handle declared in the condition stays in scope through this branch, so it outlives
        // the reading.
        QImageReader reader(&qimageFile);
        // The format is judged from the bytes, so a PNG named .jpg still loads. The transform
        // below turns the picture by its stored orientation.
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            // An error, not a blank thumbnail: a cached blank would outlive the file's repair.
            qWarning("VeskImageViewer::LoadThumbnail : unable to read %s", qPrintable(url));
            result = kErrQImageLoad;
        } else {
            // The picture is fitted inside the box, not stretched: 400 x 200 in a 100 x 100 box
            // becomes 100 x 50. Smaller pictures are enlarged.
            m_pixmapThumbnail = QPixmap::fromImage(
                image.scaled(thumbnailSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            if (m_pixmapThumbnail.isNull())
                result = kErrQImageLoad;
        }
    }
    // This also drops a pixmap found in the cache when the file then failed to open for its user
    // data.
    if (result != 0)
        m_pixmapThumbnail = QPixmap();
    m_bLoaded = (result == 0);
    if (m_bLoaded) {
        // Only a fresh, successful result is stored; a hit is not inserted again.
        if (m_bThumbnailCaching && m_thumbnailCache && !cached)
            m_thumbnailCache->insert(url, m_pixmapThumbnail);
        VeskViewer::LoadThumbnail(url, type, index, bReadUserData);
        ComputeThumbnailDisplayRect();
    }
    QApplication::restoreOverrideCursor();
    return result == 0 ? kLoadOK : MediaLoadError(result);
}

bool VeskImageViewer::LoadTransientMetadata()
{
    if (!m_metadata || !m_metadata->isLoaded())
        return false;
    QSize size;
    QString format;
    // Size and format describe the opened full picture, not the thumbnail, so this returns false
    // while m_source or m_image is empty.
    if (m_bUseMediaFramework) {
        if (!m_source)
            return false;
        size = m_source->naturalSize();
        format = m_source->formatName();
    } else {
        if (m_image.isNull())
            return false;
        size = m_image.size();
        const QByteArray qtFormat = m_imageFormat;
        if (!qtFormat.isEmpty())
            format = ImageSource::formatNameFor(qtFormat);
    }
    // An overlong name is dropped, not cut. The empty text makes the loop skip the format, while
    // the dimensions are still written.
    if (format.size() > 31)
        format.clear();
    const QString asset = QStringLiteral("asset");
    const QString transient = QStringLiteral("transient");
    const QPair<QString, QString> properties[] = {
        {QStringLiteral("dimensions"), QString::number(size.width()) + QStringLiteral(" x ") + QString::number(size.height())},
        {QStringLiteral("imageformat"), format},
    };
    for (const auto& p : properties) {
        if (p.second.isEmpty())
            continue;
        // An existing element is reused, so repeated calls update the value instead of adding
        // duplicates. Only a new element gets the transient mark.
        if (m_metadata->getPropertyElement(asset, p.first).isNull()
            && !m_metadata->addPropertyElement(asset, p.first, transient))
            return false;
        m_metadata->setPropertyValue(asset, p.first, p.second, QString());
    }
    return true;
}

bool VeskImageViewer::LoadMetadataFromUserData(const UserData* userData, XMP_Metadata* metadata, bool)
{
    if (!userData) {
        qWarning("VeskImageViewer::LoadMetadataFromUserData : NULL user data!");
        return false;
    }
    if (!metadata) {
        qWarning("VeskImageViewer::LoadMetadataFromUserData : NULL metadata!");
        return false;
    }
    if (!m_metadata || !m_metadata->isLoaded()) {
        qWarning("VeskImageViewer::LoadMetadataFromUserData : Metadata template not loaded!");
        return false;
    }
    if (!m_mapUserDataXMP) {
        qWarning("VeskImageViewer::LoadMetadataFromUserData : NULL m_mapUserDataXMP!");
        return false;
    }
    if (!m_bLoaded) {
        qWarning("VeskImageViewer::LoadMetadataFromUserData : Not loaded!");
        return false;
    }
    // Each map entry pairs a text code with a target property written as two names joined by a
    // colon.
    for (auto it = m_mapUserDataXMP->cbegin(); it != m_mapUserDataXMP->cend(); ++it) {
        QString key = it.key();
        key.replace(QStringLiteral("XX"), QStringLiteral("\u00A9"));
        const OSType type = CommonUtils::OSTypeFromQString(key.left(4));
        QString text;
        // An entry the file lacks is skipped, which leaves the property's present value alone.
        if (userData->GetUserDataText(type, 1, &text) != 0)
            continue;
        if (!text.isEmpty()) {
            // Fields past the second are ignored, and a value without a colon sets nothing. Empty
            // parts are kept so that the names do not shift position.
            const QStringList fields = it.value().split(QLatin1Char(':'), Qt::KeepEmptyParts);
            if (fields.size() >= 2)
                metadata->setPropertyValue(fields.at(0), fields.at(1), text, QString());
        }
        qDebug("VeskImageViewer::LoadMetadataFromUserData [%s]=[%s]", qPrintable(it.key()), qPrintable(text));
    }
    // True means the map was walked through, even if no text was found.
    return true;
}

QMenu* VeskImageViewer::CreatePopupMenu()
{
    auto* menu = new QMenu(this);
    AddInfoPopupMenuItems(menu);
    AddPopupMenuItem(menu, tr("Copy"), kPopupCopy);
    AddRemovePopupMenuItems(menu);
    // The list must not keep actions of an earlier menu. For thumbnails it stays empty, so
    // RefreshViewerMenu has nothing to enable there.
    m_annotationDependentActions.clear();
    if (m_mode != kModeThumbnail) {
        menu->addSeparator();
        m_actionAddAnnotation = AddPopupMenuItem(menu, tr("&Add Annotation..."), kPopupAddAnnotation);
        QAction* showHide = AddPopupMenuItem(menu, tr("Show/Hide Annotations"), kPopupShowHideAnnotations);
        showHide->setIcon(iconWithDisabled(QStringLiteral("Annotations_18U.png"), QStringLiteral("Annotations_18I.png")));
        // This item needs the setting switched on; with no settings or no such entry it is left
        // out.
        if (m_settings && m_settings->GetSettingBool(QStringLiteral("AnnotationsEditable"), false))
            AddPopupMenuItem(menu, tr("Edit/Lock Annotations"), kPopupEditLockAnnotations);
        QAction* copy = AddPopupMenuItem(menu, tr("Copy Annotations"), kPopupCopyAnnotations);
        menu->addSeparator();
        QAction* larger = AddPopupMenuItem(menu, tr("Larger Annotations"), kPopupLargerAnnotations);
        larger->setIcon(iconWithDisabled(QStringLiteral("ZoomIn_22.png"), QStringLiteral("ZoomIn_22I.png")));
        QAction* smaller = AddPopupMenuItem(menu, tr("Smaller Annotations"), kPopupSmallerAnnotations);
        smaller->setIcon(iconWithDisabled(QStringLiteral("ZoomOut_22.png"), QStringLiteral("ZoomOut_22I.png")));
        // These four make sense only with annotations present. Add and Edit/Lock are not listed,
        // so they stay enabled on a bare picture.
        m_annotationDependentActions = {showHide, copy, larger, smaller};
    }
    AddMoveToPopupMenuItems(menu);
    return menu;
}

void VeskImageViewer::RefreshViewerMenu()
{
    if (m_actionAddAnnotation)
        m_actionAddAnnotation->setVisible(m_annotations->m_editable);
    const bool any = !m_annotations->isEmpty();
    for (QAction* a : std::as_const(m_annotationDependentActions))
        a->setEnabled(any);
}

QMenu* VeskImageViewer::ViewerPopupMenu()
{
    // The menu is fetched first because the refresh works on actions that CreatePopupMenu records.
    QMenu* menu = PopupMenu();
    RefreshViewerMenu();
    return menu;
}

void VeskImageViewer::ShowPopupMenu(QPoint point)
{
    if (QMenu* menu = ViewerPopupMenu())
        menu->popup(point);
}

void VeskImageViewer::OnPopupMenuActivated(int id)
{
    ActionViewerPopUpMenu(id);
}

void VeskImageViewer::CopyToClipboard()
{
    // The full picture wins over the thumbnail. With neither, the clipboard keeps what it had.
    const QPixmap& pixmap = !m_pixmapPicture.isNull() ? m_pixmapPicture : m_pixmapThumbnail;
    if (!pixmap.isNull())
        QApplication::clipboard()->setPixmap(pixmap);
}
