#pragma once
#include "CAssetListItem.h"
#include "OSType.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The ordered list of a taxon's assets. Owns its items: removing, replacing or clearing
// items deletes them, and so does destroying the list.
class ProgressPump;
class CAssetList
{
public:
    enum DuplicateAssetOptions { KeepDuplicates = 0, SkipDuplicates = 1, ReplaceDuplicates = 2 };

    CAssetList();
    virtual ~CAssetList();
    CAssetList(const CAssetList&) = delete;
    CAssetList& operator=(const CAssetList&) = delete;

    // List access.
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    CAssetListItem* at(int i) const { return i >= 0 && i < m_items.size() ? m_items.at(i) : nullptr; }
    QList<CAssetListItem*>::const_iterator begin() const { return m_items.cbegin(); }
    QList<CAssetListItem*>::const_iterator end() const { return m_items.cend(); }
    // Takes ownership.
    void append(CAssetListItem* item);
    void insert(int i, CAssetListItem* item);
    // Removes and deletes the item at i; false when there is none.
    bool remove(int i);
    // Removes the item at i and hands it to the caller.
    CAssetListItem* take(int i);
    void sortItems(const std::function<bool(const CAssetListItem*, const CAssetListItem*)>& lessThan);
    virtual void clear();
    // The same, in steps: items are deleted from the end.
    void clear(ProgressPump* pump);

    // folders, when given, holds the folders a whole load reads, each opened once.
    bool AppendFromDirectory(const QString& directory, const QString& nameFilter, DuplicateAssetOptions option,
                             CAssetListItem::FolderCache* folders = nullptr);
    bool AppendFromUrlList(const QStringList& entries, const QString& nameFilter, DuplicateAssetOptions option);
    void LoadFromAssetPath(const QString& path, const QStringList& dataPaths, const QString& nameFilter,
                           DuplicateAssetOptions option);
    void LoadFromUrlList(const QStringList& entries, ProgressPump* pump = nullptr);
    void RemoveAssetsInSkipList();
    // A pump keeps the window painting through a long list.
    void LoadMetadata(const QStringList& dataPaths, CAssetListItem::FolderCache* folders = nullptr,
                      ProgressPump* pump = nullptr);
    // Types and captions every item from its metadata as LoadMetadata does, keeping none of it
    // parsed: a list of tens of thousands of assets holds their names and types, not their
    // documents, and a tile made for one reads its metadata again. An asset named again takes
    // what its first naming read.
    void LoadTypesFromMetadata(const QStringList& dataPaths, ProgressPump* pump = nullptr);
    void ListMissingMetadata();
    void SetCaptions(const QString& fields, const QString& captionTemplate);
    void LookupDataSourceForEachAsset(const QStringList& dataPaths, const QList<unsigned long>& ids);
    // Items whose relative path would leave the data sources are removed (and logged).
    void ToAbsolutePaths(const QStringList& dataPaths);
    void ToRelativePaths(const QStringList& dataPaths);
    QStringList getUrlList() const;
    CAssetListItem* getItemByType(unsigned long type, int n) const;
    int findItemByFileName(const QString& name) const;
    void AppendCopy(const CAssetListItem* item);
    void CopyFrom(const CAssetList* other, ProgressPump* pump = nullptr);
    bool ReplaceWithCopy(unsigned int pos, const CAssetListItem* item);

    static unsigned long GuessAssetTypeFromFilename(const QString& path);
    // Wildcard patterns separated by ";" or blanks, matched case-sensitively against the whole name.
    static bool matchesNameFilter(const QString& nameFilter, const QString& fileName);

    const QMap<QString, int>& skipList() const { return m_skipList; }

private:
    QList<CAssetListItem*> m_items;
    QSet<QString> m_duplicates;
    QMap<QString, int> m_skipList;
};
