// Inspector templates: read, then build the inspector's rows from them over a fixed packet,
// read only and editable. One inspector serves the run; a share of inputs comes from a file.
#include "RegularFile.h"
#include "MetadataInspector.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QFile>

#include "FuzzSupport.h"

#include <cstdint>

namespace {
struct Fixture {
    Fixture()
    {
        fuzzApplication<QApplication>();
        asset.LoadFromString(QStringLiteral(
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li xml:lang=\"de\">B</rdf:li></rdf:Alt></dc:title>"
            "<dc:creator>C</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>"));
        path = QDir(fuzzScratchDir()).filePath(QStringLiteral("template_en.xml"));
        RegularFile::SetOwnRoots({fuzzScratchDir()});
        inspector = new MetadataInspector;
    }
    XMP_Metadata asset;
    QString path;
    MetadataInspector* inspector = nullptr;
};

void showRows(MetadataInspector& inspector, XMP_Metadata& asset)
{
    for (bool editable : {false, true}) {
        XMP_Metadata copy;
        copy.CopyFrom(&asset);
        inspector.ClearMetadata();
        inspector.AddMetadata(&copy);
        inspector.LoadProperties(editable);
        inspector.CancelChanges();
        inspector.Clear();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* f = new Fixture;
    const QByteArray bytes = fuzzBytes(data, size);
    bool bLoaded = false;
    if (fuzzSlowCheckDue(16)) {
        {
            QFile out(f->path);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(bytes);
        }
        bLoaded = f->inspector->LoadTemplate(f->path);
    } else {
        bLoaded = f->inspector->LoadTemplateFromBytes(bytes);
    }
    // Loading the rows reads the template's notes and sections.
    if (bLoaded)
        showRows(*f->inspector, f->asset);
    return 0;
}
