#include "FullTextIndex.h"

#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "IndexChangeLook.h"
#include "IndexCodec.h"
#include "IndexSideFiles.h"
#include "RegularFile.h"
#include "SafeSave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <numeric>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString besideDict(const QString& dict, const QString& ext)
{
    if (dict.endsWith(QLatin1String(".dict")))
        return dict.left(dict.size() - 5) + ext;
    return dict + ext;
}

// Index files are ours, yet a link to a device or a FIFO in their place must not hang or
// exhaust the program: such a file counts as missing or damaged. Chosen: in a folder the user
// named for them.
bool readIndexFile(const QString& path, bool chosen, QByteArray* bytes, QString* why)
{
    return chosen ? RegularFile::ReadChosen(path, RegularFile::kCacheMax, bytes, why)
                  : RegularFile::ReadOwn(path, RegularFile::kCacheMax, bytes, why);
}

// A rebuild writes through SafeSave, which writes a device in place: whatever is not a
// regular file in the place of an index file goes first.
void removeIfNotRegular(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() ? !info.exists() || !info.isFile() : info.exists() && !info.isFile())
        QFile::remove(path);
}

} // namespace

// The files of one write, each made whole in a temporary beside its place and put on the disk;
// then put in place one after another. A write stopped or failed before that leaves the files
// there as they were.
// While files are staged in a folder, the folder is locked shared (flock), so that another build
// cleaning up after a killed one leaves copies still being written alone.
class StagedFiles
{
public:
    explicit StagedFiles(BuildStop* stop = nullptr) : m_stop(stop) {}
    ~StagedFiles()
    {
        for (const auto& lock : m_locks)
            ::close(lock.second);
    }
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Removes the copies a build killed while staging left in folder (the names staged() owns),
    // unless another build is staging there now; they go with the next build.
    void removeLeftovers(const QString& folder, const std::function<bool(const QString&)>& staged)
    {
        lockShared(folder, staged);
    }

    // Writes in pieces: fill() appends to the buffer and is called until it returns false; the
    // buffer goes out whenever it passes a megabyte. False when the file cannot be written or
    // the stop was requested; *size is the number of bytes written.
    bool write(const QString& path, const std::function<bool(QByteArray&)>& fill, quint64* size = nullptr)
    {
        if (path.isEmpty())
            return false;
        QDir().mkpath(QFileInfo(path).path());
        lockShared(QFileInfo(path).path());
        // SafeSave writes a device in place: whatever is not a regular file there goes first.
        removeIfNotRegular(path);
        auto file = std::make_unique<SafeSave>(path);
        if (lookStop() || !file->open())
            return false;
        QByteArray buffer;
        quint64 written = 0;
        bool more = true;
        while (more) {
            if (lookStop())
                return false;
            more = fill(buffer);
            if (buffer.size() >= (1 << 20) || !more) {
                if (!file->write(buffer))
                    return false;
                written += quint64(buffer.size());
                buffer.clear();
            }
        }
        if (lookStop() || !file->sync())
            return false;
        if (size)
            *size = written;
        m_steps.push_back(Step{path, std::move(file)});
        return true;
    }
    bool write(const QString& path, const QByteArray& bytes)
    {
        return write(path, [&](QByteArray& out) {
            out = bytes;
            return false;
        });
    }
    // A file that goes, in its turn, when the others are put in place.
    void remove(const QString& path) { m_steps.push_back(Step{path, nullptr}); }
    bool stopped() const { return m_stopped; }
    bool commit()
    {
        for (Step& step : m_steps) {
            if (!step.file) {
                QFile::remove(step.path);
            } else if (!step.file->commit()) {
                qWarning("FullTextIndex: cannot put %s in place: %s", qUtf8Printable(step.path),
                         qUtf8Printable(step.file->errorString()));
                return false;
            }
        }
        m_steps.clear();
        return true;
    }

private:
    bool lookStop()
    {
        m_stopped = m_stopped || (m_stop && m_stop->requested());
        return m_stopped;
    }
    void lockShared(const QString& folder, const std::function<bool(const QString&)>& leftover = {})
    {
        if (m_locks.count(folder))
            return;
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Alone in the folder: nothing there is being staged now.
        if (leftover && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
                if (leftover(name) && QFile::remove(dir.filePath(name)))
                    qDebug("FullTextIndex: removed %s, left by a build that did not finish",
                           qUtf8Printable(dir.filePath(name)));
        }
        ::flock(fd, LOCK_SH);
        m_locks.emplace(folder, fd);
    }

    struct Step {
        QString path;
        std::unique_ptr<SafeSave> file;
    };
    BuildStop* m_stop;
    std::vector<Step> m_steps;
    bool m_stopped = false;
    // Folder and its open descriptor, locked shared.
    std::map<QString, int> m_locks;
};

FullTextIndex::FullTextIndex(const QString& type, const QString& id, const QString& name)
    : m_type(type), m_id(id), m_name(name)
{
}

FullTextIndex::~FullTextIndex()
{
    stopChangeLook();
    qDebug("FullTextIndex::~FullTextIndex [%s]", qUtf8Printable(m_id));
}

void FullTextIndex::Clear()
{
    qDebug("FullTextIndex::Clear [%s]", qUtf8Printable(m_id));
    m_store.clear();
    m_terms.reset();
    m_positionsLoaded = false;
    m_posFetched.clear();
    m_positionTables.clear();
    m_postingBits.clear();
}

void FullTextIndex::Unload()
{
    stopChangeLook();
    resetIndex();
}

