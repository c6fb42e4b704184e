/*
 * Holds sample inputs with expected results for the code that turns pages and XMP metadata into
 * words, titles and references. Each test takes its rows from the function of the same name ending
 * in _data, except entitiesAsTheEngine, which compares entity decoding with what QTextDocument
 * shows. The first tests cover splitting text into words, filtering single words, decoding page
 * bytes and finding the title. The later ones give XML to RDFParser, a new parser for each parse,
 * and check on damaged input both the failure and the text gathered before it.
 */
#include "RDFParser.h"
#include "TermFilter.h"
#include "TextTokenizer.h"

#include <QTextDocument>
#include <QtTest>

class TestTokenizer : public QObject
{
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void entitiesAsTheEngine();
    void terms_data();
    void terms();
    void pageDecoding_data();
    void pageDecoding();
    void title_data();
    void title();
    void xmpText_data();
    void xmpText();
    void xmpTitle_data();
    void xmpTitle();
    void xmpReaders_data();
    void xmpReaders();
};

void TestTokenizer::words_data()
{
    // The html column picks the tokenizer mode: true skips markup and decodes entities, false
    // takes the text as it stands.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QStringList>("expected");
    const QString w100 = QString(100, 'a');
    QTest::newRow("case and separators") << "Birds of 1850, 1999; Nest." << true
                                         << QStringList{"birds", "of", "1850", "1999", "nest"};
    QTest::newRow("one letter takes nothing") << "bird a nest" << true << QStringList{"bird", "nest"};
    QTest::newRow("underscore and any script") << QString::fromUtf8("Café_au_Lait ΑΒΓ") << true
                                               << QStringList{QString::fromUtf8("café_au_lait"), QString::fromUtf8("αβγ")};
    // A word is cut after 63 characters, the 64th is dropped and a new word starts after it: 63 +
    // 1 + 36 = 100.
    QTest::newRow("64th letter lost") << w100 << true << QStringList{QString(63, 'a'), QString(36, 'a')};
    QTest::newRow("entities decoded") << "Tom &amp; Jerry&nbsp;cat caf&eacute; &#x4B;ite &#104;awk" << true
                                      << QStringList{"tom", "jerry", "cat", QString::fromUtf8("café"), "kite", "hawk"};
    QTest::newRow("unknown entity separates") << "wing&bogus;tip" << true << QStringList{"wing", "tip"};
    // The "c" of "&c" is missing from the result because it is a single letter, not because the
    // ampersand swallows it.
    QTest::newRow("bare ampersand and less-than") << "cats & dogs < birds &c more" << true
                                                  << QStringList{"cats", "dogs", "birds", "more"};
    // The ">" inside the quoted attribute doesn't end the tag, and a tag separates words, so "ly"
    // and "nx" stay apart.
    QTest::newRow("tags skipped, words split") << "<p class=\"a>b\">owl</p><b>ly</b>nx" << true
                                               << QStringList{"owl", "ly", "nx"};
    QTest::newRow("comment script style") << "kite<!-- hidden words -->hawk<script>var x = 1 < 2;</script>"
                                             "<STYLE>p { color: red }</STYLE>crow" << true
                                          << QStringList{"kite", "hawk", "crow"};
    // Without a closing ">" the "<" only separates, so the rest of the page isn't lost.
    QTest::newRow("unclosed tag is text") << "eagle <heron" << true << QStringList{"eagle", "heron"};
    // "a", "b" and "c" fall out as single letters, while "amp" stays because plain mode decodes no
    // entities.
    QTest::newRow("plain mode keeps markup words") << "a<b>c &amp; dd" << false << QStringList{"amp", "dd"};
    QTest::newRow("empty") << "" << true << QStringList{};
    // Beyond U+FFFF: a surrogate pair is one letter, classified and lower-cased as a whole.
    const QString x = QString::fromUtf8("𝑥");
    QTest::newRow("letter beyond U+FFFF joins its word") << QString::fromUtf8("𧢒微軟 4258𝑥, Ab𝑥Cd") << true
                                                         << QStringList{QString::fromUtf8("𧢒微軟"), QString::fromUtf8("4258𝑥"),
                                                                        QString::fromUtf8("ab𝑥cd")};
    QTest::newRow("capitals beyond U+FFFF lowered") << QString::fromUtf8("𐐀𐐁 x") << false
                                                    << QStringList{QString::fromUtf8("𐐨𐐩")};
    // Length counts characters, not UTF-16 units: the lone first letter takes two units but is
    // dropped like "b", and the pair after it is kept.
    QTest::newRow("one letter beyond U+FFFF is one character") << QString::fromUtf8("𧢒 a𝑥 b") << true
                                                               << QStringList{QString::fromUtf8("a𝑥")};
    QTest::newRow("symbol beyond U+FFFF separates") << QString::fromUtf8("owl😀nest") << true << QStringList{"owl", "nest"};
    // Half a surrogate pair is no letter, so it ends the word before it and joins neither side.
    QTest::newRow("lone surrogates separate") << QString("kite") + QChar(0xD835) + "hawk" + QChar(0xDC65) + "crow" << true
                                              << QStringList{"kite", "hawk", "crow"};
    // Both decimal and hexadecimal references can lie above 0xFFFF: 161938 is 0x27892. The decoded
    // letter joins the letters next to it.
    QTest::newRow("entity beyond U+FFFF") << "&#x1D465;yz &#161938;&#x5FAE;" << true
                                          << QStringList{QString::fromUtf8("𝑥yz"), QString::fromUtf8("𧢒微")};
    // The limit of 63 counts characters too, here 126 UTF-16 units. Of 65 letters the 64th is
    // dropped and the 65th, left alone, is too short to be a word.
    QTest::newRow("63 characters beyond U+FFFF") << x.repeated(65) << true << QStringList{x.repeated(63)};
    QTest::newRow("dotted capital I, final sigma") << QString::fromUtf8("İÇİN için ΣΤΟΥΣ στους") << true
                                                   << QStringList{QString::fromUtf8("için"), QString::fromUtf8("için"),
                                                                  QString::fromUtf8("στουσ"), QString::fromUtf8("στουσ")};
}

