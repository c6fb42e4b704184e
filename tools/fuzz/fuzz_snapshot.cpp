// Snapshot files: read, resolve against a data source, write and read back.
#include "BrowserSnapshot.h"
#include "CAssetListItem.h"

#include <QDir>
#include <QCoreApplication>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Fixture {
    Fixture()
    {
        qInstallMessageHandler(quiet);
        app = new QCoreApplication(argc, argv);
    }
    int argc = 1;
    char arg0[20] = "fuzz_snapshot";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication* app = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    BrowserSnapshot snapshot;
    if (!snapshot.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    BrowserSnapshot resolved = snapshot;
    resolved.ResolveUrls(QStringList{QStringLiteral("/nonexistent/data"), QString()});
    // Whatever is kept stays inside the data source, or is relative without climbing out.
    for (const QString& url : resolved.m_urls) {
        const bool inside = url == QLatin1String("/nonexistent/data") || url.startsWith(QLatin1String("/nonexistent/data/"));
        if (QDir::isRelativePath(url) ? CAssetListItem::EscapesRoot(url) : !inside)
            __builtin_trap();
    }
    BrowserSnapshot back;
    if (back.LoadFromData(snapshot.toXml()) && (back.m_urls != snapshot.m_urls || back.m_title != snapshot.m_title))
        __builtin_trap();
    return 0;
}
