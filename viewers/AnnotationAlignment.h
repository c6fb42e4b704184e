#pragma once
#include <QString>

// Alignment and text flags of an annotation, with the numbers stored in the metadata
// (older toolkit values). Converted to Qt flags only when drawing.
class AnnotationAlignment
{
public:
    enum Flag : int {
        Left = 0x0001,
        Right = 0x0002,
        HCenter = 0x0004,
        Top = 0x0010,
        Bottom = 0x0020,
        DontClip = 0x0100,
        WordBreak = 0x0800,
    };
    static constexpr int kHorizontalMask = Left | Right | HCenter;
    static constexpr int kVerticalMask = Top | Bottom;
    static constexpr int kAlignMask = kHorizontalMask | kVerticalMask; // 0x37
    static constexpr int kTextFlags = WordBreak | DontClip;

    // The six codes that have an anchor.
    enum Code : int {
        LeftTop = Left | Top,           // 17
        RightTop = Right | Top,         // 18
        CenterTop = HCenter | Top,      // 20
        LeftBottom = Left | Bottom,     // 33
        RightBottom = Right | Bottom,   // 34
        CenterBottom = HCenter | Bottom // 36
    };

    AnnotationAlignment() = delete;

    static bool hasAnchor(int alignment);
    // Letters as read from `align`: horizontal L, else R, else C; T and B added. No case.
    static int fromText(const QString& text);
    // "LT", "RT", "CT", "LB", "RB", "CB"; empty for any other alignment.
    static QString toText(int alignment);
    // Qt alignment and text flags for QPainter::drawText.
    static int toQtFlags(int alignment);
};
