#pragma once
#include "MoviePlayer.h"

#include <QStringList>

// A player that plays nothing: records the calls and reports rates like the real one.
class FakeMoviePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit FakeMoviePlayer(QObject* parent = nullptr) : MoviePlayer(parent) {}

    short open(const QString& path) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QWidget* videoWidget() const override { return nullptr; }
    void play(double rate) override;
    double rate() const override { return m_rate; }
    void setLooping(bool looping) override { m_looping = looping; calls << QStringLiteral("loop %1").arg(looping); }
    bool isLooping() const override { return m_looping; }
    void rewind() override;
    void step(int frames) override;
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }

    // What `open` answers next (0 by default).
    short openResult = 0;
    // Every call in order: "open <path>", "play 1", "play 0", "loop 1", "rewind", "step -1", "close".
    QStringList calls;

private:
    bool m_open = false;
    bool m_looping = false;
    double m_rate = 0;
    qint64 m_position = 0;
    qint64 m_duration = 10000;
};
