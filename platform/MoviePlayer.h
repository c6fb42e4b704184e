#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Playback of one clip inside a tile. Tiles hold it through this interface so tests can use
// `FakeMoviePlayer`; `create` makes the real one unless a test installed a factory.
class MoviePlayer : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<MoviePlayer*(QWidget* videoParent)>;

    explicit MoviePlayer(QObject* parent = nullptr) : QObject(parent) {}

    // The real player (`QtMoviePlayer`), or what the installed factory makes. Owned by the caller.
    static MoviePlayer* create(QWidget* videoParent);
    // Tests install a factory here; an empty one restores the real player.
    static void setFactory(Factory factory);

    // 0 or a MediaError code. Opening replaces any clip already open.
    virtual short open(const QString& path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The widget that shows the picture, a child of the video parent; null for fakes.
    virtual QWidget* videoWidget() const = 0;

    // Plays at `rate` (1.0 normal); a rate of 0 or below pauses where it is.
    virtual void play(double rate) = 0;
    void stop() { play(0.0); }
    // The current rate: 0 unless playing.
    virtual double rate() const = 0;
    virtual void setLooping(bool looping) = 0;
    virtual bool isLooping() const = 0;
    virtual void rewind() = 0;
    // Steps one frame forward (+1) or back (-1) and stays paused. Approximate: positions are
    // milliseconds and the frame length is taken from the clip's frame rate (30 when unknown).
    virtual void step(int frames) = 0;
    virtual qint64 position() const = 0; // ms
    virtual qint64 duration() const = 0; // ms

signals:
    // Emitted on every start, stop and rate change with the current rate (0 when not playing).
    void rateChanged(double rate);
    void failed(const QString& message);
};
