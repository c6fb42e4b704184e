#pragma once
#include <QFont>
#include <QString>

class QObject;
class QPagedPaintDevice;
class QPainter;

// Lays a list's rich text out in pages with 2 cm margins and numbers every page at its
// bottom right. No dialog.
class NavListPrinter
{
public:
    // Prints on an open painter of the device; returns the number of pages, -1 when owner, given,
    // went meanwhile (pending events are processed between pages), which ends the print there.
    static int print(QPainter* painter, QPagedPaintDevice* device, const QString& richText, const QFont& font,
                     const QObject* owner = nullptr);
    // Writes the text to a PDF file; returns the number of pages, 0 when it cannot be written.
    static int printToPdf(const QString& file, const QString& richText, const QFont& font);
    // 2 cm at the given resolution, rounded towards zero.
    static int marginFor(int dpiY);
};
