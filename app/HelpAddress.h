#pragma once
#include <QString>
#include <QUrl>

// The addresses the Help menu opens, checked before anything is launched: web pages only over
// http or https, local pages only inside the application's "Help" folder.
class HelpAddress
{
public:
    // "?prod=&ver=&vesk=&os=" with each value percent-encoded; empty values keep their key.
    static QString productQuery(const QString& prodCode, const QString& prodVersion, const QString& appVersion,
                                const QString& os);
    // The web address with the product query added to any query it has; an invalid QUrl when
    // the setting is no http or https address with a host.
    static QUrl webAddress(const QString& setting, const QString& query);
    // The canonical path of a local page (relative to appDir unless absolute), empty when it
    // does not exist or lies outside appDir's "Help" folder.
    static QString localPage(const QString& setting, const QString& appDir);
};
