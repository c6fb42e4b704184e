#pragma once
#include "BuildStop.h"
#include "DocListEntry.h"
#include "DocumentRecords.h"
#include "DocumentSums.h"
#include "DocumentWords.h"
#include "Document.h"
#include "IndexSideFiles.h"
#include "IndexStore.h"
#include "NameFilters.h"
#include "SearchAnswers.h"
#include "RegularFile.h"
#include "Term.h"
#include "TermFilter.h"
#include "TextTokenizer.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class DataSourcesManager;
class IndexChangeLook;
class StagedFiles;

// One full-text index: the document list, the term dictionary with postings and word
// positions, its files, the build from the enabled data sources and the query.
class FullTextIndex : public QObject
{
    Q_OBJECT
public:
    // The postings of one term as they stand in the ".dict" file (descending document numbers).
    struct Entry {
        explicit Entry(int docNumber) { documents.append(Document(docNumber, 1)); }
        explicit Entry(const QList<Document>& list) : documents(list) {}
        QList<Document> documents;
    };
    // The positions of one word in one document.
    struct PosEntry {
        explicit PosEntry(uint position) { positions.append(position); }
        QList<uint> positions;
    };

    // Document numbers are 16-bit: one volume of an index lists at most this many documents.
    // A larger index is split into volumes, each a set of files of its own: volume 0 has the
    // index's file names, volume k after it the names with ".<k+1>" before the extension
    // ("text.2.dict"), and a ".volumes" record binds them.
    static const int MaxDocuments = 32767;
    // What makeIndex and loadOrBuild return for a build asked to stop: nothing of it is kept,
    // and the index files stay as they were.
    static const int Stopped = 2;

    FullTextIndex(const QString& type, const QString& id, const QString& name);
    ~FullTextIndex() override;

    void Clear();
    // Forgets what was read or built, so that the next load reads or builds it again.
    void Unload();

    // ---- Files
    void setDictionaryFile(const QString& path) { m_dictFile = path; }
    void setDocListFile(const QString& path) { m_docListFile = path; }
    QString dictionaryFile() const { return m_dictFile; }
    QString docListFile() const { return m_docListFile; }
    // The files lie in a folder the user named (a tool's command line), not in the program's
    // own "idx" folder: they are read by that name.
    void setFilesChosen(bool chosen) { m_bFilesChosen = chosen; }
    bool indexFilesExist() const;
    // Both files through SafeSave, then the positions and the data-source record beside them.
    // False (nothing written) for an index without documents or when a file cannot be written.
    bool writeDict();
    bool writeDocumentList();
    // False, with the index left empty and unloaded, when a file is missing or not sound, or a
    // side file does not belong to the ".dict" and ".docs" files.
    bool readDict();
    bool readDocumentList();
    bool DumpDictionary();
    // The lines of the ".dat" file, in term order.
    QString dumpText();
    // The number of distinct terms of all volumes.
    uint getSize() const;

    // The ".dat", positions, term directory, data-source and volume record paths derived from
    // the ".dict" path.
    QString dumpFile() const;
    QString volumesFile() const;
    QString positionsFile() const;
    QString sourcesFile() const;
    QString termsFile() const;
    // What each document read as when it was indexed.
    QString sumsFile() const;
    // The enabled data sources as the record beside the index holds them.
    QString sourcesRecord() const;
    // Reads the index when its files are sound and were built from the data sources enabled
    // now; else rebuilds it and writes its files. Returns the makeIndex result, or 0 after a read.
    int loadOrBuild();
    // Builds the index afresh and puts all its files in place together, the dump among them:
    // a build stopped, failed or killed never leaves a dump ahead of the files it describes.
    // Returns the makeIndex result; a build asked to stop returns Stopped.
    int rebuild();
    // Asks a build running on another thread to stop; it does within a document or a batch of
    // terms. The request stays until the next build is allowed (buildStop().clear()).
    void requestStop() { m_stop->request(); }
    BuildStop& buildStop() { return *m_stop; }
    // A query met damaged index files (a posting or position list that does not check out): the
    // index answers nothing more, and the next loadOrBuild rebuilds it.
    bool isDamaged() const;
    // The documents the last query left out, over all volumes: re-read for their phrases, they no
    // longer read as they were indexed.
    int changedDocumentsLeftOut() const;

