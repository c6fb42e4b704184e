/*
 * Builds and checks the addresses for help pages. productQuery() makes the encoded query that
 * webAddress() can append to a configured address, while localPage() handles pages on disk; both
 * checks answer a refused setting with an empty result.
 */
#include "HelpAddress.h"

#include "VeskUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

QString HelpAddress::productQuery(const QString& prodCode, const QString& prodVersion, const QString& appVersion,
                                  const QString& os)
{
    // Values go in already encoded, so "&", "=" and "+" inside them cannot split the query.
    auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("prod"), enc(prodCode));
    query.addQueryItem(QStringLiteral("ver"), enc(prodVersion));
    query.addQueryItem(QStringLiteral("vesk"), enc(appVersion));
    query.addQueryItem(QStringLiteral("os"), enc(os));
    return QLatin1Char('?') + query.query(QUrl::FullyEncoded);
}

QUrl HelpAddress::webAddress(const QString& setting, const QString& query)
{
    QUrl url(setting.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test also refuses input such as "http:", which has a scheme but names no server.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QUrl();
    // Both parts are already encoded: join them without decoding either.
    QUrlQuery merged(url.query(QUrl::FullyEncoded));
    // The leading "?" is dropped, or it would become part of the first key. Items are appended,
    // not replaced: "a=1" joined with "?prod=x" gives "a=1&prod=x".
    const QUrlQuery product(query.startsWith(QLatin1Char('?')) ? query.mid(1) : query);
    for (const auto& item : product.queryItems(QUrl::FullyEncoded))
        merged.addQueryItem(item.first, item.second);
    url.setQuery(merged.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QString HelpAddress::localPage(const QString& setting, const QString& appDir)
{
    if (setting.isEmpty())
        return QString();
    const QString path = QDir::isAbsolutePath(setting) ? setting : appDir + QLatin1Char('/') + setting;
    // An absolute setting passes through the same folder check as a relative one. An empty result
    // fails isFile(), as does a directory.
    const QString page = VeskUtils::ResolvedInside(path, {appDir + QStringLiteral("/Help")});
    return QFileInfo(page).isFile() ? page : QString();
}
