/*
 * Assembles XMP packets as plain strings, from the inside out. Small helpers turn a value, a list
 * or a set of translations into one property element; description() gathers the elements of one
 * prefix in an rdf:Description that declares the namespace, and wrap() puts the envelope around
 * the finished descriptions. The packet functions choose the properties and their order. Nothing
 * is kept between calls, so the same arguments give the same packet. Text is escaped where its
 * element is built, so finished markup must not pass through xml() again.
 */
#include "SampleXmp.h"
#include "SampleTaxa.h"

const char* const SampleXmp::kAssetNs = "http://ns.vesk.app/asset/1.0/";
const char* const SampleXmp::kTaxonNs = "http://ns.vesk.app/taxon/1.0/";

namespace {
const char* const kDcNs = "http://purl.org/dc/elements/1.1/";
const char* const kXapNs = "http://ns.adobe.com/xap/1.0/";
}

// Also serves for rdf:about, since toHtmlEscaped() replaces the double quote as well as the angle
// brackets and the ampersand. It leaves the apostrophe alone, so an attribute that takes its
// result must stand in double quotes.
QString SampleXmp::xml(const QString& text)
{
    return text.toHtmlEscaped();
}

// Inserts the descriptions as they are, so they must be complete, escaped elements. The "w" at the
// end tells XMP tools that the packet may be changed in place.
QString SampleXmp::wrap(const QString& descriptions)
{
    // U+FEFF in begin="" marks the packet's encoding, as XMP packets carry it.
    return QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF)
        + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n")
        + descriptions
        + QStringLiteral(" </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
}

// Writes the items in the order given; the callers here put x-default first, where XMP wants the
// default text. Only the text of a pair is escaped, while tag and language code go in as they
// stand.
QString SampleXmp::alt(const QString& tag, const QList<QPair<QString, QString>>& items)
{
    QString s = QStringLiteral("   <") + tag + QStringLiteral(">\n    <rdf:Alt>\n");
    for (const auto& item : items)
        s += QStringLiteral("     <rdf:li xml:lang=\"") + item.first + QStringLiteral("\">") + xml(item.second) + QStringLiteral("</rdf:li>\n");
    return s + QStringLiteral("    </rdf:Alt>\n   </") + tag + QStringLiteral(">\n");
}

// Declares the prefix on the element itself; body may use it besides rdf and x, which wrap()
// declares. The templates pass an empty about.
static QString description(const QString& about, const QString& prefix, const char* ns, const QString& body)
{
    return QStringLiteral("  <rdf:Description rdf:about=\"") + SampleXmp::xml(about) + QStringLiteral("\" xmlns:")
        + prefix + QStringLiteral("=\"") + QLatin1String(ns) + QStringLiteral("\">\n") + body
        + QStringLiteral("  </rdf:Description>\n");
}

// An empty value still yields the element, with nothing between its tags; the templates rely on
// that for asset:taxon.
static QString simple(const QString& tag, const QString& value)
{
    return QStringLiteral("   <") + tag + QStringLiteral(">") + SampleXmp::xml(value) + QStringLiteral("</") + tag + QStringLiteral(">\n");
}

// kind is the RDF container: Seq where the order counts, as for creators, Bag where it does not,
// as for subjects.
static QString container(const QString& tag, const QString& kind, const QStringList& items)
{
    QString s = QStringLiteral("   <") + tag + QStringLiteral(">\n    <rdf:") + kind + QStringLiteral(">\n");
    for (const QString& item : items)
        s += QStringLiteral("     <rdf:li>") + SampleXmp::xml(item) + QStringLiteral("</rdf:li>\n");
    return s + QStringLiteral("    </rdf:") + kind + QStringLiteral(">\n   </") + tag + QStringLiteral(">\n");
}

