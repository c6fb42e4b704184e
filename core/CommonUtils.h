#pragma once
#include <QFontMetrics>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include "OSType.h"

namespace RegularFile {
class Folder;
class Handle;
}

// Small static helpers shared by every part of the program.
class CommonUtils
{
public:
    CommonUtils() = delete;

    static QString QStringFromOSType(OSType code);
    static OSType OSTypeFromQString(const QString& text);
    static OSType OSTypeFromCString(const char* text);
    // Writes four characters and a terminating zero (five bytes); returns 4.
    static int OSType2CString(char* buffer, OSType code);

    static QPixmap getPixmap(const QString& name);
    // A picture of the program's own read through the checked door: a FIFO or a link to a
    // device in its place gives an empty picture, never a wait.
    static QPixmap pixmapFromFile(const QString& path);

    static bool copyFile(QString source, QString destination);
    // Copies the checked, open file into the file `name` of a folder already checked, through
    // the folder's descriptor; never reopens the source by name. Without `replace` a name
    // already taken is left alone and the copy fails. False with the reason in *why.
    static bool copyFile(const RegularFile::Handle& source, const RegularFile::Folder& folder, const QString& name,
                         bool replace = true, QString* why = nullptr);
    static bool copyDir(const QString& source, const QString& destination);
    static bool mkdirEx(const QString& path);

    static QString stripTags(const QString& text);
    static QString getStringBetweenTags(const QString& text, const QString& open, const QString& close);
    static QString replaceStringBetweenTags(const QString& text, const QString& open, const QString& close,
                                            const QString& replacement);
    // bMarkup false: the text is plain, and a "<" in it is a character like any other.
    static QString qEllipsisText(const QString& text, const QFontMetrics& fm, int width, int alignment = 0,
                                 bool bMarkup = true);
    static bool BoolFromQString(const QString& text);
    static QSize QSizeFromQString(const QString& text, const QSize& def);

    static QRect QRectFromMacRect(Rect r);
    static Rect MacRectFromQRect(QRect q);
    static void QuickTimeIndependent_MacSetRect(Rect* r, short left, short top, short right, short bottom);
    static void QuickTimeIndependent_MacOffsetRect(Rect* r, short dh, short dv);
};