void FullTextIndex::resetIndex()
{
    // A volume's damage outlives the volume: the next load rebuilds the index.
    for (const auto& v : m_volumes)
        m_bDamaged = m_bDamaged || v->isDamaged();
    m_bDamaged = m_bDamaged || m_records->isDamaged();
    m_volumes.clear();
    m_filesStamp = IndexStamp();
    m_store.clear();
    m_terms.reset();
    m_dictHandle.reset();
    m_posReader.reset();
    m_posHandle.reset();
    m_positionsLater = false;
    m_posFetched.clear();
    m_positionTables.clear();
    m_postingBits.clear();
    m_docList.clear();
    // Answers still shown keep the records they were found in.
    m_records = std::make_shared<DocumentRecords>();
    m_sums.clear();
    m_revised.clear();
    m_bLoaded = false;
    m_positionsLoaded = false;
    m_dictChecked = false;
}

void FullTextIndex::markDamaged(const QString& why)
{
    if (!m_bDamaged)
        qWarning("FullTextIndex [%s] damaged index, to be rebuilt: %s", qUtf8Printable(m_id), qUtf8Printable(why));
    m_bDamaged = true;
}

bool FullTextIndex::readRecords(const std::function<void(int, DocListEntry&&)>& visit) const
{
    if (!m_docList.isEmpty()) {
        for (int i = 0; i < m_docList.size(); ++i)
            visit(i, DocListEntry(m_docList.at(i)));
        return true;
    }
    std::vector<int> docs(size_t(m_records->size()));
    std::iota(docs.begin(), docs.end(), 0);
    return m_records->read(docs, [&](size_t j, DocListEntry&& e) { visit(int(j), std::move(e)); });
}

bool FullTextIndex::isDamaged() const
{
    return m_bDamaged || m_records->isDamaged() || std::any_of(m_volumes.begin(), m_volumes.end(), [](const auto& v) { return v->isDamaged(); });
}

int FullTextIndex::changedDocumentsLeftOut() const
{
    int n = m_nChangedLeftOut;
    for (const auto& v : m_volumes)
        n += v->m_nChangedLeftOut;
    return n;
}

int FullTextIndex::documentCount() const
{
    int n = recordCount();
    for (const auto& v : m_volumes)
        n += v->recordCount();
    return n;
}

QString FullTextIndex::volumePath(const QString& path, int k)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString number = QLatin1Char('.') + QString::number(k + 1);
    return dot > slash ? path.left(dot) + number + path.mid(dot) : path + number;
}

std::unique_ptr<FullTextIndex> FullTextIndex::makeVolume(int k) const
{
    auto v = std::make_unique<FullTextIndex>(m_type, m_id, m_name);
    v->setDictionaryFile(volumePath(m_dictFile, k));
    v->setDocListFile(volumePath(m_docListFile, k));
    v->m_bFilesChosen = m_bFilesChosen;
    v->m_filesFolder = m_filesFolder;
    // Made on the thread that builds or reads; it belongs with the index.
    v->moveToThread(thread());
    v->m_stop = m_stop;
    return v;
}

void FullTextIndex::syncVolumes()
{
    for (const auto& v : m_volumes)
        copySettings(*v);
}

void FullTextIndex::copySettings(FullTextIndex& to) const
{
    to.m_mapStopList = m_mapStopList;
    to.m_mapRootPaths = m_mapRootPaths;
    to.m_pDataSourcesManager = m_pDataSourcesManager;
    to.m_bUnique = m_bUnique;
    to.m_bRelative = m_bRelative;
    to.m_filter = m_filter;
    to.m_tags = m_tags;
    to.m_titleTags = m_titleTags;
    to.m_referenceTags = m_referenceTags;
    to.m_language = m_language;
    to.m_resultsRef = m_resultsRef;
    to.m_maxDocuments = m_maxDocuments;
    to.m_rebuildAbove = m_rebuildAbove;
    to.m_quietMs = m_quietMs;
}

QString FullTextIndex::volumesFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".volumes"));
}

bool FullTextIndex::isOwnFileName(const QString& name) const
{
    auto nameOf = [](const QString& path) { return QFileInfo(path).fileName(); };
    const QStringList volumeFiles{nameOf(m_dictFile), nameOf(m_docListFile), nameOf(positionsFile()),
                                  nameOf(termsFile()), nameOf(sumsFile())};
    if (volumeFiles.contains(name) || name == nameOf(dumpFile()) || name == nameOf(sourcesFile())
        || name == nameOf(volumesFile()))
        return true;
    // A further volume's: "<name>.<n>.<ext>" with n from 2, written as QString::number writes it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype numberDot = dot > 0 ? name.lastIndexOf(QLatin1Char('.'), dot - 1) : -1;
    if (numberDot <= 0)
        return false;
    const QString number = name.mid(numberDot + 1, dot - numberDot - 1);
    bool ok = false;
    const int n = number.toInt(&ok);
    return ok && n >= 2 && number == QString::number(n) && volumeFiles.contains(name.left(numberDot) + name.mid(dot));
}

