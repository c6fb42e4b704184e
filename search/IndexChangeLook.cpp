#include "IndexChangeLook.h"

#include "DataSourcesManager.h"
#include "RegularFile.h"

#include <QElapsedTimer>

#include <cerrno>

#include <sys/stat.h>

namespace {

// The version of a file now, looked at through its folder (opened once for the files of a
// folder in a row) without opening the file; a link is opened to see what it leads to, as a
// read would.
class FolderLook
{
public:
    FolderLook(const QStringList& roots, const RegularFile::Roots& opened) : m_roots(roots), m_opened(opened) {}
    // False when there is no such file.
    bool version(const QString& path, FileVersion* out)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash > 0 ? path.left(slash) : QStringLiteral("/");
        if (dir != m_dir || !m_folder.isOpen()) {
            m_dir = dir;
            m_folder.close();
            if (!m_folder.open(dir, m_roots))
                return false;
        }
        struct stat st;
        if (!m_folder.stat(path.mid(slash + 1), &st))
            return false;
        if (S_ISLNK(st.st_mode)) {
            RegularFile::Handle file;
            if (!file.open(path, RegularFile::kMediaMax, m_opened) || ::fstat(file.fd(), &st) != 0)
                return false;
        }
        *out = FileVersion::of(st);
        return true;
    }

private:
    QStringList m_roots;
    const RegularFile::Roots& m_opened;
    QString m_dir;
    RegularFile::Folder m_folder;
};

} // namespace

IndexChangeLook::IndexChangeLook(FullTextIndex* index) : m_index(index)
{
    // The look reads the data sources as they are now, whatever the preferences change meanwhile.
    m_sources = std::make_unique<DataSourcesManager>(nullptr);
    m_sources->setDataSourceList(index->m_pDataSourcesManager ? index->m_pDataSourcesManager->getDataSourceList(false)
                                                              : QList<DataSource>());
    m_reader = std::make_unique<FullTextIndex>(index->m_type, index->m_id, index->m_name);
    index->copySettings(*m_reader);
    m_reader->m_pDataSourcesManager = m_sources.get();
    m_reader->setDictionaryFile(index->m_dictFile);
    m_reader->setDocListFile(index->m_docListFile);
    m_reader->m_bFilesChosen = index->m_bFilesChosen;
    m_walker = std::make_unique<FullTextIndex>(index->m_type, index->m_id, index->m_name);
    index->copySettings(*m_walker);
    m_walker->m_pDataSourcesManager = m_sources.get();
    for (int k = 0; k < index->volumeCount(); ++k)
        m_stamps.push_back(index->volume(k)->m_filesStamp);
}

IndexChangeLook::~IndexChangeLook()
{
    stop();
}

void IndexChangeLook::start()
{
    m_thread = std::thread([this] { run(); });
}

void IndexChangeLook::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_reader->requestStop();
    m_walker->requestStop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool IndexChangeLook::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

void IndexChangeLook::waitForReport()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_reported || m_finished; });
}

bool IndexChangeLook::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 1)), [this] { return m_stop; });
}

void IndexChangeLook::publish(std::vector<Found>&& found, const FullTextIndex::Changes& news, bool report)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Found& f : found)
            m_found.push_back(std::move(f));
        m_news.looked = m_news.looked || news.looked;
        m_news.documents = std::max(m_news.documents, news.documents);
        m_news.lookMs = std::max(m_news.lookMs, news.lookMs);
        m_news.rebuilding = m_news.rebuilding || news.rebuilding;
        m_news.rebuilt = m_news.rebuilt || news.rebuilt;
        if (!news.progress.isEmpty())
            m_news.progress = news.progress;
        m_reported = m_reported || report;
    }
    m_wake.notify_all();
    emit m_index->changesFound();
}

FullTextIndex::Changes IndexChangeLook::take()
{
    std::vector<Found> found;
    FullTextIndex::Changes news;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        found.swap(m_found);
        news = m_news;
        m_news = FullTextIndex::Changes();
    }
    // What was found belongs to the files the look was started on.
    bool same = m_index->volumeCount() == int(m_stamps.size());
    for (int k = 0; same && k < m_index->volumeCount(); ++k)
        same = m_index->volume(k)->m_filesStamp.sameFiles(m_stamps[size_t(k)]);
    if (!same)
        return news;
    for (Found& f : found) {
        FullTextIndex* v = m_index->volume(f.volume);
        if (f.revised.state == FullTextIndex::Revised::Read)
            ++(f.added ? news.added : news.changed);
        else if (f.revised.state == FullTextIndex::Revised::Removed)
            ++news.removed;
        else
            ++news.changing;
        v->m_revised[f.doc] = std::move(f.revised);
    }
    return news;
}

