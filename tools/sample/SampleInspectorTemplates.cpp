/*
 * Builds the XML template text for one language from tables of properties and writes one file each
 * for en, de and sc. Each table row passes through property(), which turns it into one element,
 * and section() wraps the rows in the order given. The language decides the captions, the section
 * names and the lang attribute of the taxon's name. Writing stops at the first file that fails.
 */
#include "SampleInspectorTemplates.h"
#include "SampleFiles.h"
#include "SampleXmp.h"

#include <QStringList>

namespace {
// One row of a template. The pointers refer to string literals, so nothing here is owned; lang is
// null when the element gets no lang attribute.
struct Prop {
    const char* name;
    const char* en;
    const char* de;
    bool editable;
    const char* lang;
};

// Captions of the scientific template stay English; its names are shown in "sc".
QString caption(const Prop& p, const QString& language)
{
    // An unknown language gets the English captions too. The German ones hold umlauts as UTF-8,
    // which a Latin-1 conversion would garble.
    return QString::fromUtf8(language == QLatin1String("de") ? p.de : p.en);
}

QString property(const Prop& p, const QString& language)
{
    // Just the caption is escaped, so name and lang must hold no quotes or ampersands. Passing
    // both values to one arg() call fills them in a single pass, so a caption containing %1 would
    // stay as it is.
    QString s = QStringLiteral("      <property name=\"%1\" caption=\"%2\"")
                    .arg(QLatin1String(p.name), SampleXmp::xml(caption(p, language)));
    if (p.lang)
        s += QStringLiteral(" lang=\"%1\"").arg(QLatin1String(p.lang));
    if (p.editable)
        s += QStringLiteral(" editable=\"1\"");
    return s + QStringLiteral("/>\n");
}

QString section(const QString& name, std::initializer_list<Prop> props, const QString& language)
{
    QString s = QStringLiteral("    <section name=\"%1\">\n").arg(SampleXmp::xml(name));
    for (const Prop& p : props)
        s += property(p, language);
    return s + QStringLiteral("    </section>\n");
}
} // namespace

QString SampleInspectorTemplates::text(const QString& language)
{
    const bool de = language == QLatin1String("de");
    // Null for en and de, which leaves the attribute out of the first taxon:name row below. For sc
    // both taxon:name rows ask for the scientific name and differ only in their captions.
    const char* nameLang = language == QLatin1String("sc") ? "sc" : nullptr;
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n  <properties>\n"
                               "    <alt>\n      <li>x-default</li>\n      <li>en</li>\n      <li>de</li>\n      <li>sc</li>\n    </alt>\n"
                               "    <notes>\n")
        + property({"asset:notes", "My Notes", "Meine Notizen", true, nullptr}, language) + QStringLiteral("    </notes>\n");
    // Section names are chosen here and not by caption(), so sc gets the English ones by the same
    // fallback.
    s += section(de ? QStringLiteral("Medium") : QStringLiteral("Asset"),
                 {{"dc:title", "Title", "Titel", true, nullptr},
                  {"dc:description", "Description", "Beschreibung", true, nullptr},
                  {"asset:name", "Name", "Name", false, nullptr},
                  {"dc:creator", "Creator", "Urheber", false, nullptr},
                  {"dc:rights", "Rights", "Rechte", false, nullptr},
                  {"dc:subject", "Keywords", "Stichwörter", false, nullptr},
                  {"asset:type", "Type", "Typ", false, nullptr},
                  {"asset:taxon", "Taxon", "Taxon", false, nullptr}},
                 language);
    // Picture-only and clip or sound properties: hidden for kinds that lack them.
    s += section(de ? QStringLiteral("Bild") : QStringLiteral("Picture"),
                 {{"asset:dimensions", "Dimensions", "Abmessungen", false, nullptr},
                  {"asset:annotations", "Annotations", "Anmerkungen", false, nullptr}},
                 language);
    s += section(de ? QStringLiteral("Aufnahme") : QStringLiteral("Recording"),
                 {{"xap:CreateDate", "Created", "Erstellt", false, nullptr},
                  {"xap:CreatorTool", "Made with", "Erstellt mit", false, nullptr},
                  {"asset:filename", "File", "Datei", false, nullptr},
                  {"asset:datasource", "Data source", "Datenquelle", false, nullptr}},
                 language);
    s += section(QStringLiteral("Taxon"),
                 {{"taxon:name", "Name", "Name", false, nameLang},
                  {"taxon:name", "Scientific name", "Wissenschaftlicher Name", false, "sc"},
                  {"taxon:code", "Code", "Kürzel", false, nullptr},
                  {"taxon:type", "Rank", "Rang", false, nullptr},
                  {"taxon:genus", "Genus", "Gattung", false, nullptr},
                  {"taxon:family", "Family", "Familie", false, nullptr},
                  {"taxon:group", "Group", "Gruppe", false, nullptr}},
                 language);
    return s + QStringLiteral("  </properties>\n</template>\n");
}

// templatesDir is joined directly to the file name and so must end with a separator. Files written
// before a failure are not removed here.
bool SampleInspectorTemplates::write(const QString& templatesDir, QString* error)
{
    for (const char* language : {"en", "de", "sc"}) {
        const QString lang = QLatin1String(language);
        if (!SampleFiles::writeAtomic(templatesDir + QStringLiteral("MetadataInspector_") + lang + QStringLiteral(".xml"),
                                      text(lang).toUtf8(), error))
            return false;
    }
    return true;
}
