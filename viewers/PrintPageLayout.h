#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

class QFont;
class QObject;
class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QString;
class QTextDocument;

// Where a printed text page goes on paper: a 2 cm margin all round, the page number right-
// aligned under the body. A text goes to paper as the layout worker laid it out, or as its plain
// text in pieces, at the printer's resolution and body: its font as it is, never made smaller, and
// every line printed. Between the pieces and between the pages, pending events but user input are
// processed, so that the window answers throughout; one print runs at a time.
class PrintPageLayout
{
public:
    // dpiY x 2 / 2.54, truncated.
    static int margin(int dpiY);
    static QRect body(const QSize& paper, int dpiY);
    // Pages needed for a laid-out text of that height; at least one.
    static int pageCount(qreal textHeight, int bodyHeight);
    // Baseline origin of the page number: its right edge on the body's right edge, its
    // baseline 5 units plus the ascent below the body's bottom edge.
    static QPoint pageNumberOrigin(const QRect& body, int numberWidth, int ascent);

    using Pieces = std::vector<std::unique_ptr<QTextDocument>>;
    // A page or list whose print's trial passed, laid out whole in one piece from the markup the
    // trial laid out, when the worker told a height within what a piece keeps to and it lays out
    // here as tall: the verdict bounds what that costs. None otherwise.
    static Pieces tried(const QString& html, const QFont& font, const QString& styleSheet, qreal toldHeight,
                        QObject* parent, QPaintDevice* device, const QSize& body);
    // Plain text (its lines, under the plain page's notice when notice is set), as a page too slow
    // is shown, in pieces each held by what its lines may take at most under the engine's limit,
    // laid out for the device at the body's size; pending events but user input are processed
    // between them. None when parent, given, goes meanwhile.
    static Pieces plainPieces(const QString& text, bool notice, const QFont& font, QObject* parent, QPaintDevice* device,
                              const QSize& body);
    static int pageCount(const Pieces& pieces, int bodyHeight);
    // Prints the pieces, each from a new page, every page numbered under the body; the page
    // painted black, links as the pieces have them. Returns the pages printed; -1 when owner,
    // given, went meanwhile, which ends the print there.
    static int print(QPainter* painter, QPagedPaintDevice* device, const Pieces& pieces, const QRect& body,
                     const QFont& numberFont, const QObject* owner = nullptr);

    // Held while a print runs: another is not started meanwhile.
    class Running
    {
    public:
        Running();
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };
    static bool running();
};
