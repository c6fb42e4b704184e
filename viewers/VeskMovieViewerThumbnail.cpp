// The movie tile's poster thumbnail, technical properties and embedded texts.
#include "VeskMovieViewer.h"

#include "CommonUtils.h"
#include "MediaError.h"
#include "MovieProbe.h"
#include "SettingsMap.h"
#include "ThumbnailCache.h"
#include "UserData.h"
#include "VeskUtils.h"
#include "ViewerGeometry.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QUrl>

// Loads what a movie tile shows and knows of its clip. LoadThumbnail takes the poster from the
// thumbnail cache when it can, else opens and probes the file, and leaves behind the pixmap, the
// type, the user data and m_bLoaded. LoadMetadataFromUserData copies embedded texts into the XMP
// properties and refuses until m_bLoaded is set. LoadTransientMetadata writes size, formats and
// duration from m_probe, which is separate from the local probe LoadThumbnail opens and closes.
// The poster is fitted into thumbnailSize(), which falls back to the default when no usable size
// is set.
QSize VeskMovieViewer::thumbnailSize() const
{
    return m_sizeThumbnail.isValid() && !m_sizeThumbnail.isEmpty()
               ? m_sizeThumbnail
               : QSize(kDefaultThumbnailWidth, kDefaultThumbnailHeight);
}

