/*
 * Puts several INI files one over another and answers as if they were one. Two lists run in
 * parallel, names in lower case and files at the same index, and the order of append is the order
 * of precedence: lookups go from the last file to the first, so a later file hides an earlier one.
 * Typed getters and setters turn values into text and go through GetSetting and SetSetting. The
 * manager owns its files, and changes reach the disk only through SaveAll or remove.
 */
#include "CSettingsManager.h"

#include <QCoreApplication>
#include <QDebug>

#include "CIniSettings.h"
#include "CommonUtils.h"
#include "Prompter.h"
#include "SettingsMap.h"

CSettingsManager::CSettingsManager() = default;

// Deletes the files without saving them; SaveAll has to run before if changes are to be kept.
CSettingsManager::~CSettingsManager()
{
    qWarning("CSettingsManager::~CSettingsManager");
    clear();
}

// Takes ownership: remove and clear delete the file. A name used twice is not refused, and lookups
// by name then find the first one.
void CSettingsManager::append(const QString& name, CIniSettings* file)
{
    qDebug("CSettingsManager::append : [%s]", qPrintable(name));
    m_listNames.append(name.toLower());
    m_listFiles.append(file);
}

// Null for an unknown name. The pointer still belongs to the manager and dies with remove or
// clear.
CIniSettings* CSettingsManager::GetSettings(const QString& name)
{
    const int i = m_listNames.indexOf(name.toLower());
    return i < 0 ? nullptr : m_listFiles.at(i);
}

void CSettingsManager::remove(const QString& name)
{
    const int i = m_listNames.indexOf(name.toLower());
    if (i < 0)
        return;
    qDebug("CSettingsManager::remove : [%s]", qPrintable(name));
    // Both lists lose the entry together, or every later name would point at the wrong file.
    m_listNames.removeAt(i);
    CIniSettings* file = m_listFiles.takeAt(i);
    if (file) {
        // Save runs even for an unmodified file, but its failure matters only when there were
        // changes. The file is deleted below in either case.
        if (!file->Save(QString()) && file->isModified()) {
            qWarning("CSettingsManager::remove : save failed, changes lost [%s] %s", qPrintable(name),
                     qPrintable(file->fileName()));
            warnSaveFailed(file);
        }
        file->Clear();
        delete file;
    }
}

void CSettingsManager::clear()
{
    m_listNames.clear();
    qDeleteAll(m_listFiles);
    m_listFiles.clear();
}

// Goes on after a failure, so one file that cannot be written does not keep the others from being
// saved. The user is warned for each that fails.
bool CSettingsManager::SaveAll()
{
    bool ok = true;
    for (int i = m_listFiles.size() - 1; i >= 0; --i) {
        CIniSettings* file = m_listFiles.at(i);
        if (file && file->isModified() && !file->Save(QString())) {
            warnSaveFailed(file);
            ok = false;
        }
    }
    return ok;
}

void CSettingsManager::warnSaveFailed(const CIniSettings* file)
{
    Prompter::instance()->warning(nullptr, QCoreApplication::translate("CSettingsManager", "Error: Save Settings"),
                                  QCoreApplication::translate("CSettingsManager", "Unable to save settings:") + "\n\n"
                                      + file->fileName() + "\n\n" + file->saveError());
}

bool CSettingsManager::SettingExists(const QString& section, const QString& key)
{
    for (CIniSettings* file : std::as_const(m_listFiles))
        if (file && file->SettingExists(section, key))
            return true;
    return false;
}

// The last file that has the key wins, even with an empty value.
QString CSettingsManager::GetSetting(const QString& section, const QString& key, const QString& def)
{
    for (int i = m_listFiles.size() - 1; i >= 0; --i) {
        CIniSettings* file = m_listFiles.at(i);
        if (file && file->SettingExists(section, key))
            return file->GetSetting(section, key, def);
    }
    return def;
}

CIniSettings* CSettingsManager::lastFileWithSection(const QString& section) const
{
    for (int i = m_listFiles.size() - 1; i >= 0; --i) {
        CIniSettings* file = m_listFiles.at(i);
        if (file && file->SectionExists(section))
            return file;
    }
    return nullptr;
}

// The list comes from one file alone and is not merged: keys of the same section in earlier files
// are missing here, though GetSetting finds them.
QStringList CSettingsManager::GetSettingList(const QString& section)
{
    CIniSettings* file = lastFileWithSection(section);
    return file ? file->GetSettingList(section) : QStringList();
}

