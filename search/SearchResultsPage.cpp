/*
 * Builds the HTML of a results page from a template, and holds the paging, link and sorting rules
 * that go with it. parseTemplate() cuts the template into its marked sections and lists those it
 * lacks; fill() then repeats the item section for each row and greys the navigation that leads
 * nowhere. Links and picture names share one percent-encoding, so a clicked link can be turned
 * back into its path. sortOrder() works through callbacks and returns positions only, while sort()
 * applies them to a list. No state is kept between calls.
 */
#include "SearchResultsPage.h"

#include "CommonUtils.h"

#include <QUrl>

#include <algorithm>
#include <numeric>

namespace {

// pathFromAssetLink() cuts off this prefix by its length, 13 characters, so the two must change
// together.
const char kAssetScheme[] = "vesk://asset/";

struct Section {
    const char* open;
    const char* close;
};
const Section kItem{"<!-- ITEM -->", "<!-- /ITEM -->"};
const Section kItemImage{"<!-- ITEM_IMAGE -->", "<!-- /ITEM_IMAGE -->"};
const Section kFirst{"<!-- FIRST -->", "<!-- /FIRST -->"};
const Section kPrev{"<!-- PREV -->", "<!-- /PREV -->"};
const Section kNext{"<!-- NEXT -->", "<!-- /NEXT -->"};
const Section kLast{"<!-- LAST -->", "<!-- /LAST -->"};

QString between(const QString& text, const Section& s)
{
    return CommonUtils::getStringBetweenTags(text, QLatin1String(s.open), QLatin1String(s.close));
}

// The closing marker counts only when it follows the opening one.
bool present(const QString& text, const Section& s)
{
    const qsizetype open = text.indexOf(QLatin1String(s.open));
    return open >= 0 && text.indexOf(QLatin1String(s.close), open + qsizetype(qstrlen(s.open))) >= 0;
}

QString replaced(const QString& text, const Section& s, const QString& content)
{
    return CommonUtils::replaceStringBetweenTags(text, QLatin1String(s.open), QLatin1String(s.close), content);
}

using Values = std::initializer_list<std::pair<QLatin1StringView, QString>>;

// Replaces every "**NAME**" of the list in one pass, so a value never becomes a placeholder itself.
QString substitute(const QString& text, Values values)
{
    QString out;
    out.reserve(text.size() + 64);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("**"), i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1String("**"), open + 2);
        if (close < 0)
            break;
        const QStringView name = QStringView(text).sliced(open + 2, close - open - 2);
        auto hit = std::find_if(values.begin(), values.end(), [name](const auto& v) { return name == v.first; });
        if (hit == values.end()) {
            // An unknown name gives up just one asterisk and the scan resumes at the next
            // character. In "***PAGE**" the first try reads "*PAGE" and fails, the second finds
            // PAGE, and page 3 comes out as "*3".
            out += QStringView(text).mid(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += QStringView(text).mid(i, open - i);
        out += hit->second;
        i = close + 2;
    }
    // Copies what follows the last placeholder, including a "**" that has no partner.
    out += QStringView(text).mid(i);
    return out;
}

// Only picture names change. A link in the section stays clickable, so the click handler has to
// cope with a step before the first page or past the last.
QString greyed(QString section)
{
    return section.replace(QLatin1String("U.png"), QLatin1String("I.png"));
}

} // namespace

SearchResultsPage::Template SearchResultsPage::parseTemplate(const QString& text)
{
    Template t;
    t.text = text;
    for (const Section* s : {&kItem, &kItemImage, &kFirst, &kPrev, &kNext, &kLast})
        if (!present(text, *s))
            t.missing << QLatin1String(s->open);
    t.item = between(text, kItem);
    // Cut from the item, not from the whole text, because fill() replaces it inside the item.
    t.itemImage = between(t.item, kItemImage);
    t.first = between(text, kFirst);
    t.previous = between(text, kPrev);
    t.next = between(text, kNext);
    t.last = between(text, kLast);
    // Catches an image section that exists but lies outside the item, which the check on the whole
    // text lets through.
    if (present(text, kItem) && !present(t.item, kItemImage) && !t.missing.contains(QLatin1String(kItemImage.open)))
        t.missing << QLatin1String(kItemImage.open);
    // These three must also have content; the first, last and image sections may be empty. The
    // contains() test keeps a marker from being listed twice.
    for (const auto& [content, s] : {std::pair{&t.item, &kItem}, std::pair{&t.previous, &kPrev}, std::pair{&t.next, &kNext}})
        if (content->isEmpty() && !t.missing.contains(QLatin1String(s->open)))
            t.missing << QLatin1String(s->open);
    return t;
}

// 45 results in pages of 20 give 2 full pages and a remainder, so 3; 40 give 2.
int SearchResultsPage::pageCount(int results, int pageLength)
{
    if (results <= 0 || pageLength <= 0)
        return 0;
    return results / pageLength + (results % pageLength ? 1 : 0);
}

// For 45 results in pages of 20, page 2 gives first 40 and end 45, one past the last entry; page 3
// is refused. On false, first and end are not written. The 64-bit product keeps a huge page number
// from wrapping round into range.
bool SearchResultsPage::pageRange(int results, int pageLength, int page, int* first, int* end)
{
    if (page < 0 || pageLength <= 0 || qint64(page) * pageLength >= results)
        return false;
    *first = page * pageLength;
    *end = int(std::min<qint64>(qint64(*first) + pageLength, results));
    return true;
}

