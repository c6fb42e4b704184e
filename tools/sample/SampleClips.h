#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

struct SampleTaxon;

// Clips that show what the movie tile reads from a file, made once per run with ffmpeg and
// sox: a video whose poster lies in its second half (red first second, blue second), sound-only
// ".mov" files in mono (Mac Roman title), in stereo listed as video (UTF-8 texts) and with a
// version 2 sound description, AIFF and WAV with texts, and a Flash map that cannot be played.
// The first taxon receives them; clips with texts have no sidecar, so their texts are used.
class SampleClips
{
public:
    struct Clip {
        QString suffix;   // after the taxon code: "_V02.mov"
        QByteArray bytes;
        QString type;     // asset type for the sidecar; empty: no sidecar
        QString what;
    };

    bool make(QString* error);
    bool write(const SampleTaxon& t, const QString& dir, QString* error) const;
    const QList<Clip>& clips() const { return m_clips; }

private:
    QList<Clip> m_clips;
};
