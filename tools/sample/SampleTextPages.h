#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "SampleWriter.h"

class SampleTaxa;
struct SampleTaxon;

// Text pages beyond each taxon's account: a second page per taxon in one of several
// character sets with every link kind, references that exist and one that does not and a
// Contents list of anchors; one long page for printing; and a notes page per taxon in the
// user's data folder.
class SampleTextPages
{
public:
    SampleTextPages(const QString& root, const SampleTaxa& taxa, const QList<SampleWriter::Source>& sources);
    bool write(QString* error);

    // The character set of taxon i's second page; empty: no declaration (read as UTF-8).
    static QByteArray charsetFor(int taxonIndex);
    QByteArray secondPage(const SampleTaxon& t) const;
    QByteArray longPage(const SampleTaxon& t) const;
    QByteArray notesPage(const SampleTaxon& t) const;

private:
    QString m_root;
    const SampleTaxa& m_taxa;
    QList<SampleWriter::Source> m_sources;
};
