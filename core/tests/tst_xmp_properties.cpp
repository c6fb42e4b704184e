/*
 * Checks how XMP_Metadata reads, changes, adds, formats and copies single properties once a
 * document is loaded. The tests build small packets in memory with packet() and load them with
 * LoadFromString(), so no files are needed and no state passes from one test to another. Much of
 * it pins down which item is chosen when a property has several languages, several items, or both
 * an element and an attribute. Setting follows the same choice as reading, so a value just set is
 * the one read back. Null and empty strings are kept apart: null stands for a property that is not
 * there.
 */
#include "XMP_Metadata.h"
#include "xmp_testdata.h"

#include <QtTest>

using namespace xmptest;

namespace {
// Begins with a blank so that it can be placed after a tag name and further attributes can be
// appended. A prefix has to be declared here, or properties under it are not found.
const QString kNs = " xmlns:dc=\"d\" xmlns:asset=\"a\" xmlns:xap=\"x\"";
}

class TestXmpProperties : public QObject
{
    Q_OBJECT

private slots:
    void readValues_data()
    {
        // The expected value QString() is null and means "not found", which differs from an empty
        // string. Besides its body, each row also sees the attribute dc:format="attr" that
        // readValues() adds.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QString>("value");
        const QString alt = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Default</rdf:li>"
                            "<rdf:li xml:lang=\"de\">Deutsch</rdf:li></rdf:Alt></dc:title>";
        QTest::newRow("language found") << alt << "dc:title" << "de" << true << "Deutsch";
        // The order is the language asked for, then x-default if fallback is allowed. With
        // fallback off, the next row gets null from the same data.
        QTest::newRow("fr falls back to x-default") << alt << "dc:title" << "fr" << true << "Default";
        QTest::newRow("fr without fallback") << alt << "dc:title" << "fr" << false << QString();
        QTest::newRow("language is case-sensitive") << alt << "dc:title" << "DE" << false << QString();
        // There is no en item here, so the search goes on to x-default; the next row has both and
        // en wins, although it stands second.
        QTest::newRow("no language uses en order") << alt << "dc:title" << QString() << true << "Default";
        QTest::newRow("en before x-default")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">D</rdf:li><rdf:li xml:lang=\"en\">E</rdf:li>"
               "</rdf:Alt></dc:title>"
            << "dc:title" << QString() << true << "E";
        // Neither en nor x-default exists, so the text of the whole container comes back: "Hallo"
        // and "Salut" joined without a separator.
        QTest::newRow("no match joins all items")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Hallo</rdf:li><rdf:li xml:lang=\"fr\">Salut</rdf:li>"
               "</rdf:Alt></dc:title>"
            << "dc:title" << "en" << true << "HalloSalut";
        // The language is "" and not null. An empty string looks for an item whose xml:lang is
        // empty, while a null string means that no language was given.
        QTest::newRow("empty language matches empty xml:lang")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"\">none</rdf:li></rdf:Alt></dc:title>" << "dc:title" << ""
            << false << "none";
        // Bag items carry no xml:lang, so the language is ignored and the first item returned,
        // even with fallback off.
        QTest::newRow("bag gives first item for any language")
            << "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
            << "dc:subject" << "xx" << false << "one";
        QTest::newRow("element wins over attribute") << "<dc:format>element</dc:format>" << "dc:format" << QString()
                                                      << true << "element";
        // A simple element has no language items, so a strict request for "de" passes it over and
        // reaches the attribute of the same name. With no language given, as in the row above, the
        // element is used.
        QTest::newRow("simple with language and no fallback reads attribute")
            << "<dc:format>element</dc:format>" << "dc:format" << "de" << false << "attr";
        // When a property occurs twice, the value comes from the last element.
        QTest::newRow("last of two elements") << "<asset:taxon>first</asset:taxon><asset:taxon>second</asset:taxon>"
                                              << "asset:taxon" << QString() << true << "second";
        QTest::newRow("missing is null") << "" << "asset:none" << QString() << true << QString();
        QTest::newRow("unknown prefix is null") << "" << "foo:bar" << QString() << true << QString();
    }
    void readValues()
    {
        QFETCH(QString, body);
        QFETCH(QString, property);
        QFETCH(QString, language);
        QFETCH(bool, fallback);
        QFETCH(QString, value);
        XMP_Metadata md;
        const QString ns = kNs + " dc:format=\"attr\"";
        QVERIFY(md.LoadFromString(packet(body, ns)));
        // The name is split at the colon: "dc:title" gives the prefix "dc" and the property
        // "title".
        const QString got = md.getPropertyValue(property.section(':', 0, 0), property.section(':', 1), language, fallback);
        QCOMPARE(got, value);
        // QCOMPARE treats a null and an empty QString as equal, so the difference needs a check of
        // its own.
        QCOMPARE(got.isNull(), value.isNull());
    }

