// The full-text readers of metadata and pages: the XMP text reader with and without a
// language, its quick reader against the full one (the same answer and text for every input),
// then the page tokenizer over the same bytes and over the collected text.
#include "RDFParser.h"
#include "TextTokenizer.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

// A word holds 2 to 63 characters; a letter beyond U+FFFF is one character of two units.
bool wordFits(const QString& w)
{
    const qsizetype n = TextTokenizer::characters(w);
    return n >= 2 && n <= TextTokenizer::MaxWordLength;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    for (const QString& language : {QStringLiteral("en"), QString()}) {
        RDFParser parser({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, language);
        RDFParser full({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, language);
        if (parser.parse(bytes) != full.parse(bytes, RDFParser::Reader::Full) || parser.m_text != full.m_text
            || parser.m_title != full.m_title || parser.m_reference != full.m_reference
            || parser.m_about != full.m_about)
            __builtin_trap();
        for (const QString& w : TextTokenizer::words(parser.m_text, TextTokenizer::Plain))
            if (!wordFits(w))
                __builtin_trap();
    }
    const QString page = TextTokenizer::decodePage(bytes);
    TextTokenizer::htmlTitle(page);
    for (const QString& w : TextTokenizer::words(page, TextTokenizer::Html))
        if (!wordFits(w))
            __builtin_trap();
    return 0;
}