QStringList CSettingsManager::GetSettingNames(const QString& section)
{
    CIniSettings* file = lastFileWithSection(section);
    return file ? file->GetSettingNames(section) : QStringList();
}

// Writes to up to two files. If the first has [A] with x and the second has [A] without it, x
// changes in the first and is added to the second, which then wins in GetSetting. The result is
// that of the last write.
bool CSettingsManager::SetSetting(const QString& section, const QString& key, const QString& value)
{
    bool bResult = false;
    for (int i = m_listFiles.size() - 1; i >= 0; --i) {
        CIniSettings* file = m_listFiles.at(i);
        if (file && file->SettingExists(section, key)) {
            bResult = file->SetSetting(section, key, value);
            break;
        }
    }
    // A key inherited from the application file also goes into the user's section,
    // so the user's file keeps the value from now on.
    if (CIniSettings* file = lastFileWithSection(section))
        bResult = file->SetSetting(section, key, value);
    // No file has the section yet, or the write was refused: the last file is tried, and its
    // SetSetting creates the section.
    if (!bResult && !m_listFiles.isEmpty() && m_listFiles.last())
        bResult = m_listFiles.last()->SetSetting(section, key, value);
    return bResult;
}

bool CSettingsManager::GetSettingBool(const QString& section, const QString& key, bool def)
{
    return CommonUtils::BoolFromQString(GetSetting(section, key, def ? QStringLiteral("1") : QStringLiteral("0")));
}

// def is used only when no file has the key; a value that is no number gives 0.
int CSettingsManager::GetSettingInt(const QString& section, const QString& key, int def)
{
    return GetSetting(section, key, QString::number(def)).trimmed().toInt();
}

// Reads left, top, width and height, as SetSettingRect writes them: "10,20,300,200" is 300 wide
// and 200 high at 10,20. Fewer than four fields or one that is no integer gives def as a whole;
// fields after the fourth are ignored.
QRect CSettingsManager::GetSettingRect(const QString& section, const QString& key, QRect def)
{
    if (!SettingExists(section, key))
        return def;
    const QStringList fields = GetSetting(section, key).split(QLatin1Char(','));
    if (fields.size() < 4)
        return def;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool bOk = false;
        n[i] = fields.at(i).trimmed().toInt(&bOk);
        if (!bOk)
            return def;
    }
    return QRect(n[0], n[1], n[2], n[3]);
}

QSize CSettingsManager::GetSettingSize(const QString& section, const QString& key, QSize def)
{
    if (!SettingExists(section, key))
        return def;
    return CommonUtils::QSizeFromQString(GetSetting(section, key), def);
}

bool CSettingsManager::SetSettingBool(const QString& section, const QString& key, bool value)
{
    return SetSetting(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool CSettingsManager::SetSettingInt(const QString& section, const QString& key, int value)
{
    return SetSetting(section, key, QString::number(value));
}

bool CSettingsManager::SetSettingRect(const QString& section, const QString& key, QRect value)
{
    return SetSetting(section, key, QString::asprintf("%d,%d,%d,%d", value.left(), value.top(), value.width(),
                                                      value.height()));
}

// A missing key hands an empty text to fromXMLString, whose result is returned.
bool CSettingsManager::GetSettingsMap(const QString& section, const QString& key, SettingsMap* map)
{
    if (!map)
        return false;
    return map->fromXMLString(GetSetting(section, key, QString()));
}

// Fills the map from one file only, the last that has the section; a null map is turned away
// there.
bool CSettingsManager::GetSettingsMap(const QString& section, SettingsMap* map)
{
    CIniSettings* file = lastFileWithSection(section);
    return file ? file->GetSettingsMap(section, map) : false;
}

bool CSettingsManager::SetSettingsMap(const QString& section, const QString& key, SettingsMap* map)
{
    if (!map)
        return false;
    return SetSetting(section, key, map->toXMLString());
}

// Only the first four characters of the value count.
OSType CSettingsManager::GetSettingOSType(const QString& section, const QString& key, OSType def)
{
    if (!SettingExists(section, key))
        return def;
    return CommonUtils::OSTypeFromQString(GetSetting(section, key).left(4));
}

bool CSettingsManager::SetSettingOSType(const QString& section, const QString& key, OSType value)
{
    return SetSetting(section, key, CommonUtils::QStringFromOSType(value));
}
