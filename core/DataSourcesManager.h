#pragma once
#include "DataSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CSettingsManager;
class QWidget;

// The data sources of [DataSources] keys "1" to "9", in settings order, with the lists of
// sources, resolved folders and ids that the rest of the program asks for.
class DataSourcesManager : public QObject
{
    Q_OBJECT
public:
    static const int MaxDataSources = 9;

    explicit DataSourcesManager(CSettingsManager* settings);
    ~DataSourcesManager() override;

    bool LoadAndValidateDataPaths(QWidget* parent, const QString& caption);
    bool getDataSource(unsigned long id, DataSource* out) const;
    QString getFullDataPath(unsigned long id) const;
    QList<DataSource> getDataSourceList(bool enabledOnly) const;
    QStringList getDataPathsList(bool enabledOnly) const;
    QList<unsigned long> getDataSourceIDsList(bool enabledOnly) const;
    bool Save();

    // The HTML text of the inaccessible sources found by the last validation.
    QString message() const { return m_message; }
    // The validation report as logged.
    QString report() const { return m_report; }
    // Replaces the list (the preferences dialog edits a copy and hands it back before Save).
    void setDataSourceList(const QList<DataSource>& sources) { m_sources = sources; }

private:
    CSettingsManager* m_settings;
    QString m_message;
    QString m_report;
    QList<DataSource> m_sources;
};
