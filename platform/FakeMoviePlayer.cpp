/*
 * Logs the control calls as text and keeps just enough open, rate and position state to answer
 * queries, emitting rateChanged when a rate is set or playback stops.
 */
#include "FakeMoviePlayer.h"

short FakeMoviePlayer::open(const QString& path)
{
    calls << QStringLiteral("open ") + path;
    m_open = openResult == 0;
    m_rate = 0;
    m_position = 0;
    return openResult;
}

void FakeMoviePlayer::close()
{
    calls << QStringLiteral("close");
    if (m_rate > 0) {
        m_rate = 0;
        emit rateChanged(0);
    }
    m_open = false;
}

void FakeMoviePlayer::play(double rate)
{
    calls << QStringLiteral("play %1").arg(rate);
    if (!m_open)
        return;
    m_rate = rate > 0 ? rate : 0;
    emit rateChanged(m_rate);
}

void FakeMoviePlayer::rewind()
{
    calls << QStringLiteral("rewind");
    m_position = 0;
}

void FakeMoviePlayer::step(int frames)
{
    calls << QStringLiteral("step %1").arg(frames);
    if (!m_open)
        return;
    if (m_rate > 0) {
        m_rate = 0;
        emit rateChanged(0);
    }
    // Each frame moves the position by 33, held within the clip: from 0, three frames forward give
    // 99.
    m_position = qBound<qint64>(0, m_position + frames * 33, m_duration);
}
