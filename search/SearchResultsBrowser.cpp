#include "SearchResultsBrowser.h"

#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "LayoutBound.h"
#include "TriedRichText.h"

#include <QPixmap>
#include <QUrl>

SearchResultsBrowser::SearchResultsBrowser(QWidget* parent)
    : QTextBrowser(parent)
    , m_tried(new TriedRichText(this, [this](const QString& html, bool) { setHtml(html); }))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    LayoutBound::guard(this);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkClicked(QString::fromUtf8(url.toEncoded())); });
}

SearchResultsBrowser::~SearchResultsBrowser() = default;

void SearchResultsBrowser::doSetSource(const QUrl&, QTextDocument::ResourceType)
{
}

QVariant SearchResultsBrowser::loadResource(int type, const QUrl& name)
{
    if (type == QTextDocument::ImageResource && name.isRelative() && !name.path().contains(QLatin1Char('/'))) {
        const QPixmap pixmap = CommonUtils::getPixmap(name.path());
        if (!pixmap.isNull())
            return pixmap;
    }
    // Nothing is read from disk for a page: its pictures are the program's own or registered,
    // and anything else is withheld rather than left for the engine to open by name.
    return ConfinedRichText::withheld(type);
}

void SearchResultsBrowser::showResults(const QString& html)
{
    LayoutBackstop::Trial trial;
    trial.html = ConfinedRichText::bound(html);
    trial.font = document()->defaultFont();
    // Below the narrowest width the guard lets it wrap at, it scrolls: tried there, it holds at
    // any width the palette gives it.
    trial.width = LayoutBound::kNarrowest;
    trial.dpi = logicalDpiY();
    trial.stepped = true;
    trial.viewHeight = viewport()->height();
    // Registered pictures as the document holds them, the others as it would load them.
    m_tried->show(trial, [this](int type, const QUrl& name) { return document()->resource(type, name); }, true);
}

bool SearchResultsBrowser::pending() const
{
    return m_tried->pending();
}
