#pragma once
#include "OSType.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QString>
#include <QStringList>

namespace RegularFile {
class Folder;
class Handle;
}

// The XMP packet of one asset or taxon, held as a DOM tree parsed without namespace
// processing. Properties are addressed by the literal prefix the packet uses and a local
// name, under the rdf:Description that declares that prefix.
class XMP_Metadata
{
public:
    // Where the packet came from, and where Save writes it.
    enum : OSType {
        kSourceNone = 0,
        kSourceFile = 'file', // a whole XML file (sidecar, template)
        kSourceHTML = 'html', // the packet in the head of an HTML page
        kSourcePacket = 'pakt' // the packet inside a media file, through the XMP file library
    };
    // Property kinds, decided by the property element's first element child.
    enum PropertyType { kPropertyNone = 0, kPropertySimple = 1, kPropertyAlt = 2, kPropertyBag = 3, kPropertySeq = 4 };
    // The file library's code for an unknown format: four blanks.
    static const uint32_t kUnknownFileFormat = 0x20202020;

    XMP_Metadata();
    virtual ~XMP_Metadata();

    XMP_Metadata(const XMP_Metadata&) = delete;
    XMP_Metadata& operator=(const XMP_Metadata&) = delete;

    // Loading.
    bool Load(const QString& path);
    bool LoadFromFile(const QString& path);
    bool LoadFromHTMLHeader(const QString& path);
    bool LoadFromString(const QString& text);
    // The readers behind Load and LoadFromHTMLHeader: a whole XML file's bytes, an HTML page's.
    bool LoadFromBytes(const QByteArray& bytes);
    bool LoadFromHTMLBytes(const QByteArray& page);
    // Load, LoadFromHTMLHeader and the packet reading of LoadFromFile for a file opened and
    // checked already (one of a checked folder); path is the name the metadata records.
    bool LoadFromHandle(const RegularFile::Handle& file, const QString& path);
    bool LoadFromHTMLHandle(const RegularFile::Handle& file, const QString& path);
    bool LoadPacketFromHandle(const RegularFile::Handle& media, const QString& path);
    bool LoadRDFDescriptions();
    bool CopyFrom(const XMP_Metadata* other);
    void Clear();
    bool isLoaded() const;
    QDomDocument getDocument() const;
    void SaveToBackup();
    bool RestoreFromBackup();
    void ClearBackup();

    // Lookup.
    QDomElement getPropertyElement(const QString& prefix, const QString& name) const;
    QDomAttr getPropertyAttribute(const QString& prefix, const QString& name) const;
    QDomNode getPropertyNode(const QString& prefix, const QString& name) const;
    int getPropertyType(const QDomElement& property) const;
    QDomElement getNamedChildElement(QDomElement* parent, const QString& name) const;
    QDomElement getContainerValueElement(const QDomElement& property, const QString& language) const;
    QDomNodeList getContainerOptions(const QDomElement& property) const;
    bool containsRDFNamespace(const QString& prefix) const;

    // Reading. A null language means "no language"; an empty one matches xml:lang="".
    QDomElement getPropertyLocalizedElement(const QString& prefix, const QString& name,
                                            const QString& language = QString(), bool fallback = true) const;
    QDomNode getPropertyLocalizedNode(const QString& prefix, const QString& name,
                                      const QString& language = QString()) const;
    QString getPropertyValue(const QString& prefix, const QString& name,
                             const QString& language = QString(), bool fallback = true) const;
    QStringList getContainerPropertyOptionsAsList(const QString& prefix, const QString& name) const;
    // bEscapeValues: the format is rich text, and the values go into it escaped.
    QString getFormattedProperties(const QString& properties, const QString& format,
                                   const QString& language = QString(), bool bEscapeValues = false) const;

    // Writing; none of these sets the modified mark.
    bool setPropertyValue(const QDomElement& property, const QString& value, const QString& language = QString());
    bool setPropertyValue(const QString& prefix, const QString& name, const QString& value,
                          const QString& language = QString());
    bool addPropertyElement(const QString& prefix, const QString& name, const QString& control = QString());
    void setRDFDescriptionsAbout(const QString& about);
    bool setElementWithDeepCopy(const QDomElement& source, QDomElement& target);
    QDomText createTextNode(const QString& text);
    // The text without what XML 1.0 cannot hold (control characters other than tab, LF and
    // CR, lone surrogates, U+FFFE, U+FFFF): a packet holding one would never load again.
    // removed, when given, gets how many were taken out.
    static QString validXmlText(const QString& text, int* removed = nullptr);

    // Saving.
    bool Save();
    // Why the last Save failed, for the user ("the file would lose its Extended XMP");
    // empty after a success.
    QString saveFailure() const { return m_saveFailure; }
    bool SaveAs(const QString& path);
    // The whole XML file SaveAs would write, stripped and stamped as it strips and stamps the
    // document; false, with saveFailure() set, when it would not load again.
    bool SaveToBytes(QByteArray* bytes);
    bool SaveToHTMLHeader(const QString& path);
    bool SaveToFile(const QString& path);
    // onDisk, when given, is the packet as stored now: a transient property that was not
    // added gets the stored value back instead of the display value.
    void StripControlAttributes(const XMP_Metadata* onDisk = nullptr);
    void TouchModifyDate();

    // Open options for reading the media file at path (read, only XMP, packet scanning
    // when the extension is listed in m_packetScanFileTypes).
    static uint32_t LoadOptionsForPath(const QString& path);

    QString m_filePath;
    OSType m_sourceType = kSourceNone;
    QDomDocument* m_document = nullptr;
    QString m_language;
    bool m_modified = false;
    QMap<QString, QDomElement> m_rdfDescriptions;
    QString m_backup;
    uint32_t m_fileFormat = kUnknownFileFormat;

    // Complete extensions, lower case, whose media files are scanned for a packet.
    static QStringList m_packetScanFileTypes;

private:
    QString m_saveFailure;
    // Records where a packet just parsed came from; true.
    bool adopt(const QString& path, OSType source);
    // Puts back the copy of the media file at path that a save of this program cut short
    // left, when the file no longer gives its packet back or lost a part the copy holds, and
    // tells the user; else removes that copy. Only a copy on record is considered. The file is
    // the one named `name` in the checked folder, read through its descriptor.
    static bool settleInterruptedSave(const RegularFile::Folder& folder, const QString& name);
    QDomDocument* ensureDocument();
    bool parseInto(const QByteArray* bytes, const QString* text);
    QString serialize(int indent) const;
    QString elementValue(const QDomElement& property) const;
    QDomElement valueTarget(const QDomElement& property, const QString& language, bool create);
};
