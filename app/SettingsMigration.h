#pragma once

class CIniSettings;
class CSettingsManager;

// Brings settings files written by older builds up to the current layout, by their
// BuildNoForSettings stamp. The current build number is kBuildNo.
class SettingsMigration
{
public:
    enum { kBuildNo = 65 };

    // "Vesk.ini", by [Settings] BuildNoForSettings. True when the file was stamped and saved.
    static bool MigrateApplicationSettings(CIniSettings* appFile);
    // A user's file, by [Application] BuildNoForSettings; the filter counts come from the stack.
    static bool MigrateUserSettings(CIniSettings* userFile, CSettingsManager* settings);
};
