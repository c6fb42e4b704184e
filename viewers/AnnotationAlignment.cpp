/*
 * Translates an annotation's alignment between the letters in the metadata, the stored numbers and
 * Qt's flags. The functions keep no state; unknown input gives 0, false or an empty text instead
 * of an error.
 */
#include "AnnotationAlignment.h"

#include <Qt>

bool AnnotationAlignment::hasAnchor(int alignment)
{
    // The mask drops the text flags first: 0x0811, LeftTop with WordBreak, becomes 0x11 and has an
    // anchor. Left and Right together match no case.
    switch (alignment & kAlignMask) {
    case LeftTop:
    case RightTop:
    case CenterTop:
    case LeftBottom:
    case RightBottom:
    case CenterBottom:
        return true;
    default:
        return false;
    }
}

int AnnotationAlignment::fromText(const QString& text)
{
    // "rt" gives 2 | 16 = 18, RightTop. With both T and B, both bits are set, and toText() has no
    // code for that.
    const QString t = text.toUpper();
    int alignment = 0;
    if (t.contains(QLatin1Char('L')))
        alignment = Left;
    else if (t.contains(QLatin1Char('R')))
        alignment = Right;
    else if (t.contains(QLatin1Char('C')))
        alignment = HCenter;
    if (t.contains(QLatin1Char('T')))
        alignment |= Top;
    if (t.contains(QLatin1Char('B')))
        alignment |= Bottom;
    return alignment;
}

QString AnnotationAlignment::toText(int alignment)
{
    switch (alignment & kAlignMask) {
    case LeftTop: return QStringLiteral("LT");
    case RightTop: return QStringLiteral("RT");
    case CenterTop: return QStringLiteral("CT");
    case LeftBottom: return QStringLiteral("LB");
    case RightBottom: return QStringLiteral("RB");
    case CenterBottom: return QStringLiteral("CB");
    default: return QString(QLatin1String(""));
    }
}

int AnnotationAlignment::toQtFlags(int alignment)
{
    // The numbers must not go to Qt unconverted: Top is 0x10 here but 0x20 in Qt, which is Bottom
    // here.
    int flags = 0;
    if (alignment & Left)
        flags |= Qt::AlignLeft;
    if (alignment & Right)
        flags |= Qt::AlignRight;
    if (alignment & HCenter)
        flags |= Qt::AlignHCenter;
    if (alignment & Top)
        flags |= Qt::AlignTop;
    if (alignment & Bottom)
        flags |= Qt::AlignBottom;
    if (alignment & WordBreak)
        flags |= Qt::TextWordWrap;
    if (alignment & DontClip)
        flags |= Qt::TextDontClip;
    return flags;
}
