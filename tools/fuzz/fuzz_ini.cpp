// Any bytes as an INI file: loading, every query, saving and loading again must hold together.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#include "CIniSettings.h"
#include "SettingsMap.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool bOk)
{
    if (!bOk)
        abort();
}

// Everything the object holds, as one comparable list.
QStringList dump(CIniSettings& ini)
{
    QStringList out;
    for (const QString& section : ini.GetSectionNames()) {
        out << "[" + section + "]";
        const QStringList names = ini.GetSettingNames(section);
        const QStringList values = ini.GetSettingList(section);
        check(names.size() == values.size());
        for (int i = 0; i < names.size(); ++i)
            out << names[i] + "=" + values[i];
    }
    return out;
}

bool writeBytes(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* dir = [] {
        qInstallMessageHandler(quiet);
        return new QTemporaryDir;
    }();
    const QString input = dir->filePath("input.ini");
    const QString fresh = dir->filePath("fresh.ini");
    const QString merged = dir->filePath("merged.ini");
    QFile::remove(fresh);
    if (!writeBytes(input, data, size) || !writeBytes(merged, data, size))
        return 0;

    CIniSettings ini;
    check(ini.Load(input, false));
    const QStringList held = dump(ini);
    for (const QString& section : ini.GetSectionNames()) {
        check(ini.SectionExists(section));
        for (const QString& key : ini.GetSettingNames(section)) {
            check(ini.SettingExists(section, key));
            ini.GetSettingInt(section, key, 3);
            ini.GetSettingBool(section, key, true);
            SettingsMap map;
            ini.GetSettingsMap(section, key, &map);
            CIniSettings::GetSettingDirect(input, section, key, QString());
        }
        SettingsMap sectionMap;
        ini.GetSettingsMap(section, &sectionMap);
    }

    // Written to a new file and merged into a copy of the input, it reads back the same.
    check(ini.Save(fresh));
    check(ini.Save(merged));
    CIniSettings back;
    check(back.Load(fresh));
    check(dump(back) == held);
    CIniSettings backMerged;
    check(backMerged.Load(merged));
    check(dump(backMerged) == held);

    // Merging a second time changes nothing.
    QFile first(merged);
    check(first.open(QIODevice::ReadOnly));
    const QByteArray once = first.readAll();
    first.close();
    check(backMerged.Save());
    check(first.open(QIODevice::ReadOnly));
    check(first.readAll() == once);
    return 0;
}