    // ---- Changes since the build
    // What the look at the index's documents found since the last takeChanges.
    struct Changes {
        // The look's first report came in: every document was compared.
        bool looked = false;
        int documents = 0;
        // The comparison of every document with its record (no document read).
        double lookMs = 0;
        // Documents read again alone, answered from their text now; those gone, left out.
        int changed = 0;
        int removed = 0;
        // Documents the build would take now that it did not: read alone and answered as changed ones.
        int added = 0;
        // Left out while they keep changing.
        int changing = 0;
        // So many changed that the index is built again, in the background.
        bool rebuilding = false;
        // That build ended, and the index was read again from its files.
        bool rebuilt = false;
        // The build's latest progress; none once its end is taken, so that it never follows it.
        QString progress;
        bool any() const { return looked || changed || removed || added || changing || rebuilding || rebuilt || !progress.isEmpty(); }
    };
    // Starts a look, on a thread of its own, at every document's identity, size, modification
    // and change time against what the build read, without reading the documents and without
    // holding the caller. A document found changed is read again alone once it holds still
    // (m_quietMs), and answered from its text as it is; one gone is left out; one that keeps
    // changing is left out until it holds still. The data sources are walked as the build walks
    // them: a document it would take now that no record names is read alone as a changed one.
    // Many changed: the index is built again in the background, and read again when that is
    // done. changesFound() says when there is news.
    void startChangeLook();
    void stopChangeLook();
    bool isLookingForChanges() const;
    // Blocks until the look's first report is in (or the rebuild it started has ended).
    void waitForChangeLook();
    // Installs what the look found since the last call, on the index's own thread.
    Changes takeChanges();
    // The documents left out while they keep changing: their paths as recorded.
    QStringList changingDocuments() const;
    // Above this many changed documents the index is built again rather than its documents read
    // again alone; -1: a twentieth of the documents, at least 64.
    int m_rebuildAbove = -1;
    // How long a changed document must hold still before it is read again.
    int m_quietMs = 500;

    // ---- Volumes
    int volumeCount() const { return 1 + int(m_volumes.size()); }
    // Volume k (0 is this index itself).
    FullTextIndex* volume(int k) { return k == 0 ? this : m_volumes[size_t(k - 1)].get(); }
    const FullTextIndex* volume(int k) const { return k == 0 ? this : m_volumes[size_t(k - 1)].get(); }
    // The documents of every volume.
    int documentCount() const;
    // The documents of this volume: those a build listed, or the records of the ".docs" file
    // read, each decoded on first use.
    int recordCount() const { return m_docList.isEmpty() ? m_records->size() : int(m_docList.size()); }
    const DocListEntry& record(int doc) const { return m_docList.isEmpty() ? m_records->at(doc) : m_docList.at(doc); }
    // Every record of this volume in order, read in one pass and kept nowhere; false when one no
    // longer reads as it did.
    bool readRecords(const std::function<void(int, DocListEntry&&)>& visit) const;
    // Files of volume k (k >= 1) beside the index's own.
    static QString volumePath(const QString& path, int k);