bool FullTextIndex::isStagedCopy(const QString& name) const
{
    // SafeSave's temporary: the file's name, a dot and six letters or digits.
    static const QRegularExpression suffix(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    return suffix.match(name).hasMatch() && isOwnFileName(name.chopped(7));
}

QStringList FullTextIndex::indexFiles() const
{
    QStringList files{m_dictFile,   m_docListFile, dumpFile(),   positionsFile(),
                      termsFile(),  sumsFile(),    sourcesFile(), volumesFile()};
    // Volumes of this and of any earlier build.
    const QDir dir = QFileInfo(m_dictFile).dir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (isOwnFileName(name))
            files << dir.filePath(name);
    files.removeDuplicates();
    return files;
}

void FullTextIndex::removeIndexFiles(const QStringList& keep) const
{
    for (const QString& path : indexFiles())
        if (!keep.contains(path) && (QFileInfo(path).exists() || QFileInfo(path).isSymLink()))
            QFile::remove(path);
}

bool FullTextIndex::indexFilesExist() const
{
    return QFileInfo::exists(m_dictFile) && QFileInfo::exists(m_docListFile);
}

QString FullTextIndex::dumpFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".dat"));
}

QString FullTextIndex::positionsFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".pos"));
}

QString FullTextIndex::termsFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".terms"));
}

QString FullTextIndex::sumsFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".sums"));
}

// Opens the term directory; its terms are read a block at a time when a query needs them.
// Absent without the file; Damaged when it is not sound or was written for another dictionary.
FullTextIndex::SideFile FullTextIndex::openTermDirectory(QString* error)
{
    auto file = std::make_unique<IndexFile>(termsFile());
    if (!file->open(m_bFilesChosen, error, m_filesFolder.get()))
        return RegularFile::IsMissing(*error) ? SideAbsent : SideDamaged;
    auto directory = std::make_shared<TermDirectory>();
    if (!directory->open(std::move(file), error))
        return SideDamaged;
    m_terms = std::move(directory);
    return SideRead;
}

int FullTextIndex::findTerm(QStringView word) const
{
    const int known = m_store.find(word);
    if (!m_terms || (known >= 0 && (m_store.isTerm(known) || m_store.isLookedUp(known))))
        return known;
    const int block = m_terms->blockFor(word);
    if (block < 0 || m_terms->isLoaded(block))
        return known;
    // The word alone is taken from its block, found or not: a query touches no term it does not ask for.
    auto* self = const_cast<FullTextIndex*>(this);
    qint64 offset = 0;
    quint32 count = 0, entryCrc = 0;
    QString error;
    const TermDirectory::Lookup found = m_terms->find(block, word, &offset, &count, &entryCrc, &error);
    if (found == TermDirectory::Damaged || (found == TermDirectory::Found && count > quint32(recordCount()))) {
        self->markDamaged(termsFile() + QStringLiteral(": ") + (error.isEmpty() ? QStringLiteral("a term in more documents than the volume has") : error));
        return known;
    }
    const int i = known >= 0 ? known : self->m_store.insert(word, false);
    self->m_store.setLookedUp(i);
    if (found == TermDirectory::Found) {
        self->m_store.setTerm(i, true);
        self->m_store.setFilePostings(i, offset, count, entryCrc);
    }
    return i;
}

bool FullTextIndex::loadTermBlock(int block) const
{
    // Terms come into the store as a query meets them; nothing a caller sees changes.
    auto* self = const_cast<FullTextIndex*>(this);
    IndexStore& store = self->m_store;
    const quint32 docCount = quint32(recordCount());
    QString error;
    const bool ok = m_terms->readBlock(
        block,
        [&](QString&& term, qint64 offset, quint32 count, quint32 entryCrc) {
            bool added = false;
            const int i = count <= docCount ? store.insert(term, true, &added) : -1;
            // A phrase word met earlier is in the store already, without postings; a term looked up
            // alone, with them.
            if (i < 0 || (!added && store.isTerm(i) && !store.isLookedUp(i)))
                return false;
            if (!added && store.isTerm(i))
                return true;
            store.setTerm(i, true);
            store.setFilePostings(i, offset, count, entryCrc);
            return true;
        },
        &error);
    if (!ok)
        self->markDamaged(termsFile() + QStringLiteral(": ") + error);
    return ok;
}

void FullTextIndex::loadTerms(QStringView prefix) const
{
    if (!m_terms)
        return;
    int first = 0, end = 0;
    m_terms->blocksWithPrefix(prefix, &first, &end);
    for (int b = first; b < end; ++b)
        if (!m_terms->isLoaded(b))
            loadTermBlock(b);
}

const IndexFile* FullTextIndex::dictionaryHandle()
{
    if (m_dictHandle || m_bDamaged)
        return m_dictHandle.get();
    auto file = std::make_unique<IndexFile>(m_dictFile);
    QString error;
    if (!file->open(true, &error, m_filesFolder.get())) {
        markDamaged(m_dictFile + QStringLiteral(": ") + error);
        return nullptr;
    }
    if (quint64(file->size()) != m_filesStamp.dictSize) {
        markDamaged(termsFile() + QStringLiteral(": written for other index files"));
        return nullptr;
    }
    m_dictHandle = std::move(file);
    return m_dictHandle.get();
}

bool FullTextIndex::positionsAvailable() const
{
    if (m_positionsLoaded)
        return true;
    if (m_positionsLater) {
        auto* self = const_cast<FullTextIndex*>(this);
        self->m_positionsLater = false;
        IndexStamp stamp;
        QString error;
        SideFile positions = self->openPositions(m_filesStamp, &stamp, &error);
        if (positions == SideRead && stamp.dictCrc != m_filesStamp.dictCrc) {
            error = QStringLiteral("written with another dictionary");
            positions = SideDamaged;
        }
        if (positions == SideDamaged) {
            self->m_posReader.reset();
            self->m_posHandle.reset();
            self->markDamaged(positionsFile() + QStringLiteral(": ") + error);
        }
    }
    return bool(m_posReader);
}

