// Delimited text: every parsed table written back reads the same.
#include "DelimitedText.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

// Parses the input, rebuilds text from its cells and parses that; tables are compared, not texts,
// so input whose spelling changes in rewriting still passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const QList<QStringList> table = DelimitedText::parse(text);
    QString again;
    for (const QStringList& row : table) {
        for (const QString& v : row)
            again += DelimitedText::field(v);
        // Only the row end is added here, so any separator between cells has to come from field().
        again += QLatin1Char('\n');
    }
    if (DelimitedText::parse(again) != table)
        abort();
    return 0;
}