    // ---- Build
    int makeIndex();
    void setupDocumentList();
    void setupDocumentListFromDirectory(unsigned long dataSourceId, const QString& dirPath);
    void refreshRootPathsCache();
    QString lookupRootPath(unsigned long dataSourceId) const;
    QString getFullDocPath(const DocListEntry* entry) const;
    QString getFullDocPath(const QString& path, unsigned long dataSourceId) const;
    void parseHTMLDocument(const QString& path, int docNumber, QString& title, QString& reference);
    void parseXMPMetadataDocument(const QString& path, int docNumber, QString& title, QString& reference,
                                  QString& about);
    void parseEmbeddedXMPDocument(const QString& path, int docNumber, QString& title, QString& reference,
                                  QString& about);
    static bool ExtractXMPPacket(const QString& path, QString& packet);
    // The packet of a checked media file inside the data sources.
    bool extractPacket(const QString& path, QString& packet) const;
    bool readDocumentFile(const QString& path, qint64 maxBytes, QByteArray* data) const;
    // The enabled data paths as RegularFile::ResolvedRoots gives them.
    QStringList documentRoots() const;
    const RegularFile::Roots& openedRoots() const;
    const RegularFile::Roots& folderRoots() const;
    void parseString(const QString& text, int docNumber, TextTokenizer::Mode mode = TextTokenizer::Html);
    void insertInDict(const QString& word, int docNumber);
    static QString getDocumentTitle(const QString& path);
    // The file name an "about" value names beside a sidecar, or a null string when it is no
    // plain file name.
    static QString aboutFileName(const QString& about);

    // The text of document docNumber of this volume as the build reads it (the page, or the
    // metadata's collected text), with its title, reference and "about"; *source, when given,
    // gets the file the text came from (a picture's sidecar, say).
    QString documentText(int docNumber, TextTokenizer::Mode* mode, QString* title, QString* reference,
                         QString* about, QString* source = nullptr);
    // The same read from full, the file the document list named for it.
    QString documentText(const QString& full, int docNumber, TextTokenizer::Mode* mode, QString* title,
                         QString* reference, QString* about, QString* source = nullptr);
    // Metadata files' extensions, in the order a metadata file is looked for beside its asset.
    static const QStringList& metadataExtensions();
    static bool isMetadataFile(const QString& path);
    // A picture or clip: its text comes from its sidecar when it has one.
    static bool readsThroughSidecar(const QString& path);
    // The name filters of m_filter (blanks or semicolons between them).
    QStringList nameFilters() const;

    // ---- Query
    // The answers, best first, their records read only when asked for (the page on show).
    SearchAnswers answer(const QStringList& terms, const QStringList& termSeq, const QStringList& seqWords);
    // The same with every record read; none when the index's files turned out damaged.
    QList<DocListEntry> query(const QStringList& terms, const QStringList& termSeq, const QStringList& seqWords);
    static QStringList split(const QString& term);
    static bool matchesWildcard(QStringView pattern, QStringView term);
    // The terms of all volumes that match a wildcard term, in text order.
    QStringList getWildcardTerms(const QString& term) const;
    // The same in the order their postings are taken: the most common over all volumes first,
    // then the others from the rarest on.
    QStringList wildcardExpansion(const QString& term) const;
    // The union of the postings of the terms this volume holds; a document in several keeps the
    // frequency of the first term given that holds it.
    QList<Document> setupDummyTerm(const QStringList& terms) const;
    int searchForPattern(const QStringList& termSeq, const QStringList& seqWords, const QString& fileName);
    // The postings of a term, ascending document numbers; empty when it is not a term.
    QList<Document> postings(const QString& term) const;
    Entry entry(const QString& term) const;

