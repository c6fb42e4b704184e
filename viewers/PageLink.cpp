/*
 * Sorts a clicked link into one of the kinds of PageLink without opening or showing anything
 * itself. parse goes by scheme and takes the first case that fits: vesk links by host, then shared
 * folder links, web addresses, PDF documents and local pages. What fits none is refused. Paths are
 * decoded and cleaned before they are compared with the data sources, and a refusal is a fresh
 * PageLink holding just its kind and a reason.
 */
#include "PageLink.h"

#include "CAssetList.h"
#include "RegularFile.h"

#include <QDir>

namespace {

QString decoded(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

PageLink refused(const QString& reason)
{
    PageLink l;
    l.kind = PageLink::kRefused;
    l.reason = reason;
    return l;
}

} // namespace

bool PageLink::isDocument(const QUrl& link)
{
    const QString path = link.path();
    return !path.isEmpty() && CAssetList::GuessAssetTypeFromFilename(path) == 'apdf';
}

// Splitting comes before decoding, so an encoded separator stays part of its value:
// "title=a%26b&caption=c" gives the title "a&b". A part with an empty key is skipped, and a key
// without "=" gets a null value.
QMap<QString, QString> PageLink::queryItems(const QString& encodedQuery)
{
    QMap<QString, QString> items;
    const QStringList parts = encodedQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList kv = part.split(QLatin1Char('='));
        if (kv.at(0).isEmpty())
            continue;
        items.insert(decoded(kv.at(0)), kv.size() > 1 ? decoded(kv.at(1)) : QString());
    }
    return items;
}

QString PageLink::rootOf(const QString& absolutePath, const QStringList& roots)
{
    for (const QString& r : roots) {
        if (r.isEmpty())
            continue;
        const QString root = QDir::cleanPath(r);
        // The slash keeps a sibling out: "/data/ab/x" is not below "/data/a". With nested roots
        // the first in the list wins, not the deepest.
        if (absolutePath == root || absolutePath.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return root;
    }
    return QString();
}

QString PageLink::confine(const QString& path, const QStringList& roots)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    // Backslashes are turned first so that cleanPath sees every ".." step. It folds the inner
    // ones, leaving any climb at the front: "a/../../b" becomes "../b", which is refused below.
    const QString clean = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (QDir::isAbsolutePath(clean))
        return RegularFile::PathIsInside(clean, roots) ? clean : QString();
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")) || clean == QLatin1String("."))
        return QString();
    return clean;
}

QString PageLink::kindName(Kind kind)
{
    // Indexed by the enum's value, so the names must keep the order of Kind.
    static const char* const names[] = {"ignored", "refn", "glos", "asset", "popup", "fdr", "external", "page", "refused"};
    return QString::fromLatin1(names[kind]);
}

PageLink PageLink::parse(const QUrl& link, const QString& pageFolder, const QStringList& dataPaths)
{
    PageLink l;
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("vesk")) {
        l.host = link.host().toLower();
        // Ids and paths are taken encoded and decoded once: QUrl would decode them itself.
        QString encodedPath = link.path(QUrl::FullyEncoded);
        // Just one slash goes: "/12" gives the id "12", while "//data/x" leaves the absolute path
        // "/data/x" for confine to check.
        if (encodedPath.startsWith(QLatin1Char('/')))
            encodedPath.remove(0, 1);
        const QString path = decoded(encodedPath);
        if (l.host == QLatin1String("refn") || l.host == QLatin1String("glos")) {
            l.kind = l.host == QLatin1String("refn") ? kReference : kGlossary;
            l.id = path;
        } else if (l.host == QLatin1String("asset") || l.host == QLatin1String("popup")) {
            l.path = confine(path, dataPaths);
            if (l.path.isNull())
                return refused(QStringLiteral("path outside the data sources [%1]").arg(path));
            l.kind = l.host == QLatin1String("asset") ? kAsset : kPopup;
            if (l.kind == kPopup) {
                const QMap<QString, QString> q = queryItems(link.query(QUrl::FullyEncoded));
                l.title = q.value(QStringLiteral("title"));
                l.caption = q.value(QStringLiteral("caption"));
            }
        }
        return l;
    }

    const QString text = link.toString();
    if (text.contains(QLatin1String("/fdr/"))) {
        if (!scheme.isEmpty() && scheme != QLatin1String("file"))
            return refused(QStringLiteral("folder link with the scheme %1").arg(scheme));
        QString path = link.isLocalFile() ? link.toLocalFile() : decoded(link.path(QUrl::FullyEncoded));
        if (QDir::isRelativePath(path))
            path = pageFolder + QLatin1Char('/') + path;
        path = QDir::cleanPath(path);
        const QString root = rootOf(path, dataPaths);
        // The root itself is refused because no relative path would be left. Links are resolved
        // against this one root, since the result is told relative to it.
        if (root.isEmpty() || path == root || !RegularFile::PathIsInside(path, {root}))
            return refused(QStringLiteral("Unable to locate fdr in any data path [%1]").arg(path));
        l.kind = kFolder;
        // With root "/data/a" and path "/data/a/fdr/x", 7 + 1 characters are cut, leaving "fdr/x".
        l.path = path.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1));
        return l;
    }

    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")) {
        if (link.host().isEmpty())
            return refused(QStringLiteral("web address without a host"));
        // path stays empty here, which tells a web address from a PDF document of the same kind.
        l.kind = kExternal;
        return l;
    }
    // A document of the library, named with the scheme or as a link to a file of its type: the
    // opener gets that file; the engine would show its bytes as text.
    const bool local = scheme.isEmpty() || scheme == QLatin1String("file");
    if (scheme == QLatin1String("pdf") || (local && isDocument(link))) {
        if (!link.host().isEmpty())
            return refused(QStringLiteral("PDF link with a host"));
        QString path = link.isLocalFile() ? link.toLocalFile() : decoded(link.path(QUrl::FullyEncoded));
        if (QDir::isRelativePath(path))
            path = pageFolder + QLatin1Char('/') + path;
        path = QDir::cleanPath(path);
        if (rootOf(path, dataPaths).isEmpty())
            return refused(QStringLiteral("PDF outside the data sources [%1]").arg(path));
        l.kind = kExternal;
        l.path = path;
        return l;
    }
    // An anchor such as "#top" has no scheme and ends here too.
    if (local) {
        l.kind = kPage;
        return l;
    }
    return refused(QStringLiteral("scheme %1").arg(scheme));
}
