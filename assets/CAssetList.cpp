/*
 * Fills, edits and empties an ordered list of assets that the list owns. A folder load runs from
 * LoadFromAssetPath through AppendFromDirectory, which lists and sorts the names, to
 * AppendFromUrlList, which applies the duplicate option and builds the items. On the way
 * m_duplicates records names already loaded and m_skipList the names ruled out by .skip files;
 * RemoveAssetsInSkipList applies the latter after loading. Metadata, captions and data sources are
 * filled in on the items afterwards. Long passes take an optional ProgressPump: loads stop early
 * when it is cancelled, while clearing and copying run to the end.
 */
#include "CAssetList.h"
#include "ProgressPump.h"

#include "RegularFile.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>

#include <algorithm>


CAssetList::CAssetList() = default;

CAssetList::~CAssetList()
{
    qDeleteAll(m_items);
}

void CAssetList::append(CAssetListItem* item)
{
    if (item)
        m_items.append(item);
}

void CAssetList::insert(int i, CAssetListItem* item)
{
    // The position is clamped, not refused: -1 inserts at the front and anything past the end
    // appends. A null item is ignored, so the list never gains one here.
    if (item)
        m_items.insert(qBound(0, i, int(m_items.size())), item);
}

bool CAssetList::remove(int i)
{
    if (i < 0 || i >= m_items.size())
        return false;
    // Only the item goes: its name stays in m_duplicates, so a later load with SkipDuplicates
    // still passes over that file until clear() is called.
    delete m_items.takeAt(i);
    return true;
}

CAssetListItem* CAssetList::take(int i)
{
    if (i < 0 || i >= m_items.size())
        return nullptr;
    return m_items.takeAt(i);
}

void CAssetList::sortItems(const std::function<bool(const CAssetListItem*, const CAssetListItem*)>& lessThan)
{
    // The stable sort leaves items that compare equal in their present order. lessThan must be a
    // strict ordering, returning false for equal items.
    std::stable_sort(m_items.begin(), m_items.end(), lessThan);
}

void CAssetList::clear()
{
    // qDeleteAll leaves the dead pointers in the list, so m_items has to be emptied straight after
    // it. Forgetting the recorded names lets the same files load again under SkipDuplicates.
    qDeleteAll(m_items);
    m_items.clear();
    m_duplicates.clear();
    m_skipList.clear();
}

void CAssetList::clear(ProgressPump* pump)
{
    if (!pump) {
        clear();
        return;
    }
    const qint64 total = m_items.size();
    while (!m_items.isEmpty()) {
        // The item leaves the list before it is deleted, so the list holds no dead pointer while
        // the pump runs. With three items the steps report 1, 2 and 3 of 3.
        delete m_items.takeLast();
        pump->step(total - m_items.size(), total);
    }
    // The items are gone by now; this call empties the duplicate and skip records and, being
    // virtual, runs a subclass's own clearing too.
    clear();
}

unsigned long CAssetList::GuessAssetTypeFromFilename(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    // The dot is looked for after the last slash only, so one in a folder name, as in "Birds.v2/",
    // does not count as the start of an extension.
    const int dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();

    // The list tests are substring tests on the whole list text, as the stored types rely on.
    if (ext == QLatin1String("mov")) {
        // For .mov files the seventh and eighth characters decide: "GULL01_S.mov" is 'soun',
        // "GULL01_C2.mov" is 'cmnt', and other or shorter names are 'vide'.
        const QString code = name.mid(6, 2).toUpper();
        if (code == QLatin1String("_S"))
            return 'soun';
        if (code == QLatin1String("_C"))
            return 'cmnt';
        return 'vide';
    }
    // The lists are tried in this order and the first hit wins: "m4" occurs both here in "m4v" and
    // in the sound list in "m4a", and so gives 'vide'.
    if (QStringLiteral("mov,mpg,mp4,m4v,dv,avi,wmv").contains(ext))
        return 'vide';
    if (QStringLiteral("htm,html").contains(ext))
        return 'html';
    if (ext == QLatin1String("swf"))
        return 'maps';
    if (ext == QLatin1String("pdf"))
        return 'apdf';
    if (QStringLiteral("jpg,gif,png,psp,pic,pct,pict,tif,tiff,bmp").contains(ext))
        return 'foto';
    if (QStringLiteral("aif,m4a,mp3,wav,wma").contains(ext))
        return 'soun';
    return 'xxxx';
}

