// The normalizer on its own, at the speed of a reader: every input is page text (UTF-8). What it
// hands on holds only the tags, attributes and style properties of its table, every number in
// them already clamped (clamping it again gives it back), and normalizing it again changes
// nothing.
#include "HtmlElements.h"
#include "RichTextSubset.h"

#include "FuzzSupport.h"
#include "FuzzDictionary.h"

#include <QHash>
#include <QSet>

#include <cstdlib>

namespace {

using RichTextSubset::Value;

const QSet<QString>& knownTags()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const auto& e : HtmlElements::kElements)
            s.insert(QString::fromLatin1(e.name));
        return s;
    }();
    return set;
}

// The kind of an attribute on a tag, or nothing when the table does not give the tag that one.
const RichTextSubset::Attribute* attributeOf(QStringView tag, QStringView name)
{
    for (const auto& a : RichTextSubset::attributes()) {
        if (name != QLatin1String(a.name))
            continue;
        if (!a.tags)
            return &a;
        for (const auto on : QLatin1String(a.tags).tokenize(QLatin1Char(' ')))
            if (on == tag)
                return &a;
    }
    return nullptr;
}

const RichTextSubset::Property* propertyOf(QStringView name)
{
    for (const auto& p : RichTextSubset::properties())
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

bool numberStart(QStringView w)
{
    qsizetype i = 0;
    if (i < w.size() && (w[i] == u'+' || w[i] == u'-'))
        ++i;
    if (i < w.size() && w[i] == u'.')
        ++i;
    return i < w.size() && w[i].isDigit();
}

// The words of a value: what stands between spaces, commas and slashes, quoted strings and
// functions whole.
QList<QStringView> words(QStringView v)
{
    QList<QStringView> out;
    auto separator = [](QChar c) { return c.isSpace() || c == u',' || c == u'/'; };
    for (qsizetype i = 0; i < v.size();) {
        if (separator(v[i])) {
            ++i;
            continue;
        }
        qsizetype e = i;
        int depth = 0;
        while (e < v.size() && (depth > 0 || !separator(v[e]))) {
            if (v[e] == u'"' || v[e] == u'\'') {
                const qsizetype close = v.indexOf(v[e], e + 1);
                e = close < 0 ? v.size() : close + 1;
                continue;
            }
            if (v[e] == u'(')
                ++depth;
            else if (v[e] == u')' && depth > 0)
                --depth;
            ++e;
        }
        out.append(v.mid(i, e - i));
        i = e;
    }
    return out;
}

// Every word of a declaration's value that is a number is one the clamp leaves as it is.
void checkDeclarations(QStringView decls)
{
    for (const auto decl : decls.tokenize(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = decl.indexOf(u':');
        if (colon < 0) {
            if (!decl.trimmed().isEmpty())
                std::abort();
            continue;
        }
        const auto* p = propertyOf(decl.left(colon).trimmed());
        if (!p)
            std::abort();
        if (p->value == Value::Text)
            continue;
        for (const QStringView w : words(decl.mid(colon + 1)))
            if (numberStart(w) && RichTextSubset::clampNumber(p->value, w) != w)
                std::abort();
    }
}

void checkStyleSheet(QStringView css)
{
    for (qsizetype open = css.indexOf(u'{'); open >= 0; open = css.indexOf(u'{', open + 1)) {
        const qsizetype close = css.indexOf(u'}', open);
        if (close < 0)
            std::abort();
        checkDeclarations(css.mid(open + 1, close - open - 1));
        open = close;
    }
}

void checkAttribute(QStringView tag, QStringView name, const QString& value)
{
    const auto* a = attributeOf(tag, name);
    if (!a)
        std::abort();
    switch (a->value) {
    case Value::Text:
        return;
    case Value::Style:
        checkDeclarations(value);
        return;
    case Value::ColSpan:
    case Value::RowSpan:
    case Value::Count:
    case Value::FontStep: {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        const qint64 max = qint64(RichTextSubset::limit(a->value).plain);
        if (!ok || n > max || n < -max)
            std::abort();
        return;
    }
    default: {
        const bool percent = value.endsWith(u'%');
        bool ok = false;
        const double n = (percent ? value.chopped(1) : value).toDouble(&ok);
        const auto& l = RichTextSubset::limit(a->value);
        const double max = percent ? l.percent : l.plain;
        if (!ok || n > max || n < (l.negative ? -max : 0))
            std::abort();
    }
    }
}

QString unescaped(QString v)
{
    return v.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Reads the normalized page: its tags are written one way, names in lower case and values in
// double quotes, so a plain scan finds every one.
void checkPage(const QString& page)
{
    qsizetype i = 0;
    const qsizetype n = page.size();
    while ((i = page.indexOf(u'<', i)) >= 0) {
        ++i;
        const bool endTag = i < n && page[i] == u'/';
        if (endTag)
            ++i;
        if (i < n && page[i] == u'!') { // a comment or a doctype kept as such
            i = page.indexOf(u'>', i);
            if (i < 0)
                break;
            continue;
        }
        qsizetype e = i;
        while (e < n && (page[e].isLetterOrNumber()))
            ++e;
        const QString tag = page.mid(i, e - i);
        if (!knownTags().contains(tag))
            std::abort();
        i = e;
        for (;;) {
            while (i < n && page[i] == u' ')
                ++i;
            if (i >= n)
                std::abort();
            if (page[i] == u'>' || page[i] == u'/') {
                i = page.indexOf(u'>', i);
                if (i < 0)
                    std::abort();
                break;
            }
            qsizetype eq = i;
            while (eq < n && page[eq] != u'=' && page[eq] != u' ' && page[eq] != u'>')
                ++eq;
            const QString name = page.mid(i, eq - i);
            if (eq >= n || page[eq] != u'=') {
                // A name alone: only a text attribute is written so.
                const auto* a = attributeOf(tag, name);
                if (!a || a->value != Value::Text)
                    std::abort();
                i = eq;
                continue;
            }
            if (eq + 1 >= n || page[eq + 1] != u'"')
                std::abort();
            const qsizetype close = page.indexOf(u'"', eq + 2);
            if (close < 0)
                std::abort();
            checkAttribute(tag, name, unescaped(page.mid(eq + 2, close - eq - 2)));
            i = close + 1;
        }
        if (tag == QLatin1String("style") && !endTag && page[i - 1] != u'/') {
            const qsizetype end = page.indexOf(QLatin1String("</style"), i);
            checkStyleSheet(QStringView(page).mid(i + 1, (end < 0 ? n : end) - i - 1));
            if (end < 0)
                break;
            i = end;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWriteDictionary();
    const QString page = QString::fromUtf8(fuzzBytes(data, size));
    const QString normalized = RichTextSubset::normalize(page);
    if (RichTextSubset::normalize(normalized) != normalized)
        std::abort();
    checkPage(normalized);
    return 0;
}