// Slashes stay, other reserved characters are encoded: "Owls/Owl #1.jpg" becomes
// "Owls/Owl%20%231.jpg". Left bare, the # would start a URL fragment.
QString SearchResultsPage::imageSource(const QString& path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString SearchResultsPage::assetLink(const QString& path)
{
    return QLatin1StringView(kAssetScheme) + imageSource(path);
}

bool SearchResultsPage::isAssetLink(const QString& link)
{
    return link.startsWith(QLatin1StringView(kAssetScheme));
}

// Expects a link that has passed isAssetLink(); the prefix is not checked again here.
QString SearchResultsPage::pathFromAssetLink(const QString& link)
{
    return QUrl::fromPercentEncoding(link.mid(13).toUtf8());
}

QString SearchResultsPage::fill(const Template& tmpl, const QList<Row>& rows, int page, bool isLast, bool thumbnails)
{
    const QString pageNumber = QString::number(page + 1);
    const QString itemTemplate = replaced(tmpl.item, kItemImage, thumbnails ? tmpl.itemImage : QString());
    QString items;
    for (const Row& row : rows) {
        const DocListEntry& e = *row.entry;
        if (e.path.isEmpty())
            continue;
        const QString source = imageSource(e.path);
        // Text from records is escaped because it lands in HTML; the spacer is markup and goes in
        // as it is.
        const Values values{
            {QLatin1StringView("IMAGE_SRC"), source.toHtmlEscaped()},
            {QLatin1StringView("PATH"), (QLatin1StringView(kAssetScheme) + source).toHtmlEscaped()},
            // The title is often the only link text: without one the file name stands in.
            {QLatin1StringView("TITLE"), (e.title.trimmed().isEmpty() ? fileName(e.path) : e.title).toHtmlEscaped()},
            {QLatin1StringView("INDEX_NAME"), row.indexName.toHtmlEscaped()},
            {QLatin1StringView("REF"), e.reference.toHtmlEscaped()},
            {QLatin1StringView("REF_SPACER"), e.reference.isEmpty() ? QString() : QStringLiteral("&nbsp;&nbsp;&nbsp;")},
            {QLatin1StringView("FREQ"), QString::number(e.frequency)},
            {QLatin1StringView("PAGE"), pageNumber},
        };
        items += substitute(itemTemplate, values);
    }

    QString text = tmpl.text;
    // A single page is both first and last, so all four navigation sections are greyed.
    if (page == 0) {
        text = replaced(text, kFirst, greyed(tmpl.first));
        text = replaced(text, kPrev, greyed(tmpl.previous));
    }
    if (isLast) {
        text = replaced(text, kNext, greyed(tmpl.next));
        text = replaced(text, kLast, greyed(tmpl.last));
    }
    // The items go in after this pass, so a title that contains "**PAGE**" is shown as written.
    text = substitute(text, {{QLatin1StringView("PAGE"), pageNumber}});
    return replaced(text, kItem, items);
}

// Without a slash lastIndexOf() gives -1, and the whole path is returned.
QString SearchResultsPage::fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void SearchResultsPage::sort(QList<DocListEntry>& results, OSType code, const QHash<QString, QString>& indexNames)
{
    const std::vector<int> order = sortOrder(
        int(results.size()), code, [&](int i) { return results[i].frequency; },
        [&](int i) -> const DocListEntry& { return results[i]; }, indexNames);
    // An unknown code leaves the list as it was.
    if (order.empty())
        return;
    QList<DocListEntry> sorted;
    sorted.reserve(results.size());
    // Entries are moved out only now that sorting is over, since the comparisons read them. Each
    // position occurs once in the order, so none is moved twice.
    for (int i : order)
        sorted.append(std::move(results[i]));
    results = std::move(sorted);
}

// Element k of the result is the old position of the entry that comes k-th: frequencies 3, 9, 3
// give 1, 0, 2. Sorting by frequency does not call entryOf. The other codes call it twice within
// one comparison, so the second call must not invalidate the first reference.
std::vector<int> SearchResultsPage::sortOrder(int count, OSType code, const std::function<int(int)>& frequencyOf,
                                              const std::function<const DocListEntry&(int)>& entryOf,
                                              const QHash<QString, QString>& indexNames)
{
    if (code != 'freq' && code != 'refn' && code != 'titl' && code != 'indx' && code != 'filA' && code != 'filD')
        return {};
    std::vector<int> order(size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    if (code == 'freq') {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return frequencyOf(a) > frequencyOf(b); });
        return order;
    }
    // Keys are built once per entry, not at each comparison. The file name is added so that equal
    // references, titles or index names sort by file.
    QStringList keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        const DocListEntry& e = entryOf(i);
        const QString name = fileName(e.path);
        switch (code) {
        case 'refn': keys << e.reference + QLatin1Char(' ') + name; break;
        case 'titl': keys << e.title + QLatin1Char(' ') + name; break;
        case 'indx': keys << indexNames.value(e.indexId) + QLatin1Char(' ') + name; break;
        default: keys << name; break;
        }
    }
    const bool descending = code == 'filD';
    // Equal keys fall back to the whole path, then keep their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Case counts, so "Zebra" comes before "apple".
        const int c = QString::compare(keys[a], keys[b], Qt::CaseSensitive);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return QString::compare(entryOf(a).path, entryOf(b).path, Qt::CaseSensitive) < 0;
    });
    return order;
}

QString SearchResultsPage::noResultsPage(const QString& searchText)
{
    return QStringLiteral("<html><body><p>") + QStringLiteral("Sorry! No results found searching for '")
        + searchText.toHtmlEscaped() + QStringLiteral("'.") + QStringLiteral("</p></body></html>");
}