FullTextIndex::SideFile FullTextIndex::openPositions(const IndexStamp& files, IndexStamp* stamp, QString* error)
{
    auto file = std::make_unique<IndexFile>(positionsFile());
    if (!file->open(m_bFilesChosen, error, m_filesFolder.get()))
        return RegularFile::IsMissing(*error) ? SideAbsent : SideDamaged;
    auto reader = std::make_unique<IndexSideFiles::PositionsReader>();
    if (!reader->open(file.get(), error))
        return SideDamaged;
    *stamp = reader->stamp();
    if (!stamp->sameFiles(files)) {
        *error = QStringLiteral("written for other index files");
        return SideDamaged;
    }
    m_posHandle = std::move(file);
    m_posReader = std::move(reader);
    return SideRead;
}

QString FullTextIndex::sourcesFile() const
{
    return besideDict(m_dictFile, QStringLiteral(".sources"));
}

QString FullTextIndex::sourcesRecord() const
{
    QString out;
    if (!m_pDataSourcesManager)
        return out;
    for (const DataSource& ds : m_pDataSourcesManager->getDataSourceList(true))
        out += CommonUtils::QStringFromOSType(OSType(ds.id())) + QLatin1Char('\t') + ds.fullPath() + QLatin1Char('\n');
    return out;
}

// Every volume's files, then the volume record and the data-source record; a failure (a full
// disk) leaves none of the index's files behind, so nothing half written is read or trusted.
bool FullTextIndex::writeDict()
{
    return writeIndex(false);
}

// The files are written whole beside their places before any is put in place: a build asked to
// stop meanwhile leaves the index files as they were.
bool FullTextIndex::writeIndex(bool withDump)
{
    if (recordCount() == 0) {
        qDebug("FullTextIndex::writeDict [%s] no documents: nothing written", qUtf8Printable(m_id));
        return false;
    }
    StagedFiles files(m_stop.get());
    for (const QString& folder : {QFileInfo(m_dictFile).path(), QFileInfo(m_docListFile).path()})
        files.removeLeftovers(folder, [this](const QString& name) { return isStagedCopy(name); });
    QStringList written;
    auto fail = [&] {
        qWarning("FullTextIndex::writeDict [%s] cannot write the index: its files are removed", qUtf8Printable(m_id));
        removeIndexFiles();
        return false;
    };
    auto stopped = [&] {
        qDebug("FullTextIndex::writeDict [%s] stopped: the index files stay as they were", qUtf8Printable(m_id));
        return false;
    };
    // Until the files are put in place, the old ones are there as they were.
    auto failOrStop = [&] { return m_stop->isRequested() ? stopped() : fail(); };
    std::vector<IndexStamp> stamps;
    for (int k = 0; k < volumeCount(); ++k) {
        FullTextIndex* v = volume(k);
        if (!v->writeVolume(files))
            return failOrStop();
        stamps.push_back(v->m_filesStamp);
        written << v->m_dictFile << v->m_docListFile << v->positionsFile() << v->termsFile() << v->sumsFile();
    }
    written << dumpFile() << sourcesFile();
    if (withDump) {
        QByteArray dump;
        if (!dumpBytes(&dump))
            return stopped();
        if (!files.write(dumpFile(), dump)) {
            if (m_stop->isRequested())
                return stopped();
            // An earlier build's dump would describe another index.
            files.remove(dumpFile());
        }
    }
    // A single volume at the limit is recorded too: an index of an earlier build that stopped
    // at the limit has no record, and is built again.
    const bool record = volumeCount() > 1 || recordCount() >= m_maxDocuments;
    if (record) {
        if (!files.write(volumesFile(), IndexSideFiles::volumesBytes(stamps)))
            return failOrStop();
        written << volumesFile();
    }
    if (!files.write(sourcesFile(), sourcesRecord().toUtf8()))
        return failOrStop();
    // Without the old record, a set interrupted half way reads as incomplete (rebuilt).
    removeIfNotRegular(volumesFile());
    QFile::remove(volumesFile());
    if (!files.commit())
        return fail();
    // Volumes of an earlier, larger build.
    removeIndexFiles(written);
    qDebug("FullTextIndex::writeDict [%s] %d docs, %d words -> %s", qUtf8Printable(m_id), documentCount(),
           int(getSize()), qUtf8Printable(m_dictFile));
    return true;
}

