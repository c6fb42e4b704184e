// Stop lists: every entry is a stripped, non-empty line.
#include "SearchIndexDefinitions.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

// Parses the input as UTF-8 stop list text and traps on a key that is empty, has white space at
// either end or holds a line feed, or on a negative value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QMap<QString, int> list = SearchIndexDefinitions::parseStoplist(QString::fromUtf8(fuzzBytes(data, size)));
    for (auto it = list.constBegin(); it != list.constEnd(); ++it)
        if (it.key().isEmpty() || it.key() != it.key().trimmed() || it.key().contains(QLatin1Char('\n')) || it.value() < 0)
            __builtin_trap();
    return 0;
}
