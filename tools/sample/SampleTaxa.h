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

    explicit SampleTaxa(int count);

    const QVector<SampleTaxon>& taxa() const { return m_taxa; }
    static const QVector<SampleGroup>& groups();

private:
    QVector<SampleTaxon> m_taxa;
};