bool FullTextIndex::writeVolume(StagedFiles& files)
{
    // A volume read with a term directory holds the terms a query met: the rest first.
    loadTerms({});
    if (m_bDamaged)
        return false;
    m_store.finish();
    if (!m_store.sortTerms(m_stop.get()))
        return false;
    const std::vector<int>& terms = m_store.sortedTerms();
    size_t next = 0;
    // The term directory beside the dictionary: each term, its posting count and the CRC of
    // its entry, in file order.
    TermDirectory::Writer directory;
    quint32 dictCrc = 0;
    quint64 dictSize = 0;
    const bool written = files.write(
        m_dictFile,
        [&](QByteArray& out) {
            if (next < terms.size()) {
                const int i = terms[next++];
                const QStringView text = m_store.text(i);
                const qsizetype at = out.size();
                IndexCodec::appendDictEntry(out, text.toString(), m_store.postings(i), true);
                const quint32 entryCrc = IndexSideFiles::crc(0, out.constData() + at, out.size() - at);
                dictCrc = IndexSideFiles::crc(dictCrc, out.constData() + at, out.size() - at);
                directory.append(text, quint32(m_store.documentCount(i)), entryCrc, quint64(out.size() - at));
            }
            return next < terms.size();
        },
        &dictSize);
    if (!written) {
        if (!files.stopped())
            qWarning("FullTextIndex::writeDict [%s] cannot write %s", qUtf8Printable(m_id), qUtf8Printable(m_dictFile));
        return false;
    }
    if (!writeDocumentList(files))
        return false;
    IndexStamp stamp;
    stamp.dictSize = dictSize;
    stamp.dictCrc = dictCrc;
    stamp.docsSize = m_docsSize;
    stamp.docsCrc = m_docsCrc;
    stamp.docCount = quint32(recordCount());
    m_filesStamp = stamp;
    directory.setRecords(m_recordOffsets, m_recordCrcs);
    // A side file whose rewrite failed would keep the stamp of the old files and make every
    // later load rebuild; without it the other side file still checks the dictionary.
    bool sideFile = m_positionsLoaded && writePositions(files, stamp);
    if (files.stopped())
        return false;
    if (!sideFile)
        files.remove(positionsFile());
    if (files.write(termsFile(), directory.bytes(stamp)))
        sideFile = true;
    else if (files.stopped())
        return false;
    else
        files.remove(termsFile());
    // With neither side file nothing would check the dictionary: the volume could not be read.
    if (!sideFile)
        return false;
    QByteArray sums;
    QString why;
    if (!m_sums.bytes(stamp, recordCount(), &sums, &why)) {
        qWarning("FullTextIndex::writeDict [%s] %s: %s", qUtf8Printable(m_id), qUtf8Printable(sumsFile()),
                 qUtf8Printable(why));
        return false;
    }
    return files.write(sumsFile(), sums);
}

bool FullTextIndex::writeDocumentList()
{
    StagedFiles files;
    return writeDocumentList(files) && files.commit();
}

bool FullTextIndex::writeDocumentList(StagedFiles& files)
{
    QList<DocListEntry> read;
    for (int i = 0; m_docList.isEmpty() && i < recordCount(); ++i)
        read.append(record(i));
    // A record that no longer reads as it did comes back empty: never written as a sound one.
    if (m_records->isDamaged()) {
        qWarning("FullTextIndex::writeDocumentList [%s] %s: %s", qUtf8Printable(m_id), qUtf8Printable(m_docListFile),
                 qUtf8Printable(m_records->damage()));
        return false;
    }
    const QList<DocListEntry>& docs = m_docList.isEmpty() ? read : m_docList;
    // A few hundred records a piece, so that a stop is looked at between them. Where each record
    // lies, and its CRC, go to the term directory.
    qsizetype next = 0;
    quint32 crc = 0;
    quint64 size = 0, total = 0;
    std::vector<quint32> offsets, crcs;
    offsets.reserve(size_t(docs.size()) + 1);
    crcs.reserve(size_t(docs.size()));
    const bool written = files.write(
        m_docListFile,
        [&](QByteArray& out) {
            const qsizetype begin = out.size();
            const qsizetype to = std::min(docs.size(), next + 256);
            if (docs.isEmpty()) {
                IndexCodec::appendDocs(out, docs, 0, 0);
                total = 4;
            }
            for (; next < to; ++next) {
                const qsizetype at = out.size();
                IndexCodec::appendDocs(out, docs, next, next + 1);
                // The record count goes before the first record.
                const qsizetype start = next == 0 ? at + 4 : at;
                offsets.push_back(quint32(total + quint64(start - at)));
                crcs.push_back(IndexSideFiles::crc(0, out.constData() + start, out.size() - start));
                total += quint64(out.size() - at);
            }
            crc = IndexSideFiles::crc(crc, out.constData() + begin, out.size() - begin);
            return next < docs.size();
        },
        &size);
    offsets.push_back(quint32(total));
    if (!written) {
        if (!files.stopped())
            qWarning("FullTextIndex::writeDocumentList [%s] cannot write %s", qUtf8Printable(m_id),
                     qUtf8Printable(m_docListFile));
        return false;
    }
    m_docsSize = size;
    m_docsCrc = crc;
    m_recordOffsets = std::move(offsets);
    m_recordCrcs = std::move(crcs);
    return true;
}

bool FullTextIndex::readDocumentList()
{
    QElapsedTimer timer;
    timer.start();
    auto file = std::make_unique<IndexFile>(m_docListFile);
    QString error;
    if (!file->open(true, &error, m_filesFolder.get())) {
        qWarning("FullTextIndex::readDocumentList [%s] %s: %s", qUtf8Printable(m_id), qUtf8Printable(m_docListFile),
                 qUtf8Printable(error));
        return false;
    }
    // Records are decoded when a query finds them; the file's CRC is checked against the side
    // files' stamps, each record against its hash when it is read.
    m_docList.clear();
    m_records = std::make_shared<DocumentRecords>();
    if (!m_records->open(std::move(file), &error) || m_records->size() > MaxDocuments + 1) {
        qWarning("FullTextIndex::readDocumentList [%s] damaged file %s: %s", qUtf8Printable(m_id),
                 qUtf8Printable(m_docListFile), qUtf8Printable(error));
        m_records->clear();
        return false;
    }
    m_docsSize = m_records->fileSize();
    m_docsCrc = m_records->fileCrc();
    qDebug("FullTextIndex::readDocumentList [%s] %d docs in %d ms", qUtf8Printable(m_id), recordCount(),
           int(timer.elapsed()));
    return true;
}

