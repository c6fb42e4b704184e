#pragma once
#include <QMap>
#include <QString>

#include "OSType.h"

// Named settings that travel as one INI value: <map key="value" .../>.
class SettingsMap : public QMap<QString, QString>
{
public:
    SettingsMap(const QString& text = QString());
    virtual ~SettingsMap();

    bool fromXMLString(const QString& text);
    QString toXMLString() const;

    QString GetSetting(const QString& key, const QString& def = QString()) const;
    // Refuses (false, nothing changed) a key that is no XML attribute name or a value
    // holding characters XML cannot carry, since the text would not read back.
    bool SetSetting(const QString& key, const QString& value);

    OSType GetSettingOSType(const QString& key, OSType def) const;
    int GetSettingInt(const QString& key, int def = 0) const;
    bool GetSettingBool(const QString& key, bool def = false) const;
    bool SetSettingOSType(const QString& key, OSType value);
    bool SetSettingInt(const QString& key, int value);
    bool SetSettingBool(const QString& key, bool value);

    static bool isValidKey(const QString& key);
    static bool isValidValue(const QString& value);

    bool modified = false;
};
