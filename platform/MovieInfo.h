#pragma once
#include "OSType.h"
#include "UserData.h"

#include <QList>
#include <QSize>
#include <QString>

// Facts about a clip, as the atom reader or libavformat found them.
struct MovieInfo
{
    struct VideoFormat {
        OSType dataFormat = 0;   // 'avc1', 'jpeg', 'mp4v'...
        QString codecName;       // the description's compressor name, else a name for the format
        QSize size;
    };
    struct SoundFormat {
        OSType dataFormat = 0;   // 'twos', 'sowt', 'lpcm', 'mp4a'...
        int version = 0;         // of the sound description (0, 1 or 2)
        int channels = 0;
        int sampleSize = 0;      // bits
        double sampleRate = 0;   // Hz
        // "twos, 22050 Hz, 16 bits, Mono"; two channels read "Stereo", more "N channels".
        QString formatText() const;
    };
    struct Track {
        quint32 id = 0;
        OSType kind = 0;         // media handler type: 'vide', 'soun', 'text', 'tmcd'...
        quint64 duration = 0;    // in the media's time scale
        quint32 timeScale = 0;
        QSize size;              // track header width and height (integer part)
    };

    quint64 duration = 0;        // in `timeScale` units
    quint32 timeScale = 0;
    double preferredRate = 1.0;
    quint64 posterTime = 0;      // in `timeScale` units
    QSize naturalSize{0, 0};     // the movie box: largest visual track, 0x0 for sound only
    QList<Track> tracks;
    bool hasVideo = false;       // a first video track with a readable sample description
    VideoFormat video;
    bool hasSound = false;       // a first sound track with a readable sample description
    SoundFormat sound;
    UserData userData;

    // Seconds; 0 when the time scale is 0.
    double durationSeconds() const;
    // "%1.1fs": "1.0s" for 600 units at 600.
    QString durationText() const;
    double posterSeconds() const;
    // At least one track, and every track is a sound track.
    bool isAudioOnly() const;
};