void TestTokenizer::words()
{
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(QStringList, expected);
    QCOMPARE(TextTokenizer::words(text, html ? TextTokenizer::Html : TextTokenizer::Plain), expected);
}

// A word is indexed as the text engine shows it: every entity the engine decodes is decoded
// to the same character, and one it leaves as text is no character.
void TestTokenizer::entitiesAsTheEngine()
{
    // The list mixes entities in several letter cases, numeric references and names such as
    // "bogus" and "eacut", so that both outcomes, decoded and left as text, get compared.
    const char* names[] = {"alpha", "Alpha", "beta", "Omega", "sigmaf", "thetasym", "upsih", "piv", "hellip",
                           "AMP", "GT", "LT", "QUOT", "apos", "percnt", "amp", "nbsp", "eacute", "Yuml", "euro",
                           "trade", "rArr", "hearts", "lceil", "weierp", "alefsym", "oline", "frasl", "there4",
                           "ccaron", "cacute", "Ccaron", "zcaron", "scaron", "Scaron", "Dagger", "lrm",
                           "ffilig", "NotEqualTilde", "Afr", "bogus", "eacut",
                           // numeric ones, 0x80 to 0x9F read as windows-1252
                           "#104", "#x4B", "#x212A", "#138", "#x9F", "#150", "#x81",
                           // beyond U+FFFF
                           "#x1D465", "#161938"};
    int decodedByEngine = 0;
    for (const char* name : names) {
        const QString entity = QLatin1Char('&') + QLatin1String(name) + QLatin1Char(';');
        QTextDocument doc;
        // The letters on both sides keep a decoded blank from being dropped as white space at the
        // edge of the HTML.
        doc.setHtml(QLatin1Char('x') + entity + QLatin1Char('y'));
        const QString shown = doc.toPlainText();
        // Unchanged text means the engine decoded nothing, given as a null string. Otherwise the
        // two outer letters are cut off: "x&amp;y" is shown as "x&y", which leaves "&".
        // toPlainText gives a no-break space as a plain one, so &nbsp; must decode to a plain
        // space.
        const QString engine = shown == QLatin1Char('x') + entity + QLatin1Char('y') ? QString() : shown.mid(1, shown.size() - 2);
        char32_t decoded = 0;
        TextTokenizer::markupLength(entity, 0, &decoded);
        // decoded starts at 0 and 0 stands for no character, which must coincide with the engine's
        // null string.
        QCOMPARE(decoded == 0 ? QString() : QString::fromUcs4(&decoded, 1), engine);
        if (!engine.isEmpty())
            ++decodedByEngine;
    }
    // Guards the loop above: had the engine decoded nothing, the comparisons would only show that
    // the tokenizer decodes nothing either.
    QVERIFY(decodedByEngine >= 25);
    // Entities in a row join into one word, which is then lower-cased with final sigma folded, so
    // the second word ends in an ordinary sigma.
    QCOMPARE(TextTokenizer::words(QStringLiteral("&Alpha;&lambda;&phi;&alpha; &Sigma;&omega;&sigmaf;"), TextTokenizer::Html),
             (QStringList{QString::fromUtf8("αλφα"), QString::fromUtf8("σωσ")}));
}