// kLoadOK alone does not mean loaded: an address that resolves to nothing returns it with
// m_bLoaded still false. m_url changes only on success, so after a failure it keeps the earlier
// address.
int VeskMovieViewer::LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData)
{
    setType(type);
    m_index = index;
    m_pixmapThumbnail = QPixmap();
    m_bLoaded = false;
    m_bSoundOnly = false;
    if (m_type == 'soun') {
        // Opened when played: it needs its URL for that, and its buttons.
        m_bLoaded = true;
        m_url = url;
        return kLoadOK;
    }

    // Restores the cursor on every return below; override cursors stack, so a missed restore would
    // leave the wait cursor on.
    struct CursorGuard {
        CursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~CursorGuard() { QApplication::restoreOverrideCursor(); }
    } cursor;

    // An entry whose picture is null is no thumbnail: the .thm entry has no room for a
    // sound-only mark, and a picture that did not decode must not turn a video into a sound.
    if (bReadUserData)
        m_userData.reset();
    bool fromCache = false;
    if (m_thumbnailCache) {
        QPixmap cached;
        fromCache = m_thumbnailCache->find(url, ThumbnailCache::Thumbnail, cached) && !cached.isNull();
        if (fromCache)
            m_pixmapThumbnail = cached;
    }
    // A cached picture is enough only when no texts are wanted; otherwise the file is still
    // opened, but its poster is not decoded again.
    if (fromCache && !bReadUserData) {
        m_bLoaded = true;
        m_url = url;
        return kLoadOK;
    }

    const QString full = VeskUtils::FullUrlFromUrl(url);
    if (full.isEmpty())
        return kLoadOK;
    const QUrl parsed(full);
    MovieProbe probe;
    RegularFile::Handle file;
    short err = parsed.isLocalFile() ? OpenMediaFile(parsed.toLocalFile(), "VeskMovieViewer::LoadThumbnail", &file)
                                     : short(MediaError::FileNotFound);
    if (err == MediaError::NoError)
        err = probe.open(file.fd(), parsed.toLocalFile());
    if (err == MediaError::NoError) {
        // A clip listed as video but holding only audio is retyped here, which also skips the
        // poster step.
        m_bSoundOnly = probe.info().isAudioOnly();
        if (m_bSoundOnly)
            setType('soun');
        if (bReadUserData) {
            m_userData = std::make_unique<UserData>();
            m_userData->CopyUserData(probe.userData());
        }
        if (m_type != 'soun' && !fromCache) {
            short posterErr = 0;
            const QImage poster = probe.posterImage(&posterErr);
            // A missing poster is no error: err stays NoError, and the tile counts as loaded with
            // a null pixmap that is never cached.
            if (poster.isNull()) {
                qWarning("VeskMovieViewer::LoadThumbnail : NULL poster pict!");
            } else {
                qDebug("VeskMovieViewer::LoadThumbnail: [index: %ld] %d (%d x %d) [%s]", m_index, 0, poster.width(),
                       poster.height(), qPrintable(url));
                // The fitted rectangle already has the poster's ratio, so the scaling may ignore
                // it: 1920 x 1080 in a 160 x 120 box gives 160 x 90.
                QRect fitted;
                const QSize size = thumbnailSize();
                if (ViewerGeometry::fitPreservingAspect(QRect(QPoint(0, 0), size), poster.rect(), &fitted))
                    m_pixmapThumbnail = QPixmap::fromImage(
                        poster.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
        }
    } else if (fromCache) {
        // Only the texts were wanted: the cached thumbnail still shows (a Flash map, say).
        qWarning("VeskMovieViewer::LoadThumbnail : no user data, %s [%s]", qPrintable(MediaError::text(err)),
                 qPrintable(url));
        // With the error cleared the tile still counts as loaded, while m_userData stays null from
        // the reset above.
        err = MediaError::NoError;
    } else {
        m_pixmapThumbnail = QPixmap();
    }
    // The handle is declared after the probe and so destroyed before it; closing here ends the
    // probe while its descriptor is still open.
    probe.close();

    if (err != MediaError::NoError)
        return MediaLoadError(err);
    m_bLoaded = true;
    if (m_bThumbnailCaching && !fromCache && !m_pixmapThumbnail.isNull() && m_thumbnailCache)
        m_thumbnailCache->insert(url, m_pixmapThumbnail);
    m_url = url;
    if (width() > 0)
        ComputeThumbnailDisplayRect();
    update();
    return kLoadOK;
}

// Stops at the first property that cannot be added; those written before it stay.
bool VeskMovieViewer::LoadTransientMetadata()
{
    if (!m_probe || !m_metadata || !m_metadata->isLoaded())
        return false;
    const MovieInfo& info = m_probe->info();
    const QString asset = QStringLiteral("asset");
    // The element is added only when missing, so a second run overwrites the value instead of
    // adding a duplicate.
    auto put = [&](const QString& name, const QString& value) {
        if (m_metadata->getPropertyElement(asset, name).isNull()
            && !m_metadata->addPropertyElement(asset, name, QStringLiteral("transient")))
            return false;
        m_metadata->setPropertyValue(asset, name, value, QString());
        return true;
    };
    // A sound-only clip listed as video is a sound here already: it has no picture size.
    if (m_type != 'soun' && !info.isAudioOnly()) {
        const QString dimensions = QStringLiteral("%1 x %2").arg(info.naturalSize.width()).arg(info.naturalSize.height());
        if (!put(QStringLiteral("dimensions"), dimensions))
            return false;
    }
    // An unknown format is skipped without failing, and a value already there is left alone.
    const QString videoFormat = info.hasVideo ? info.video.codecName : QString();
    if (!videoFormat.isEmpty() && !put(QStringLiteral("videoformat"), videoFormat))
        return false;
    const QString soundFormat = info.hasSound ? info.sound.formatText() : QString();
    if (!soundFormat.isEmpty() && !put(QStringLiteral("soundformat"), soundFormat))
        return false;
    return put(QStringLiteral("duration"), info.durationText());
}

// False means a precondition failed; a clip with no matching texts still returns true.
bool VeskMovieViewer::LoadMetadataFromUserData(const UserData* userData, XMP_Metadata* metadata, bool)
{
    if (!userData) {
        qWarning("VeskMovieViewer::LoadMetadataFromUserData : NULL user data!");
        return false;
    }
    if (!metadata) {
        qWarning("VeskMovieViewer::LoadMetadataFromUserData : NULL metadata!");
        return false;
    }
    if (!metadata->isLoaded()) {
        qWarning("VeskMovieViewer::LoadMetadataFromUserData : Metadata template not loaded!");
        return false;
    }
    if (!m_mapUserDataXMP) {
        qWarning("VeskMovieViewer::LoadMetadataFromUserData : NULL m_mapUserDataXMP!");
        return false;
    }
    if (!m_bLoaded) {
        qWarning("VeskMovieViewer::LoadMetadataFromUserData : Not loaded!");
        return false;
    }
    for (auto it = m_mapUserDataXMP->constBegin(); it != m_mapUserDataXMP->constEnd(); ++it) {
        QString key = it.key();
        key.replace(QLatin1String("XX"), QString(QChar(0xA9)));
        QString text;
        if (userData->GetUserDataText(CommonUtils::OSTypeFromQString(key), 1, &text) != 0 || text.isEmpty())
            continue;
        // "dc:title" sets title under dc; a value without a colon is skipped, and parts past the
        // second are ignored.
        const QStringList fields = it.value().split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (fields.size() >= 2)
            metadata->setPropertyValue(fields.at(0), fields.at(1), text, QString());
    }
    return true;
}
