/*
 * Streams an XML document as start tags, end tags and text into three handlers, which collect the
 * text and attribute values whose names are on the caller's lists. parse() decodes the bytes and
 * lets QuickReader drive the handlers; if that answers false, the collected state is cleared and
 * parseFull() drives the same handlers from QXmlStreamReader. The handlers share member flags:
 * startElement() decides where text goes, characters() follows that decision, and append() joins
 * the pieces. The events therefore have to arrive in document order.
 */
#include "RDFParser.h"

#include <QScopeGuard>
#include <QStringDecoder>
#include <QXmlStreamReader>

// The full reader cost the captions build more than finding, opening and reading the sidecars.
// This one reads the documents sidecars are, well-formedness checked as the full reader checks
// them, and gives up on anything else (it answers false): the full reader then reads the
// document from its start, so damage is reported, and what came before it kept, by that reader
// alone.
class RDFParser::QuickReader
{
public:
    // Keeps pointers into doc, and the names and plain values handed to the sink are views of it,
    // so doc must stay alive and unchanged until read() returns.
    QuickReader(QStringView doc, RDFParser& sink) : m_p(doc.utf16()), m_end(doc.utf16() + doc.size()), m_sink(sink) {}

    bool read()
    {
        if (!plainCharacters())
            return false;
        // The blank after "<?xml" tells a declaration from an instruction such as
        // "<?xml-stylesheet". A declaration anywhere but at the very start reaches
        // commentOrInstruction(), which refuses the target "xml".
        if (at(u"<?xml") && m_end - m_p > 5 && isBlank(m_p[5]) && !declaration())
            return false;
        bool root = false;
        for (;;) {
            skipBlanks();
            // The end is good only after a root element, so an empty document or one of comments
            // alone answers false. Text outside the root and a second root are refused below.
            if (m_p == m_end)
                return root;
            if (*m_p != u'<' || m_end - m_p < 2)
                return false;
            if (m_p[1] == u'?' || m_p[1] == u'!') {
                if (!commentOrInstruction())
                    return false;
            } else if (root || !element()) {
                return false;
            } else {
                root = true;
            }
        }
    }

private:
    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
    static bool isNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
    static bool isNameChar(char16_t c)
    {
        return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    }

    // XML's characters, less the carriage return, whose line-end rules the full reader keeps.
    bool plainCharacters() const
    {
        // Must run before the parsing, since isBlank() and the text loops rely on there being no
        // carriage return. Surrogates pass here, because parse() has already turned down input the
        // decoder reported as faulty.
        for (const char16_t* p = m_p; p != m_end; ++p) {
            const char16_t c = *p;
            if (c < 0x20 ? c != u'\t' && c != u'\n' : c >= 0xfffe)
                return false;
        }
        return true;
    }

    // N counts the literal's closing zero, hence N - 1 characters to compare. The position does
    // not move; callers step over the match themselves.
    template <std::size_t N>
    bool at(const char16_t (&s)[N]) const
    {
        if (std::size_t(m_end - m_p) < N - 1)
            return false;
        for (std::size_t i = 0; i + 1 < N; ++i)
            if (m_p[i] != s[i])
                return false;
        return true;
    }

    void skipBlanks()
    {
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
    }

    // '=' between optional blanks.
    bool equals()
    {
        skipBlanks();
        if (m_p == m_end || *m_p != u'=')
            return false;
        ++m_p;
        skipBlanks();
        return true;
    }

    // A name of ASCII letters, digits, '_', '.' and '-', with at most one colon between two parts.
    bool name(QStringView* out, bool colon = true)
    {
        const char16_t* start = m_p;
        if (m_p == m_end || !isNameStart(*m_p))
            return false;
        for (++m_p; m_p != m_end && isNameChar(*m_p); ++m_p) {
        }
        if (colon && m_p != m_end && *m_p == u':') {
            if (++m_p == m_end || !isNameStart(*m_p))
                return false;
            for (++m_p; m_p != m_end && isNameChar(*m_p); ++m_p) {
            }
        }
        // A second colon or a non-ASCII character means the name goes on in a way not handled
        // here. Stopping quietly would cut it short: "a:b:c" must fail, not come out as "a:b".
        // With colon false, "a:b" fails here as well.
        if (m_p != m_end && (*m_p == u':' || *m_p >= 0x80))
            return false;
        *out = QStringView(start, m_p);
        return true;
    }

