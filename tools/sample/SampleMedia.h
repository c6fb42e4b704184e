#pragma once
#include "SampleClips.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The sound and video clips of the sample. Each is made once per run with
// sox and ffmpeg in a scratch folder; every taxon then receives copies.
class SampleMedia
{
public:
    QByteArray songWav;      // bird-like chirp
    QByteArray songMp3;
    QByteArray soundMov;     // "_S" sound clip
    QByteArray commentMov;   // "_C" comment clip
    QByteArray videoMp4;
    SampleClips clips;       // the movie tile's cases, for the first taxon

    bool make(QString* error);

private:
    friend class SampleClips;
    static bool run(const QString& program, const QStringList& args, const QString& dir, QString* error);
};
