/*
 * Turns the stored facts of a clip into seconds and display text. Times are unit counts divided by
 * the clip's time scale, and a zero scale yields 0 instead of a division by zero.
 */
#include "MovieInfo.h"

namespace {
// Control bytes become spaces, so the text keeps its four characters: 0x6D730011 gives "ms" and
// two spaces.
QString fourCC(OSType code)
{
    QString out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uchar c = uchar(code >> shift);
        out += QChar(c < 0x20 ? ' ' : c);
    }
    return out;
}
} // namespace

QString MovieInfo::SoundFormat::formatText() const
{
    QString layout;
    if (channels == 1)
        layout = QStringLiteral("Mono");
    else if (channels == 2)
        layout = QStringLiteral("Stereo");
    else
        layout = QStringLiteral("%1 channels").arg(channels);
    return QStringLiteral("%1, %2 Hz, %3 bits, %4").arg(fourCC(dataFormat)).arg(qint64(sampleRate)).arg(sampleSize).arg(layout);
}

double MovieInfo::durationSeconds() const
{
    return timeScale == 0 ? 0.0 : double(duration) / double(timeScale);
}

QString MovieInfo::durationText() const
{
    return QString::asprintf("%1.1fs", durationSeconds());
}

double MovieInfo::posterSeconds() const
{
    return timeScale == 0 ? 0.0 : double(posterTime) / double(timeScale);
}

bool MovieInfo::isAudioOnly() const
{
    // An empty list would otherwise fall through the loop and count as sound only.
    if (tracks.isEmpty())
        return false;
    for (const Track& t : tracks) {
        if (t.kind != 'soun')
            return false;
    }
    return true;
}