namespace {

QList<QRegularExpression> compileFilter(const QString& nameFilter)
{
    QList<QRegularExpression> out;
    // "*.jpg; *.png" splits into two patterns; the empty piece between the semicolon and the blank
    // is dropped.
    const QStringList patterns = nameFilter.split(QRegularExpression(QStringLiteral("[; ]")), Qt::SkipEmptyParts);
    for (const QString& p : patterns)
        out.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)));
    return out;
}

bool matchAny(const QList<QRegularExpression>& filters, const QString& name)
{
    for (const QRegularExpression& re : filters)
        if (re.match(name).hasMatch())
            return true;
    return false;
}

// The name as it can be logged: its bytes that are no UTF-8 written as \xNN.
QByteArray printableName(QByteArrayView name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size();) {
        const uchar lead = uchar(name.at(i));
        // The lead byte gives the length of the sequence to test. A stray continuation byte (0x80
        // to 0xBF) counts as length 1, fails the UTF-8 test and is escaped.
        const qsizetype len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Control characters are escaped as well, so a line break in a file name cannot split the
        // log line. The bytes 47 FC 6C come out as G\xFCl: FC asks for four bytes, only two are
        // left, so it alone is escaped and the scan goes on at the next byte.
        if (i + len <= name.size() && name.sliced(i, len).isValidUtf8() && lead >= 0x20) {
            out += name.sliced(i, len);
            i += len;
        } else {
            out += QByteArray("\\x") + QByteArray::number(lead, 16).rightJustified(2, '0').toUpper();
            ++i;
        }
    }
    return out;
}

// The folder listing leaves out files whose names do not decode as UTF-8: such a file
// would never be shown, so each one is named in the log.
void logUndecodableName(const QString& absDir, const RegularFile::Folder::Entry& entry)
{
    qWarning("CAssetList::AppendFromDirectory : name is not valid UTF-8, file left out [%s/%s]",
             QFile::encodeName(absDir).constData(), printableName(entry.nativeName).constData());
}

} // namespace

bool CAssetList::matchesNameFilter(const QString& nameFilter, const QString& fileName)
{
    // A blank filter compiles to no patterns and so matches nothing here, whereas the loading
    // methods take a blank filter to mean every name.
    return matchAny(compileFilter(nameFilter), fileName);
}

bool CAssetList::AppendFromUrlList(const QStringList& entries, const QString& nameFilter,
                                   DuplicateAssetOptions option)
{
    const QList<QRegularExpression> filters = compileFilter(nameFilter);
    const bool filtered = !nameFilter.trimmed().isEmpty();
    for (const QString& entry : entries) {
        QString path = entry;
        if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            path = QUrl(entry).toLocalFile();
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        // The filter comes before the .skip test, so a marker file counts only if its own full
        // name passes the filter.
        if (filtered && !matchAny(filters, name))
            continue;
        if (name.endsWith(QLatin1String(".skip"), Qt::CaseInsensitive)) {
            // "gull.jpg.skip" rules out "gull.jpg". The marker itself never becomes an item, and
            // the asset may already be in the list, which is why removal waits for
            // RemoveAssetsInSkipList.
            m_skipList.insert(name.left(name.lastIndexOf('.')), 1);
            continue;
        }
        // Only names loaded here under SkipDuplicates or ReplaceDuplicates are recorded; items
        // added with KeepDuplicates or append() are not seen as duplicates.
        const bool recorded = option != KeepDuplicates && m_duplicates.contains(name);
        if (option == SkipDuplicates && recorded)
            continue;
        auto* item = new CAssetListItem;
        item->setFilename(path);
        // A replacement takes over the old item's position. When the recorded item has since been
        // removed, the search gives -1 and the new one is appended.
        const int pos = option == ReplaceDuplicates && recorded ? findItemByFileName(name) : -1;
        if (pos >= 0) {
            delete m_items.at(pos);
            m_items[pos] = item;
        } else {
            m_items.append(item);
        }
        if (option != KeepDuplicates)
            m_duplicates.insert(name);
    }
    return true;
}

