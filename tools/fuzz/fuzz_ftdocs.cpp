// ".docs" full-text document lists: parse, write back, parse again.
#include "IndexCodec.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

// Traps when a list the parser accepts does not survive docsBytes() and a second parse; refused
// input just ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    QList<DocListEntry> docs;
    QString error;
    if (!IndexCodec::parseDocs(fuzzBytes(data, size), &docs, &error))
        return 0;
    QList<DocListEntry> again;
    if (!IndexCodec::parseDocs(IndexCodec::docsBytes(docs), &again, &error) || again.size() != docs.size())
        __builtin_trap();
    // QString's == takes a null title and an empty one as equal, so isNull() is compared.
    for (qsizetype i = 0; i < docs.size(); ++i)
        if (again[i].path != docs[i].path || again[i].title.isNull() != docs[i].title.isNull())
            __builtin_trap();
    return 0;
}
