#include "FullTextIndex.h"

#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "DebugLog.h"
#include "RDFParser.h"
#include "RegularFile.h"
#include "VeskUtils.h"
#include "XmpFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace {

QString idText(unsigned long id)
{
    return CommonUtils::QStringFromOSType(OSType(id));
}

QString extensionOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

// The part of a file name before its last dot.
QString baseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// A document's read buffer larger than this is not kept for the next one.
constexpr qsizetype kKeptBuffer = 1 << 20;

// A file's modification time in ms, as QFileInfo gives it.
qint64 modifiedMs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

} // namespace

// A document's bytes, read from the file that was checked: a regular file within the limit of
// its kind, inside the data sources once links are resolved. A FIFO or a link to a device
// named like a page or sidecar must not hang or exhaust the build.
bool FullTextIndex::readDocumentFile(const QString& path, qint64 maxBytes, QByteArray* data) const
{
    QString why;
    RegularFile::Handle file;
    if (openDocument(path, maxBytes, &file, &why) && readSettled(path, file, [&] { return file.readAll(data, &why); }))
        return true;
    RegularFile::LogRefusal("FullTextIndex::readDocumentFile", path, why);
    return false;
}

// Reads a document as one version of its file: a save that lands during the read (truncated,
// then written in pieces) would have half a page indexed as the whole. The read is kept only when
// the file's identity, size, modification and change times are the same before and after it, and
// made again while they differ, a few times; the version kept is the one before the read that was
// kept, or, when the file never held still, a mark no file ever matches, so that the index never
// answers for it as if it were whole.
bool FullTextIndex::readSettled(const QString& path, const RegularFile::Handle& file,
                                const std::function<bool()>& read) const
{
    constexpr int kTries = 4;
    for (int attempt = 1;; ++attempt) {
        // The first read starts from what the open saw of the descriptor.
        struct stat before = file.opened(), after;
        if ((attempt > 1 && ::fstat(file.fd(), &before) != 0) || !read())
            return false;
        if (m_afterRead)
            m_afterRead(path);
        if (::fstat(file.fd(), &after) != 0)
            return false;
        m_lastRead.path = path;
        m_lastRead.file = FileVersion::of(before);
        if (m_lastRead.file == FileVersion::of(after))
            return true;
        if (attempt == kTries) {
            qWarning("FullTextIndex [%s] %s kept changing while it was read", qUtf8Printable(m_id),
                     qUtf8Printable(path));
            m_lastRead.file = FileVersion();
            m_lastRead.file.size = FileVersion::Unsettled;
            return true;
        }
        qDebug("FullTextIndex [%s] %s changed while it was read: reading it again", qUtf8Printable(m_id),
               qUtf8Printable(path));
    }
}

// Opening each document from the roots cost a build more than parsing it: the documents of a
// folder come one after another, and are opened by their one name from the folder's descriptor,
// checked once.
bool FullTextIndex::openDocument(const QString& path, qint64 maxBytes, RegularFile::Handle* file, QString* why) const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        if (holdDocumentFolder(path.left(slash))) {
            if (m_documentFolder.openFile(file, path.mid(slash + 1), maxBytes, why))
                return true;
            // A link is followed from the roots, within them.
            if (file->openError() != ELOOP)
                return false;
        }
    }
    return file->open(path, maxBytes, openedRoots(), why);
}

// The folder of the documents read one after another, opened once for them all. Folders of one
// parent come one after another too: each is opened by its one name from the parent's
// descriptor, held meanwhile, and only the parent from the roots.
bool FullTextIndex::holdDocumentFolder(const QString& dir) const
{
    if (dir == m_documentFolderPath && m_documentFolder.isOpen())
        return true;
    m_documentFolderPath = dir;
    m_documentFolder.close();
    const qsizetype slash = dir.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString parent = dir.left(slash);
        if (parent != m_parentFolderPath || !m_parentFolder.isOpen()) {
            m_parentFolderPath = parent;
            m_parentFolder.open(parent, folderRoots());
        }
        if (m_parentFolder.isOpen()
            && m_parentFolder.openFolder(&m_documentFolder, dir.mid(slash + 1), nullptr, RegularFile::NoFollow))
            return true;
    }
    // A link is followed from the roots, within them.
    m_documentFolder.open(dir, folderRoots());
    return m_documentFolder.isOpen();
}

