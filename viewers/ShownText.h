#pragma once
#include <QCache>
#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QColor;
class QFont;
class QFontMetrics;
class QLabel;
class QPainter;
class QRect;
class QTextDocument;

// How content (metadata values, titles, captions, file names, annotation texts) reaches the
// screen. A label, a tool tip or a message box left to itself takes text that looks like markup
// for rich text and hands it to the text engine, which lays out any nesting and opens any
// picture it names; content never decides that. It is shown as the text it is, or as rich text
// only through the confined, bounded engine, having been escaped before it went into a template.
namespace ShownText {

// The label shows its text as plain text, whatever is set on it later.
void makePlain(QLabel* label);
// Content on a label, as the text it is.
void setPlain(QLabel* label, const QString& text);

// A tool tip or a message that shows content as the text it is (both take markup for rich
// text by themselves): unchanged when nothing in it looks like markup, else escaped.
QString plainMessage(const QString& text);

// Content cut to a pixel width with "...", as plain text: no markup is looked at, so what is
// kept is the start of the text itself. Only as much of a long text is measured as could fit.
QString elided(const QString& text, const QFontMetrics& fm, int width, int alignment = 0);

// The most content a wrapped row or label lays out: the engine's cost grows with the text it
// is given, and a row never shows more than a few screens.
constexpr int kMaxShownLength = 4096;
// The text as a wrapped row shows it: unchanged up to maxLength characters, else its first
// maxLength (never half a surrogate pair) followed by "...".
QString shortened(const QString& text, qsizetype maxLength = kMaxShownLength);

// The longest rich text a caption hands to the engine.
constexpr int kMaxRichLength = 4096;
// The text width a rich line is tried at: it is never wrapped.
constexpr qreal kUnwrapped = 1 << 20;

// Rich text (a template whose content was escaped) drawn on one line into rect, vertically
// centred, in that font and colour, cut with "..." where it is wider than rect. The engine
// reads no file for it and its nesting is bounded.
void drawRich(QPainter* painter, const QRect& rect, const QString& html, const QFont& font, const QColor& color);

// Rich lines drawn as drawRich draws them, each laid out once for its text, font and width and
// kept for the paints that follow; a view keeps one for its rows. Bounded: the least recently
// drawn are dropped first. A line is drawn rich only once the layout worker has laid it out
// (LayoutBackstop), once per text and font, one after another and never from a paint: until
// then, or when it did not lay out in time, its plain text is drawn, cut with "...".
class RichLineCache
{
public:
    explicit RichLineCache(int capacity = 512);
    ~RichLineCache();
    RichLineCache(const RichLineCache&) = delete;
    RichLineCache& operator=(const RichLineCache&) = delete;

    void draw(QPainter* painter, const QRect& rect, const QString& html, const QFont& font, const QColor& color);
    // How many lines were laid out so far.
    int layouts() const { return m_layouts; }
    // Called when a line drawn plain may now be drawn otherwise: its verdict came.
    void setRepaint(std::function<void()> repaint) { m_repaint = std::move(repaint); }
    // Lines still to be tried, or being tried.
    bool tryingLines() const { return m_trying != 0 || !m_queue.isEmpty(); }

private:
    enum Tried { kQueued, kShown, kPlain };
    struct Asked {
        QString html;
        QFont font;
        int dpi = 96;
    };
    // The next line asked for goes to the worker.
    void tryNext();
    void decided(bool shown);

    struct Key {
        QString html;
        QFont font;
        int width;
        bool operator==(const Key& other) const
        {
            return width == other.width && font == other.font && html == other.html;
        }
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.html, key.font, key.width); }

    QCache<Key, QTextDocument> m_lines;
    int m_layouts = 0;
    QHash<Key, Tried> m_tried; // by text and font, at no width
    QList<Asked> m_queue;
    Asked m_asked;       // with the worker
    quint64 m_trying = 0; // its trial
    std::unique_ptr<QObject> m_context; // of the calls back
    std::function<void()> m_repaint;
};

} // namespace ShownText
