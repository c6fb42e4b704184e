#pragma once
#include <QString>
#include <QVector>

// One generated taxon: its six-character code, names in every naming language,
// and the directory it has below every data source.
struct SampleTaxon
{
    int index = 0;
    int group = 0;
    QString code;       // six characters, e.g. AV0012
    QString groupDir;   // e.g. Aves
    QString family;     // e.g. Corvaridae
    QString genus;
    QString scientific; // genus + epithet
    QString english;
    QString german;
    QString type;       // taxon:type, "species" for most
    QString relDir;     // Taxa/<group>/<family>/<code>
    bool hasAssets = true; // false: only the taxon's own metadata, nothing to show
};

struct SampleGroup
{
    QString dir;        // scientific name, also the folder
    QString prefix;     // two letters of the taxon codes
    QString english;
    QString german;
    QString englishNoun;
    QString germanNoun;
};

// Builds the taxa deterministically, so every run with the same count
// gives the same names and paths.
class SampleTaxa
{
public:
    static const int kMaxTaxa = 80000;
    static const int kFamilySize = 40;
    // The one taxon with no assets (when there are that many), for crawls that hide such taxa.
    static const int kTaxonWithoutAssets = 10;

    explicit SampleTaxa(int count);

    const QVector<SampleTaxon>& taxa() const { return m_taxa; }
    // The first taxon after t that has assets, for links to another taxon's files.
    const SampleTaxon& nextWithAssets(const SampleTaxon& t) const;
    static const QVector<SampleGroup>& groups();

private:
    QVector<SampleTaxon> m_taxa;
};
