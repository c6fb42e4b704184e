// Packet loading from sidecar bytes and from an HTML page, then the property and save paths
// that work on whatever was loaded.
#include "XMP_Metadata.h"
#include "XmpHtmlPacket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

// Loads metadata from the input and runs one fixed series of reads, edits, backup and restore over
// it. The lowest bit of the first byte picks the loader: 0x01 sends the rest in as an HTML page,
// 0x02 as sidecar bytes. Input that does not load never gets to the series.
static void exercise(XMP_Metadata& md)
{
    md.getPropertyValue("dc", "title");
    md.getPropertyValue("dc", "title", "de", false);
    md.getPropertyLocalizedNode("dc", "description", "en");
    md.getContainerPropertyOptionsAsList("dc", "subject");
    md.getFormattedProperties("dc:title,dc:description,asset:type", "%1 - %2 (%3)");
    md.setPropertyValue("dc", "title", "T", "fr");
    md.setPropertyValue("dc", "subject", "S");
    md.setPropertyValue("xap", "ModifyDate", "D");
    for (auto it = md.m_rdfDescriptions.cbegin(); it != md.m_rdfDescriptions.cend(); ++it)
        md.addPropertyElement(it.key(), "fuzz", "transient");
    md.SaveToBackup();
    md.StripControlAttributes();
    md.TouchModifyDate();
    md.getDocument().toString(3);
    md.RestoreFromBackup();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static because QCoreApplication keeps references to argc and argv as long as it lives, and
    // one application serves all inputs.
    static int argc = 1;
    static char name[] = "fuzz_xmp";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // The first byte is the selector and the packet starts after it, so one byte is the least that
    // can be used.
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    XMP_Metadata md;
    if (data[0] & 1) {
        if (md.LoadFromHTMLBytes(bytes)) {
            exercise(md);
            // Character set and line ending come from the page as it was loaded, while the packet
            // holds the edited document.
            const QByteArray packet = XmpHtmlPacket::encode(md.getDocument().toString(3),
                                                            XmpHtmlPacket::isLatin1Page(bytes), XmpHtmlPacket::lineEnd(bytes));
            (void)packet;
        }
    } else if (md.LoadFromBytes(bytes)) {
        exercise(md);
    }
    return 0;
}
