#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "SampleWriter.h"

class SampleMedia;
class SampleTaxa;
struct SampleTaxon;

// The data sources: one folder per taxon at the same relative path in every
// source. The first source holds every taxon; each later source holds a share
// of them, overriding some assets and the taxon's metadata and hiding others.
class SampleContent
{
public:
    SampleContent(const QString& root, const SampleTaxa& taxa, const SampleMedia& media,
                  const QList<SampleWriter::Source>& sources);
    bool write(QString* error);

    // Whether source number s (0-based) holds the taxon.
    static bool sourceHolds(int s, int taxonIndex);

private:
    bool writeTaxon(const SampleTaxon& t, int source, QString* error) const;
    bool writeFirstSource(const SampleTaxon& t, const QString& dir, QString* error) const;
    bool writeLaterSource(const SampleTaxon& t, int source, const QString& dir, QString* error) const;
    bool writeShared(QString* error) const;
    QString page(const SampleTaxon& t) const;
    QString snapshot(const SampleTaxon& t) const;

    QString m_root;
    const SampleTaxa& m_taxa;
    const SampleMedia& m_media;
    QList<SampleWriter::Source> m_sources;
};