bool FullTextIndex::readDict()
{
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    QString error;
    std::vector<IndexStamp> stamps;
    // Every file of the index is opened by its one name from its folder, opened once here.
    const QString folder = QFileInfo(m_dictFile).absolutePath();
    m_filesFolder = std::make_shared<RegularFile::Folder>();
    if (!(m_bFilesChosen ? m_filesFolder->openChosen(folder, &error) : m_filesFolder->openOwn(folder, &error)))
        m_filesFolder.reset();
    error.clear();
    const bool recorded = m_filesFolder ? m_filesFolder->read(QFileInfo(volumesFile()).fileName(), RegularFile::kCacheMax, &bytes, &error)
                                        : readIndexFile(volumesFile(), m_bFilesChosen, &bytes, &error);
    const bool recordMissing = !recorded && RegularFile::IsMissing(error);
    const bool recordSound = recorded && IndexSideFiles::parseVolumes(bytes, &stamps, &error);
    if (!readVolume())
        return false;
    auto damaged = [&](const QString& why) {
        qWarning("FullTextIndex::readDict [%s] damaged file %s: %s", qUtf8Printable(m_id), qUtf8Printable(volumesFile()),
                 qUtf8Printable(why));
        resetIndex();
        return false;
    };
    if (recordMissing) {
        // An earlier build stopped at the limit and left the rest of the library out.
        if (recordCount() >= m_maxDocuments)
            return damaged(QStringLiteral("missing for an index at the document limit"));
        return true;
    }
    if (!recordSound)
        return damaged(error);
    if (!stamps[0].sameFiles(m_filesStamp))
        return damaged(QStringLiteral("written for other index files"));
    if (stamps.size() > 1 && recordCount() != m_maxDocuments)
        return damaged(QStringLiteral("the first volume is not full"));
    for (int k = 1; k < int(stamps.size()); ++k) {
        std::unique_ptr<FullTextIndex> v = makeVolume(k);
        // Every volume but the last is full.
        const bool full = k + 1 == int(stamps.size()) || stamps[size_t(k)].docCount == quint32(m_maxDocuments);
        if (!full || !v->readVolume() || !stamps[size_t(k)].sameFiles(v->m_filesStamp))
            return damaged(QStringLiteral("volume %1 is missing or damaged").arg(k + 1));
        m_volumes.push_back(std::move(v));
    }
    syncVolumes();
    if (m_volumes.size() > 0)
        qDebug("FullTextIndex::readDict  [%s] %d volumes, %d docs in %d ms", qUtf8Printable(m_id), volumeCount(),
               documentCount(), int(timer.elapsed()));
    return true;
}