void TestTokenizer::terms_data()
{
    QTest::addColumn<QString>("word");
    // Whether the filter lets the word into the index, given the stop list made in terms().
    QTest::addColumn<bool>("accepted");
    QTest::newRow("short") << "of" << false;
    QTest::newRow("three letters") << "owl" << true;
    // Numbers count from 1000 to 2100, both ends included, as the next three rows show.
    QTest::newRow("number in range low") << "1000" << true;
    QTest::newRow("number in range high") << "2100" << true;
    QTest::newRow("number below") << "999" << false;
    QTest::newRow("number above") << "2101" << false;
    // The value decides, not the number of digits: "01850" is read as 1850 and lies in the range.
    QTest::newRow("leading zeros read as number") << "01850" << true;
    // A digit string beyond 32 bits isn't held against the number range and passes as a word.
    QTest::newRow("too long for 32 bits is a word") << "99999999999" << true;
    // "amp" and "nbsp" are refused although the stop list in terms() doesn't hold them.
    QTest::newRow("amp") << "amp" << false;
    QTest::newRow("nbsp") << "nbsp" << false;
    QTest::newRow("stop word") << "the" << false;
    // The stop list is compared as written: the entry "AND" doesn't stop the lower-case word
    // "and".
    QTest::newRow("stop entry in capitals never matches") << "and" << true;
    // Two characters in three UTF-16 units: the minimum of three counts characters, so the word is
    // refused.
    QTest::newRow("two characters, one beyond U+FFFF") << QString::fromUtf8("𧢒微") << false;
    QTest::newRow("three characters, one beyond U+FFFF") << QString::fromUtf8("𧢒微軟") << true;
    QTest::newRow("two characters beyond U+FFFF") << QString::fromUtf8("𝑥𝑥") << false;
}

void TestTokenizer::terms()
{
    QFETCH(QString, word);
    QFETCH(bool, accepted);
    const QMap<QString, int> stop{{"the", 0}, {"AND", 1}};
    QCOMPARE(TermFilter::accepts(word, stop), accepted);
}

void TestTokenizer::pageDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("word");
    QTest::newRow("utf-8") << QByteArray("<meta charset=\"utf-8\">K\xc3\xa4uz") << QString::fromUtf8("käuz");
    QTest::newRow("latin-1 declared") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                                    "charset=ISO-8859-1\">K\xe4uz")
                                      << QString::fromUtf8("käuz");
    // Byte 0x8A is a letter in windows-1252 but a control character in ISO-8859-1, so this row
    // fails if the one is read as the other.
    QTest::newRow("windows-1252 letter") << QByteArray("<meta charset=\"windows-1252\">\x8Ater") << QString::fromUtf8("šter");
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbfK\xc3\xa4uz") << QString::fromUtf8("käuz");
    // The length 10 is given because the bytes contain zeros, at which a plain C string would end.
    QTest::newRow("utf-16 bom") << QByteArray("\xff\xfeK\0\xe4\0u\0z\0", 10) << QString::fromUtf8("käuz");
}

void TestTokenizer::pageDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, word);
    QCOMPARE(TextTokenizer::words(TextTokenizer::decodePage(bytes), TextTokenizer::Html).last(), word);
}

