#pragma once
#include <QString>

// Every result code of the media layer, in one table. 0 is success; failures are negative and fit
// in 16 bits, so a viewer can report them as 0x80040000 | (code & 0xFFFF).
class MediaError
{
public:
    enum Code : short {
        NoError = 0,
        BadArgument = -50,       // empty path, zero size, nothing open
        FileNotFound = -43,
        ReadFailed = -36,        // the file exists but cannot be read
        OutOfMemory = -108,
        InvalidImage = -2001,    // the picture reader calls the file invalid
        DrawFailed = -2003,      // decoding at the requested size failed
        InvalidMovie = -2048,    // no container the layer accepts, or a broken one
        NoVideoTrack = -2010,
        NoPosterFrame = -2011,   // sound-only clip, or no frame could be decoded
        NoUserDataEntry = -2026, // no entry of that type and index
        PlayerUnavailable = -2020,
    };

    // The log text of a code ("InvalidImage (-2001)"); unknown codes read "error <n>".
    static QString text(int code);
};