// Two paths of a library alike in 64 bits of hash and in length are too rare to matter. A seed
// other than 0 lets qHash take the processor's fastest road.
IndexChangeLook::PathKey IndexChangeLook::PathKey::of(const QString& path)
{
    return PathKey{qHash(path, size_t(0x9e3779b97f4a7c15ull)), path.size()};
}

IndexChangeLook::Listing::Item* IndexChangeLook::Listing::find(const PathKey& file)
{
    const auto at = std::lower_bound(byFile.begin(), byFile.end(), file,
                                     [](const std::pair<PathKey, int>& e, const PathKey& k) { return e.first < k; });
    return at != byFile.end() && at->first == file ? &items[size_t(at->second)] : nullptr;
}

QString IndexChangeLook::Listing::path(const Item& item) const
{
    QString path = folders[item.folder].path;
    path.append(names.data() + item.nameAt, qsizetype(item.nameSize));
    return path;
}

// The walk of the build, so that a document it would take now is known by the same rules; each
// file listed is looked at from the folder the walk holds, without opening it.
void IndexChangeLook::listDocuments(Listing* listing)
{
    FullTextIndex& walker = *m_walker;
    // A file's full path is its folder's, made once for the folder's files, and its name, put
    // together in one buffer kept from file to file.
    QString folderFull, full;
    walker.m_onListed = [&](const RegularFile::Folder& folder, const QString& name, const QString& path,
                            unsigned long dataSourceId) {
        const qsizetype part = path.endsWith(name) ? path.size() - name.size() : path.size();
        const QStringView dir = QStringView(path).left(part);
        if (listing->folders.empty() || listing->folders.back().dataSourceId != dataSourceId
            || listing->folders.back().path != dir) {
            listing->folders.push_back({dir.toString(), dataSourceId});
            folderFull = walker.getFullDocPath(listing->folders.back().path, dataSourceId);
        }
        Listing::Item item{quint32(listing->folders.size() - 1), quint32(listing->names.size()),
                           quint32(path.size() - part), false, false, {}};
        listing->names.insert(listing->names.end(), path.constData() + part, path.constData() + path.size());
        struct stat st;
        if (folder.stat(name, &st) && S_ISREG(st.st_mode)) {
            item.version = FileVersion::of(st);
            item.stated = true;
        }
        // A path without a folder's part is taken whole, as getFullDocPath takes it.
        if (part == 0) {
            full = walker.getFullDocPath(path, dataSourceId);
        } else {
            full.resize(0);
            full.append(folderFull).append(path.constData() + part, path.size() - part);
        }
        listing->byFile.emplace_back(PathKey::of(full), int(listing->items.size()));
        listing->items.push_back(item);
    };
    walker.m_mapUsedNames.clear();
    walker.setupDocumentList();
    walker.m_onListed = nullptr;
    walker.m_mapUsedNames.clear();
    std::sort(listing->byFile.begin(), listing->byFile.end());
}

bool IndexChangeLook::readRecords(std::vector<Record>* records, int* documents)
{
    FullTextIndex& reader = *m_reader;
    records->reserve(size_t(reader.documentCount()));
    for (int k = 0; k < reader.volumeCount(); ++k) {
        FullTextIndex* v = reader.volume(k);
        QString why;
        const std::vector<DocumentSum>* sums = v->m_sums.all(&why);
        if (!sums) {
            qWarning("FullTextIndex [%s] the look at the documents cannot read %s: %s", qUtf8Printable(reader.m_id),
                     qUtf8Printable(v->sumsFile()), qUtf8Printable(why));
            return false;
        }
        const bool read = v->readRecords([&](int j, DocListEntry&& e) {
            ++*documents;
            const QString own = v->getFullDocPath(&e);
            Record r{k, j, {}, PathKey::of(own), {}, false, true, false, false};
            if (size_t(j) < sums->size() && (*sums)[size_t(j)].known) {
                const DocumentSum& sum = (*sums)[size_t(j)];
                const QString file = DocumentSums::sourceOf(sum, own);
                r.file = file == own ? r.own : PathKey::of(file);
                r.read = sum.file;
                r.known = true;
                r.identified = sum.identified;
                if (file != own) {
                    r.fromFile = sum.listedSource;
                    r.fromOwn = !sum.listedSource;
                }
            }
            records->push_back(r);
        });
        if (!read) {
            qWarning("FullTextIndex [%s] the look at the documents cannot read %s: %s", qUtf8Printable(reader.m_id),
                     qUtf8Printable(v->docListFile()), qUtf8Printable(v->m_records->damage()));
            return false;
        }
    }
    return true;
}

