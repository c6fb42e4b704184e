/*
 * Writes the given text to an ini file and loads it back into a new settings manager, so that
 * settings reach a test by way of a real file.
 */
#include "testutil_settings.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "testutil_index.h"

#include <QtTest>

std::unique_ptr<CSettingsManager> settingsFrom(const QString& dir, const QString& iniText)
{
    const QString path = dir + "/Vesk.ini";
    writeFile(path, iniText.toUtf8());
    auto settings = std::make_unique<CSettingsManager>();
    auto* ini = new CIniSettings;
    // A failed load only warns: the settings are appended all the same and the test goes on.
    if (!ini->Load(path))
        qWarning("settingsFrom: cannot load %s", qPrintable(path));
    settings->append("ApplicationSettings", ini);
    return settings;
}