void TestTokenizer::title_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "<html><TITLE>Barn Owl</Title></html>" << "Barn Owl";
    QTest::newRow("none") << "<html><body>x</body></html>" << "";
    QTest::newRow("unclosed") << "<title>Barn" << "";
    QTest::newRow("attributes") << "<html><title xmlns:d=\"http://docbook.org/ns/docbook\">Barn Owl</title>" << "Barn Owl";
    QTest::newRow("attribute holding a >") << "<TITLE\n lang='a>b'>Owl</TITLE>" << "Owl";
    // "titles" begins with "title" but is another element, so the whole element name has to match.
    QTest::newRow("other element first") << "<titles>No</titles><title>Owl</title>" << "Owl";
    QTest::newRow("character references") << "<title>Owl &#8211; notes &amp; &lt;b&gt; &#x2014;</title>"
                                          << QString::fromUtf8("Owl \u2013 notes & <b> \u2014");
    // What names no character stays as written, among it &#xD800;, which is half a surrogate pair.
    QTest::newRow("unknown or bare ampersand kept") << "<title>A &bogus; & B &#xD800;</title>" << "A &bogus; & B &#xD800;";
}

void TestTokenizer::title()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    QCOMPARE(TextTokenizer::htmlTitle(page), title);
    // A null string equals an empty one in QCOMPARE, so this check is needed to show that a page
    // without a title gives an empty string that isn't null.
    QVERIFY(!TextTokenizer::htmlTitle(page).isNull());
}

void TestTokenizer::xmpText_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("about");
    QTest::addColumn<bool>("ok");
    // The title and the reference stand in attributes here, the texts in elements. dc:rights isn't
    // among the fields asked for, so its text must not turn up.
    const QByteArray alt =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='r'>"
        "<rdf:Description rdf:about='owl.jpg' dc:title='Owl' asset:taxon='T1' xmlns:dc='d' xmlns:asset='a'>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>barn owl</rdf:li>"
        "<rdf:li xml:lang='en'>barn owl</rdf:li><rdf:li xml:lang='de'>Schleiereule</rdf:li></rdf:Alt></dc:description>"
        "<dc:subject><rdf:Bag><rdf:li> night </rdf:li><rdf:li>bird &amp; prey</rdf:li></rdf:Bag></dc:subject>"
        "<dc:rights>not indexed</dc:rights>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // With "en" the x-default and the "en" entry are both taken, hence "barn owl" twice, and the
    // "de" one is left out. Entries without a language are taken under each setting and trimmed.
    QTest::newRow("language filter") << alt << "en" << "barn owl barn owl night bird & prey" << "Owl"
                                     << "owl.jpg" << true;
    QTest::newRow("no language") << alt << QString() << "barn owl barn owl Schleiereule night bird & prey" << "Owl"
                                 << "owl.jpg" << true;
    QTest::newRow("other language") << alt << "de" << "barn owl Schleiereule night bird & prey" << "Owl" << "owl.jpg"
                                    << true;
    // The ten bytes are a byte-order mark and "<a/>" in UTF-16: well-formed, but without text,
    // title or about.
    QTest::newRow("utf-16 declared") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10) << "en" << "" << "" << "" << true;
    QTest::newRow("not well-formed") << QByteArray("<a><dc:description>x</a>") << "en" << "x" << "" << "" << false;
    QTest::newRow("empty") << QByteArray() << "en" << "" << "" << "" << false;
    const QByteArray head = "<rdf:RDF xmlns:rdf='r' xmlns:dc='d' xmlns:asset='a'>";
    QTest::newRow("cdata and entities")
        << head + "<rdf:Description asset:taxon='T1'><dc:description><![CDATA[a <b> & c]]> &lt;d&gt; &#233;t&#xe9;</dc:description>"
                  "<dc:title>x &amp; y</dc:title></rdf:Description></rdf:RDF>"
        << "en" << "a <b> & c <d> \u00e9t\u00e9" << "x & y" << "" << true;
    // The empty dc:subject attribute adds nothing, not even a blank, and rdf:about is taken rather
    // than the plain about before it.
    QTest::newRow("attributes: declarations and empty values skipped, one feeds several")
        << head + "<rdf:Description xmlns:dcx='e' about='a.jpg' rdf:about='b.jpg' dc:description='attr &amp; text'"
                  " dc:subject='' dc:title='T' asset:taxon='T1'><dc:subject>s</dc:subject></rdf:Description></rdf:RDF>"
        << "en" << "attr & text s" << "T" << "b.jpg" << true;
    // Fields are matched by their prefix as written, so dcx:description is passed over although
    // dcx stands for the same namespace as dc. " two " comes after an inner element and is
    // dropped.
    QTest::newRow("other prefix, blanks only, text after an inner element")
        << head + "<rdf:Description asset:taxon='T1'><dcx:description xmlns:dcx='d'>no</dcx:description><dc:description>  \n\t "
                  "</dc:description><dc:description> one <dc:rights>r</dc:rights> two </dc:description>"
                  "<dc:subject>three</dc:subject></rdf:Description></rdf:RDF>"
        << "en" << "one three" << "" << "" << true;
    // Languages are compared with case, so 'EN' doesn't match "en".
    QTest::newRow("entries without language, a sequence, language of another case")
        << head + "<rdf:Description asset:taxon='T1'><dc:description><rdf:Alt><rdf:li xml:lang='EN'>upper</rdf:li>"
                  "<rdf:li>plain</rdf:li></rdf:Alt></dc:description><dc:subject><rdf:Seq><rdf:li xml:lang='de'>"
                  "skipped</rdf:li><rdf:li>kept</rdf:li></rdf:Seq></dc:subject></rdf:Description></rdf:RDF>"
        << "en" << "plain kept" << "" << "" << true;
    // The wrong end tag makes the parse fail, yet "also", read just before it, is kept.
    QTest::newRow("damage after text keeps what came before")
        << head + "<rdf:Description asset:taxon='T1'><dc:description>kept</dc:description><dc:subject>also</dc:subjet>"
        << "en" << "kept also" << "" << "" << false;
}

