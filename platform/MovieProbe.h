#pragma once
#include "MovieInfo.h"
#include "OpenedFile.h"

#include <QImage>
#include <QString>

// A clip opened for inspection only: nothing plays, no external data references are followed.
// .mov/.mp4/.m4a/.3gp go through our atom reader, other containers (AIFF, WAV, MP3, AVI, MPEG)
// through libavformat, which reads the open file through our own I/O and a list of known formats.
class MovieProbe
{
public:
    // Inspects fd, a regular file the caller opened and checked; the probe keeps a duplicate
    // and never opens the name again (`name` gives the container's extension). 0 or a
    // MediaError code; a failed open leaves the probe closed.
    short open(int fd, const QString& name);
    void close();
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    const MovieInfo& info() const { return m_info; }
    const UserData& userData() const { return m_info.userData; }

    // The frame shown at the poster time (the first frame for containers without one), decoded
    // with libavcodec; NoPosterFrame for sound-only clips or when nothing decodes.
    QImage posterImage(short* error = nullptr) const;

    // The container formats libavformat may open, as its demuxer names.
    static const char* formatWhitelist();

private:
    QString m_path;
    OpenedFile m_file;
    bool m_open = false;
    MovieInfo m_info;
};
