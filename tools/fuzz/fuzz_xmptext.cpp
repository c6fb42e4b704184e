// The full-text readers of metadata and pages: the XMP text reader with and without a
// language, then the page tokenizer over the same bytes and over the collected text.
#include "RDFParser.h"
#include "TextTokenizer.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    for (const QString& language : {QStringLiteral("en"), QString()}) {
        RDFParser parser({"dc:description", "dc:subject"}, {"dc:title"}, {"asset:taxon"}, language);
        parser.parse(bytes);
        for (const QString& w : TextTokenizer::words(parser.m_text, TextTokenizer::Plain))
            if (w.size() < 2 || w.size() > TextTokenizer::MaxWordLength)
                __builtin_trap();
    }
    const QString page = TextTokenizer::decodePage(bytes);
    TextTokenizer::htmlTitle(page);
    for (const QString& w : TextTokenizer::words(page, TextTokenizer::Html))
        if (w.size() < 2 || w.size() > TextTokenizer::MaxWordLength)
            __builtin_trap();
    return 0;
}
