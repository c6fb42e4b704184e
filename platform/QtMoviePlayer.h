#pragma once
#include "MoviePlayer.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

// `MoviePlayer` over Qt Multimedia: a QMediaPlayer with a QVideoWidget inside the video parent
// and always a QAudioOutput (the backend needs one even for silent clips).
class QtMoviePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit QtMoviePlayer(QWidget* videoParent, QObject* parent = nullptr);
    ~QtMoviePlayer() override;

    short open(const QString& path) override;
    void close() override;
    bool isOpen() const override;
    QWidget* videoWidget() const override;
    void play(double rate) override;
    double rate() const override;
    void setLooping(bool looping) override;
    bool isLooping() const override;
    void rewind() override;
    void step(int frames) override;
    qint64 position() const override;
    qint64 duration() const override;

    QMediaPlayer* mediaPlayer() const { return m_player; }

private:
    void emitRate();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QPointer<QVideoWidget> m_video; // a child of the tile, which may go first
    bool m_open = false;
    bool m_looping = false;
    double m_lastRate = -1;
};
