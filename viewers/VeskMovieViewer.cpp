#include "VeskMovieViewer.h"

#include "CommonUtils.h"
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "MediaError.h"
#include "MoviePlayer.h"
#include "MovieProbe.h"
#include "SettingsMap.h"
#include "UserData.h"
#include "VeskUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

VeskMovieViewer::VeskMovieViewer(OSType mode, QWidget* parent, const char* name)
    : VeskViewer(mode, parent, name)
{
    // Clicks on the picture give the tile the focus, so the controller keys reach it.
    setFocusPolicy(Qt::ClickFocus);
}

VeskMovieViewer::~VeskMovieViewer()
{
    CloseMovie();
}

int VeskMovieViewer::Load(const QString& url, OSType type, long index)
{
    setType(type);
    m_index = index;
    const int result = Load(url);
    if (m_bLoaded)
        qDebug("VeskMovieViewer::Load [%s] %s", qPrintable(CommonUtils::QStringFromOSType(m_type)), qPrintable(url));
    else
        hide();
    return result;
}

int VeskMovieViewer::Load(const QString& url)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const short err = LoadURL(url);
    if (m_bLoaded) {
        m_bSoundOnly = m_probe->info().isAudioOnly();
        if (m_bSoundOnly)
            setType('soun');
        m_url = url;
        NotifyLoaded(url);
    }
    QApplication::restoreOverrideCursor();
    return err == MediaError::NoError ? kLoadOK : MediaLoadError(err);
}

short VeskMovieViewer::LoadURL(const QString& url)
{
    CloseMovie();
    const QString full = VeskUtils::FullUrlFromUrl(url);
    if (url.isEmpty() || full.isEmpty())
        return MediaError::NoError;
    const QUrl parsed(full);
    const short err = OpenMovie(parsed.isLocalFile() ? parsed.toLocalFile() : full);
    if (err == MediaError::NoError) {
        m_bLoaded = true;
        // Every layout reaches the clip's own texts, not only the thumbnail view.
        m_userData = std::make_unique<UserData>();
        m_userData->CopyUserData(m_probe->userData());
        LoadTransientMetadata();
    }
    qDebug("VeskMovieViewer::LoadURL [index: %ld] %d, url: %s", m_index, err, qPrintable(full));
    return err;
}

short VeskMovieViewer::OpenMovie(const QString& path)
{
    CloseMovie();
    RegularFile::Handle file;
    if (const short refused = OpenMediaFile(path, "VeskMovieViewer::OpenMovie", &file))
        return refused;
    auto probe = std::make_unique<MovieProbe>();
    const short err = probe->open(file.fd(), path);
    if (err != MediaError::NoError)
        return err;
    // The player is given the checked file too, by the name its descriptor has.
    m_file = std::move(file);

    // The player (a whole media pipeline) is made on the first play, step or autoplay: most
    // tiles are shown and taken away again without ever playing.
    m_probe = std::move(probe);
    m_path = path;
    const QSize natural = m_probe->info().naturalSize;
    m_rectMovieBox = QRect(0, 0, natural.width() > 0 ? natural.width() : 120, qMax(0, natural.height()));
    m_rectFrame = m_mode == kModeThumbnail ? m_rectMovieBox.translated(1, 1) : getInsideBounds();
    // Until the clip first plays the tile paints the poster frame.
    if (m_mode != kModeThumbnail && m_probe->info().hasVideo)
        m_poster = m_probe->posterImage();
    m_regionPainted = QRegion(rect()) - GetMovieRect();
    update();
    return MediaError::NoError;
}

MoviePlayer* VeskMovieViewer::ensurePlayer()
{
    if (m_player || !m_probe)
        return m_player.get();
    std::unique_ptr<MoviePlayer> player(MoviePlayer::create(this));
    if (!player) {
        qWarning("VeskMovieViewer: no player for %s", qPrintable(m_path));
        return nullptr;
    }
    const short err = player->open(m_file.procPath());
    if (err != MediaError::NoError) {
        qWarning("VeskMovieViewer: the player cannot open %s: %s", qPrintable(m_path), qPrintable(MediaError::text(err)));
        return nullptr;
    }
    m_player = std::move(player);
    connect(m_player.get(), &MoviePlayer::rateChanged, this, &VeskMovieViewer::OnPlayRateChanged);
    if (QWidget* video = m_player->videoWidget()) {
        // The picture is the tile's in the standard layout; sound clips and thumbnails show none.
        video->setGeometry(m_rectFrame);
        video->setVisible(m_mode != kModeThumbnail && m_probe->info().hasVideo && m_poster.isNull());
        video->lower(); // under the caption strip and its buttons
    }
    ApplyLooping();
    return m_player.get();
}

