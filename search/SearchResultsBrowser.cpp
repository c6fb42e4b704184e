#include "SearchResultsBrowser.h"

#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "LayoutBound.h"

#include <QPixmap>
#include <QUrl>

SearchResultsBrowser::SearchResultsBrowser(QWidget* parent)
    : QTextBrowser(parent)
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
