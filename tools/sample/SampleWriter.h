#pragma once
#include <QString>
#include <QStringList>

#include "SampleMedia.h"
#include "SampleTaxa.h"

// Writes a complete application folder: settings, users, pictures, templates,
// lists, text references, help pages and the data sources with their taxa.
// Everything goes to a staging folder beside the target, which is renamed
// into place only when every file was written, so a failed run leaves no
// half-made library behind.
class SampleWriter
{
public:
    struct Source
    {
        QString id;
        QString name;
        QString relPath;   // below the application folder
        QString color;     // caption background
    };

    SampleWriter(const QString& target, int taxa, int sources);
    ~SampleWriter();

    bool write(QString* error);

    static QList<Source> sources(int count);
    static const int kMaxSources = 9;

private:
    bool writeSettings(QString* error);
    bool writeUsers(QString* error);
    bool writeImages(QString* error);
    bool writeFolders(QString* error);
    bool prepareStaging(QString* error);

    QString m_target;
    QString m_staging;
    int m_sourceCount;
    SampleTaxa m_taxa;
    SampleMedia m_media;
};