    // ---- Settings the palette gives
    QList<DocListEntry> m_docList;
    QMap<QString, int> m_mapStopList;
    QMap<unsigned long, QString> m_mapRootPaths;
    DataSourcesManager* m_pDataSourcesManager = nullptr;
    bool m_bUnique = false;
    bool m_bRelative = false;
    QMap<QString, int> m_mapUsedNames;
    QString m_type;
    QString m_id;
    QString m_name;
    QString m_filter;
    QStringList m_tags;
    QStringList m_titleTags;
    QStringList m_referenceTags;
    bool m_bLoaded = false;
    bool m_bEnabled = false;
    QString m_language = QStringLiteral("en");
    QString m_resultsRef;
    // Documents per volume; lower in tests, to reach the limit with a few files.
    int m_maxDocuments = MaxDocuments;
    // For tests: called with a document's path after its bytes were read, before its file is
    // looked at again, as another program's save would land.
    std::function<void(const QString& path)> m_afterRead;

signals:
    void message(const QString& text);
    // The look at the documents has news for takeChanges (emitted on the look's thread).
    void changesFound();

private:
    std::unique_ptr<FullTextIndex> makeVolume(int k) const;
    // The palette's settings (data sources, roots, definition, stop list) handed to the volumes.
    void syncVolumes();
    void copySettings(FullTextIndex& to) const;
    // makeIndex without the dump.
    int buildIndex();
    int stopBuild();
    bool indexDocuments(FullTextIndex* reporter, int first, int total);
    bool readVolume();
    bool writeIndex(bool withDump);
    bool writeVolume(StagedFiles& files);
    bool writeDocumentList(StagedFiles& files);
    // The ".dat" file's lines, and its bytes; false when the build was asked to stop meanwhile.
    bool appendDump(QString& text, BuildStop* stop) const;
    bool dumpBytes(QByteArray* bytes);
    struct Candidate {
        int doc;
        qint64 score;
    };
    // The documents this volume answers with, best first, their records read and checked;
    // expansions: each wildcard term's wildcardExpansion.
    std::vector<Candidate> queryVolume(const QStringList& terms, const QStringList& termSeq,
                                       const QHash<QString, QStringList>& expansions);
    // The same from the index's files, the documents read again since set aside.
    std::vector<Candidate> indexedCandidates(const QStringList& terms, const QStringList& termSeq,
                                             const QHash<QString, QStringList>& expansions);
    // The documents read again since the build that answer, from their text as it is now.
    std::vector<Candidate> revisedCandidates(const QStringList& terms, const QStringList& termSeq,
                                             const QHash<QString, QStringList>& expansions) const;
    void countWildcardTerms(const QString& pattern, QMap<QString, int>* counts) const;
    QMap<QString, int> wildcardCounts(const QString& term) const;
    // Terms of all volumes in text order, each once with its document count; false when stop
    // was requested before the end.
    bool forEachTerm(const std::function<void(QStringView, int)>& visit, BuildStop* stop = nullptr) const;
    // Every file of this index: all volumes, records and side files, also stale ones.
    QStringList indexFiles() const;
    // A name in the index's folder that is one of its files, or a copy of one staged by SafeSave.
    bool isOwnFileName(const QString& name) const;
    bool isStagedCopy(const QString& name) const;
    void removeIndexFiles(const QStringList& keep = {}) const;

