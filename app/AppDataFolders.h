#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>

// The application-data folders of the start-up: the insignia names the program's sub-folder
// below the user and common roots; a first launch copies the common folder to the user's,
// and an outdated user copy of "Vesk.ini" is replaced by the common one.
class AppDataFolders
{
public:
    // "insignia.dat" holds one short line; a larger file is refused, not read.
    static constexpr qint64 kInsigniaMax = 64 * 1024;
    // Reads "insignia.dat" of appDir into VeskUtils::m_insignia (null when missing). A value that
    // is absolute or climbs with "..", or a file that is no regular file, is refused: the
    // insignia stays null and *refused is set.
    static void ReadInsignia(const QString& appDir, bool* refused = nullptr);
    static bool isValidInsignia(const QString& insignia);

    // Reads the insignia, logs both folders, then copies and replaces as needed. showMessage
    // receives the splash text of the copy; may be empty.
    static void Setup(const QString& appDir, const std::function<void(const QString&)>& showMessage);
};
