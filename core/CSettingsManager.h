#pragma once
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "OSType.h"

class CIniSettings;
class SettingsMap;

// The stack of named settings files: the application file first, the user's file last.
// Reads take the last file that holds the key; see SetSetting for where writes go.
class CSettingsManager
{
public:
    CSettingsManager();
    virtual ~CSettingsManager();
    CSettingsManager(const CSettingsManager&) = delete;
    CSettingsManager& operator=(const CSettingsManager&) = delete;

    void append(const QString& name, CIniSettings* file);
    CIniSettings* GetSettings(const QString& name);
    void remove(const QString& name);
    void clear();
    // False when a modified file could not be written; each such file is named to the user.
    bool SaveAll();

    bool SettingExists(const QString& section, const QString& key);
    QString GetSetting(const QString& section, const QString& key, const QString& def = QString());
    QStringList GetSettingList(const QString& section);
    QStringList GetSettingNames(const QString& section);

    bool SetSetting(const QString& section, const QString& key, const QString& value);

    bool GetSettingBool(const QString& section, const QString& key, bool def = false);
    int GetSettingInt(const QString& section, const QString& key, int def = 0);
    QRect GetSettingRect(const QString& section, const QString& key, QRect def = QRect());
    QSize GetSettingSize(const QString& section, const QString& key, QSize def = QSize());
    bool SetSettingBool(const QString& section, const QString& key, bool value);
    bool SetSettingInt(const QString& section, const QString& key, int value);
    bool SetSettingRect(const QString& section, const QString& key, QRect value);

    bool GetSettingsMap(const QString& section, const QString& key, SettingsMap* map);
    bool GetSettingsMap(const QString& section, SettingsMap* map);
    bool SetSettingsMap(const QString& section, const QString& key, SettingsMap* map);
    OSType GetSettingOSType(const QString& section, const QString& key, OSType def);
    bool SetSettingOSType(const QString& section, const QString& key, OSType value);

private:
    static void warnSaveFailed(const CIniSettings* file);
    CIniSettings* lastFileWithSection(const QString& section) const;

    QStringList m_listNames;
    QList<CIniSettings*> m_listFiles;
};