bool FullTextIndex::readVolume()
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    resetIndex();
    auto damaged = [&](const QString& path, const QString& why) {
        qWarning("FullTextIndex::readDict [%s] damaged file %s: %s", qUtf8Printable(m_id), qUtf8Printable(path),
                 qUtf8Printable(why));
        resetIndex();
        return false;
    };
    // One side file may be missing, but one that is there must belong to these files.
    const SideFile terms = openTermDirectory(&error);
    if (terms == SideDamaged)
        return damaged(termsFile(), error);
    // The term directory knows the dictionary's size: the dictionary is then opened, and its
    // size checked, when a query first reads postings.
    std::unique_ptr<IndexFile> file;
    if (terms != SideRead) {
        file = std::make_unique<IndexFile>(m_dictFile);
        if (!file->open(true, &error, m_filesFolder.get())) {
            qWarning("FullTextIndex::readDict [%s] %s: %s", qUtf8Printable(m_id), qUtf8Printable(m_dictFile),
                     qUtf8Printable(error));
            resetIndex();
            return false;
        }
    }
    IndexStamp files;
    if (terms == SideRead) {
        // The directory knows where each record lies: the ".docs" file is not read through, and
        // each record is checked against its CRC when a query reads it.
        // The file itself is opened, and checked against the directory, when a record is first read.
        const IndexStamp stamp = m_terms->stamp();
        if (stamp.docCount > quint32(MaxDocuments) + 1)
            return damaged(termsFile(), QStringLiteral("more documents than a volume holds"));
        std::shared_ptr<TermDirectory> directory = m_terms;
        DocumentRecords::Layout layout;
        layout.span = [directory](quint32 first, quint32 last, std::vector<quint32>* offsets,
                                  std::vector<quint32>* crcs, QString* why) {
            return directory->readRecordSpan(first, last, offsets, crcs, why);
        };
        layout.file = [path = m_docListFile, chosen = m_bFilesChosen, folder = m_filesFolder,
                       stamp](QString* why) -> std::unique_ptr<QIODevice> {
            auto docs = std::make_unique<IndexFile>(path);
            QByteArray head;
            if (!docs->open(chosen, why, folder.get()))
                return nullptr;
            if (!docs->readAt(0, 4, &head) || quint64(docs->size()) != stamp.docsSize
                || qFromBigEndian<quint32>(head.constData()) != stamp.docCount) {
                *why = path + QStringLiteral(": not the file the term directory was written with");
                return nullptr;
            }
            return docs;
        };
        m_records = std::make_shared<DocumentRecords>();
        m_records->open(nullptr, int(stamp.docCount), stamp.docsSize, std::move(layout));
        m_docsSize = stamp.docsSize;
        m_docsCrc = stamp.docsCrc;
        files = stamp;
    } else {
        if (!readDocumentList()) {
            resetIndex();
            return false;
        }
        files.dictSize = quint64(file->size());
        files.docsSize = m_docsSize;
        files.docsCrc = m_docsCrc;
        files.docCount = quint32(recordCount());
    }
    const int docCount = recordCount();
    m_filesStamp = files;
    // With the term directory checking the postings, positions wait for the first phrase.
    IndexStamp positionsStamp;
    const SideFile positions = terms == SideRead ? SideAbsent : openPositions(files, &positionsStamp, &error);
    if (positions == SideDamaged)
        return damaged(positionsFile(), error);
    // Each side file checks the dictionary's postings; with neither nothing would.
    if (terms == SideAbsent && positions == SideAbsent)
        return damaged(termsFile(), QStringLiteral("missing, and no positions file either"));
    m_positionsLater = terms == SideRead;
    // Without it a document read again could not be told from the one indexed. Opened and
    // checked when a document is first read again: most queries never do.
    m_sums.openLater(sumsFile(), files, m_bFilesChosen, m_filesFolder);
    if (terms == SideRead) {
        qDebug("FullTextIndex::readDict [%s] terms from %s", qUtf8Printable(m_id), qUtf8Printable(termsFile()));
    } else {
        // Without a term directory the dictionary is read through and checked.
        m_store.clear();
        // Terms run to about ten characters and a few postings each.
        m_store.reserve(size_t(file->size() / 48 + 1024), size_t(file->size() / 8 + 1024));
        quint32 dictCrc = 0;
        const bool ok = IndexCodec::parseDict(
            file.get(), docCount,
            [this](QString&& term, qint64 offset, quint32 count) {
                bool added = false;
                const int i = m_store.insert(term, true, &added);
                if (!added)
                    return false;
                m_store.setFilePostings(i, offset, count);
                return true;
            },
            &error, &dictCrc);
        if (!ok)
            return damaged(m_dictFile, error);
        if (positions == SideRead && dictCrc != positionsStamp.dictCrc)
            return damaged(positionsFile(), QStringLiteral("written with another dictionary"));
    }
    m_dictChecked = terms == SideRead;
    // Postings stay in the file until a query needs them; the open handle keeps reading the
    // same file even when a rebuild replaces it. A posting list found damaged then marks the
    // index for a rebuild.
    m_dictHandle = std::move(file);
    m_store.setPostingsLoader([this, docCount](int i, qint64 offset, quint32 count) {
        QList<Document> list;
        const IndexFile* handle = dictionaryHandle();
        if (!handle)
            return list;
        // The whole entry: the term's byte count and text, the posting count, the postings.
        const qint64 head = 8 + 2 * qint64(m_store.text(i).size());
        const qint64 size = head + qint64(count) * 4;
        QByteArray entry;
        const bool ok = offset >= head && handle->readAt(quint64(offset - head), quint64(size), &entry)
                        && (!m_dictChecked || IndexSideFiles::crc(entry) == m_store.fileCheck(i))
                        && IndexCodec::decodePostings(entry.constData() + head, count, docCount, &list);
        if (!ok) {
            list.clear();
            markDamaged(QStringLiteral("postings of '%1' unreadable at byte %2 of %3")
                            .arg(m_store.text(i).toString()).arg(offset).arg(m_dictFile));
        }
        return list;
    });
    m_store.setLookupCache(false);
    m_bLoaded = true;
    qDebug("FullTextIndex::readDict  [%s] %d docs, %d words in %d ms", qUtf8Printable(m_id), recordCount(),
           int(getSize()), int(timer.elapsed()));
    return true;
}

bool FullTextIndex::forEachTerm(const std::function<void(QStringView, int)>& visit, BuildStop* stop) const
{
    std::vector<const FullTextIndex*> volumes{this};
    for (const auto& v : m_volumes)
        volumes.push_back(v.get());
    std::vector<const std::vector<int>*> sorted;
    std::vector<size_t> at(volumes.size(), 0);
    for (const FullTextIndex* v : volumes) {
        v->loadTerms({});
        const_cast<IndexStore&>(v->m_store).finish();
        sorted.push_back(&v->m_store.sortedTerms());
    }
    // A merge of the volumes' sorted terms; a term in several volumes counts their documents.
    for (int n = 0;; ++n) {
        if (stop && n % 1024 == 0 && stop->requested())
            return false;
        QStringView least;
        bool any = false;
        for (size_t k = 0; k < volumes.size(); ++k) {
            if (at[k] >= sorted[k]->size())
                continue;
            const QStringView t = volumes[k]->m_store.text((*sorted[k])[at[k]]);
            if (!any || t < least)
                least = t;
            any = true;
        }
        if (!any)
            return true;
        int count = 0;
        QStringView term;
        for (size_t k = 0; k < volumes.size(); ++k) {
            if (at[k] >= sorted[k]->size())
                continue;
            const int i = (*sorted[k])[at[k]];
            if (volumes[k]->m_store.text(i) == least) {
                term = volumes[k]->m_store.text(i);
                count += volumes[k]->m_store.documentCount(i);
                ++at[k];
            }
        }
        visit(term, count);
    }
}

uint FullTextIndex::getSize() const
{
    if (m_volumes.empty())
        return m_terms ? m_terms->termCount() : uint(m_store.termCount());
    uint n = 0;
    forEachTerm([&](QStringView, int) { ++n; });
    return n;
}

QString FullTextIndex::dumpText()
{
    QString text;
    appendDump(text, nullptr);
    return text;
}

