// Results templates: cut into sections and filled with results whose texts come from the
// input too; the texts never reach the page unescaped.
#include "SearchResultsPage.h"

#include "FuzzSupport.h"

#include <QGuiApplication>
#include <QUrl>

#include <cstdint>

// Splits the input at its first NUL byte into template text and a value, builds a single result
// from that value and fills the parsed template as two different pages. Markup from the value must
// not turn up raw in a filled page, and the value must survive the trip into an asset link and
// back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype cut = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString value = cut < 0 ? QStringLiteral("<b>x</b>") : QString::fromUtf8(bytes.mid(cut + 1));

    const SearchResultsPage::Template t = SearchResultsPage::parseTemplate(text);
    DocListEntry e(value, 1, value, QDateTime(), 0, value);
    e.frequency = int(size);
    for (int page = 0; page < 2; ++page) {
        const QString html = SearchResultsPage::fill(t, {{&e, value}}, page, page == 1, page == 0);
        // A template that itself contains the value may rightly print it raw, so such inputs are
        // passed over.
        if (t.isValid() && value.contains(QLatin1Char('<')) && !text.contains(value) && html.contains(value))
            __builtin_trap();
    }
    if (SearchResultsPage::pathFromAssetLink(QString::fromUtf8(QUrl(SearchResultsPage::assetLink(value)).toEncoded())) != value
        && !value.contains(QChar(0xFFFD)))
        __builtin_trap();
    return 0;
}