    void addText(const QString& text, int docNumber, TextTokenizer::Mode mode);
    QString xmpText(const QByteArray& data, const QString& path, int docNumber, const char* reader, QString& title,
                    QString& reference, QString& about);
    QString sidecarFor(const QString& mediaPath) const;
    bool readSettled(const QString& path, const RegularFile::Handle& file, const std::function<bool()>& read) const;
    // roots: those a link met in the walk may lead into, made once for the walk.
    void walkFolder(unsigned long dataSourceId, const QString& root, const QStringList& roots,
                    const RegularFile::Folder& folder, const QString& dirPath);
    // Someone takes the progress messages: they are made only then.
    bool reportsProgress() const;
    // Given each document the walk lists (the folder it lies in, its name there, its path as a
    // record keeps it and its data source) in place of the document list.
    std::function<void(const RegularFile::Folder&, const QString&, const QString&, unsigned long)> m_onListed;
    // While a build walks: the lists of m_listPart records each, filled before m_docList.
    int m_listPart = 0;
    std::vector<QList<DocListEntry>> m_listedParts;
    qsizetype listedCount() const;
    QString readListed(DocListEntry& record, int docNumber, TextTokenizer::Mode* mode, QString* source,
                       const QString* listed = nullptr, QString* recordFile = nullptr);
    // A document opened from the folder it lies in, held for the documents after it in the same
    // folder; one that is a link is opened from the roots, where it may lead.
    bool openDocument(const QString& path, qint64 maxBytes, RegularFile::Handle* file, QString* why) const;
    bool holdDocumentFolder(const QString& dir) const;
    void closeDocumentFolders() const;
    void noteFileFacts(DocListEntry& record, const QString& full, const QString& source) const;
    enum SideFile { SideAbsent, SideRead, SideDamaged };
    SideFile openTermDirectory(QString* error);
    // The dictionary, opened and checked against the term directory on first use; null, and
    // the index damaged, when it is refused.
    const IndexFile* dictionaryHandle();
    // The store's index of a term, its block of the term directory read first when it is not yet.
    int findTerm(QStringView word) const;
    // Reads one block of the term directory into the store; damage marks the index damaged.
    bool loadTermBlock(int block) const;
    // The blocks that may hold terms with the prefix (every block for an empty one).
    void loadTerms(QStringView prefix) const;
    SideFile openPositions(const IndexStamp& files, IndexStamp* stamp, QString* error);
    bool writePositions(StagedFiles& files, const IndexStamp& stamp);
    int wordPositions(const QString& word);
    // Opens the positions file put off at the load, with the load's checks, on first use.
    bool positionsAvailable() const;
    void markDamaged(const QString& why);
    // A document found changed while a query read it again: left out and counted.
    void leaveOutChanged(const QString& why);
    void resetIndex();
    void filterPhrases(std::vector<Candidate>& candidates, const std::vector<std::vector<int>>& phrases);
    std::vector<Candidate> phraseCandidates(const std::vector<std::vector<int>>& phrases);
    // Which documents of the volume a list holds, a bit each, and how many it holds before each
    // 64: a document's place in the list is counted, not searched for.
    struct DocBits {
        std::vector<uint64_t> bits;
        std::vector<uint32_t> before;
        template <typename List, typename DocOf>
        void make(const List& list, int docCount, DocOf docOf);
        bool has(int doc) const { return (bits[size_t(doc) >> 6] >> (doc & 63)) & 1; }
        uint32_t place(int doc) const
        {
            const size_t w = size_t(doc) >> 6;
            return before[w] + count(bits[w] & ((uint64_t(1) << (doc & 63)) - 1));
        }
        // The bits set, without a call on machines built for the oldest instruction set.
        static uint32_t count(uint64_t v)
        {
            v = v - ((v >> 1) & 0x5555555555555555ull);
            v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
            v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
            return uint32_t((v * 0x0101010101010101ull) >> 56);
        }
    };
    // A word's positions decoded: its documents (ascending), and where each one's positions start.
    struct PositionTable {
        const char* source = nullptr;
        qsizetype size = -1;
        bool decoded = false;
        std::vector<int> docs;
        std::vector<uint32_t> starts;
        std::vector<uint32_t> positions;
        // Per document, bit p % 64 set for every position p: a phrase whose words' bits never
        // line up does not occur, and its positions need no walk.
        std::vector<uint64_t> spread;
        DocBits present;
    };
    // Null the first time a word's positions are asked for.
    const PositionTable* positionTable(int id) const;
    // A term's postings as bits, made the second time they are met with another's and then kept.
    struct PostingBits {
        const Document* source = nullptr;
        qsizetype size = -1;
        bool made = false;
        DocBits bits;
    };
    const DocBits* postingBits(int id) const;
    // Documents in every list, their scores summed (with scores); false when a list has no bits yet.
    bool intersectByBits(const QList<Term>& terms, std::vector<Candidate>* out, bool scores = true) const;
    qint64 phraseCountFromText(int doc, const std::vector<std::vector<int>>& phrases, bool* all);
    // The text of document docNumber read again from source, the file the build read it from and
    // no other; a null string, the document left out, when it no longer reads as indexed.
    QString indexedText(int docNumber, TextTokenizer::Mode* mode);
    QString readText(const QString& full, int docNumber, TextTokenizer::Mode* mode, QString* title,
                     QString* reference, QString* about, QString* source, bool findSidecar);

