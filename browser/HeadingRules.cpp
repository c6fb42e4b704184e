/*
 * Builds the rich-text heading of a pane and the caption of a tile from metadata. compose picks
 * one of two rule sets by its behaviour argument, then takes names from the taxon or from the
 * first tile, with the private helpers reading, escaping and decorating them. The functions share
 * no state but the constant language code, so results depend on the arguments alone.
 */
#include "HeadingRules.h"

#include "CTaxon.h"
#include "XMP_Metadata.h"

#include <QStringList>

namespace {
const QString kScientific = QStringLiteral("sc");

QString value(const XMP_Metadata* md, const char* prefix, const char* name, const QString& lang, bool fallback = true)
{
    // Escaping happens here, before any tag is added, so callers can join the result with markup;
    // escaping later would destroy their own tags. Null metadata reads as an empty value.
    return md ? md->getPropertyValue(QLatin1String(prefix), QLatin1String(name), lang, fallback).toHtmlEscaped()
              : QString();
}

// A name in the naming language, followed by the italic scientific name; all italic in "sc".
// No name stays empty, so that the next rule may still apply.
QString withScientific(QString text, const XMP_Metadata* md, const char* prefix, const char* name, const QString& lang)
{
    if (text.isEmpty())
        return text;
    // The text already is the scientific name here, so appending it again would show it twice.
    if (lang == kScientific)
        return QStringLiteral("<i>") + text + QStringLiteral("</i>");
    const QString sc = value(md, prefix, name, kScientific, false);
    if (!text.isEmpty() && !sc.isEmpty())
        text += QStringLiteral(" <i>") + sc + QStringLiteral("</i>");
    return text;
}

// Stacks bold title, small description and blue name line, each left out when empty; breaks go in
// only after something already written.
QString singleViewHeading(const HeadingRules::Tile* first, const QString& lang)
{
    if (!first || !first->metadata)
        return QString();
    const XMP_Metadata* md = first->metadata;
    QString h;
    const QString title = value(md, "dc", "title", lang);
    const QString description = value(md, "dc", "description", lang);
    if (!title.isEmpty())
        h = QStringLiteral("<b>") + title + QStringLiteral("</b>");
    if (!description.isEmpty()) {
        if (!h.isEmpty())
            h += QStringLiteral("<br>");
        h += QStringLiteral("<font size=\"2\">") + description + QStringLiteral("</font>");
    }
    const QString common = value(md, "asset", "name", lang, false);
    const QString sc = value(md, "asset", "name", kScientific, false);
    if (!common.isEmpty() || !sc.isEmpty()) {
        const QString italic = QStringLiteral("<i>") + sc + QStringLiteral("</i>");
        // With "Robin" and "Erithacus rubecula" the line is the common name followed by the italic
        // one; without a common name, or in "sc", the italic name stands alone.
        const QString line = (common.isEmpty() || lang == kScientific) ? italic : common + QLatin1Char(' ') + italic;
        if (!h.isEmpty())
            h += QStringLiteral("<font size=\"2\"><br/></font>");
        h += QStringLiteral("<font size=\"2\" color=\"blue\">") + line + QStringLiteral("</font>");
    }
    return h;
}
} // namespace

HeadingRules::Heading HeadingRules::compose(const QList<Tile>& tiles, const CTaxon* taxon, const QString& lang,
                                            int behaviour, OSType layout)
{
    Heading result;
    const Tile* first = tiles.isEmpty() ? nullptr : &tiles.first();
    const XMP_Metadata* taxonMd = taxon ? taxon->m_metadata : nullptr;
    if (behaviour == 1) {
        if (layout == 'sngl')
            result.text = singleViewHeading(first, lang);
        else if (taxonMd)
            result.text = QStringLiteral("<b>") + value(taxonMd, "taxon", "name", lang) + QStringLiteral("</b>");
        return result;
    }
    // Starts true, so a pane without tiles counts as one taxon; first is dereferenced only inside
    // the loop, where a tile exists. Codes A, A, B give false, and the heading is then an empty
    // bold element.
    bool sameTaxon = true;
    for (const Tile& t : tiles)
        sameTaxon = sameTaxon && t.taxonCode == first->taxonCode;
    QString h;
    if (sameTaxon) {
        const QString firstCode = first ? first->taxonCode : QString();
        // A first tile without a code accepts the pane's taxon. If the tiles say "x12" but the
        // taxon is "x7", its name is passed over and the first tile's title serves instead.
        if (taxonMd && (firstCode.isEmpty() || firstCode == taxon->m_id)) {
            // Depends on the taxon's type alone, so it stays set even when the name is empty and a
            // title is used.
            result.bSpeciesPage = taxon->m_type == QLatin1String("species");
            h = withScientific(value(taxonMd, "taxon", "name", lang), taxonMd, "taxon", "name", lang);
        }
        if (h.isEmpty() && first && first->metadata)
            h = withScientific(value(first->metadata, "dc", "title", lang), first->metadata, "dc", "title", lang);
    }
    result.text = QStringLiteral("<b>") + h + QStringLiteral("</b>");
    return result;
}

QString HeadingRules::caption(const XMP_Metadata& metadata, const QString& fields, const QString& captionTemplate,
                              const QString& language)
{
    // An empty field leaves the separator at either end: cut, so a caption neither ends nor
    // starts with it.
    const QLatin1String separator(" - ");
    QString text = metadata.getFormattedProperties(fields, captionTemplate, language);
    // Cuts one separator at each end: " - Robin - " becomes "Robin". A lone " - " is emptied by
    // this first cut, and the title then takes its place.
    if (text.endsWith(separator))
        text.chop(separator.size());
    if (text.startsWith(separator))
        text.remove(0, separator.size());
    if (text.isEmpty())
        text = metadata.getPropertyValue(QStringLiteral("dc"), QStringLiteral("title"), language);
    return text;
}
