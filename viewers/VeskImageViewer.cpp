// The picture tile: opening, sizing and drawing.
#include "VeskImageViewer.h"

#include "CAnnotations.h"
#include "CHotSpots.h"
#include "ImageSource.h"
#include "MediaError.h"
#include "SettingsMap.h"
#include "UserData.h"
#include "VeskUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QUrl>

// Opens a picture by one of two paths, stretches it into the tile and paints it with its
// annotations. Loading goes from Load through LoadURL to OpenImage or OpenQImage, which leave the
// decoded picture and its natural size in members. A resize then draws that picture into a cached
// pixmap, and paintEvent works from the pixmap alone. The setting read in setSettings picks the
// path for opening and scaling alike, so it has to be set before a load.
VeskImageViewer::VeskImageViewer(OSType mode, QWidget* parent, const char* name)
    : VeskViewer(mode, parent, name)
    , m_annotations(std::make_unique<CAnnotations>())
    , m_hotSpots(std::make_unique<CHotSpots>())
{
    // Clears through m_annotations and m_hotSpots, so both have to exist by now; the initialiser
    // list makes them.
    UseDefaultAnnotationBase();
}

VeskImageViewer::~VeskImageViewer()
{
    // The menu is created without a parent, so no Qt parent deletes it. It is still null if it was
    // never asked for.
    delete m_annotationMenu;
}

int VeskImageViewer::QualityFromName(const QString& name)
{
    static const QMap<QString, int> table = {
        {QStringLiteral("lossless"), kQualityLossless}, {QStringLiteral("max"), kQualityMax},
        {QStringLiteral("high"), kQualityHigh},         {QStringLiteral("normal"), kQualityNormal},
        {QStringLiteral("low"), kQualityLow},           {QStringLiteral("min"), kQualityMin},
    };
    return table.value(name.toLower(), kQualityNormal);
}

void VeskImageViewer::setAnnotationTypes(const QList<SettingsMap>* types)
{
    // The entries are copied, so the caller's list need not outlive this call. A null list leaves
    // the tile with an empty set of types, not with a null pointer.
    m_ownAnnotationTypes.clear();
    if (types) {
        for (const SettingsMap& map : *types)
            m_ownAnnotationTypes.insert(map);
    }
    m_annotationTypes = &m_ownAnnotationTypes;
}

void VeskImageViewer::setSettings(SettingsMap* settings)
{
    if (!settings)
        return;
    // The setting defaults to true but the member starts as false: until settings arrive, the tile
    // takes the QImage path.
    m_bUseMediaFramework = settings->GetSettingBool(QStringLiteral("UseQuickTime"), true);
    m_quality = QualityFromName(settings->GetSetting(QStringLiteral("Quality"), QStringLiteral("normal")));
    VeskViewer::setSettings(settings);
}

void VeskImageViewer::UpdateSettings()
{
}

int VeskImageViewer::Load(const QString& url, OSType type, long index)
{
    setType(type);
    // Set before loading, because LoadURL writes the index to the debug output.
    m_index = index;
    const int result = Load(url);
    // The flag decides rather than the result: an empty url returns 0 from LoadURL with nothing
    // loaded, and the tile is hidden then too.
    if (m_bLoaded)
        setAnnotationsEditable(false);
    else
        hide();
    return result;
}

int VeskImageViewer::Load(const QString& url)
{
    m_documentName = url;
    // The scaling methods skip their work when the pixmap already has the target size. Without
    // this reset, a new picture shown at the same 400 x 300 would keep the old one's pixels.
    if (!m_pixmapPicture.isNull())
        m_pixmapPicture = QPixmap();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const short result = LoadURL(url);
    // Override cursors stack, so this has to run once for each set, on failure as well; hence it
    // comes before the result is tested.
    QApplication::restoreOverrideCursor();
    if (result != 0)
        return MediaLoadError(result);
    m_url = url;
    NotifyLoaded(m_documentName);
    return kLoadOK;
}

short VeskImageViewer::LoadURL(const QString& url)
{
    if (m_bLoaded)
        CloseImage();
    // An empty url is the request to close only, as Unload and closeEvent use it.
    if (url.isEmpty())
        return 0;
    short result = 0;
    QString logged = url;
    if (m_bUseMediaFramework) {
        logged = VeskUtils::FullUrlFromUrl(url);
        if (logged.isEmpty())
            return 0;
        // The normalised URL is percent-encoded UTF-8, so any file name survives.
        const QUrl parsed = QUrl::fromEncoded(logged.toLatin1());
        // The media path opens local files only; a url of another scheme is reported as not found.
        result = parsed.isLocalFile() ? OpenImage(parsed.toLocalFile()) : short(MediaError::FileNotFound);
    } else {
        result = OpenQImage(url);
    }
    m_bLoaded = (result == 0);
    if (m_bLoaded) {
        m_url = url;
        LoadTransientMetadata();
    }
    qDebug("VeskImageViewer::LoadURL [index: %ld] %d, url: %s", m_index, int(result), qPrintable(logged));
    return result;
}

short VeskImageViewer::OpenImage(const QString& path)
{
    // The former picture is dropped first, so a failed open leaves no source behind.
    CloseImage();
    RegularFile::Handle file;
    if (const short refused = OpenMediaFile(path, "VeskImageViewer::OpenImage", &file))
        return refused;
    auto source = std::make_unique<ImageSource>();
    const short result = source->open(file.fd(), path);
    if (result != 0)
        return result;
    const QSize size = source->naturalSize();
    if (size.isEmpty())
        return MediaError::InvalidImage;
    m_rectNatural = QRect(QPoint(0, 0), size);
    // Taken while the local pointer still owns the source; the move on the next line empties it.
    m_userData = std::make_unique<UserData>(source->userData());
    m_source = std::move(source);
    ComputeTheFrameRect();
    return 0;
}