void VeskMovieViewer::CloseMovie()
{
    if (m_player) {
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->close();
        m_player.reset();
    }
    m_probe.reset();
    m_file.close();
    m_path.clear();
    m_userData.reset();
    m_poster = QImage();
    m_rectMovieBox = QRect();
    m_rectFrame = QRect();
    m_regionPainted = QRegion();
    m_bLoaded = false;
}

void VeskMovieViewer::Unload()
{
    LoadURL(QString());
    m_url.clear();
    m_bLoaded = false;
    m_bSoundOnly = false;
    VeskViewer::Unload();
}

void VeskMovieViewer::ClearMetadata()
{
    _ClearMetadata();
}

void VeskMovieViewer::closeEvent(QCloseEvent* e)
{
    LoadURL(QString());
    e->accept();
}

float VeskMovieViewer::getAspectRatio()
{
    if (!m_probe)
        return 0.0f;
    const QSize natural = m_probe->info().naturalSize;
    const float ratio = natural.height() < 1 ? 0.0f : float(natural.width()) / float(natural.height());
    qDebug("VeskMovieViewer::getAspectRatio (%d / %d) -> %f", natural.width(), natural.height(), ratio);
    return ratio;
}

// ---- Playback

void VeskMovieViewer::Play()
{
    MoviePlayer* player = ensurePlayer();
    if (!player)
        return;
    const double preferred = m_probe ? m_probe->info().preferredRate : 1.0;
    // A preferred rate of 0 would make Play a stop.
    player->play(preferred > 0 ? preferred : 1.0);
}

void VeskMovieViewer::Stop()
{
    // A clip that never played has no player and is stopped already.
    if (m_player)
        m_player->stop();
}

float VeskMovieViewer::GetPlayRate() const
{
    return m_player ? float(m_player->rate()) : 0.0f;
}

void VeskMovieViewer::ApplyLooping()
{
    if (m_player && m_settings)
        m_player->setLooping(m_settings->GetSettingBool(QLatin1String(kSettingLooping), true));
}

void VeskMovieViewer::TogglePlay()
{
    qDebug("VeskMovieViewer::TogglePlay");
    if (m_mode == kModeThumbnail && (m_type == 'soun' || m_type == 'cmnt') && !m_probe && !m_url.isEmpty())
        Load(m_url);
    if (!m_bLoaded || !m_probe)
        return;
    ApplyLooping();
    if (GetPlayRate() > 0)
        Stop();
    else
        Play();
}

void VeskMovieViewer::OnPlayRateChanged(double rate)
{
    QWidget* video = m_player ? m_player->videoWidget() : nullptr;
    if (rate > 0 && video && !m_poster.isNull() && !video->isVisible()) {
        // From the first play on the video widget holds the current frame.
        video->setVisible(true);
        m_poster = QImage();
        update();
    }
    if (!m_controlButtons)
        return;
    qDebug("VeskMovieViewer::OnPlayRateChanged %f", rate);
    if (GraphicButton* play = m_controlButtons->id(kButtonPlay)) {
        play->setPosition(rate > 0 ? 1 : 0);
        play->update();
    }
}

void VeskMovieViewer::DisposeMovieControl()
{
}

short VeskMovieViewer::RecreateMovieControl()
{
    if (!m_player)
        return MediaError::NoError;
    ApplyLooping();
    return MediaError::NoError;
}

void VeskMovieViewer::Step(int frames)
{
    if (MoviePlayer* player = ensurePlayer())
        player->step(frames);
}

void VeskMovieViewer::Rewind()
{
    // Without a player the clip has not moved from its start.
    if (m_player)
        m_player->rewind();
}

bool VeskMovieViewer::HandleMovieKey(int key)
{
    if (!m_probe)
        return false;
    switch (key) {
    case Qt::Key_Space:
        TogglePlay();
        return true;
    case Qt::Key_Left:
        Step(-1);
        return true;
    case Qt::Key_Right:
        Step(1);
        return true;
    case Qt::Key_Home:
        Rewind();
        return true;
    default:
        return false;
    }
}