void FullTextIndex::closeDocumentFolders() const
{
    m_documentFolder.close();
    m_documentFolderPath.clear();
    m_parentFolder.close();
    m_parentFolderPath.clear();
}

// The date and size a document's entry keeps: those its read saw; a file not read as itself is
// looked at from its folder. The walk looked at none of them: that cost a build a look a file.
void FullTextIndex::noteFileFacts(DocListEntry& record, const QString& full, const QString& source) const
{
    qint64 ms = 0, size = 0;
    if (source == full && m_lastRead.path == full && m_lastRead.file.size >= 0) {
        ms = m_lastRead.file.modified / 1000000;
        size = m_lastRead.file.size;
    } else {
        const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
        struct stat st;
        if (slash <= 0 || !holdDocumentFolder(full.left(slash)) || !m_documentFolder.stat(full.mid(slash + 1), &st)
            || !S_ISREG(st.st_mode))
            return;
        ms = modifiedMs(st);
        size = qint64(st.st_size);
    }
    record.lastModified = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    record.size = long(size);
}

// The enabled data paths with their links resolved, once for as long as they stay the same:
// resolving them for every document cost a build more than reading the document.
QStringList FullTextIndex::documentRoots() const
{
    const QStringList roots = m_pDataSourcesManager ? m_pDataSourcesManager->getDataPathsList(true) : QStringList();
    if (!m_rootsResolved || roots != m_rootsGiven) {
        m_rootsGiven = roots;
        m_resolvedRoots = RegularFile::ResolvedRoots(roots);
        m_openedRoots = m_resolvedRoots.isEmpty() ? RegularFile::Roots() : RegularFile::Roots(m_resolvedRoots);
        m_folderRoots = RegularFile::Roots(m_resolvedRoots + roots);
        m_rootsResolved = true;
    }
    return m_resolvedRoots;
}

// A document's folder is spelled as the data paths are given, and is looked for below them as
// given and resolved; opened once, as the roots of documents are.
const RegularFile::Roots& FullTextIndex::folderRoots() const
{
    documentRoots();
    return m_folderRoots;
}

// Opening the roots for every document cost a build as much as parsing it.
const RegularFile::Roots& FullTextIndex::openedRoots() const
{
    documentRoots();
    return m_openedRoots;
}

int FullTextIndex::makeIndex()
{
    const int result = buildIndex();
    if (result != 0)
        return result;
    if (!DumpDictionary() && m_stop->isRequested())
        return stopBuild();
    return 0;
}

// A document saved during the build after it was read is found by the look at the index's
// documents that follows it (startChangeLook), and read again alone.
int FullTextIndex::buildIndex()
{
    // A build starts afresh: building over a loaded index would list every document twice.
    resetIndex();
    m_bDamaged = false;
    m_mapUsedNames.clear();
    // Past the limit of one volume's document numbers the documents go on in further volumes:
    // the walk lists them a volume at a time, since moving every record after it cost the build
    // as much as writing them.
    m_listPart = std::max(1, m_maxDocuments);
    setupDocumentList();
    m_listPart = 0;
    std::vector<QList<DocListEntry>> parts = std::move(m_listedParts);
    m_listedParts.clear();
    if (!parts.empty()) {
        parts.push_back(std::move(m_docList));
        m_docList = std::move(parts.front());
    }
    if (m_stop->isRequested())
        return stopBuild();
    if (m_docList.isEmpty())
        return 1;
    refreshRootPathsCache();
    int total = int(m_docList.size());
    for (size_t k = 1; k < parts.size(); ++k) {
        total += int(parts[k].size());
        m_volumes.push_back(makeVolume(int(m_volumes.size()) + 1));
        m_volumes.back()->m_docList = std::move(parts[k]);
    }
    if (parts.size() > 1)
        syncVolumes();
    int first = 0;
    for (int k = 0; k < volumeCount(); ++k) {
        FullTextIndex* v = volume(k);
        if (!v->indexDocuments(this, first, total))
            return stopBuild();
        first += int(v->m_docList.size());
    }
    m_bLoaded = true;
    return 0;
}

// A build asked to stop leaves nothing in memory: the next load starts it again.
int FullTextIndex::stopBuild()
{
    qDebug("FullTextIndex::makeIndex [%s] stopped", qUtf8Printable(m_id));
    resetIndex();
    return Stopped;
}