void TestTokenizer::xmpText()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, about);
    QFETCH(bool, ok);
    for (const RDFParser::Reader reader : {RDFParser::Reader::Quick, RDFParser::Reader::Full}) {
        RDFParser parser({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, language);
        QCOMPARE(parser.parse(xml, reader), ok);
        QCOMPARE(parser.m_text, text);
        QCOMPARE(parser.m_title, title);
        QCOMPARE(parser.m_about, about);
        // The reference is checked only where text was found: the UTF-16 row parses well but holds
        // no asset:taxon.
        if (ok && !text.isEmpty())
            QCOMPARE(parser.m_reference, QString("T1"));
    }
}

void TestTokenizer::xmpTitle_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("text");
    const QByteArray same = "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Owl - Drawing</rdf:li>"
                            "<rdf:li xml:lang='en'>Owl - Drawing</rdf:li></rdf:Alt></dc:title>";
    QTest::newRow("default and language equal") << same << "en" << "Owl - Drawing" << "Owl - Drawing Owl - Drawing";
    // An empty language takes all three entries; the title drops the second "Owl" but keeps
    // "Eule".
    QTest::newRow("no language, one repeat")
        << QByteArray("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Owl</rdf:li><rdf:li xml:lang='en'>Owl</rdf:li>"
                      "<rdf:li xml:lang='de'>Eule</rdf:li></rdf:Alt></dc:title>")
        << QString() << "Owl Eule" << "Owl Owl Eule";
    QTest::newRow("default and language differ")
        << QByteArray("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Owl</rdf:li>"
                      "<rdf:li xml:lang='fr'>Hibou</rdf:li></rdf:Alt></dc:title>")
        << "fr" << "Owl Hibou" << "Owl Hibou";
    // Repeats are dropped within one alternative only: dc:title and asset:caption each give the
    // title once, while the text keeps all three entries.
    QTest::newRow("two alternatives each keep theirs")
        << same + "<asset:caption><rdf:Alt><rdf:li xml:lang='x-default'>Owl - Drawing</rdf:li></rdf:Alt></asset:caption>"
        << "en" << "Owl - Drawing Owl - Drawing" << "Owl - Drawing Owl - Drawing Owl - Drawing";
    QTest::newRow("a bag is no alternative")
        << QByteArray("<dc:title><rdf:Bag><rdf:li>Owl</rdf:li><rdf:li>Owl</rdf:li></rdf:Bag></dc:title>") << "en"
        << "Owl Owl" << "Owl Owl";
}