bool CAssetList::AppendFromDirectory(const QString& directory, const QString& nameFilter,
                                     DuplicateAssetOptions option, CAssetListItem::FolderCache* folders)
{
    // Stands in when the caller gives no cache. It must live as long as the folder reference
    // below, which points into the cache.
    CAssetListItem::FolderCache own;
    const QString absDir = QDir(directory).absolutePath();
    // Listed through the folder's checked descriptor: a taxon folder that is, or becomes, a
    // link out of the library lists nothing, whatever the kind of file.
    const CAssetListItem::FolderCache::Folder& folder = (folders ? folders : &own)->folder(absDir);
    // A folder that does not exist is an ordinary case and gets only a debug line; one outside the
    // library is logged as a refusal further down.
    if (!folder.handle && (RegularFile::IsMissing(folder.why) || folder.why == QLatin1String("not a folder"))) {
        qDebug("CAssetList::AppendFromDirectory : Directory does not exist [%s]", qPrintable(absDir));
        return false;
    }
    qDebug("CAssetList::AppendFromDirectory [%s]", qPrintable(absDir));
    if (folder.why == RegularFile::OutsideReason()) {
        RegularFile::LogRefusal("CAssetList::AppendFromDirectory", absDir, folder.why);
        return false;
    }
    if (!folder.listed) {
        qDebug("CAssetList::AppendFromDirectory : Directory unreadable [%s]", qPrintable(absDir));
        return false;
    }
    const QList<QRegularExpression> filters = compileFilter(nameFilter);
    const bool filtered = !nameFilter.trimmed().isEmpty();
    QStringList names;
    for (const RegularFile::Folder::Entry& e : folder.entries) {
        // Files only: no links, folders or devices, and no hidden files.
        if (e.kind != RegularFile::Folder::Entry::File)
            continue;
        // This test precedes the filter, so an undecodable name is logged even if the filter would
        // have left it out.
        if (!e.nativeName.isValidUtf8())
            logUndecodableName(absDir, e);
        else if (!e.nativeName.startsWith('.') && (!filtered || matchAny(filters, e.name)))
            names.append(e.name);
    }
    // Case-sensitive order: "B.jpg" before "a.jpg".
    std::sort(names.begin(), names.end());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& n : names)
        paths.append(absDir + "/" + n);
    // The names are already filtered, hence the empty filter; duplicates and .skip files are still
    // dealt with there. A folder with no matching files still returns true.
    return AppendFromUrlList(paths, QString(), option);
}

void CAssetList::LoadFromAssetPath(const QString& path, const QStringList& dataPaths, const QString& nameFilter,
                                   DuplicateAssetOptions option)
{
    // An absolute path is listed as it stands, without consulting dataPaths.
    if (!QDir::isRelativePath(path)) {
        AppendFromDirectory(path, nameFilter, option);
        return;
    }
    if (CAssetListItem::EscapesRoot(path)) {
        qWarning("CAssetList::LoadFromAssetPath: **REFUSED** path leaves the data sources [%s]", qPrintable(path));
        return;
    }
    // Runs from the last data source to the first. If both A and B of {A, B} hold gull.jpg, B's is
    // loaded first: ReplaceDuplicates then puts A's in its place, SkipDuplicates keeps B's, and
    // KeepDuplicates lists both.
    for (int i = dataPaths.size() - 1; i >= 0; --i) {
        const QString dp = dataPaths.at(i);
        if (dp.isEmpty())
            continue;
        const bool sep = dp.endsWith('/') || dp.endsWith('\\');
        const QString dir = sep ? dp + path : dp + "/" + path;
        if (!RegularFile::PathIsInside(dir, QStringList{dp})) {
            RegularFile::LogRefusal("CAssetList::LoadFromAssetPath", dir, RegularFile::OutsideReason());
            // Only this data source is passed over; the remaining ones are still tried.
            continue;
        }
        AppendFromDirectory(dir, nameFilter, option);
    }
}