void IndexChangeLook::compare(const std::vector<Record>& records, Listing* listing, std::vector<Pending>* changed,
                              std::vector<Found>* removed)
{
    enum Look { Listed, ByName, Gone };
    // Those whose file the walk did not give (a link, outside the walk): looked at by name.
    std::vector<std::pair<const Record*, Look>> again;
    for (const Record& r : records) {
        if (!r.known) {
            if (Listing::Item* own = listing->find(r.own))
                own->known = true;
            continue;
        }
        // A file the walk lists now that was not listed then is new, whatever names it.
        Listing::Item* own = r.fromOwn ? listing->find(r.own) : nullptr;
        Listing::Item* item = r.file == r.own ? own : listing->find(r.file);
        if (own)
            own->known = true;
        if (item && r.fromFile)
            item->known = true;
        // The build takes what the walk lists, and nothing else (one of two files of one name).
        if (!own && !(item && r.fromFile)) {
            again.emplace_back(&r, Gone);
        } else if (!item || !item->stated) {
            again.emplace_back(&r, ByName);
        } else if (!(r.read.size != FileVersion::Unsettled && r.read == item->version)) {
            again.emplace_back(&r, Listed);
        }
    }
    if (again.empty())
        return;
    FullTextIndex& reader = *m_reader;
    FolderLook look(reader.documentRoots() + reader.m_rootsGiven, reader.openedRoots());
    for (int k = 0; k < reader.volumeCount(); ++k) {
        FullTextIndex* v = reader.volume(k);
        std::vector<int> docs;
        std::vector<Look> how;
        for (const auto& [r, kind] : again)
            if (r->volume == k) {
                docs.push_back(r->doc);
                how.push_back(kind);
            }
        if (docs.empty())
            continue;
        QString why;
        v->m_records->read(docs, [&](size_t j, DocListEntry&& e) {
            const int doc = docs[j];
            const DocumentSum* sum = v->m_sums.at(doc, &why);
            if (!sum)
                return;
            const QString file = DocumentSums::sourceOf(*sum, v->getFullDocPath(&e));
            FileVersion now;
            if (how[j] == Listed) {
                const Listing::Item* item = listing->find(PathKey::of(file));
                now = item ? item->version : FileVersion();
            } else if (how[j] == Gone || !look.version(file, &now)) {
                if (sum->file.size != -1)
                    removed->push_back(Found{k, doc, FullTextIndex::Revised{FullTextIndex::Revised::Removed, e, {}}});
                return;
            } else if (sum->file.size != FileVersion::Unsettled && sum->file == now) {
                return;
            }
            changed->push_back(Pending{k, doc, file, now, std::move(e)});
        });
    }
}

bool IndexChangeLook::readAgain(const Pending& p, Found* found)
{
    FullTextIndex* v = m_reader->volume(p.volume);
    TextTokenizer::Mode mode = TextTokenizer::Plain;
    DocListEntry record = p.record;
    QString text;
    if (p.added) {
        // As the build would have read it.
        QString source;
        text = v->readListed(record, p.doc, &mode, &source);
    } else {
        QString about;
        // The file the build read the text from, and no other.
        text = v->readText(p.file, p.doc, &mode, &record.title, &record.reference, &about, nullptr, false);
    }
    const FileVersion& read = v->m_lastRead.file;
    if (v->m_lastRead.path == p.file && (read.size == FileVersion::Unsettled || read != p.seen))
        return false;
    FullTextIndex::Revised& r = found->revised;
    r.state = FullTextIndex::Revised::Read;
    r.record = std::move(record);
    uint32_t position = 0;
    TextTokenizer::tokenize(text, mode, [&](const QChar* w, int len) { r.words[QString(w, len)].push_back(++position); });
    found->volume = p.volume;
    found->doc = p.doc;
    found->added = p.added;
    return true;
}

