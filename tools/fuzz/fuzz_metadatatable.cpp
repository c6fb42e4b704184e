// Any bytes as a metadata table: every line splits into fields, and fields written back read
// back the same.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "MetadataTable.h"

namespace {

// Splits the input into lines, maps the first as the header, then takes each line, the header
// included, through splitFields(), field() and splitFields() again; a mismatch aborts the run
// through check().
void check(bool bOk)
{
    if (!bOk)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = MetadataTable::splitLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (lines.isEmpty())
        return 0;
    const MetadataTable::Layout layout = MetadataTable::mapHeader(MetadataTable::splitFields(lines.first()));
    check(layout.pathField >= 0 && layout.fileField >= 0);
    for (const QString& line : lines) {
        const QStringList fields = MetadataTable::splitFields(line);
        check(!fields.isEmpty());
        QString written;
        written.reserve(line.size() + 3 * fields.size());
        QStringList flat;
        flat.reserve(fields.size());
        for (const QString& f : fields) {
            written += MetadataTable::field(f);
            flat << MetadataTable::flattenLineBreaks(f);
        }
        QStringList back = MetadataTable::splitFields(written);
        // Each written field ends in a separator, so two fields read back as three, the last one
        // empty and dropped before the comparison.
        check(back.size() == fields.size() + 1 && back.last().isEmpty());
        back.removeLast();
        // Line breaks inside a field are not kept by writing, so the flattened fields are what
        // must come back.
        check(back == flat);
        for (const QString& f : fields)
            MetadataTable::splitAnnotationTexts(f);
    }
    return 0;
}
