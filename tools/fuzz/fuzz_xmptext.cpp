// The full-text readers of metadata and pages: the XMP text reader with and without a
// language, then the page tokenizer over the same bytes and over the collected text.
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
        parser.parse(bytes);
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
