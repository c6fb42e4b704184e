#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct SampleTaxon;

// XMP packets of the sample: sidecar files of assets and taxa, the packet in
// the head of a text page, and the metadata templates. Properties stand under
// an rdf:Description that declares their prefix, as the reader expects.
class SampleXmp
{
public:
    struct Annotation
    {
        int x, y, width, height;
        QString align, type, color, text;
    };

    struct Asset
    {
        QString fileName;
        QString type;           // asset:type, four characters
        QString taxon;          // asset:taxon
        QString titleEn, titleDe;
        QString descriptionEn, descriptionDe;
        QString nameEn, nameDe, nameSc; // asset:name, the taxon's names
        QStringList subjects;
        QStringList textrefs;   // e.g. refn=References
        QString baseSize;       // "320,240" for pictures with annotations
        QList<Annotation> annotations;
        bool withNotes = true;
    };

    static QString assetPacket(const Asset& a);
    static QString taxonPacket(const SampleTaxon& t, const QString& descriptionEn, const QString& descriptionDe);
    static QString notesTemplatePacket();
    static QString assetTemplatePacket();

    static QString xml(const QString& text);
    static QString wrap(const QString& descriptions);
    static QString alt(const QString& tag, const QList<QPair<QString, QString>>& items);

    static const char* const kAssetNs;
    static const char* const kTaxonNs;
};
