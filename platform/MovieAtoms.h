#pragma once
#include "MovieInfo.h"

class QIODevice;

// Our own reader of QuickTime / ISO media atoms (.mov, .mp4, .m4a, .3gp): the movie header
// (duration, time scale, preferred rate, poster time), track headers and handlers, the first
// sample description of the first video and sound track, and the user-data items, classic
// ('©nam' with a language code: Mac Roman below 0x400, else UTF-8) and meta/ilst (UTF-8).
// Sample data is never read; only the 'moov' atom is loaded into memory.
class MovieAtoms
{
public:
    // 0, or InvalidMovie when no usable 'moov' with an 'mvhd' is found.
    static short read(QIODevice* device, MovieInfo* info);
    // Whether the file name's extension is one this reader handles.
    static bool handlesFile(const QString& path);
    // Mac Roman bytes to text.
    static QString fromMacRoman(const QByteArray& bytes);
};