void IndexChangeLook::run()
{
    QElapsedTimer timer;
    timer.start();
    FullTextIndex::Changes news;
    news.looked = true;
    bool same = m_reader->readDict() && m_reader->volumeCount() == int(m_stamps.size());
    for (int k = 0; same && k < m_reader->volumeCount(); ++k)
        same = m_reader->volume(k)->m_filesStamp.sameFiles(m_stamps[size_t(k)]);
    if (!same) {
        qDebug("FullTextIndex [%s] the look at the documents found other index files", qUtf8Printable(m_reader->m_id));
        publish({}, news, true);
        return finish();
    }
    // Before the walk starts: the data sources read their settings on first use.
    m_reader->refreshRootPathsCache();
    Listing listing;
    listing.items.reserve(size_t(m_reader->documentCount()));
    listing.byFile.reserve(size_t(m_reader->documentCount()));
    // Room for names of 32 characters: grown as it fills, the names were copied and their pages
    // touched again at each step. Room never written costs no memory.
    listing.names.reserve(size_t(m_reader->documentCount()) * 32);
    std::thread walk([&] { listDocuments(&listing); });
    std::vector<Record> records;
    const bool read = readRecords(&records, &news.documents);
    walk.join();
    std::vector<Pending> changed;
    std::vector<Found> found;
    int added = 0;
    // Files of an earlier format cannot tell a document as indexed, nor which file was listed.
    const bool earlier = std::any_of(records.begin(), records.end(), [](const Record& r) { return r.known && !r.identified; });
    if (read && !earlier && !m_reader->m_stop->isRequested()) {
        compare(records, &listing, &changed, &found);
        // Documents the build would take now and no record names: numbered after the last
        // volume's records, answered from their text as changed ones are.
        const int last = m_reader->volumeCount() - 1;
        int doc = m_reader->volume(last)->recordCount();
        for (Listing::Item& item : listing.items) {
            if (item.known || !item.stated)
                continue;
            // Its date and size come with its read, as in the build.
            DocListEntry record(listing.path(item), listing.folders[item.folder].dataSourceId, QString(), QDateTime(),
                                0, QString());
            const QString file = m_reader->getFullDocPath(&record);
            changed.push_back(Pending{last, doc++, file, item.version, std::move(record), true});
            ++added;
        }
    }
    std::vector<Record>().swap(records);
    news.lookMs = double(timer.nsecsElapsed()) / 1e6;
    qDebug("FullTextIndex [%s] looked at %d documents in %.1f ms: %d changed, %d new, %d gone%s",
           qUtf8Printable(m_reader->m_id), news.documents, news.lookMs, int(changed.size()) - added, added,
           int(found.size()), earlier ? ", files of an earlier format" : "");
    const int many = m_reader->m_rebuildAbove >= 0 ? m_reader->m_rebuildAbove : std::max(64, news.documents / 20);
    if (!read || earlier || int(changed.size() + found.size()) > many) {
        // Reading them one by one would cost more than the build, and answer from a patchwork;
        // records or sums that do not read (checked here first, not at the load) are built again.
        news.rebuilding = true;
        publish({}, news, false);
        // Its progress goes with the rest of the news: told apart, it could reach the window after its end.
        QObject::connect(m_reader.get(), &FullTextIndex::message, [this](const QString& text) {
            FullTextIndex::Changes progress;
            progress.progress = text;
            publish({}, progress, false);
        });
        const int result = m_reader->rebuild();
        FullTextIndex::Changes done;
        done.rebuilt = result == 0;
        publish({}, done, true);
        return finish();
    }
    // A changed document is read once it has held still for a while; one that keeps changing is
    // left out meanwhile, and looked at again.
    bool first = true;
    while (!changed.empty() || first) {
        if (!changed.empty() && !pause(m_reader->m_quietMs))
            break;
        std::vector<Pending> still;
        for (Pending& p : changed) {
            FileVersion now;
            Found f{p.volume, p.doc, {}};
            if (!FolderLook(m_reader->documentRoots() + m_reader->m_rootsGiven, m_reader->openedRoots()).version(p.file, &now)) {
                // A new document gone before it was ever told of is left alone.
                if (!(p.added && first)) {
                    f.revised = FullTextIndex::Revised{FullTextIndex::Revised::Removed, p.record, {}};
                    found.push_back(std::move(f));
                }
            } else if (now != p.seen || !readAgain(p, &f)) {
                p.seen = now;
                if (first)
                    found.push_back(Found{p.volume, p.doc, FullTextIndex::Revised{FullTextIndex::Revised::Changing, p.record, {}}, p.added});
                still.push_back(std::move(p));
            } else {
                found.push_back(std::move(f));
            }
        }
        if (first || !found.empty())
            publish(std::move(found), news, true);
        found.clear();
        news = FullTextIndex::Changes();
        first = false;
        changed.swap(still);
    }
    finish();
}

void IndexChangeLook::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_wake.notify_all();
}