    void nodesAndElements()
    {
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet("<dc:format>el</dc:format><asset:taxon>first</asset:taxon>"
                                         "<asset:taxon>second</asset:taxon>",
                                         kNs + " dc:format=\"attr\"")));
        // The node lookup prefers the attribute to the element, the reverse of getPropertyValue().
        // Code that mixes the two may see "attr" from one and "el" from the other.
        QVERIFY(md.getPropertyNode("dc", "format").isAttr());
        QVERIFY(md.getPropertyLocalizedNode("dc", "format", "de").isAttr());
        QCOMPARE(md.getPropertyAttribute("dc", "format").value(), QString("attr"));
        // The lookups differ on duplicates: getPropertyElement() returns the last element,
        // "second", while the two node methods return the first.
        QCOMPARE(md.getPropertyElement("asset", "taxon").text(), QString("second"));
        QCOMPARE(md.getPropertyNode("asset", "taxon").toElement().text(), QString("first"));
        QCOMPARE(md.getPropertyLocalizedNode("asset", "taxon").toElement().text(), QString("first"));
        // The property is a simple element without language items, so asking for one gives a null
        // node and not the element itself.
        QVERIFY(md.getPropertyLocalizedNode("asset", "taxon", "de").isNull());
        QVERIFY(md.containsRDFNamespace("asset"));
        QVERIFY(!md.containsRDFNamespace("rdf"));
        QCOMPARE(md.getPropertyType(QDomElement()), int(XMP_Metadata::kPropertyNone));
        QCOMPARE(md.getPropertyType(md.getPropertyElement("dc", "format")), int(XMP_Metadata::kPropertySimple));
        // A null parent is allowed and gives a null element.
        QVERIFY(md.getNamedChildElement(nullptr, "x").isNull());
    }

    // The container element inside the property decides its type: rdf:Bag, rdf:Seq or rdf:Alt.
    void containerKinds()
    {
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet(
            "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li></rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"
            "<dc:creator><rdf:Seq><rdf:li>x</rdf:li><rdf:li><rdf:Description/></rdf:li></rdf:Seq></dc:creator>"
            "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">r</rdf:li></rdf:Alt></dc:rights>",
            kNs)));
        QCOMPARE(md.getPropertyType(md.getPropertyElement("dc", "subject")), int(XMP_Metadata::kPropertyBag));
        QCOMPARE(md.getPropertyType(md.getPropertyElement("dc", "creator")), int(XMP_Metadata::kPropertySeq));
        QCOMPARE(md.getPropertyType(md.getPropertyElement("dc", "rights")), int(XMP_Metadata::kPropertyAlt));
        // Items without text are left out of the list: "a", "" and "c" give two entries, and the
        // nested rdf:Description in dc:creator is dropped as well. getContainerOptions() below
        // returns the nodes unfiltered and counts 3.
        QCOMPARE(md.getContainerPropertyOptionsAsList("dc", "subject"), QStringList({"a", "c"}));
        QCOMPARE(md.getContainerPropertyOptionsAsList("dc", "creator"), QStringList({"x"}));
        QCOMPARE(md.getContainerOptions(md.getPropertyElement("dc", "subject")).count(), 3);
        QVERIFY(md.getContainerPropertyOptionsAsList("dc", "missing").isEmpty());
    }

    // Without a language a missing item is added; nothing lands beside the container.
    void setValues_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected"); // the property serialised without white space
        QTest::newRow("existing item")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">alt</rdf:li></rdf:Alt></dc:title>" << "de"
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">V</rdf:li></rdf:Alt></dc:title>";
        // The new x-default item goes in front of the existing German one, which stays as it was.
        QTest::newRow("no language adds x-default first")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">alt</rdf:li></rdf:Alt></dc:title>" << QString()
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">V</rdf:li><rdf:li xml:lang=\"de\">alt</rdf:li>"
               "</rdf:Alt></dc:title>";
        // With both items present the en item is changed and x-default kept. Reading without a
        // language prefers en too, so the new value is what a reader gets.
        QTest::newRow("no language prefers en")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">d</rdf:li><rdf:li xml:lang=\"en\">e</rdf:li>"
               "</rdf:Alt></dc:title>"
            << QString()
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">d</rdf:li><rdf:li xml:lang=\"en\">V</rdf:li>"
               "</rdf:Alt></dc:title>";
        QTest::newRow("bag first item") << "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
                                        << QString() << "<dc:subject><rdf:Bag><rdf:li>V</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>";
        QTest::newRow("empty bag gets an item") << "<dc:subject><rdf:Bag/></dc:subject>" << QString()
                                                << "<dc:subject><rdf:Bag><rdf:li>V</rdf:li></rdf:Bag></dc:subject>";
        // The new value takes the place of the text before the comment, and the text after it is
        // removed. Otherwise the property would read as "Vtail". The comment node survives.
        QTest::newRow("simple") << "<dc:format>old<!--c-->tail</dc:format>" << QString()
                                << "<dc:format>V<!--c--></dc:format>";
        QTest::newRow("empty simple") << "<dc:format/>" << QString() << "<dc:format>V</dc:format>";
    }
    void setValues()
    {
        QFETCH(QString, body);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet(body, kNs)));
        // Takes the property name out of the first tag: "<dc:title>..." gives "dc:title", and
        // "<dc:format/>" gives "dc:format/", from which the slash is removed. This works as long
        // as that tag has no attributes.
        const QString tag = body.mid(1, body.indexOf('>') - 1).remove('/');
        // A QDomElement refers to the node in the document, so prop shows the change made below
        // without being fetched again.
        const QDomElement prop = md.getPropertyElement(tag.section(':', 0, 0), tag.section(':', 1));
        QVERIFY(md.setPropertyValue(prop, "V", language));
        QString text;
        QTextStream ts(&text);
        // An indent of -1 adds no white space, so the text can be compared as one line once line
        // feeds are removed.
        prop.save(ts, -1);
        QCOMPARE(text.remove('\n'), expected);
        // Fallback is off, so the value has to come from the chosen item itself and not from
        // x-default.
        QCOMPARE(md.getPropertyValue(tag.section(':', 0, 0), tag.section(':', 1), language, false), QString("V"));
    }

    void setRefusals()
    {
        XMP_Metadata md;
        QVERIFY(!md.setPropertyValue(QDomElement(), "v"));
        // asset:type exists as an attribute alone. Setting works on elements, so the call is
        // refused and the attribute keeps "foto".
        QVERIFY(md.LoadFromString(packet("<dc:format>f</dc:format>", kNs + " asset:type=\"foto\"")));
        QVERIFY(!md.setPropertyValue("asset", "type", "pict"));
        QCOMPARE(md.getPropertyValue("asset", "type"), QString("foto"));
        // Setting does not create a missing property; addPropertyElement() has to be called first.
        QVERIFY(!md.setPropertyValue("asset", "missing", "v"));
        QVERIFY(md.getPropertyNode("asset", "missing").isNull());
        QVERIFY(!md.setPropertyValue("dc", "format", "v", "de")); // a simple property has no items

        // A language the alternative has no item in is refused, and nothing is added.
        XMP_Metadata alt;
        const QString title = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">d</rdf:li></rdf:Alt></dc:title>";
        QVERIFY(alt.LoadFromString(packet(title + "<dc:subject><rdf:Bag/></dc:subject>", kNs)));
        // The whole document is serialised before and after, so even an empty item left behind by
        // a refused call would be noticed.
        const QString before = alt.getDocument().toString();
        QVERIFY(!alt.setPropertyValue("dc", "title", "V", "fr"));
        // The same empty bag accepts a value without a language, as setValues() shows; naming a
        // language is what makes this call fail.
        QVERIFY(!alt.setPropertyValue("dc", "subject", "V", "fr"));
        QCOMPARE(alt.getDocument().toString(), before);
    }

    void addProperty()
    {
        XMP_Metadata none;
        // With no document loaded there is nothing to add to. Further down, photoshop is refused
        // because no description declares that prefix.
        QVERIFY(!none.addPropertyElement("dc", "title"));
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet("", kNs)));
        QVERIFY(!md.addPropertyElement("photoshop", "City"));
        QVERIFY(md.addPropertyElement("asset", "filename", "transient"));
        // Adding the same property again makes a second element and does not reuse the first, so a
        // caller who wants one has to check beforehand.
        QVERIFY(md.addPropertyElement("asset", "filename"));
        const QDomElement desc = md.m_rdfDescriptions.value("asset");
        QCOMPARE(desc.elementsByTagName("asset:filename").count(), 2);
        const QDomElement first = desc.firstChildElement("asset:filename");
        // The third argument becomes an attribute on the new element with the value "1", next to
        // the "added" mark. The second element, added without that argument, has no "transient".
        QCOMPARE(first.attribute("added"), QString("1"));
        QCOMPARE(first.attribute("transient"), QString("1"));
        QVERIFY(!first.nextSiblingElement().hasAttribute("transient"));
        // The new element already holds a text node, although its value is still empty.
        QVERIFY(first.firstChild().isText());
        QCOMPARE(md.getPropertyValue("asset", "filename"), QString(""));
    }

    // With a format, %1 to %4 stand for the listed properties in their order. With an empty format
    // the result is the first property that has a non-empty value, or null if none has.
    void formattedProperties_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("result");
        QTest::newRow("title and empty description") << "dc:title,dc:description" << "%1 - %2" << "Kite - ";
        QTest::newRow("first non-empty") << "dc:description,dc:title" << "" << "Kite";
        QTest::newRow("none has a value") << "dc:description,asset:none" << "" << QString();
        // The skipped entry uses up no marker: asset:taxon is third in the list but fills %2.
        QTest::newRow("entry without colon skipped") << "dc:title,nocolon,asset:taxon" << "%1/%2" << "Kite/MILMIL";
        // The list is split at the comma without trimming, so the prefix looked up is " asset"
        // with its blank. Nothing is found, and %2 is replaced by an empty string.
        QTest::newRow("blank before prefix reads nothing") << "dc:title, asset:taxon" << "%1|%2" << "Kite|";
        QTest::newRow("markers out of order") << "dc:title,asset:taxon" << "%2 (%1)" << "MILMIL (Kite)";
        // Four entries are the limit, as the next row shows. A fifth gives a null result, not a
        // shortened one.
        QTest::newRow("five entries") << "dc:title,dc:title,dc:title,dc:title,dc:title" << "%1" << QString();
        QTest::newRow("four entries") << "dc:title,asset:taxon,dc:title,asset:taxon" << "%1%2%3%4" << "KiteMILMILKiteMILMIL";
        QTest::newRow("language item") << "dc:title" << "%1" << "Kite";
    }
    void formattedProperties()
    {
        QFETCH(QString, properties);
        QFETCH(QString, format);
        QFETCH(QString, result);
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kite</rdf:li></rdf:Alt></dc:title>"
                                         "<dc:description/><asset:taxon>MILMIL</asset:taxon>",
                                         kNs)));
        const QString got = md.getFormattedProperties(properties, format);
        QCOMPARE(got, result);
        QCOMPARE(got.isNull(), result.isNull());
    }

    void aboutAndDeepCopy()
    {
        XMP_Metadata taxon;
        QVERIFY(taxon.LoadFromString(packet("<taxon:name><rdf:Alt><rdf:li xml:lang=\"x-default\">Milvus</rdf:li>"
                                            "<rdf:li xml:lang=\"de\">Milan</rdf:li></rdf:Alt></taxon:name>",
                                            " xmlns:taxon=\"t\"")));
        XMP_Metadata page;
        QVERIFY(page.LoadFromString(packet(typicalBody())));
        QDomElement target = page.getPropertyElement("dc", "title");
        // The content of dc:title is replaced, not merged: "de" now reads "Milan", and the French
        // item that was there before is gone.
        QVERIFY(page.setElementWithDeepCopy(taxon.getPropertyElement("taxon", "name"), target));
        QCOMPARE(page.getPropertyValue("dc", "title", "de"), QString("Milan"));
        // Without turning fallback off, the copied x-default item would answer for "fr" and hide
        // whether the old item was removed.
        QVERIFY(page.getPropertyValue("dc", "title", "fr", false).isEmpty());
        page.setPropertyValue("dc", "title", "Changed", "de");
        // The copied nodes belong to the page, so changing them leaves the source document as it
        // was.
        QCOMPARE(taxon.getPropertyValue("taxon", "name", "de"), QString("Milan"));
        QDomElement empty;
        QVERIFY(!page.setElementWithDeepCopy(taxon.getPropertyElement("taxon", "name"), empty));

        page.setRDFDescriptionsAbout("kite.jpg");
        QCOMPARE(page.m_rdfDescriptions.value("dc").attribute("about"), QString("kite.jpg"));
        QVERIFY(!page.createTextNode("t").isNull());
        XMP_Metadata none;
        QVERIFY(none.createTextNode("t").isNull());
        // Nothing is compared after this call; the test is that it returns normally when no
        // document is loaded.
        none.setRDFDescriptionsAbout("x");
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this .cpp file
// and not in a header.
QTEST_MAIN(TestXmpProperties)
#include "tst_xmp_properties.moc"
