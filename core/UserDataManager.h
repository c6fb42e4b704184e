#pragma once
#include <QString>

class CSettingsManager;
class DataSourcesManager;

// Where a taxon's notes page lives, and creating it from the notes template stamped with the
// taxon. Pages of taxa in the data sources go below the user-data root in the same relative
// layout; the page of a taxon given by an absolute path goes into that taxon's folder.
class UserDataManager
{
public:
    UserDataManager(CSettingsManager* settings, DataSourcesManager* dataSources);
    virtual ~UserDataManager();

    void Configure();
    bool UserDataDirectoryExists(const QString& relDir) const;
    QString getNotesFileName(const QString& taxonDir, bool* inUserTree) const;
    bool CreateUserDataDirectory(const QString& relDir);
    QString CheckForAndCreateNotesAsset(const QString& taxonDir, bool* created);
    bool UpdateAssetMetadataToMatchTaxon(const QString& taxonDir, const QString& file, const QString& caption);

    QString userDataRoot() const { return m_root; }

private:
    QString setting(const QString& section, const QString& key, const QString& def) const;

    CSettingsManager* m_settings;
    DataSourcesManager* m_dataSources;
    QString m_root;
};
