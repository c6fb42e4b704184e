/*
 * Upgrades settings files in place, step by step, according to the build number stored in them.
 * Older stamps first get their contents rewritten, then any stamp up to 64 is replaced by kBuildNo
 * and the file is saved. A file already stamped 65 is left untouched, so repeated calls do no
 * further work.
 */
#include "SettingsMigration.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "SettingsMap.h"
#include "VeskUtils.h"

#include <QStringList>

namespace {

// Numbers count from 1: 3 gives "1,2,3", and 0 gives an empty string.
QString numberList(int n)
{
    QStringList numbers;
    for (int i = 1; i <= n; ++i)
        numbers << QString::number(i);
    return numbers.join(QLatin1Char(','));
}

} // namespace

bool SettingsMigration::MigrateApplicationSettings(CIniSettings* appFile)
{
    if (!appFile)
        return false;
    // A missing stamp reads as 0, so such a file goes through every step.
    const int build = appFile->GetSettingInt(QStringLiteral("Settings"), QStringLiteral("BuildNoForSettings"), 0);
    if (build <= 32) {
        const QString dataPath = appFile->GetSetting(QStringLiteral("DataPaths"), QStringLiteral("1"));
        if (!dataPath.isEmpty()) {
            const QString volume = VeskUtils::getVolumeNameFromSettingsDataPath(dataPath);
            const QString path = VeskUtils::getPathFromSettingsDataPath(dataPath);
            SettingsMap source;
            // Only an existing source "1" is updated; its other settings survive because the map
            // is read, changed and written back whole.
            if (appFile->GetSettingsMap(QStringLiteral("DataSources"), QStringLiteral("1"), &source)) {
                source.SetSetting(QStringLiteral("path"), path);
                if (volume.isEmpty())
                    source.remove(QStringLiteral("volume"));
                else
                    source.SetSetting(QStringLiteral("volume"), volume);
                appFile->SetSettingsMap(QStringLiteral("DataSources"), QStringLiteral("1"), &source);
            }
        }
    }
    // A file at build 40 skips the step above but is still stamped and saved here.
    if (build <= 64) {
        appFile->SetSettingInt(QStringLiteral("Settings"), QStringLiteral("BuildNoForSettings"), kBuildNo);
        if (!appFile->Save(QString()))
            qWarning("SettingsMigration::MigrateApplicationSettings : Unable to save [%s]",
                     qUtf8Printable(appFile->fileName()));
        return true;
    }
    return false;
}

bool SettingsMigration::MigrateUserSettings(CIniSettings* userFile, CSettingsManager* settings)
{
    if (!userFile)
        return false;
    const int build = userFile->GetSettingInt(QStringLiteral("Application"), QStringLiteral("BuildNoForSettings"), 0);
    if (build <= 34) {
        const QString navigators = QStringLiteral("Navigators");
        // Seeded before the names are listed, so the loop below can give this entry its current
        // filter lists too.
        if (userFile->GetSetting(navigators, QStringLiteral("user")).isEmpty())
            userFile->SetSetting(navigators, QStringLiteral("user"),
                                 QStringLiteral("<map FiltersEnabled=\"1,2,3,4,5,6,7,8,9\" Language=\"en\" Editable=\"1\"/>"));
        // Only the number of names matters: four filters give "1,2,3,4". Without a settings
        // manager both lists are empty.
        const QString filters = settings ? numberList(settings->GetSettingNames(QStringLiteral("NavigatorFilters")).size()) : QString();
        const QString sources = settings ? numberList(settings->GetSettingNames(QStringLiteral("NavigatorSourceFilters")).size()) : QString();
        const QStringList keys = userFile->GetSettingNames(navigators);
        for (const QString& key : keys) {
            SettingsMap map;
            if (!userFile->GetSettingsMap(navigators, key, &map))
                continue;
            // Replaces whatever selection the navigator had, so after this step every counted
            // filter and source is enabled.
            map.SetSetting(QStringLiteral("FiltersEnabled"), filters);
            map.SetSetting(QStringLiteral("SourcesEnabled"), sources);
            userFile->SetSettingsMap(navigators, key, &map);
        }
    }
    if (build <= 64) {
        userFile->SetSettingInt(QStringLiteral("Application"), QStringLiteral("BuildNoForSettings"), kBuildNo);
        if (!userFile->Save(QString()))
            qWarning("SettingsMigration::MigrateUserSettings : Unable to save [%s]", qUtf8Printable(userFile->fileName()));
        return true;
    }
    return false;
}
