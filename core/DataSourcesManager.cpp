/*
 * Turns the numbered [DataSources] settings into a list of sources, works out their folders and
 * answers lookups from that list. The queries find nothing until LoadAndValidateDataPaths() has
 * run or setDataSourceList() has supplied a list. Loading rebuilds the list, message and report
 * together and warns the user about folders it cannot use. Save() writes the list back under keys
 * numbered by position.
 */
#include "DataSourcesManager.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "Prompter.h"
#include "VeskUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

DataSourcesManager::DataSourcesManager(CSettingsManager* settings) : m_settings(settings) {}

DataSourcesManager::~DataSourcesManager() = default;

bool DataSourcesManager::LoadAndValidateDataPaths(QWidget* parent, const QString& caption)
{
    if (!m_settings)
        return false;
    m_message.clear();
    m_sources.clear();
    QString report;
    bool anyValid = false;

    for (int n = 1; n <= MaxDataSources; ++n) {
        DataSource ds;
        // A missing key or an empty path ends the list, while a source with id 0 is only passed
        // over.
        if (!m_settings->GetSettingsMap("DataSources", QString::number(n), &ds))
            break;
        if (ds.id() == 0)
            continue;
        const QString stored = ds.GetSetting("path", QString());
        const QString volume = ds.GetSetting("volume", QString());
        if (stored.isEmpty())
            break;
        // Without the key the colour becomes an invalid QColor, replacing the white a new
        // DataSource starts with.
        ds.setCaptionBkgndColor(ds.contains("CaptionBkgndColor") ? QColor(ds.GetSetting("CaptionBkgndColor"))
                                                                  : QColor());
        QString path = stored;
        if (QDir::isRelativePath(path))
            path = VeskUtils::GetAppDataFileOrFolder(QString(), path);
        if (path.isEmpty()) {
            m_message += stored + "<br>";
            report += "  **UNRESOLVED**: " + stored + "\r\n";
        } else {
            const QString full = QDir(path).absolutePath();
            ds.setFullPath(full);
            // A source with a volume name is reported as inaccessible and does not count as valid,
            // even if its folder exists.
            if (!volume.isEmpty()) {
                m_message += "[" + volume + "] " + full + "<br>";
                report += "  **VOLUME NAMES NOT SUPPORTED ON OS X**: [" + volume + "] " + full + "\r\n";
            } else if (QFileInfo(full).isDir()) {
                report += "  VALID         : " + full + "\r\n";
                anyValid = true;
            } else {
                m_message += full + "<br>";
                report += "  **INVALID**   : " + full + "\r\n";
            }
        }
        // Inaccessible sources are kept too, so their ids can still be looked up and Save() writes
        // them back.
        m_sources.append(ds);
    }

    m_report = report;
    qWarning("%s", qPrintable("DataSourcesManager::LoadAndValidateDataPaths \r\n" + report));
    if (!m_message.isEmpty())
        m_message = tr("The following data paths are not accessible:") + "<br><br><b>" + m_message + "</b>"
                    + "<br><br>" + tr("Please check Paths in Preferences or the [DataSources] section in Vesk.ini!");
    // Added even when no source was listed at all, so an empty list also brings up the warning.
    if (!anyValid)
        m_message += "<br><br>" + tr("There are NO valid data paths!");
    if (!m_message.isEmpty())
        Prompter::instance()->warning(parent, caption, m_message);
    return anyValid;
}

// The first source with the id wins. Pass a null out to ask only whether there is one.
bool DataSourcesManager::getDataSource(unsigned long id, DataSource* out) const
{
    for (const DataSource& ds : m_sources) {
        if (ds.id() == id) {
            if (out)
                *out = ds;
            return true;
        }
    }
    return false;
}

// The result is null for an unknown id and also for a source whose path was not resolved.
QString DataSourcesManager::getFullDataPath(unsigned long id) const
{
    for (const DataSource& ds : m_sources) {
        if (ds.id() == id) {
            qDebug("   getFullDataPath '%s' [%s] [%s]", qPrintable(CommonUtils::QStringFromOSType(OSType(id))),
                   qPrintable(ds.path()), qPrintable(ds.fullPath()));
            return ds.fullPath();
        }
    }
    return QString();
}

QList<DataSource> DataSourcesManager::getDataSourceList(bool enabledOnly) const
{
    QList<DataSource> out;
    for (const DataSource& ds : m_sources)
        if (!enabledOnly || ds.enabled())
            out.append(ds);
    return out;
}

// An unresolved source gives an empty entry rather than none, so this list matches
// getDataSourceIDsList() index by index for the same flag.
QStringList DataSourcesManager::getDataPathsList(bool enabledOnly) const
{
    QStringList out;
    for (const DataSource& ds : m_sources)
        if (!enabledOnly || ds.enabled())
            out.append(ds.fullPath().isNull() ? QString("") : ds.fullPath());
    return out;
}

QList<unsigned long> DataSourcesManager::getDataSourceIDsList(bool enabledOnly) const
{
    QList<unsigned long> out;
    for (const DataSource& ds : m_sources)
        if (!enabledOnly || ds.enabled())
            out.append(ds.id());
    return out;
}

// Loading stops at the first missing key, so keys are numbered without gaps. With three sources,
// "1" to "3" are written and any of "4" to "9" found in the application file are removed.
bool DataSourcesManager::Save()
{
    if (!m_settings)
        return false;
    bool result = false;
    CIniSettings* app = m_settings->GetSettings("ApplicationSettings");
    for (int n = 1; n <= MaxDataSources; ++n) {
        const QString key = QString::number(n);
        if (n <= m_sources.size()) {
            result = m_settings->SetSettingsMap("DataSources", key, &m_sources[n - 1]);
        } else if (app && app->SettingExists("DataSources", key)) {
            result = app->RemoveSetting("DataSources", key);
        }
    }
    return result;
}
