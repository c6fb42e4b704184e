// Any text as a settings map: what reads in must write out and read back the same.
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#include "SettingsMap.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool bOk)
{
    if (!bOk)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bInstalled = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)bInstalled;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsMap map;
    if (!map.fromXMLString(text))
        return 0;
    check(!map.modified);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        map.GetSettingInt(it.key(), 1);
        map.GetSettingBool(it.key(), false);
        map.GetSettingOSType(it.key(), 'xxxx');
    }

    const QString written = map.toXMLString();
    SettingsMap back;
    check(back.fromXMLString(written));
    check(static_cast<const QMap<QString, QString>&>(back) == static_cast<const QMap<QString, QString>&>(map));
    check(back.toXMLString() == written);

    // Setting every pair again through the checked path changes nothing.
    SettingsMap copy(written);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        check(copy.SetSetting(it.key(), it.value()));
    check(!copy.modified);
    return 0;
}