// Titles come from dc:title and asset:caption and are also indexed as text: the text keeps
// every entry, the title each distinct entry of an alternative once.
void TestTokenizer::xmpTitle()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QFETCH(QString, text);
    // Both fields are named as text and as title fields, so one parse fills m_text and m_title
    // from the same entries.
    RDFParser parser({"dc:title", "asset:caption"}, {"dc:title", "asset:caption"}, {}, language);
    QVERIFY(parser.parse("<rdf:RDF xmlns:rdf='r' xmlns:dc='d' xmlns:asset='a'><rdf:Description>" + title
                         + "</rdf:Description></rdf:RDF>"));
    QCOMPARE(parser.m_title, expected);
    QCOMPARE(parser.m_text, text);
}

// The quick reader takes what sidecars hold and hands the rest to the full reader: both give
// the same answer, text, title, reference and about, whether the quick reader read the document
// itself or not. Each row is one thing the quick reader must refuse, resolve or hand over.
void TestTokenizer::xmpReaders_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // The dc and asset prefixes aren't declared here, yet rows expect success, so neither reader
    // may insist on a namespace declaration.
    const QByteArray open = "<rdf:RDF xmlns:rdf='r'><rdf:Description rdf:about='a.jpg' asset:taxon='T1'>";
    const QByteArray close = "</rdf:Description></rdf:RDF>";
    const auto doc = [&](const QByteArray& inner) { return open + inner + close; };
    QTest::newRow("utf-8 declared, blanks, standalone")
        << "<?xml version='1.0'  encoding=\"utf-8\" standalone='no' ?>\n" + doc("<dc:subject>\xc3\xa9t\xc3\xa9</dc:subject>")
        << true << "\u00e9t\u00e9";
    QTest::newRow("latin-1 declared") << "<?xml version='1.0' encoding='ISO-8859-1'?>" + doc("<dc:subject>\xe9t\xe9</dc:subject>")
                                      << true << "\u00e9t\u00e9";
    QTest::newRow("declaration after a blank") << " <?xml version='1.0'?>" + doc("<dc:subject>x</dc:subject>") << false
                                               << "";
    QTest::newRow("declaration without version") << "<?xml encoding='utf-8'?>" + doc("<dc:subject>x</dc:subject>")
                                                 << false << "";
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + doc("<dc:subject>x</dc:subject>") << true << "x";
    // The first mark is dropped; the second counts as text before the root element, which isn't
    // allowed.
    QTest::newRow("two byte-order marks") << "\xef\xbb\xbf\xef\xbb\xbf" + doc("<dc:subject>x</dc:subject>") << false
                                          << "";
    // Both "\r\n" and a lone "\r" become "\n", as XML prescribes, and the line breaks inside the
    // text are kept.
    QTest::newRow("carriage returns") << doc("<dc:subject>a\r\nb\rc</dc:subject><dc:description>d</dc:description>")
                                      << true << "a\nb\nc d";
    // Each comment or instruction ends a piece of text, and the pieces are joined with a blank.
    // The single dash inside a comment and the empty comment after the root are both allowed.
    QTest::newRow("comment and instruction split the text")
        << "<!-- c --><?pi x?>" + doc("<dc:subject>one<!-- - -->two<?pi?>three</dc:subject>") + "<!---->" << true
        << "one two three";
    // Unlike a comment, a reference doesn't split the text: the characters come out in one piece
    // without blanks.
    QTest::newRow("references") << doc("<dc:subject>&lt;&#x1F600;&#65;&apos;&quot;&gt;&amp;</dc:subject>") << true
                                << "<\U0001F600A'\">&";
    // The cut removes the ">" of the open tag so that an attribute can be added. A literal tab or
    // line break in an attribute becomes a blank, while the tab written as &#9; stays a tab.
    QTest::newRow("attribute blanks and references")
        << open.left(open.size() - 1) + " dc:subject='a\tb\nc&#9;d&amp;'>" + close << true << "a b c\td&";
    // A CDATA section is a piece of its own, so blanks appear around "<b>" that the document
    // doesn't have.
    QTest::newRow("cdata") << doc("<dc:subject>a<![CDATA[<b>]]>c</dc:subject>") << true << "a <b> c";
    QTest::newRow("entity of a document type")
        << "<!DOCTYPE rdf:RDF [<!ENTITY e 'declared'>]>" + doc("<dc:subject>&e;</dc:subject>") << true << "declared";
    QTest::newRow("name beyond ASCII") << doc("<dc:subj\xc3\xa9>x</dc:subj\xc3\xa9><dc:subject>y</dc:subject>") << true
                                       << "y";
    QTest::newRow("undeclared entity") << doc("<dc:subject>x</dc:subject><dc:subject>&e;</dc:subject>") << false << "x";
    QTest::newRow("reference to no character") << doc("<dc:subject>x</dc:subject><dc:subject>&#0;</dc:subject>")
                                               << false << "x";
    // The "x" stands in the same run of text as the broken reference and is lost with it, unlike
    // the "x" of an earlier element in the rows above.
    QTest::newRow("reference without semicolon") << doc("<dc:subject>x &#65 y</dc:subject>") << false << "";
    QTest::newRow("]]> in text") << doc("<dc:subject>x</dc:subject><dc:subject>a]]>b</dc:subject>") << false << "x";
    QTest::newRow("double dash in a comment") << doc("<dc:subject>x</dc:subject><!-- a -- b -->") << false << "x";
    QTest::newRow("attribute given twice") << doc("<dc:subject a='1' a='2'>x</dc:subject>") << false << "";
    QTest::newRow("attributes not apart") << doc("<dc:subject a='1'b='2'>x</dc:subject>") << false << "";
    QTest::newRow("'<' in an attribute") << doc("<dc:subject a='<'>x</dc:subject>") << false << "";
    QTest::newRow("two colons") << doc("<dc:sub:ject>x</dc:sub:ject>") << false << "";
    QTest::newRow("end tag of another") << doc("<dc:subject>x</dc:subjects>") << false << "x";
    QTest::newRow("end tag first") << "</a>" + doc("") << false << "";
    QTest::newRow("text before the root") << "x" + doc("<dc:subject>y</dc:subject>") << false << "";
    QTest::newRow("element after the root") << doc("<dc:subject>y</dc:subject>") + "<b/>" << false << "y";
    // Without its last three characters the document ends within the root's end tag, after "y" was
    // read.
    QTest::newRow("cut short") << doc("<dc:subject>y</dc:subject>").chopped(3) << false << "y";
    // Here the "a" before the bad character is kept, although it is in the same run of text.
    QTest::newRow("control character") << doc("<dc:subject>x</dc:subject><dc:subject>a\x01</dc:subject>") << false
                                       << "x a";
    // A byte that isn't UTF-8 costs the whole text, even the "x" of the element before it.
    QTest::newRow("not UTF-8") << doc("<dc:subject>x</dc:subject><dc:subject>\xff</dc:subject>") << false << "";
    QTest::newRow("declaration inside") << doc("<?xml version='1.0'?>") << false << "";
    QTest::newRow("instruction name ended by '?'") << doc("<dc:subject>x</dc:subject><?pi?x?>") << false << "x";
}

void TestTokenizer::xmpReaders()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    RDFParser quick({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, "en");
    RDFParser full({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, "en");
    // The full reader is checked against the row first, then serves as the measure for the other
    // parser. Title, reference and about have no column and are compared only between the two.
    QCOMPARE(full.parse(xml, RDFParser::Reader::Full), ok);
    QCOMPARE(full.m_text, text);
    // Parsed without naming a reader, so this also covers the default choice.
    QCOMPARE(quick.parse(xml), ok);
    QCOMPARE(quick.m_text, full.m_text);
    QCOMPARE(quick.m_title, full.m_title);
    QCOMPARE(quick.m_reference, full.m_reference);
    QCOMPARE(quick.m_about, full.m_about);
}

QTEST_GUILESS_MAIN(TestTokenizer)
#include "tst_tokenizer.moc"