    // After '&': one of the five entities or a character reference, appended to out.
    bool reference(QString* out)
    {
        if (m_p != m_end && *m_p == u'#') {
            ++m_p;
            const bool hex = m_p != m_end && *m_p == u'x';
            if (hex)
                ++m_p;
            char32_t c = 0;
            int digits = 0;
            for (; m_p != m_end && *m_p != u';'; ++m_p, ++digits) {
                const char16_t d = *m_p;
                int v;
                if (d >= u'0' && d <= u'9')
                    v = d - u'0';
                else if (hex && (d | 0x20) >= u'a' && (d | 0x20) <= u'f')
                    v = (d | 0x20) - u'a' + 10;
                else
                    return false;
                // c is at most 0x10ffff before this step, so 16 * c + 15 fits in 32 bits and the
                // check after it catches each excess before the next digit. For "&#x41;" c goes 4,
                // then 4 * 16 + 1 = 65, which is 'A'.
                c = c * (hex ? 16 : 10) + char32_t(v);
                if (c > 0x10ffff)
                    return false;
            }
            if (m_p == m_end || digits == 0)
                return false;
            ++m_p;
            // Surrogate numbers, 0xfffe and 0xffff are no XML characters. 0xd is one, but it is
            // left to the full reader like a literal carriage return. The upper limit was already
            // checked digit by digit.
            const bool valid = c == 0x9 || c == 0xa || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
                || c >= 0x10000;
            if (!valid)
                return false;
            out->append(QStringView(QChar::fromUcs4(c)));
            return true;
        }
        QStringView entity;
        if (!name(&entity, false) || m_p == m_end || *m_p != u';')
            return false;
        ++m_p;
        if (entity == u"lt")
            out->append(u'<');
        else if (entity == u"gt")
            out->append(u'>');
        else if (entity == u"amp")
            out->append(u'&');
        else if (entity == u"apos")
            out->append(u'\'');
        else if (entity == u"quot")
            out->append(u'"');
        else
            return false;
        return true;
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the last two optional; any other
    // declaration (another encoding above all) is the full reader's.
    bool declaration()
    {
        m_p += 5;
        // Reads one key="value" pair and has two kinds of false. When the key is not next, the
        // position goes back to where it was, so an optional key can be passed over. When the key
        // is there but its value is not accepted, the position stays moved on, and the callers
        // below take that as a failure.
        const auto pseudo = [this](const char16_t* key, std::initializer_list<const char16_t*> values) {
            const char16_t* back = m_p;
            skipBlanks();
            QStringView n;
            if (m_p == back || !name(&n, false) || n != QStringView(key)) {
                m_p = back;
                return false;
            }
            if (!equals() || m_p == m_end || (*m_p != u'"' && *m_p != u'\''))
                return false;
            const char16_t quote = *m_p++;
            const char16_t* start = m_p;
            while (m_p != m_end && *m_p != quote)
                ++m_p;
            if (m_p == m_end)
                return false;
            const QStringView value(start, m_p++);
            for (const char16_t* v : values)
                if (value.compare(QStringView(v), Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        if (!pseudo(u"version", {u"1.0"}))
            return false;
        const char16_t* mark = m_p;
        // An unmoved position means there is no encoding, which is allowed. In <?xml version="1.0"
        // standalone="no"?> this call returns to mark and the next one reads standalone from the
        // same place.
        if (!pseudo(u"encoding", {u"utf-8"}) && m_p != mark)
            return false;
        mark = m_p;
        if (!pseudo(u"standalone", {u"yes", u"no"}) && m_p != mark)
            return false;
        skipBlanks();
        if (!at(u"?>"))
            return false;
        m_p += 2;
        return true;
    }

    // At "<!" or "<?": a comment or a processing instruction, skipped.
    bool commentOrInstruction()
    {
        if (m_p[1] == u'!') {
            // A document type or a CDATA section also starts with "<!" and fails here, which sends
            // the whole document to the full reader.
            if (!at(u"<!--"))
                return false;
            for (m_p += 4; m_end - m_p >= 2; ++m_p) {
                if (m_p[0] == u'-' && m_p[1] == u'-') {
                    // XML allows "--" in a comment just as part of its end, so "<!-- a -- b -->"
                    // is refused at the inner pair.
                    if (m_end - m_p < 3 || m_p[2] != u'>')
                        return false;
                    m_p += 3;
                    return true;
                }
            }
            return false;
        }
        m_p += 2;
        QStringView target;
        // The target "xml" is reserved in any letter case.
        if (!name(&target, false) || target.compare(u"xml", Qt::CaseInsensitive) == 0)
            return false;
        if (at(u"?>")) {
            m_p += 2;
            return true;
        }
        if (m_p == m_end || !isBlank(*m_p))
            return false;
        for (; m_end - m_p >= 2; ++m_p) {
            if (m_p[0] == u'?' && m_p[1] == u'>') {
                m_p += 2;
                return true;
            }
        }
        return false;
    }

    // An attribute's value between its quotes: references resolved and blanks made spaces, as
    // for an attribute of no declared type.
    bool attributeValue(QStringView* out, QString* decoded)
    {
        if (m_p == m_end || (*m_p != u'"' && *m_p != u'\''))
            return false;
        const char16_t quote = *m_p++;
        const char16_t* start = m_p;
        // A value without references, tabs or line feeds can be returned as a view of the
        // document, with no copy. The loop also finds the closing quote, so the second pass knows
        // its limits.
        bool plain = true;
        for (; m_p != m_end && *m_p != quote; ++m_p) {
            if (*m_p == u'<')
                return false;
            if (*m_p == u'&' || *m_p == u'\t' || *m_p == u'\n')
                plain = false;
        }
        if (m_p == m_end)
            return false;
        const char16_t* stop = m_p++;
        if (plain) {
            *out = QStringView(start, stop);
            return true;
        }
        decoded->resize(0);
        // reference() works on m_p, so m_p is sent back over the value and afterwards restored to
        // just behind the closing quote.
        const char16_t* keep = m_p;
        for (m_p = start; m_p != stop;) {
            const char16_t c = *m_p++;
            if (c == u'&') {
                if (!reference(decoded) || m_p > stop)
                    return false;
            } else {
                // Only blanks written literally become spaces. A line feed given as "&#10;" is
                // appended by reference() and stays a line feed.
                decoded->append(isBlank(c) ? u' ' : c);
            }
        }
        m_p = keep;
        *out = *decoded;
        return true;
    }

    // At '<' of a start tag, through the end of the element, content included.
    bool element()
    {
        // The names of the elements still open, innermost last; a stack instead of recursion, so
        // deep nesting costs no call stack. At the top of the loop m_p is at a '<': the caller
        // ensures it the first time, content() after that.
        QVarLengthArray<QStringView, 32> open;
        for (;;) {
            if (m_end - m_p < 2)
                return false;
            if (m_p[1] == u'/') {
                if (open.isEmpty())
                    return false;
                m_p += 2;
                QStringView n;
                if (!name(&n))
                    return false;
                skipBlanks();
                if (m_p == m_end || *m_p != u'>' || open.back() != n)
                    return false;
                ++m_p;
                open.pop_back();
                m_sink.endElement(n);
                if (open.isEmpty())
                    return true;
            } else if (m_p[1] == u'?' || m_p[1] == u'!') {
                if (!commentOrInstruction())
                    return false;
            } else {
                ++m_p;
                QStringView n;
                if (!name(&n))
                    return false;
                m_attributes.clear();
                qsizetype decoded = 0;
                bool empty = false;
                for (;;) {
                    // An attribute needs a blank before it. If skipBlanks() did not move, as
                    // between the two in a="1"b="2", the tag is refused.
                    const char16_t* before = m_p;
                    skipBlanks();
                    if (m_p == m_end)
                        return false;
                    if (*m_p == u'>') {
                        ++m_p;
                        break;
                    }
                    if (*m_p == u'/') {
                        if (m_end - m_p < 2 || m_p[1] != u'>')
                            return false;
                        m_p += 2;
                        empty = true;
                        break;
                    }
                    Attribute a;
                    if (m_p == before || !name(&a.name))
                        return false;
                    if (!equals())
                        return false;
                    // Each decoded value of a tag needs its own string, since the attributes hold
                    // views until startElement() returns. Growing the array moves the QString
                    // objects but not their characters on the heap, so earlier views stay valid.
                    if (m_decoded.size() <= decoded)
                        m_decoded.resize(decoded + 1);
                    if (!attributeValue(&a.value, &m_decoded[decoded]))
                        return false;
                    // The value points into the decoded string only if attributeValue() had to use
                    // it. A plain value points into the document and leaves the string free for
                    // the next attribute.
                    if (a.value.data() == m_decoded[decoded].constData())
                        ++decoded;
                    // Well-formed XML does not repeat an attribute name in a tag. Names are
                    // compared with their prefix, as written.
                    for (const Attribute& b : std::as_const(m_attributes))
                        if (b.name == a.name)
                            return false;
                    m_attributes.append(a);
                }
                m_sink.startElement(n, m_attributes);
                // An empty element gives both events but is not pushed, as no end tag will follow.
                // If it is the root, the document's element is complete.
                if (empty) {
                    m_sink.endElement(n);
                    if (open.isEmpty())
                        return true;
                } else {
                    open.append(n);
                }
            }
            if (!content())
                return false;
        }
    }

    // Text up to the next '<', handed over in one piece as the full reader hands it.
    bool content()
    {
        const char16_t* start = m_p;
        bool plain = true;
        for (; m_p != m_end && *m_p != u'<'; ++m_p) {
            // "]]>" may not stand in text. The distance from start keeps the look back inside this
            // run of text.
            if (*m_p == u'&')
                plain = false;
            else if (*m_p == u'>' && m_p - start >= 2 && m_p[-1] == u']' && m_p[-2] == u']')
                return false;
        }
        // Text that runs to the end of the document means an element was left open. On success m_p
        // is at '<', as element() expects.
        if (m_p == m_end)
            return false;
        if (m_p == start)
            return true;
        if (plain) {
            m_sink.characters(QStringView(start, m_p));
            return true;
        }
        const char16_t* stop = m_p;
        // Emptied with resize(0), which keeps the room for the next text. Unlike in attribute
        // values, tabs and line feeds are kept as they are.
        m_buffer.resize(0);
        for (m_p = start; m_p != stop;) {
            const char16_t c = *m_p++;
            if (c != u'&')
                m_buffer.append(c);
            else if (!reference(&m_buffer) || m_p > stop)
                return false;
        }
        m_sink.characters(m_buffer);
        return true;
    }

    // The reading position, shared by all the methods. After a false it may be anywhere, so the
    // reader is not used again for that document.
    const char16_t* m_p;
    const char16_t* const m_end;
    RDFParser& m_sink;
    // Refilled for each start tag. The views in it point into the document or into m_decoded and
    // hold until the next start tag is read.
    Attributes m_attributes;
    QVarLengthArray<QString, 4> m_decoded;
    QString m_buffer;
};

RDFParser::RDFParser(const QStringList& tags, const QStringList& titleTags, const QStringList& referenceTags,
                     const QString& language)
    : m_tags(tags), m_titleTags(titleTags), m_referenceTags(referenceTags), m_language(language)
{
}

namespace {
// A decoded document larger than this is not kept for the next one.
constexpr qsizetype kKeptChars = 1 << 19;
} // namespace

bool RDFParser::parse(const QByteArray& data, Reader reader)
{
    // The text is gathered in buffers a thread keeps, then copied out once at its size: grown
    // piece by piece, each document's strings took fresh memory, a page fault at a time.
    static thread_local QString kept[3];
    QString* const fields[3] = {&m_text, &m_title, &m_reference};
    // Each field trades places with its kept buffer, which first takes over what the field already
    // holds, so that the handlers append to the roomy string without knowing of it.
    for (int k = 0; k < 3; ++k) {
        kept[k].resize(0);
        kept[k].append(*fields[k]);
        std::swap(*fields[k], kept[k]);
    }
    // Runs on each way out of parse(). It swaps the buffers back and gives the fields copies of
    // exact size, so a result does not share memory with the buffer. The copy has to come before
    // an oversized buffer is let go.
    const auto out = qScopeGuard([&] {
        for (int k = 0; k < 3; ++k) {
            std::swap(*fields[k], kept[k]);
            *fields[k] = kept[k].isEmpty() ? QString() : QString(kept[k].constData(), kept[k].size());
            if (kept[k].capacity() > kKeptChars)
                kept[k] = QString();
        }
    });
    if (reader == Reader::Quick) {
        // A byte-order mark is dropped, as the full reader drops it; another encoding, or bytes
        // that are no UTF-8, are the full reader's to name.
        QStringDecoder utf8(QStringDecoder::Utf8);
        // One buffer a thread, its room kept from one document to the next: a fresh one a
        // document cost a build an allocation and a cold copy each.
        static thread_local QString doc;
        doc.resize(utf8.requiredSpace(data.size()));
        doc.resize(utf8.appendToBuffer(doc.data(), data) - doc.constData());
        const bool read = !utf8.hasError() && QuickReader(doc, *this).read();
        if (doc.capacity() > kKeptChars)
            doc = QString();
        if (read)
            return true;
        // The quick reader may have passed on part of the document before it gave up. The full
        // reader starts from the beginning, so that part would be collected twice.
        clear();
    }
    return parseFull(data);
}

bool RDFParser::parseFull(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    // Prefixes need no declaration this way, and qualified names arrive as written, which is how
    // the handlers compare them and how the quick reader delivers them.
    reader.setNamespaceProcessing(false);
    Attributes attributes;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes given = reader.attributes();
            attributes.clear();
            for (const QXmlStreamAttribute& a : given)
                attributes.append({a.qualifiedName(), a.value()});
            startElement(reader.qualifiedName(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            endElement(reader.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
            characters(reader.text());
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

void RDFParser::clear()
{
    m_text.clear();
    m_title.clear();
    m_reference.clear();
    m_about.clear();
    m_currentTitle = m_currentReference = m_currentText = false;
    m_bActive = m_bInAlt = false;
    m_altTitles.clear();
}

void RDFParser::startElement(QStringView qName, const Attributes& attributes)
{
    // Each start tag turns collecting on again, so an rdf:li skipped for its language has no
    // effect on what follows it.
    m_bActive = true;
    // An rdf:li leaves the alternative's state alone, so the titles already taken are remembered
    // from one entry to the next. Any other element starts afresh.
    if (qName != QLatin1String("rdf:li")) {
        m_bInAlt = qName == QLatin1String("rdf:Alt");
        m_altTitles.clear();
    }
    // The containers return before the m_current flags are set, and so does rdf:li, so the flags
    // of the element around them stay in force. In <dc:title><rdf:Alt><rdf:li>Hi, with dc:title
    // among the title tags, "Hi" is still a title.
    if (qName == QLatin1String("rdf:Alt") || qName == QLatin1String("rdf:Bag") || qName == QLatin1String("rdf:Seq"))
        return;
    if (qName == QLatin1String("rdf:li")) {
        if (m_language.isEmpty())
            return;
        for (const Attribute& a : attributes) {
            if (a.name == QLatin1String("xml:lang")) {
                // An entry with no xml:lang, or an empty one, stays active. The comparison is
                // exact: with the language "en", an entry marked "en-US" is skipped.
                if (!a.value.isEmpty())
                    m_bActive = a.value == QLatin1String("x-default") || a.value == m_language;
                break;
            }
        }
        return;
    }
    if (qName == QLatin1String("rdf:Description")) {
        // XMP can write simple properties as attributes of rdf:Description instead of child
        // elements, so their values are matched against the same lists. One attribute may go to
        // several of them; for about, the last value seen wins.
        for (const Attribute& a : attributes) {
            if (a.name.startsWith(QLatin1String("xmlns")) || a.value.isEmpty())
                continue;
            if (a.name == QLatin1String("about") || a.name == QLatin1String("rdf:about"))
                m_about = a.value.toString();
            if (m_titleTags.contains(a.name))
                append(m_title, a.value);
            if (m_referenceTags.contains(a.name))
                append(m_reference, a.value);
            if (m_tags.contains(a.name))
                append(m_text, a.value);
        }
    }
    // Which lists the element's text goes to, decided once for all its text.
    m_currentTitle = m_titleTags.contains(qName);
    m_currentReference = m_referenceTags.contains(qName);
    m_currentText = m_tags.contains(qName);
}

void RDFParser::endElement(QStringView qName)
{
    // The m_current flags are not reset at an end tag. They hold until the next start tag that
    // sets them.
    if (qName == QLatin1String("rdf:Alt"))
        m_bInAlt = false;
}

void RDFParser::characters(QStringView text)
{
    if (!m_bActive || !(m_currentTitle || m_currentReference || m_currentText))
        return;
    // The blanks that indent the markup arrive as text too; trimmed, they are empty and dropped.
    const QStringView s = text.trimmed();
    if (s.isEmpty())
        return;
    if (m_currentTitle) {
        // The default entry and the chosen language's entry often carry the same title.
        if (!m_bInAlt)
            append(m_title, s);
        else if (!m_altTitles.contains(s)) {
            m_altTitles << s.toString();
            append(m_title, s);
        }
    }
    if (m_currentReference)
        append(m_reference, s);
    if (m_currentText)
        append(m_text, s);
}

// Puts one space between pieces, none before the first, so "Red" and "barn" from two entries give
// "Red barn".
void RDFParser::append(QString& target, QStringView s)
{
    if (!target.isEmpty())
        target += QLatin1Char(' ');
    target += s;
}