short VeskImageViewer::OpenQImage(const QString& path)
{
    m_userData.reset();
    RegularFile::Handle opened;
    QFile file;
    if (OpenMediaFile(path, "VeskImageViewer::OpenQImage", &opened) || !opened.openFile(file))
        return kErrQImageLoad;
    QImageReader reader(&file);
    // The content decides the format, so a PNG named .jpg is still read.
    reader.setDecideFormatFromContent(true);
    // The same orientation rule as the media layer.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format(); // asked before reading moves the file on
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return kErrQImageLoad;
    // Members change only after a complete decode. The size is the one after orientation: a 4000 x
    // 3000 photo stored with a quarter turn gives 3000 x 4000.
    m_imageFormat = format;
    m_image = std::move(image);
    m_rectNatural = QRect(0, 0, m_image.width(), m_image.height());
    ComputeTheFrameRect();
    return 0;
}

void VeskImageViewer::CloseImage()
{
    if (m_bUseMediaFramework)
        m_userData.reset();
    m_source.reset();
    m_bLoaded = false;
}

void VeskImageViewer::ComputeTheFrameRect()
{
    // A provisional place until SizeWindowAndAsset puts the inside bounds here: 640 x 480 lies at
    // (1, 1) with its size unchanged.
    m_rectPicture = m_rectNatural.translated(1, 1);
}

void VeskImageViewer::Unload()
{
    if (!m_pixmapPicture.isNull())
        m_pixmapPicture = QPixmap();
    if (!m_pixmapThumbnail.isNull())
        m_pixmapThumbnail = QPixmap();
    // This closes a picture only if one is loaded, so the resets below also cover a tile without
    // one.
    LoadURL(QString());
    m_url.clear();
    m_userData.reset();
    m_bLoaded = false;
    VeskViewer::Unload();
}

float VeskImageViewer::getAspectRatio()
{
    // 0 stands for no known ratio and keeps a zero height out of the division. A 640 x 480 picture
    // gives about 1.33.
    if (!m_bLoaded || m_rectNatural.height() <= 0)
        return 0.0f;
    return float(m_rectNatural.width()) / float(m_rectNatural.height());
}

void VeskImageViewer::SizeWindowAndAsset()
{
    const QRect target = getInsideBounds();
    if (m_bUseMediaFramework)
        ScaleImage(target);
    else
        ScaleQImage(target);
    ScaleAnnotations(target);
    m_rectPicture = target;
}

void VeskImageViewer::ScaleImage(const QRect& target)
{
    const int w = target.width();
    const int h = target.height();
    if (!m_source || w <= 0 || h <= 0 || m_pixmapPicture.size() == QSize(w, h))
        return;
    QPixmap pixmap(w, h);
    if (pixmap.isNull()) {
        qWarning("VeskImageViewer::ScaleImage : no pixmap of %d x %d", w, h);
        return;
    }
    const short result = m_source->draw(&pixmap, QRect(0, 0, w, h), m_quality);
    if (result != 0) {
        // The old picture stays rather than a half-drawn one.
        qWarning("VeskImageViewer::ScaleImage : draw failed %d", int(result));
        return;
    }
    m_pixmapPicture = pixmap;
}

void VeskImageViewer::ScaleQImage(const QRect& target)
{
    const int w = target.width();
    const int h = target.height();
    if (m_image.isNull() || w <= 0 || h <= 0 || m_pixmapPicture.size() == QSize(w, h))
        return;
    const QImage scaled = m_image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap(w, h);
    if (scaled.isNull() || pixmap.isNull()) {
        qWarning("VeskImageViewer::ScaleQImage : conversion failed");
        return;
    }
    // Transparent parts of the image show white, and the new pixmap's undefined content is
    // covered.
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.drawImage(0, 0, scaled);
    painter.end();
    m_pixmapPicture = pixmap;
}

void VeskImageViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_mode == kModeThumbnail) {
        painter.fillRect(rect(), palette().color(backgroundRole()));
    } else {
        QRegion erase(contentsRect());
        if (m_bLoaded)
            erase -= m_rectPicture;
        m_regionPainted = erase;
        // Whatever the pixmap does not cover is background, so a failed draw leaves no stray pixels.
        QRegion background(contentsRect());
        if (!m_pixmapPicture.isNull())
            background -= QRect(m_rectPicture.topLeft(), m_pixmapPicture.size());
        painter.save();
        // The clip keeps the fill off the area the pixmap is about to cover. It has to be undone
        // by restore, or the pixmap itself would be clipped away.
        painter.setClipRegion(background);
        painter.fillRect(rect(), palette().color(backgroundRole()));
        painter.restore();
        if (!m_pixmapPicture.isNull())
            painter.drawPixmap(m_rectPicture.topLeft(), m_pixmapPicture);
        PaintAnnotations(&painter);
    }
    PaintFrame(painter);
}

void VeskImageViewer::resizeEvent(QResizeEvent* e)
{
    if (m_mode != kModeThumbnail)
        SizeWindowAndAsset();
    VeskViewer::resizeEvent(e);
    update();
}

void VeskImageViewer::closeEvent(QCloseEvent* e)
{
    LoadURL(QString());
    e->accept();
}
