// Snapshot files: read, resolve against a data source, write and read back.
#include "BrowserSnapshot.h"
#include "CAssetListItem.h"

#include <QDir>
#include <QCoreApplication>

#include "FuzzSupport.h"

#include <cstdint>



extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    BrowserSnapshot snapshot;
    if (!snapshot.LoadFromData(fuzzBytes(data, size)))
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