QString SampleXmp::assetPacket(const Asset& a)
{
    // Properties are collected in one string per prefix, because each prefix gets its own
    // rdf:Description, all about the same fileName.
    QString dc = alt(QStringLiteral("dc:title"), { { "x-default", a.titleEn }, { "en", a.titleEn }, { "de", a.titleDe } })
        + alt(QStringLiteral("dc:description"), { { "x-default", a.descriptionEn }, { "en", a.descriptionEn }, { "de", a.descriptionDe } })
        + container(QStringLiteral("dc:creator"), QStringLiteral("Seq"), { QStringLiteral("Vesk sample generator") })
        + alt(QStringLiteral("dc:rights"), { { "x-default", QStringLiteral("Generated sample content, free to use.") } });
    if (!a.subjects.isEmpty())
        dc += container(QStringLiteral("dc:subject"), QStringLiteral("Bag"), a.subjects);

    QString asset = simple(QStringLiteral("asset:type"), a.type) + simple(QStringLiteral("asset:taxon"), a.taxon);
    // nameSc decides for all the names: without it, nameEn and nameDe are not written either.
    if (!a.nameSc.isEmpty())
        asset += alt(QStringLiteral("asset:name"), { { "x-default", a.nameEn }, { "en", a.nameEn }, { "de", a.nameDe }, { "sc", a.nameSc } });
    if (a.withNotes)
        asset += QStringLiteral("   <asset:notes></asset:notes>\n");
    if (!a.textrefs.isEmpty())
        asset += container(QStringLiteral("asset:textrefs"), QStringLiteral("Bag"), a.textrefs);
    // baseSize switches the whole block. Annotations without it are left out, while a baseSize
    // without annotations gives an empty element.
    if (!a.baseSize.isEmpty()) {
        asset += QStringLiteral("   <asset:annotations base=\"") + a.baseSize + QStringLiteral("\">\n");
        for (const Annotation& n : a.annotations) {
            // align and type go in with one arg() call, which fills both places in a single pass,
            // so a percent sign in align is not taken for a place marker. An annotation at 10,20
            // that is 30 wide and 40 high gets pos "10,20" and size "30,40".
            asset += QStringLiteral("    <ant pos=\"%1,%2\" size=\"%3,%4\" align=\"%5\" type=\"%6\"")
                         .arg(n.x).arg(n.y).arg(n.width).arg(n.height).arg(n.align, n.type);
            if (!n.color.isEmpty())
                asset += QStringLiteral(" color=\"") + n.color + QStringLiteral("\"");
            asset += QStringLiteral(">") + xml(n.text) + QStringLiteral("</ant>\n");
        }
        asset += QStringLiteral("   </asset:annotations>\n");
    }
    // A fixed time instead of the clock keeps the packet the same from run to run.
    const QString xap = simple(QStringLiteral("xap:CreateDate"), QStringLiteral("2024-05-01T10:00:00Z"))
        + simple(QStringLiteral("xap:CreatorTool"), QStringLiteral("vesk-sample"));

    return wrap(description(a.fileName, QStringLiteral("dc"), kDcNs, dc)
                + description(a.fileName, QStringLiteral("asset"), kAssetNs, asset)
                + description(a.fileName, QStringLiteral("xap"), kXapNs, xap));
}

QString SampleXmp::taxonPacket(const SampleTaxon& t, const QString& descriptionEn, const QString& descriptionDe)
{
    // The scientific name stands under x-default as well as sc, so a reader that wants neither
    // English nor German still finds a name.
    const QString taxon = simple(QStringLiteral("taxon:type"), t.type)
        + simple(QStringLiteral("taxon:code"), t.code)
        + alt(QStringLiteral("taxon:name"), { { "x-default", t.scientific }, { "en", t.english }, { "de", t.german }, { "sc", t.scientific } })
        + simple(QStringLiteral("taxon:group"), t.groupDir)
        + simple(QStringLiteral("taxon:family"), t.family)
        + simple(QStringLiteral("taxon:genus"), t.genus);
    const QString dc = alt(QStringLiteral("dc:title"), { { "x-default", t.scientific }, { "en", t.english }, { "de", t.german }, { "sc", t.scientific } })
        + alt(QStringLiteral("dc:description"), { { "x-default", descriptionEn }, { "en", descriptionEn }, { "de", descriptionDe } });
    return wrap(description(t.code, QStringLiteral("taxon"), kTaxonNs, taxon)
                + description(t.code, QStringLiteral("dc"), kDcNs, dc));
}

QString SampleXmp::notesTemplatePacket()
{
    const QString dc = alt(QStringLiteral("dc:title"), { { "x-default", QStringLiteral("My Notes") }, { "en", QStringLiteral("My Notes") }, { "de", QStringLiteral("Meine Notizen") } })
        + alt(QStringLiteral("dc:description"), { { "x-default", QStringLiteral("Notes") } });
    // asset:taxon and asset:notes are present but empty, so the template names the properties
    // without giving them a value.
    const QString asset = simple(QStringLiteral("asset:type"), QStringLiteral("note"))
        + simple(QStringLiteral("asset:taxon"), QString())
        + QStringLiteral("   <asset:notes></asset:notes>\n");
    return wrap(description(QString(), QStringLiteral("dc"), kDcNs, dc)
                + description(QString(), QStringLiteral("asset"), kAssetNs, asset));
}

QString SampleXmp::assetTemplatePacket()
{
    const QString dc = alt(QStringLiteral("dc:title"), { { "x-default", QString() }, { "en", QString() } })
        + alt(QStringLiteral("dc:description"), { { "x-default", QString() }, { "en", QString() } })
        + container(QStringLiteral("dc:creator"), QStringLiteral("Seq"), { QString() })
        + alt(QStringLiteral("dc:rights"), { { "x-default", QString() } });
    const QString asset = simple(QStringLiteral("asset:type"), QStringLiteral("xxxx"))
        + simple(QStringLiteral("asset:taxon"), QString())
        + QStringLiteral("   <asset:notes></asset:notes>\n");
    // Of the packets built here, only this one starts with an XML declaration, which has to come
    // before everything else, the xpacket line included.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
        + wrap(description(QString(), QStringLiteral("dc"), kDcNs, dc)
               + description(QString(), QStringLiteral("asset"), kAssetNs, asset))
        + QStringLiteral("\n");
}