// Indexes this volume's documents, numbered from first among the total of the build; false
// when the build was asked to stop.
bool FullTextIndex::indexDocuments(FullTextIndex* reporter, int first, int total)
{
    m_store.reserve(65536, 65536 * 10);
    const int n = int(m_docList.size());
    m_sums.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (m_stop->requested())
            return false;
        DocListEntry& record = m_docList[i];
        const QString full = getFullDocPath(&record);
        qCDebug(defaultLog, "  makeIndex: [%s]:[%s]  [%s]", qUtf8Printable(idText(record.dataSourceId)),
               qUtf8Printable(record.path), qUtf8Printable(full));
        TextTokenizer::Mode mode = TextTokenizer::Html;
        QString source, recordFile;
        const QString text = readListed(record, i, &mode, &source, &full, &recordFile);
        addText(text, i, mode);
        // Nothing read (no such file, or none of a kind read): the look finds it once it is one.
        const FileVersion read = !source.isEmpty() && m_lastRead.path == source ? m_lastRead.file : FileVersion();
        m_sums.set(i, DocumentSums::make(full, recordFile, source, text, read));
        if (reporter->reportsProgress())
            emit reporter->message(tr("Rebuilding index '%1': %2% :%3")
                                       .arg(m_name)
                                       .arg(int(100.0f * float(first + i + 1) / float(total)))
                                       .arg(full));
    }
    m_store.finish();
    closeDocumentFolders();
    // The terms are sorted here, in pieces, so that writing the files has no long step left.
    if (!m_store.sortTerms(m_stop.get()))
        return false;
    m_positionTables.clear();
    m_postingBits.clear();
    m_positionsLoaded = true;
    m_bLoaded = true;
    return true;
}

// A document as the walk listed it, read as the build reads it: its text, title and reference, the
// asset its metadata names, and its date and size. listed: its full path, when known;
// recordFile: the full path its record names after the read.
QString FullTextIndex::readListed(DocListEntry& record, int docNumber, TextTokenizer::Mode* mode, QString* source,
                                  const QString* listed, QString* recordFile)
{
    const QString full = listed ? *listed : getFullDocPath(&record);
    if (recordFile)
        *recordFile = full;
    QString about;
    const QString text = documentText(full, docNumber, mode, &record.title, &record.reference, &about, source);
    // Only a metadata file stands for the asset its packet names; a picture or clip stays itself.
    const QString aboutName = isMetadataFile(full) ? aboutFileName(about) : QString();
    if (!aboutName.isNull()) {
        // Where the asset lies plainly below its root, its path is cut from the file's own: a file
        // info and a list of roots for each of 200,000 sidecars showed in the build's profile.
        const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
        const QString root = m_bRelative ? lookupRootPath(record.dataSourceId) : QString();
        const QString asset = slash > 0 ? QString(QStringView(full).left(slash + 1) % aboutName)
                                        : QFileInfo(full).path() + QLatin1Char('/') + aboutName;
        const bool below = !root.isEmpty() && !root.endsWith(QLatin1Char('/')) && slash > root.size()
                           && asset.startsWith(root) && asset.at(root.size()) == QLatin1Char('/')
                           && !QStringView(u"/\\:").contains(asset.at(root.size() + 1));
        if (below) {
            record.path = asset.mid(root.size() + 1);
            if (recordFile)
                *recordFile = asset;
        } else {
            record.path = m_bRelative ? VeskUtils::getRelativePath(asset, {root}) : asset;
            if (recordFile)
                *recordFile = getFullDocPath(&record);
        }
    }
    noteFileFacts(record, full, *source);
    return text;
}

qsizetype FullTextIndex::listedCount() const
{
    return m_docList.size() + qsizetype(m_listedParts.size()) * m_listPart;
}

bool FullTextIndex::reportsProgress() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&FullTextIndex::message);
    return isSignalConnected(signal);
}

QString FullTextIndex::aboutFileName(const QString& about)
{
    if (about.isEmpty() || about == QLatin1String(".") || about == QLatin1String("..")
        || about.contains(QLatin1Char('/')) || about.contains(QLatin1Char('\\')) || about.contains(QLatin1Char(':')))
        return QString();
    return about;
}

const QStringList& FullTextIndex::metadataExtensions()
{
    static const QStringList extensions{QStringLiteral("xmp"), QStringLiteral("xml")};
    return extensions;
}

