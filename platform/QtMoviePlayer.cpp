/*
 * Plays one local file at a time through a QMediaPlayer and tells listeners its rate, which is 0
 * unless the player is really playing. open() loads the source and sets m_open; play(), step(),
 * rewind() and close() do nothing without it. The player's state and rate signals both lead to
 * emitRate(), which drops repeats of the last value sent.
 */
#include "QtMoviePlayer.h"

#include "MediaError.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

QtMoviePlayer::QtMoviePlayer(QWidget* videoParent, QObject* parent)
    : MoviePlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_video(new QVideoWidget(videoParent))
{
    m_video->hide();
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &QtMoviePlayer::emitRate);
    connect(m_player, &QMediaPlayer::playbackRateChanged, this, &QtMoviePlayer::emitRate);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { emit failed(message); });
}

QtMoviePlayer::~QtMoviePlayer()
{
    // The video widget belongs to the tile; the player must stop drawing into it first.
    m_player->disconnect(this);
    m_player->stop();
    m_player->setVideoOutput(static_cast<QObject*>(nullptr));
    // data() is null when the tile has already deleted the widget, and deleting null does nothing.
    delete m_video.data();
}

short QtMoviePlayer::open(const QString& path)
{
    close();
    const QFileInfo file(path);
    if (path.isEmpty())
        return MediaError::BadArgument;
    if (!file.isFile())
        return MediaError::FileNotFound;
    if (!file.isReadable())
        return MediaError::ReadFailed;
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    // Catches only an error already set when setSource() returns. Loading can go on after that,
    // and a later error arrives through failed().
    if (m_player->error() != QMediaPlayer::NoError)
        return MediaError::PlayerUnavailable;
    m_player->setLoops(m_looping ? QMediaPlayer::Infinite : 1);
    m_open = true;
    if (m_video)
        m_video->show();
    return MediaError::NoError;
}

void QtMoviePlayer::close()
{
    if (!m_open)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
    if (m_video)
        m_video->hide();
    // Cleared before emitRate(), so rate() gives 0 there whatever the player still reports.
    m_open = false;
    emitRate();
}

bool QtMoviePlayer::isOpen() const
{
    return m_open;
}

QWidget* QtMoviePlayer::videoWidget() const
{
    return m_video;
}

void QtMoviePlayer::play(double rate)
{
    if (!m_open)
        return;
    // Zero or less means pause: the position stays, and there is no reverse play.
    if (rate <= 0) {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        return;
    }
    m_player->setPlaybackRate(rate);
    m_player->play();
}

double QtMoviePlayer::rate() const
{
    return m_open && m_player->playbackState() == QMediaPlayer::PlayingState ? m_player->playbackRate() : 0.0;
}

void QtMoviePlayer::setLooping(bool looping)
{
    m_looping = looping;
    m_player->setLoops(looping ? QMediaPlayer::Infinite : 1);
}

bool QtMoviePlayer::isLooping() const
{
    return m_looping;
}

void QtMoviePlayer::rewind()
{
    if (m_open)
        m_player->setPosition(0);
}

void QtMoviePlayer::step(int frames)
{
    if (!m_open)
        return;
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    double fps = m_player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
    // Written as a negation so that a NaN rate falls back to 30 as well as a missing one.
    if (!(fps > 0))
        fps = 30.0;
    // At 25 fps, step(-2) from 1000 ms aims at 1000 - 80 = 920 ms.
    const qint64 target = m_player->position() + qint64(frames * 1000.0 / fps);
    const qint64 end = m_player->duration();
    // A duration of 0 is taken as not known, so only the lower bound holds then.
    m_player->setPosition(qMax<qint64>(0, end > 0 ? qMin(target, end) : target));
}

qint64 QtMoviePlayer::position() const
{
    return m_player->position();
}

qint64 QtMoviePlayer::duration() const
{
    return m_player->duration();
}

void QtMoviePlayer::emitRate()
{
    const double now = rate();
    // m_lastRate starts at -1, so the first call reports even a rate of 0.
    if (now == m_lastRate)
        return;
    m_lastRate = now;
    emit rateChanged(now);
}
