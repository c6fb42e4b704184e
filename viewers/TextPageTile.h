#pragma once
#include <QString>
#include <QStringList>

class TextReferenceManager;
class XMP_Metadata;

// What a pane sets on a text-page tile beyond the tile base. Found with dynamic_cast.
class TextPageTile
{
public:
    virtual ~TextPageTile() = default;
    virtual void setTextReferenceManager(TextReferenceManager* manager) = 0; // not owned
    virtual void setDataPaths(const QStringList& paths) = 0;
    // The user's own pages live there; a page may read from it as from the data sources.
    virtual void setUserDataPath(const QString& folder) = 0;
    virtual void setMIMESourcePaths(const QStringList& folders) = 0;
    // The page title, read from its head, as dc:description of metadata.
    virtual bool LoadNativeMetadata(const QString& path, XMP_Metadata* metadata, bool bFlag = false) = 0;
    virtual void LogMissingReferences() = 0;
    // The terms of the last search, marked on the page.
    virtual void HighlightSearchTerms(const QStringList& terms) = 0;
};