bool FullTextIndex::isMetadataFile(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= path.lastIndexOf(QLatin1Char('/')))
        return false;
    const QStringView ext = QStringView(path).mid(dot + 1);
    for (const QString& e : metadataExtensions())
        if (ext.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool FullTextIndex::readsThroughSidecar(const QString& path)
{
    const QString ext = extensionOf(path);
    return ext == QLatin1String("jpg") || ext == QLatin1String("png") || ext == QLatin1String("mov");
}

QStringList FullTextIndex::nameFilters() const
{
    return m_filter.split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts);
}

QString FullTextIndex::documentText(int docNumber, TextTokenizer::Mode* mode, QString* title, QString* reference,
                                    QString* about, QString* source)
{
    return documentText(getFullDocPath(&record(docNumber)), docNumber, mode, title, reference, about, source);
}

QString FullTextIndex::documentText(const QString& full, int docNumber, TextTokenizer::Mode* mode, QString* title,
                                    QString* reference, QString* about, QString* source)
{
    return readText(full, docNumber, mode, title, reference, about, source, true);
}

// findSidecar: a picture or clip is read through its sidecar when it has one; without, the file
// given is read and no other.
QString FullTextIndex::readText(const QString& full, int docNumber, TextTokenizer::Mode* mode, QString* title,
                                QString* reference, QString* about, QString* source, bool findSidecar)
{
    m_lastRead = FileRead();
    if (source)
        *source = full;
    const QString ext = extensionOf(full);
    *mode = TextTokenizer::Plain;
    // One buffer for every read of a thread: a fresh one a document cost the build an
    // allocation each, and a cold one.
    static thread_local QByteArray buffer;
    QByteArray& bytes = buffer;
    const auto release = qScopeGuard([&] {
        if (bytes.capacity() > kKeptBuffer)
            bytes = QByteArray();
    });
    if (ext == QLatin1String("htm") || ext == QLatin1String("html")) {
        if (!readDocumentFile(full, RegularFile::kPageMax, &bytes)) {
            qWarning("FullTextIndex::parseHTMLDocument: Can't open file: %s", qUtf8Printable(full));
            return QString();
        }
        qCDebug(defaultLog, "FullTextIndex::parseHTMLDocument : [%d] [%s]", docNumber, qUtf8Printable(full));
        const QString text = TextTokenizer::decodePage(bytes);
        *title = TextTokenizer::htmlTitle(text);
        *mode = TextTokenizer::Html;
        return text;
    }
    if (readsThroughSidecar(full)) {
        if (!m_pDataSourcesManager)
            return QString();
        qCDebug(defaultLog, "FullTextIndex::parseEmbeddedXMPDocument : [%d] [%s]", docNumber, qUtf8Printable(full));
        const QString sidecar = findSidecar ? sidecarFor(full) : QString();
        if (!sidecar.isEmpty()) {
            if (source)
                *source = sidecar;
            if (!readDocumentFile(sidecar, RegularFile::kSidecarMax, &bytes))
                return QString();
            return xmpText(bytes, sidecar, docNumber, "parseXMPMetadataDocument", *title, *reference, *about);
        }
        QString packet;
        if (!extractPacket(full, packet)) {
            qDebug("FullTextIndex::parseEmbeddedXMPDocument : ** Missing XMP Packet! ** [%d] [%s]", docNumber,
                   qUtf8Printable(full));
            return QString();
        }
        qDebug("=============================================\n%s\n=============================================",
               qUtf8Printable(packet));
        return xmpText(packet.toUtf8(), full, docNumber, "parseEmbeddedXMPDocument", *title, *reference, *about);
    }
    if (isMetadataFile(full)) {
        qCDebug(defaultLog, "FullTextIndex::parseXMPMetadataDocument : [%d] [%s]", docNumber, qUtf8Printable(full));
        if (!readDocumentFile(full, RegularFile::kSidecarMax, &bytes))
            return QString();
        return xmpText(bytes, full, docNumber, "parseXMPMetadataDocument", *title, *reference, *about);
    }
    return QString();
}

