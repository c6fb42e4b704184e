// The atom reader over any bytes: every fact it reads, formatted the way tiles show them.
#include "MovieAtoms.h"

#include <QBuffer>
#include <QByteArray>

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    MovieInfo info;
    if (MovieAtoms::read(&buffer, &info) != 0)
        return 0;
    info.durationText();
    info.posterSeconds();
    info.isAudioOnly();
    info.sound.formatText();
    QString text;
    for (const UserData::Entry& e : info.userData.entries())
        info.userData.GetUserDataText(e.type, 1, &text);
    return 0;
}
