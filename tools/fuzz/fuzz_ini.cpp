// Any bytes as an INI file: loading, every query, saving and loading again must hold together.
// Everything runs on bytes; the file path (safe save, merge on disk) on a small share.
#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#include "CIniSettings.h"
#include "FuzzSupport.h"
#include "RegularFile.h"
#include "SettingsMap.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool bOk)
{
    if (!bOk)
        abort();
}

// Everything the object holds, as one comparable list: each section's name, keys and values.
QList<QStringList> dump(CIniSettings& ini)
{
    QList<QStringList> out;
    for (const QString& section : ini.GetSectionNames()) {
        out << QStringList(section) << ini.GetSettingNames(section) << ini.GetSettingList(section);
        check(out.at(out.size() - 2).size() == out.last().size());
    }
    return out;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    check(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Saved to a new file and merged into a copy of the input on disk, it reads back the same
// and the files hold what the byte path gives.
void fileRoundTrip(CIniSettings& ini, const QByteArray& input, const QList<QStringList>& held, const QByteArray& fresh,
                   const QByteArray& merged)
{
    const QString dir = fuzzScratchDir();
    // Settings files are the program's own: the scratch folder stands for its folders.
    static const bool ownRoots = (RegularFile::SetOwnRoots({dir}), true);
    Q_UNUSED(ownRoots);
    const QString inputPath = dir + "/input.ini";
    const QString freshPath = dir + "/fresh.ini";
    QFile::remove(freshPath);
    if (!writeBytes(inputPath, input))
        return;
    CIniSettings fromFile;
    check(fromFile.Load(inputPath));
    check(dump(fromFile) == held);
    check(ini.Save(freshPath));
    check(readBytes(freshPath) == fresh);
    check(fromFile.Save());
    check(readBytes(inputPath) == merged);
    CIniSettings back;
    check(back.Load(inputPath));
    check(dump(back) == held);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bInstalled = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)bInstalled;
    const QByteArray input = fuzzBytes(data, size);

    CIniSettings ini;
    ini.LoadFromBytes(input);
    const QList<QStringList> held = dump(ini);
    int direct = 4;
    for (const QString& section : ini.GetSectionNames()) {
        check(ini.SectionExists(section));
        for (const QString& key : ini.GetSettingNames(section)) {
            check(ini.SettingExists(section, key));
            ini.GetSettingInt(section, key, 3);
            ini.GetSettingBool(section, key, true);
            // Only what may be a map goes to the XML parser (fuzzed on its own as settingsmap).
            if (ini.GetSetting(section, key).startsWith(QLatin1Char('<'))) {
                SettingsMap map;
                ini.GetSettingsMap(section, key, &map);
            }
            // Each lookup scans the whole input: a few keep the run linear in its size.
            if (direct-- > 0)
                CIniSettings::GetSettingFromBytes(input, section, key, QString());
        }
        SettingsMap sectionMap;
        ini.GetSettingsMap(section, &sectionMap);
    }

    // Written alone and merged into the input, it reads back the same.
    const QByteArray fresh = ini.SaveToBytes(nullptr);
    const QByteArray merged = ini.SaveToBytes(&input);
    CIniSettings back;
    back.LoadFromBytes(fresh);
    check(dump(back) == held);
    CIniSettings backMerged;
    backMerged.LoadFromBytes(merged);
    check(dump(backMerged) == held);

    // Merging a second time changes nothing.
    check(backMerged.SaveToBytes(&merged) == merged);

    if (fuzzSlowCheckDue())
        fileRoundTrip(ini, input, held, fresh, merged);
    return 0;
}