QString FullTextIndex::xmpText(const QByteArray& data, const QString& path, int docNumber, const char* reader,
                               QString& title, QString& reference, QString& about)
{
    RDFParser parser(m_tags, m_titleTags, m_referenceTags, m_language);
    if (!parser.parse(data)) {
        qDebug("FullTextIndex::%s : ** Parse Error! ** [%d] [%s]", reader, docNumber, qUtf8Printable(path));
        return QString();
    }
    if (parser.m_text.isEmpty()) {
        qDebug("FullTextIndex::%s : ** Empty! ** [%d] [%s]", reader, docNumber, qUtf8Printable(path));
        return QString();
    }
    title = parser.m_title;
    reference = parser.m_reference;
    about = parser.m_about;
    if (about.isEmpty() || baseName(about) != baseName(path))
        qDebug("FullTextIndex::%s : ** 'about' mismatch! ** [%d] [%s] (%s)", reader, docNumber, qUtf8Printable(path),
               qUtf8Printable(about));
    return parser.m_text;
}

// The sidecar of a picture or movie: the same relative folder under the enabled data paths,
// the last path first; a file outside them (or in a root) looks beside itself only.
QString FullTextIndex::sidecarFor(const QString& mediaPath) const
{
    const QFileInfo info(mediaPath);
    const QString sidecarName = baseName(mediaPath) + QStringLiteral(".xmp");
    const QStringList paths = m_pDataSourcesManager->getDataPathsList(true);
    const QString relDir = VeskUtils::getRelativePath(info.path(), paths);
    if (relDir.isEmpty()) {
        const QString candidate = info.path() + QLatin1Char('/') + sidecarName;
        return QFileInfo::exists(candidate) ? candidate : QString();
    }
    for (qsizetype k = paths.size() - 1; k >= 0; --k) {
        if (paths[k].isEmpty())
            continue;
        const QString candidate = paths[k] + QLatin1Char('/') + relDir + QLatin1Char('/') + sidecarName;
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

void FullTextIndex::parseHTMLDocument(const QString& path, int docNumber, QString& title, QString& reference)
{
    QByteArray bytes;
    if (!readDocumentFile(path, RegularFile::kPageMax, &bytes)) {
        qWarning("FullTextIndex::parseHTMLDocument: Can't open file: %s", qUtf8Printable(path));
        return;
    }
    qCDebug(defaultLog, "FullTextIndex::parseHTMLDocument : [%d] [%s]", docNumber, qUtf8Printable(path));
    const QString text = TextTokenizer::decodePage(bytes);
    title = TextTokenizer::htmlTitle(text);
    parseString(text, docNumber, TextTokenizer::Html);
    m_store.finish();
}

void FullTextIndex::parseXMPMetadataDocument(const QString& path, int docNumber, QString& title, QString& reference,
                                             QString& about)
{
    qCDebug(defaultLog, "FullTextIndex::parseXMPMetadataDocument : [%d] [%s]", docNumber, qUtf8Printable(path));
    QByteArray bytes;
    if (!readDocumentFile(path, RegularFile::kSidecarMax, &bytes))
        return;
    const QString text = xmpText(bytes, path, docNumber, "parseXMPMetadataDocument", title, reference, about);
    parseString(text, docNumber, TextTokenizer::Plain);
    m_store.finish();
}

void FullTextIndex::parseEmbeddedXMPDocument(const QString& path, int docNumber, QString& title, QString& reference,
                                             QString& about)
{
    if (!m_pDataSourcesManager)
        return;
    QString packet;
    const QString sidecar = sidecarFor(path);
    if (!sidecar.isEmpty()) {
        parseXMPMetadataDocument(sidecar, docNumber, title, reference, about);
        return;
    }
    if (!extractPacket(path, packet))
        return;
    parseString(xmpText(packet.toUtf8(), path, docNumber, "parseEmbeddedXMPDocument", title, reference, about),
                docNumber, TextTokenizer::Plain);
    m_store.finish();
}

bool FullTextIndex::extractPacket(const QString& path, QString& packet) const
{
    packet = QString();
    QString why;
    RegularFile::Handle checked;
    if (!openDocument(path, RegularFile::kMediaMax, &checked, &why)) {
        RegularFile::LogRefusal("FullTextIndex::ExtractXMPPacket", path, why);
        return false;
    }
    bool found = false;
    return readSettled(path, checked, [&] {
        found = ExtractXMPPacket(checked.procPath(), packet);
        return true;
    }) && found;
}

bool FullTextIndex::ExtractXMPPacket(const QString& path, QString& packet)
{
    packet = QString();
    XmpFiles file;
    if (!file.OpenFile(path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForRead | XmpFiles::kOpenOnlyXMP)) {
        qDebug("FullTextIndex::ExtractXMPPacket Unable to open file [%s]\n", qUtf8Printable(path));
        return false;
    }
    bool result = false;
    uint32_t format = 0;
    if (!file.GetFileInfo(&format)) {
        qDebug("FullTextIndex::ExtractXMPPacket GetFileInfo FAILED!\n");
    } else {
        QByteArray bytes;
        XmpFiles::PacketInfo info;
        if (!file.GetXMP(&bytes, &info)) {
            qDebug("FullTextIndex::ExtractXMPPacket GetXMP FAILED!\n");
        } else if (!bytes.isEmpty()) {
            packet = QString::fromUtf8(bytes);
            result = true;
        }
    }
    file.CloseFile(false);
    return result;
}

void FullTextIndex::addText(const QString& text, int docNumber, TextTokenizer::Mode mode)
{
    if (!text.isEmpty())
        parseString(text, docNumber, mode);
}

void FullTextIndex::parseString(const QString& text, int docNumber, TextTokenizer::Mode mode)
{
    if (text.isEmpty())
        return;
    TextTokenizer::tokenize(text, mode, [&](const QChar* w, int len) { m_documentWords.add(QStringView(w, len)); });
    m_documentWords.flush(m_store, docNumber, m_mapStopList);
}

void FullTextIndex::insertInDict(const QString& word, int docNumber)
{
    if (!TermFilter::accepts(word, m_mapStopList))
        return;
    const int i = m_store.insert(word, true);
    m_store.setTerm(i, true);
    m_store.addOccurrence(i, docNumber, 1, false);
}

QString FullTextIndex::getDocumentTitle(const QString& path)
{
    QByteArray bytes;
    QString why;
    if (!RegularFile::ReadContent(path, RegularFile::kPageMax, &bytes, &why)) {
        qWarning("cannot open file %s : %s", qUtf8Printable(path), qUtf8Printable(why));
        return path;
    }
    return TextTokenizer::htmlTitle(TextTokenizer::decodePage(bytes));
}

void FullTextIndex::refreshRootPathsCache()
{
    m_rootsResolved = false;
    closeDocumentFolders();
    m_mapRootPaths.clear();
    if (!m_pDataSourcesManager)
        return;
    for (const DataSource& ds : m_pDataSourcesManager->getDataSourceList(true))
        m_mapRootPaths.insert(ds.id(), ds.fullPath());
}

QString FullTextIndex::lookupRootPath(unsigned long dataSourceId) const
{
    return m_mapRootPaths.value(dataSourceId, QString());
}

QString FullTextIndex::getFullDocPath(const DocListEntry* entry) const
{
    if (!entry)
        return QString(QLatin1String(""));
    return getFullDocPath(entry->path, entry->dataSourceId);
}

QString FullTextIndex::getFullDocPath(const QString& path, unsigned long dataSourceId) const
{
    const QString root = lookupRootPath(dataSourceId);
    // By its first letter: Qt takes a name beginning with a colon for one of its resources.
    if (!path.startsWith(QLatin1Char('/')) && !root.isEmpty())
        return root.endsWith(QLatin1Char('/')) ? root + path : QString(root % QLatin1Char('/') % path);
    return path;
}

void FullTextIndex::setupDocumentList()
{
    refreshRootPathsCache();
    if (!m_pDataSourcesManager)
        return;
    const QList<DataSource> sources = m_pDataSourcesManager->getDataSourceList(true);
    for (qsizetype k = sources.size() - 1; k >= 0 && !m_stop->isRequested(); --k) {
        const qsizetype before = listedCount();
        setupDocumentListFromDirectory(sources[k].id(), sources[k].fullPath());
        qDebug("FullTextIndex::setupDocumentList: [%s] for data source '%s' : [%s] : Docs added: %d",
               qUtf8Printable(m_id), qUtf8Printable(idText(sources[k].id())), qUtf8Printable(sources[k].fullPath()),
               int(listedCount() - before));
    }
}

void FullTextIndex::setupDocumentListFromDirectory(unsigned long dataSourceId, const QString& dirPath)
{
    if (m_stop->requested())
        return;
    const QString root = lookupRootPath(dataSourceId);
    if (root.isEmpty() && m_bRelative) {
        qWarning("FullTextIndex::setupDocumentListFromDirectory: '%s' ** rootPath missing! **: %s",
                 qUtf8Printable(idText(dataSourceId)), qUtf8Printable(root));
        return;
    }
    if (!root.isEmpty() && !QFileInfo(root).isDir()) {
        qWarning("FullTextIndex::setupDocumentListFromDirectory: '%s' ** rootPath DOES NOT EXIST! **: %s",
                 qUtf8Printable(idText(dataSourceId)), qUtf8Printable(root));
        return;
    }
    const QFileInfo dirInfo(dirPath);
    if (dirPath.isEmpty() || !dirInfo.isDir() || !dirInfo.isReadable()) {
        qWarning("FullTextIndex::setupDocumentListFromDirectory: ** dirPath UNREADABLE! **: %s",
                 qUtf8Printable(dirInfo.absoluteFilePath()));
        return;
    }
    if (!m_nameFiltersMade || m_nameFiltersFor != m_filter) {
        m_nameFilters = NameFilters(nameFilters());
        m_nameFiltersFor = m_filter;
        m_nameFiltersMade = true;
    }
    // Reached below the data sources: a folder swapped for a link to elsewhere is not listed.
    RegularFile::Folder folder;
    const QStringList roots = documentRoots() + m_rootsGiven;
    if (folder.open(dirPath, roots))
        walkFolder(dataSourceId, root, roots, folder, QDir(dirPath).absolutePath());
}

// The root and the folder were checked once; each sub-folder is opened from its parent's
// descriptor by its one name, never by its path again.
void FullTextIndex::walkFolder(unsigned long dataSourceId, const QString& root, const QStringList& roots,
                               const RegularFile::Folder& folder, const QString& dirPath)
{
    if (m_stop->requested())
        return;
    qCDebug(defaultLog, "FullTextIndex::setupDocumentListFromDirectory: '%s' : [%s] [%s]", qUtf8Printable(idText(dataSourceId)),
           qUtf8Printable(root), qUtf8Printable(dirPath));
    // One reading of the folder gives its files and its sub-folders, each sorted by name. The
    // kinds come with the names: only the files the patterns take are made names of.
    QList<RegularFile::Folder::Entry> entries;
    folder.list(&entries, [this](const char* name, size_t size, RegularFile::Folder::Entry::Kind kind) {
        if (name[0] == '.')
            return false;
        if (kind == RegularFile::Folder::Entry::SubFolder)
            return true;
        return kind == RegularFile::Folder::Entry::File && m_nameFilters.matches(name, size).value_or(true);
    });
    QStringList files, dirs;
    for (const RegularFile::Folder::Entry& e : std::as_const(entries)) {
        if (e.kind == RegularFile::Folder::Entry::SubFolder)
            dirs << e.name;
        else if (m_nameFilters.matches(e.name))
            files << e.name;
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    const QString prefix = dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
    // The path a record keeps, its folder's part made once for the folder's files (at the root,
    // or outside it, file by file as before).
    const QString listed = m_bRelative ? VeskUtils::getRelativePath(prefix, {root}) : prefix;
    const bool byFile = m_bRelative && listed.isEmpty();
    // Nobody told of the walk's progress (the look at the documents): no message is made.
    const bool told = reportsProgress();
    for (const QString& name : std::as_const(files)) {
        if (m_stop->requested())
            return;
        if (!(m_bUnique && m_mapUsedNames.contains(name))) {
            const QString path = byFile ? VeskUtils::getRelativePath(prefix + name, {root}) : QString(listed % name);
            if (m_onListed) {
                m_onListed(folder, name, path, dataSourceId);
            } else {
                // Its date and size come with its read (noteFileFacts).
                if (m_listPart > 0 && m_docList.size() == m_listPart)
                    m_listedParts.push_back(std::exchange(m_docList, QList<DocListEntry>()));
                m_docList.append(DocListEntry(path, dataSourceId, QString(), QDateTime(), 0, QString()));
                qCDebug(defaultLog, "FullTextIndex : m_docList.append : '%s' [%s]", qUtf8Printable(idText(dataSourceId)),
                       qUtf8Printable(path));
            }
            if (m_bUnique)
                m_mapUsedNames.insert(name, 0);
        }
        if (told)
            emit message(tr("Rebuilding index '%1': documents %2").arg(m_name).arg(listedCount()));
    }
    for (const QString& sub : std::as_const(dirs)) {
        if (m_stop->isRequested())
            return;
        RegularFile::Folder child;
        if (folder.openFolder(&child, sub, roots, nullptr, RegularFile::NoFollow))
            walkFolder(dataSourceId, root, roots, child, prefix + sub);
    }
}
