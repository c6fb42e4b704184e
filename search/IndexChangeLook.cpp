#include "IndexChangeLook.h"

#include "DataSourcesManager.h"
#include "RegularFile.h"

#include <QElapsedTimer>

#include <cerrno>
#include <numeric>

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
            ++news.changed;
        else if (f.revised.state == FullTextIndex::Revised::Removed)
            ++news.removed;
        else
            ++news.changing;
        v->m_revised[f.doc] = std::move(f.revised);
    }
    return news;
}

void IndexChangeLook::lookAtDocuments(std::vector<Pending>* changed, std::vector<Found>* removed, int* documents)
{
    FullTextIndex& reader = *m_reader;
    FolderLook look(reader.documentRoots() + reader.m_rootsGiven, reader.openedRoots());
    for (int k = 0; k < reader.volumeCount(); ++k) {
        FullTextIndex* v = reader.volume(k);
        std::vector<DocumentSum> sums;
        QString why;
        if (!v->m_sums.all(&sums, &why)) {
            qWarning("FullTextIndex [%s] the look at the documents cannot read %s: %s", qUtf8Printable(reader.m_id),
                     qUtf8Printable(v->sumsFile()), qUtf8Printable(why));
            return;
        }
        std::vector<int> docs(size_t(v->recordCount()));
        std::iota(docs.begin(), docs.end(), 0);
        const bool read = v->m_records->read(docs, [&](size_t j, DocListEntry&& e) {
            ++*documents;
            if (j >= sums.size() || !sums[j].known)
                return;
            const DocumentSum& sum = sums[j];
            const QString file = DocumentSums::sourceOf(sum, v->getFullDocPath(&e));
            FileVersion now;
            if (!look.version(file, &now)) {
                if (sum.file.size != -1)
                    removed->push_back(Found{k, int(j), FullTextIndex::Revised{FullTextIndex::Revised::Removed, e, {}}});
                return;
            }
            if (sum.identified && sum.file.size != FileVersion::Unsettled && sum.file == now)
                return;
            changed->push_back(Pending{k, int(j), file, now, std::move(e)});
        });
        if (!read)
            qWarning("FullTextIndex [%s] the look at the documents cannot read %s: %s", qUtf8Printable(reader.m_id),
                     qUtf8Printable(v->docListFile()), qUtf8Printable(v->m_records->damage()));
    }
}

bool IndexChangeLook::readAgain(const Pending& p, Found* found)
{
    FullTextIndex* v = m_reader->volume(p.volume);
    TextTokenizer::Mode mode = TextTokenizer::Plain;
    QString title = p.record.title, reference = p.record.reference, about;
    // The file the build read the text from, and no other.
    const QString text = v->readText(p.file, p.doc, &mode, &title, &reference, &about, nullptr, false);
    const FileVersion& read = v->m_lastRead.file;
    if (v->m_lastRead.path == p.file && (read.size == FileVersion::Unsettled || read != p.seen))
        return false;
    FullTextIndex::Revised& r = found->revised;
    r.state = FullTextIndex::Revised::Read;
    r.record = p.record;
    r.record.title = title;
    r.record.reference = reference;
    uint32_t position = 0;
    TextTokenizer::tokenize(text, mode, [&](const QChar* w, int len) { r.words[QString(w, len)].push_back(++position); });
    found->volume = p.volume;
    found->doc = p.doc;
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
    m_reader->refreshRootPathsCache();
    std::vector<Pending> changed;
    std::vector<Found> found;
    lookAtDocuments(&changed, &found, &news.documents);
    news.lookMs = double(timer.nsecsElapsed()) / 1e6;
    qDebug("FullTextIndex [%s] looked at %d documents in %.1f ms: %d changed, %d gone", qUtf8Printable(m_reader->m_id),
           news.documents, news.lookMs, int(changed.size()), int(found.size()));
    const int many = m_reader->m_rebuildAbove >= 0 ? m_reader->m_rebuildAbove : std::max(64, news.documents / 20);
    if (int(changed.size() + found.size()) > many) {
        // Reading them one by one would cost more than the build, and answer from a patchwork.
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
                f.revised = FullTextIndex::Revised{FullTextIndex::Revised::Removed, p.record, {}};
                found.push_back(std::move(f));
            } else if (now != p.seen || !readAgain(p, &f)) {
                p.seen = now;
                if (first)
                    found.push_back(Found{p.volume, p.doc, FullTextIndex::Revised{FullTextIndex::Revised::Changing, p.record, {}}});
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