bool FullTextIndex::appendDump(QString& text, BuildStop* stop) const
{
    return forEachTerm(
        [&](QStringView term, int count) {
            text += term;
            text += QLatin1String(": ");
            text += QString::number(count);
            text += QLatin1String("\r\n");
        },
        stop);
}

bool FullTextIndex::dumpBytes(QByteArray* bytes)
{
    QString text = QChar(0xFEFF);
    if (!appendDump(text, m_stop.get()))
        return false;
    *bytes = QByteArray(reinterpret_cast<const char*>(text.constData()), text.size() * 2);
    return true;
}

bool FullTextIndex::DumpDictionary()
{
    QByteArray bytes;
    if (!dumpBytes(&bytes))
        return false;
    StagedFiles files(m_stop.get());
    if (files.write(dumpFile(), bytes) && files.commit())
        return true;
    // An earlier build's dump would describe another index; one stopped leaves it be.
    if (!files.stopped())
        QFile::remove(dumpFile());
    return false;
}

QList<Document> FullTextIndex::postings(const QString& term) const
{
    const int i = findTerm(term);
    if (i < 0 || !m_store.isTerm(i))
        return {};
    return m_store.postings(i);
}

FullTextIndex::Entry FullTextIndex::entry(const QString& term) const
{
    QList<Document> list = postings(term);
    std::reverse(list.begin(), list.end());
    return Entry(list);
}

bool FullTextIndex::writePositions(StagedFiles& files, const IndexStamp& stamp)
{
    std::vector<int> words;
    for (int i = 0; i < m_store.size(); ++i)
        if (!m_store.positions(i).isEmpty())
            words.push_back(i);
    IndexSideFiles::PositionsWriter writer(
        stamp, int(words.size()), [&](int k) { return m_store.text(words[size_t(k)]); },
        [&](int k) -> const QByteArray& { return m_store.positions(words[size_t(k)]); });
    return files.write(positionsFile(), [&](QByteArray& out) { return writer.next(out); });
}

// The positions of one phrase word: the store's index of the word, or -1 when it occurs
// nowhere. Read from the positions file on first use; without positions at all every word
// gets an index, for the documents are read again.
int FullTextIndex::wordPositions(const QString& word)
{
    int i = findTerm(word);
    if (m_positionsLoaded)
        return i;
    if (!positionsAvailable())
        return i < 0 ? m_store.insert(word, false) : i;
    if (i >= 0 && size_t(i) < m_posFetched.size() && m_posFetched[size_t(i)])
        return m_store.positions(i).isEmpty() ? -1 : i;
    QByteArray positions;
    QString error;
    const IndexSideFiles::PositionsReader::Lookup found = m_posReader->find(word, &positions, &error);
    if (found == IndexSideFiles::PositionsReader::Damaged) {
        markDamaged(positionsFile() + QStringLiteral(": ") + error);
        return -1;
    }
    if (i < 0 && positions.isEmpty())
        return -1;
    if (i < 0)
        i = m_store.insert(word, false);
    m_store.setPositions(i, positions);
    if (m_posFetched.size() <= size_t(i))
        m_posFetched.resize(size_t(i) + 1, 0);
    m_posFetched[size_t(i)] = 1;
    return positions.isEmpty() ? -1 : i;
}

int FullTextIndex::loadOrBuild()
{
    if (m_stop->isRequested())
        return Stopped;
    if (isDamaged()) {
        qDebug("FullTextIndex::loadOrBuild [%s] damaged: rebuilding", qUtf8Printable(m_id));
    } else if (indexFilesExist()) {
        QByteArray stored;
        QString why;
        const bool sameSources =
            readIndexFile(sourcesFile(), m_bFilesChosen, &stored, &why) && QString::fromUtf8(stored) == sourcesRecord();
        if (!sameSources)
            qDebug("FullTextIndex::loadOrBuild [%s] data sources changed: rebuilding", qUtf8Printable(m_id));
        else if (readDict())
            return 0;
        else
            qWarning("FullTextIndex::loadOrBuild [%s] index files not usable: rebuilding", qUtf8Printable(m_id));
    }
    return rebuild();
}

int FullTextIndex::rebuild()
{
    if (m_stop->isRequested())
        return Stopped;
    // The dump is written with the other files, so that a stopped build leaves none of them.
    const int result = buildIndex();
    if (result == 0 && !writeIndex(true) && m_stop->isRequested())
        return stopBuild();
    return result;
}

void FullTextIndex::startChangeLook()
{
    stopChangeLook();
    if (!m_bLoaded || isDamaged())
        return;
    m_look = std::make_unique<IndexChangeLook>(this);
    m_look->start();
}

void FullTextIndex::stopChangeLook()
{
    m_look.reset();
}

bool FullTextIndex::isLookingForChanges() const
{
    return m_look && !m_look->isFinished();
}

void FullTextIndex::waitForChangeLook()
{
    if (m_look)
        m_look->waitForReport();
}

FullTextIndex::Changes FullTextIndex::takeChanges()
{
    if (!m_look)
        return {};
    const Changes changes = m_look->take();
    // Built again from the documents as they are: read from its new files, and looked at again.
    if (changes.rebuilt) {
        Unload();
        if (readDict())
            startChangeLook();
    }
    return changes;
}

QStringList FullTextIndex::changingDocuments() const
{
    QStringList out;
    for (int k = 0; k < volumeCount(); ++k)
        for (const auto& [doc, revised] : volume(k)->m_revised)
            if (revised.state == Revised::Changing)
                out << revised.record.path;
    out.sort();
    return out;
}