void CAssetList::LoadFromUrlList(const QStringList& entries, ProgressPump* pump)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (pump) {
            pump->step(i, entries.size());
            // Cancelling keeps the items appended so far, so the caller can be left with a partial
            // list.
            if (pump->cancelled())
                return;
        }
        const QString& entry = entries.at(i);
        if (entry.isEmpty())
            continue;
        auto* item = new CAssetListItem;
        // Entries are percent-decoded, "a%20b.jpg" becoming "a b.jpg". No filter, duplicate option
        // or .skip handling applies, and no name is recorded.
        item->setFilename(QUrl::fromPercentEncoding(entry.toUtf8()));
        m_items.append(item);
    }
}

void CAssetList::RemoveAssetsInSkipList()
{
    if (m_skipList.isEmpty())
        return;
    for (int i = 0; i < m_items.size();) {
        const QString name = m_items.at(i)->m_fileInfo.fileName();
        if (m_skipList.contains(name)) {
            qDebug("CAssetList::RemoveAssetsInSkipList: SKIP [%s]", qPrintable(name));
            // The next item moves into position i, so i advances only when nothing was removed.
            delete m_items.takeAt(i);
        } else {
            ++i;
        }
    }
    // The markers are used up by this pass; assets loaded later are not affected by them.
    m_skipList.clear();
}

namespace {
// A descriptor and a listing for each folder of a long load: let go in steps as well.
void releaseFolders(CAssetListItem::FolderCache& folders, ProgressPump* pump)
{
    // Without a pump the folders are simply released when the caller's cache is destroyed.
    if (!pump)
        return;
    const qint64 count = folders.folders.size();
    qint64 gone = 0;
    for (auto it = folders.folders.begin(); it != folders.folders.end(); it = folders.folders.erase(it))
        pump->step(++gone, count);
}
} // namespace

void CAssetList::LoadMetadata(const QStringList& dataPaths, CAssetListItem::FolderCache* folders, ProgressPump* pump)
{
    CAssetListItem::FolderCache own;
    const qint64 count = m_items.size();
    qint64 done = 0;
    for (CAssetListItem* item : std::as_const(m_items)) {
        // Items already loaded are not read again but still count as progress.
        if (!item->isMetadataLoaded())
            item->LoadMetadata(dataPaths, folders ? folders : &own);
        if (pump) {
            pump->step(++done, count);
            if (pump->cancelled())
                break;
        }
    }
    // Reached after a cancel too. When the caller passed a cache, own is empty and the caller's
    // folders stay open for its next load.
    releaseFolders(own, pump);
}

void CAssetList::LoadTypesFromMetadata(const QStringList& dataPaths, ProgressPump* pump)
{
    CAssetListItem::FolderCache folders;
    // Maps each path to the first item that read it; the pointers hold because the loop neither
    // adds nor removes items. For paths a, b, a the third item copies type and caption from the
    // first without reading.
    QHash<QString, const CAssetListItem*> typed;
    const qint64 count = m_items.size();
    qint64 done = 0;
    for (CAssetListItem* item : std::as_const(m_items)) {
        const auto first = typed.constFind(item->m_path);
        if (first != typed.constEnd()) {
            item->m_type = first.value()->m_type;
            item->m_caption = first.value()->m_caption;
            item->ReleaseMetadata();
        } else {
            if (!item->isMetadataLoaded())
                item->LoadMetadata(dataPaths, &folders);
            // Type and caption must outlive this release, since later items with the same path
            // copy them from here.
            item->ReleaseMetadata();
            // Drops the parsed documents after each item while keeping the folders open for the
            // next, so memory does not grow with the metadata read.
            folders.parsed.clear();
            typed.insert(item->m_path, item);
        }
        if (pump) {
            pump->step(++done, count);
            if (pump->cancelled())
                break;
        }
    }
    releaseFolders(folders, pump);
}

