#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class SettingsMap;

// One section of an INI file: keys to values, iterated in ascending key order.
class CIniSettingsSection
{
public:
    bool setSetting(const QString& key, const QString& value);
    QString getSetting(const QString& key, const QString& def = QString()) const;
    bool removeSetting(const QString& key);

    bool hasSetting(const QString& key) const { return m_mapSettings.contains(key); }
    const QMap<QString, QString>& settings() const { return m_mapSettings; }

private:
    QMap<QString, QString> m_mapSettings;
};

// One INI file in memory. Saving merges into the file on disk so that its order,
// comments and blank lines survive.
class CIniSettings
{
public:
    CIniSettings();
    ~CIniSettings();
    CIniSettings(const CIniSettings&) = delete;
    CIniSettings& operator=(const CIniSettings&) = delete;

    bool Load(const QString& path, bool bReadOnly = false);
    // What Load reads from the file's bytes; the file name is left as it is.
    void LoadFromBytes(const QByteArray& bytes);
    // An empty path saves to the file it was loaded from.
    bool Save(const QString& path = QString());
    // How a file's text is stored: a byte-order mark, when there is one, decides.
    enum class TextEncoding { Utf8, Latin1, Utf8Bom, Utf16LE, Utf16BE };
    // The bytes Save writes: merged into existing (the target file's bytes) when given,
    // in the encoding *written tells.
    QByteArray SaveToBytes(const QByteArray* existing, TextEncoding* written = nullptr) const;
    void Clear();

    bool SectionExists(const QString& section);
    bool SettingExists(const QString& section, const QString& key);

    QString GetSetting(const QString& section, const QString& key, const QString& def = QString());
    bool SetSetting(const QString& section, const QString& key, const QString& value);
    bool RemoveSetting(const QString& section, const QString& key);

    QStringList GetSettingNames(const QString& section);
    QStringList GetSettingList(const QString& section);
    QStringList GetSectionNames();

    bool GetSettingBool(const QString& section, const QString& key, bool def = false);
    int GetSettingInt(const QString& section, const QString& key, int def = 0);
    bool SetSettingInt(const QString& section, const QString& key, int value);

    bool GetSettingsMap(const QString& section, const QString& key, SettingsMap* map);
    bool SetSettingsMap(const QString& section, const QString& key, SettingsMap* map);
    bool GetSettingsMap(const QString& section, SettingsMap* map);

    static void UpdateSettingsMap(SettingsMap* dst, SettingsMap* src);
    static void MergeSettingsMaps(SettingsMap* dst, SettingsMap* src, bool bReplace);

    static QString GetSettingDirect(const QString& path, const QString& section, const QString& key,
                                    const QString& def = QString());
    static QString GetSettingFromBytes(const QByteArray& bytes, const QString& section, const QString& key,
                                       const QString& def = QString());

    QString fileName() const { return m_strFileName; }
    bool isLoaded() const { return m_bLoaded; }
    bool isModified() const { return m_bModified; }
    bool isReadOnly() const { return m_bReadOnly; }
    // Why the last Save failed.
    QString saveError() const { return m_strSaveError; }

private:
    QString m_strFileName;
    QString m_strSaveError;
    QMap<QString, CIniSettingsSection*> m_mapSections;
    bool m_bLoaded = false;
    bool m_bModified = false;
    bool m_bReadOnly = false;
    TextEncoding m_encoding = TextEncoding::Utf8; // of the file read
};
