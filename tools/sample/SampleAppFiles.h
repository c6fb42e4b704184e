#pragma once
#include <QString>

class SampleTaxa;

// The application folder's own files besides settings and pictures:
// templates, list files, text references, help pages and the stop list.
class SampleAppFiles
{
public:
    SampleAppFiles(const QString& root, const SampleTaxa& taxa);
    bool write(QString* error);

    static int referenceCount() { return 40; }
    static QStringList glossaryTerms();
    // A list file of every taxon: group, family, taxon; language "en", "de" or "sc".
    QString listFile(const QString& language, const QString& title) const;

private:
    bool writeTemplates(QString* error);
    bool writeLists(QString* error);
    bool writeTextRefs(QString* error);
    bool writeHelp(QString* error);
    bool writeStoplist(QString* error);

    QString m_root;
    const SampleTaxa& m_taxa;
};
