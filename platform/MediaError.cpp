/*
 * Turns a result code into log text by searching a table that pairs each code with its name. A
 * code added to the enum needs a row here too, or it is logged as a bare number such as "error
 * -1".
 */
#include "MediaError.h"

QString MediaError::text(int code)
{
    static const struct {
        short code;
        const char* name;
    } table[] = {
        {NoError, "NoError"},
        {BadArgument, "BadArgument"},
        {FileNotFound, "FileNotFound"},
        {ReadFailed, "ReadFailed"},
        {OutOfMemory, "OutOfMemory"},
        {InvalidImage, "InvalidImage"},
        {DrawFailed, "DrawFailed"},
        {InvalidMovie, "InvalidMovie"},
        {NoVideoTrack, "NoVideoTrack"},
        {NoPosterFrame, "NoPosterFrame"},
        {NoUserDataEntry, "NoUserDataEntry"},
        {PlayerUnavailable, "PlayerUnavailable"},
    };
    for (const auto& row : table) {
        if (row.code == code)
            return QStringLiteral("%1 (%2)").arg(QLatin1String(row.name)).arg(code);
    }
    return QStringLiteral("error %1").arg(code);
}