void CAssetList::ListMissingMetadata()
{
    for (CAssetListItem* item : std::as_const(m_items))
        if (!item->isMetadataLoaded())
            qDebug("CAssetList::ListMissingMetadata  MISSING [%s]", qPrintable(item->m_path));
}

void CAssetList::SetCaptions(const QString& fields, const QString& captionTemplate)
{
    // Items without metadata in memory keep the caption they have.
    for (CAssetListItem* item : std::as_const(m_items))
        if (const XMP_Metadata* md = item->metadata())
            item->m_caption = md->getFormattedProperties(fields, captionTemplate, QString());
}

void CAssetList::LookupDataSourceForEachAsset(const QStringList& dataPaths, const QList<unsigned long>& ids)
{
    // The two lists are parallel, each path paired with the id at the same index; if their lengths
    // differ no item is touched.
    if (dataPaths.isEmpty() || dataPaths.size() != ids.size())
        return;
    for (CAssetListItem* item : std::as_const(m_items))
        item->LookupDataSource(dataPaths, ids);
}

void CAssetList::ToAbsolutePaths(const QStringList& dataPaths)
{
    for (int i = 0; i < m_items.size();) {
        CAssetListItem* item = m_items.at(i);
        item->ToAbsolutePath(dataPaths);
        // Tested after the conversion: an item that is still relative is dropped only if its path
        // climbs out of the root, and otherwise stays.
        if (QDir::isRelativePath(item->m_path) && CAssetListItem::EscapesRoot(item->m_path)) {
            delete m_items.takeAt(i);
            continue;
        }
        ++i;
    }
}

void CAssetList::ToRelativePaths(const QStringList& dataPaths)
{
    for (CAssetListItem* item : std::as_const(m_items))
        item->ToRelativePath(dataPaths);
}

QStringList CAssetList::getUrlList() const
{
    QStringList urls;
    urls.reserve(m_items.size());
    for (const CAssetListItem* item : m_items)
        urls.append(item->m_path);
    return urls;
}

CAssetListItem* CAssetList::getItemByType(unsigned long type, int n) const
{
    // n counts from zero among items of the type only, as it is decremented only on a type match:
    // for 'foto', 'html', 'foto', asking for 'foto' with n = 1 gives the third item. Too large or
    // negative an n gives null.
    for (CAssetListItem* item : m_items)
        if (item->m_type == type && n-- == 0)
            return item;
    return nullptr;
}

int CAssetList::findItemByFileName(const QString& name) const
{
    // Case-sensitive and linear; of several items with the same name the first is found.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i)->m_fileInfo.fileName() == name)
            return i;
    return -1;
}

void CAssetList::AppendCopy(const CAssetListItem* item)
{
    if (item)
        m_items.append(new CAssetListItem(item));
}

void CAssetList::CopyFrom(const CAssetList* other, ProgressPump* pump)
{
    // Copying a list onto itself must stop here, as the clear below would delete the source items.
    if (other == this)
        return;
    // A null source therefore leaves the list empty. The source's duplicate and skip records are
    // not copied.
    clear(pump);
    if (!other)
        return;
    const qsizetype total = other->m_items.size();
    m_items.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        AppendCopy(other->m_items.at(i));
        if (pump)
            pump->step(i + 1, total);
    }
}

bool CAssetList::ReplaceWithCopy(unsigned int pos, const CAssetListItem* item)
{
    if (!item || pos >= unsigned(m_items.size()))
        return false;
    // The copy is made before the old item is deleted, so item may be the very one at pos.
    auto* copy = new CAssetListItem(item);
    delete m_items.at(int(pos));
    m_items[int(pos)] = copy;
    return true;
}