    IndexStore m_store;
    // Replaced, never opened again: answers read from the records they were found in.
    std::shared_ptr<DocumentRecords> m_records = std::make_shared<DocumentRecords>();
    DocumentSums m_sums;
    DocumentWords m_documentWords;
    // The ".dict" file a read came from, kept open for postings read on demand; their entries
    // are checked against the term directory's CRCs when it was read.
    std::unique_ptr<IndexFile> m_dictHandle;
    bool m_dictChecked = false;
    mutable QStringList m_rootsGiven;
    mutable QStringList m_resolvedRoots;
    mutable bool m_rootsResolved = false;
    // Those roots opened once, for every document of a build to be reached from.
    mutable RegularFile::Roots m_openedRoots;
    mutable RegularFile::Roots m_folderRoots;
    // The folder of the last document opened.
    mutable RegularFile::Folder m_documentFolder;
    mutable QString m_documentFolderPath;
    mutable RegularFile::Folder m_parentFolder;
    mutable QString m_parentFolderPath;
    // The file the last document read came from, and its version as its descriptor gave it
    // before the read: the build's record of it needs no second look by name.
    struct FileRead {
        QString path;
        FileVersion file;
    };
    mutable FileRead m_lastRead;
    // m_filter's patterns, made once for a walk.
    NameFilters m_nameFilters;
    QString m_nameFiltersFor;
    bool m_nameFiltersMade = false;
    // After a read with a term directory: its terms come into the store a block at a time.
    std::shared_ptr<TermDirectory> m_terms;
    // Where each record of the ".docs" file last written lies, and its CRC-32.
    std::vector<quint32> m_recordOffsets;
    std::vector<quint32> m_recordCrcs;
    QString m_dictFile;
    QString m_docListFile;
    bool m_bFilesChosen = false;
    quint64 m_docsSize = 0;
    quint32 m_docsCrc = 0;
    uint32_t m_wordNum = 0;
    // Positions: all kept by a build; after a read, each phrase word's read from the ".pos"
    // file on first use (m_posFetched by word index).
    bool m_positionsLoaded = false;
    std::unique_ptr<IndexFile> m_posHandle;
    // The positions file is opened when a phrase first needs it.
    bool m_positionsLater = false;
    std::unique_ptr<IndexSideFiles::PositionsReader> m_posReader;
    std::vector<char> m_posFetched;
    mutable std::unordered_map<int, PositionTable> m_positionTables;
    mutable std::unordered_map<int, PostingBits> m_postingBits;
    bool m_bDamaged = false;
    int m_nChangedLeftOut = 0;
    // Documents of this volume read again, gone or changing since the build: the index's answers
    // for them are set aside.
    struct Revised {
        enum State { Read, Removed, Changing };
        State state = Read;
        DocListEntry record;
        // Every word of its text as the build tokenizes it, with its positions (from 1).
        QHash<QString, std::vector<uint32_t>> words;
    };
    std::unordered_map<int, Revised> m_revised;
    friend class IndexChangeLook;
    std::unique_ptr<IndexChangeLook> m_look;
    // The folder of the index's files, opened once by a read and shared with its volumes.
    std::shared_ptr<RegularFile::Folder> m_filesFolder;
    // The sizes and CRCs of this volume's ".dict" and ".docs" files as read or written.
    IndexStamp m_filesStamp;
    std::vector<std::unique_ptr<FullTextIndex>> m_volumes;
    // Shared with the volumes: one request stops them all.
    std::shared_ptr<BuildStop> m_stop = std::make_shared<BuildStop>();
};
