#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// What a link clicked in a text page asks for. Links come from content and are outside
// input: paths of asset, popup and "/fdr/" links are cleaned and must stay inside an enabled
// data source, web addresses need a host, and any other scheme is refused.
class PageLink
{
public:
    enum Kind {
        kIgnored,   // a vesk:// host text pages do not handle
        kReference, // vesk://refn/<id>: reference bubble
        kGlossary,  // vesk://glos/<id>: glossary bubble
        kAsset,     // vesk://asset/<path>: the pane shows the asset
        kPopup,     // vesk://popup/<file>?title=&caption=: tool window
        kFolder,    // a link into a shared "/fdr/" folder: tool window
        kExternal,  // http, https, ftp, and PDF documents with their file in path: the desktop's opener
        kPage,      // a local page or an anchor: followed in the browser
        kRefused    // see reason
    };

    // pageFolder resolves relative "/fdr/" links; dataPaths are the enabled data sources.
    static PageLink parse(const QUrl& link, const QString& pageFolder, const QStringList& dataPaths);

    // Query parts split at "&": key before the first "=", value up to the second "=",
    // decoded once; a later key replaces an earlier one.
    static QMap<QString, QString> queryItems(const QString& encodedQuery);

    // The cleaned path when it stays inside: a relative path that does not climb out, or an
    // absolute path that, links resolved, lies below one of the roots. Null otherwise.
    static QString confine(const QString& path, const QStringList& roots);
    // The root (of roots) the absolute path is written below, or null; whether it lies there
    // once links are resolved is the inside rule's to say.
    static QString rootOf(const QString& absolutePath, const QStringList& roots);

    static QString kindName(Kind kind);
    // A link to a file the asset typing calls a PDF document, whatever its scheme.
    static bool isDocument(const QUrl& link);

    Kind kind = kIgnored;
    QString host;    // the vesk:// host, lower case
    QString id;      // reference and glossary ids
    QString path;    // asset, popup, folder and PDF paths, cleaned; relative to a data source for folders
    QString title;   // popup title, decoded
    QString caption; // popup caption, decoded
    QString reason;  // why a link was refused
};
