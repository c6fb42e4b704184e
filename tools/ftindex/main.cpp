// Builds, queries and dumps a full-text index of an application folder with the engine the
// program uses, for people and for the benchmark.
//   vesk-ftindex build APPDIR INDEXID
//   vesk-ftindex query APPDIR INDEXID [--repeat N] [--count] WORD|"PHRASE WORDS"|PATTERN* ...
//   vesk-ftindex dump  APPDIR INDEXID
//   vesk-ftindex text  APPDIR INDEXID   (every document's path, a tab and its text on one line)
//   vesk-ftindex stop  APPDIR INDEXID MS|end+MS (a build as the search palette runs it, asked
//                       to stop after MS milliseconds, or MS after its last document was read:
//                       how long the stop takes)
#include "RegularFile.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "Prompter.h"
#include "SearchIndexDefinitions.h"
#include "SearchResultsPage.h"
#include "XmpFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool g_verbose = false;

void messages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_verbose || type >= QtCriticalMsg)
        fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// CPU time of this thread, which a loaded machine does not stretch as it does the clock.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Pages this process touched for the first time: each costs a fault, dear on some machines.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int usage()
{
    fprintf(stderr, "usage: vesk-ftindex build APPDIR INDEXID [--verbose] [--idx DIR] [--all-languages]\n"
                    "       vesk-ftindex query APPDIR INDEXID [--repeat N] [--count] [--verbose] WORDS...\n"
                    "       vesk-ftindex dump APPDIR INDEXID\n"
                    "       vesk-ftindex text APPDIR INDEXID\n"
                    "       vesk-ftindex stop APPDIR INDEXID MS|end+MS\n"
                    "A query argument holding blanks is a phrase; its words are also query words.\n"
                    "--idx DIR puts the index files in DIR instead of APPDIR/idx; --all-languages indexes\n"
                    "every language of the metadata, as the definition key ignoreLanguage does.\n");
    return 2;
}

QStringList listSetting(const SettingsMap& map, const char* key)
{
    QStringList out;
    for (const QString& s : map.GetSetting(key).split(',', Qt::SkipEmptyParts))
        out << s.trimmed();
    return out;
}

// The index of one definition of the application folder's settings, as the search palette
// makes it: definitions merged over [Indexing] IndexDefaults, files in the idx folder.
struct ToolIndex {
    CSettingsManager settings;
    std::unique_ptr<DataSourcesManager> sources;
    std::unique_ptr<FullTextIndex> index;

    // Beside the definition: index files in another folder, every language of the metadata.
    QString idxDir;
    bool allLanguages = false;

    bool open(const QString& appDir, const QString& id, QString* error)
    {
        if (!QDir::setCurrent(appDir)) {
            *error = "no such folder: " + appDir;
            return false;
        }
        auto* file = new CIniSettings();
        if (!file->Load(QDir::current().absoluteFilePath("Vesk.ini"), true)) {
            delete file;
            *error = "cannot read " + appDir + "/Vesk.ini";
            return false;
        }
        settings.append("ApplicationSettings", file);
        sources = std::make_unique<DataSourcesManager>(&settings);
        sources->LoadAndValidateDataPaths(nullptr, "vesk-ftindex");
        RegularFile::SetContentRoots(sources->getDataPathsList(true));
        RegularFile::SetOwnRoots({QDir::currentPath()});
        SettingsMap merged(settings.GetSetting("Indexing", "IndexDefaults"));
        for (int n = 1; n <= 14; ++n) {
            SettingsMap definition;
            if (!settings.GetSettingsMap("FullTextIndexes", QString::number(n), &definition))
                break;
            SettingsMap candidate = merged;
            CIniSettings::MergeSettingsMaps(&candidate, &definition, true);
            if (definition.GetSetting("id") != id)
                continue;
            index = std::make_unique<FullTextIndex>(candidate.GetSetting("type"), id, candidate.GetSetting("name"));
            const QString idx = QDir::current().absoluteFilePath(idxDir.isEmpty() ? QStringLiteral("idx") : idxDir);
            index->setDictionaryFile(idx + "/" + id + ".dict");
            index->setDocListFile(idx + "/" + id + ".docs");
            // A folder named on the command line is the user's choice, read as one.
            index->setFilesChosen(!idxDir.isEmpty());
            index->m_pDataSourcesManager = sources.get();
            index->m_filter = candidate.GetSetting("filter");
            index->m_tags = listSetting(candidate, "tags");
            index->m_titleTags = listSetting(candidate, "titleTags");
            index->m_referenceTags = listSetting(candidate, "referenceTags");
            index->m_bUnique = candidate.GetSettingBool("unique", true);
            index->m_bRelative = candidate.GetSettingBool("relative", true);
            if (candidate.GetSettingBool("ignoreLanguage", false) || allLanguages)
                index->m_language = QString();
            loadStoplist();
            return true;
        }
        *error = "no index definition with id " + id;
        return false;
    }

    void loadStoplist()
    {
        QFile file(QDir::current().absoluteFilePath(settings.GetSetting("Indexing", "Stoplist", "idx/stoplist.dat")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        int n = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString word = QString::fromUtf8(line).trimmed();
            if (!word.isEmpty())
                index->m_mapStopList.insert(word, n++);
        }
    }
};

// Warnings about data sources go to the error stream; there is no window to show them in.
class StderrPrompter : public Prompter
{
public:
    void warning(QWidget*, const QString& caption, const QString& text) override
    {
        fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(QString(text).replace("<br>", " ")));
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[k];
}

int build(ToolIndex& t)
{
    QElapsedTimer timer;
    timer.start();
    // As the search palette builds: every file, the dump among them, put in place together.
    const int result = t.index->rebuild();
    if (result != 0) {
        fprintf(stderr, "vesk-ftindex: no documents found for index %s\n", qUtf8Printable(t.index->m_id));
        return 1;
    }
    if (!t.index->indexFilesExist()) {
        fprintf(stderr, "vesk-ftindex: cannot write %s\n", qUtf8Printable(t.index->dictionaryFile()));
        return 1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    qint64 bytes = 0;
    for (int k = 0; k < t.index->volumeCount(); ++k) {
        FullTextIndex* v = t.index->volume(k);
        for (const QString& f : {v->dictionaryFile(), v->docListFile(), v->positionsFile()})
            bytes += QFileInfo(f).size();
    }
    printf("# build docs %d terms %u ms %.1f peak_kb %ld index_bytes %lld volumes %d\n", t.index->documentCount(),
           t.index->getSize(), ms, peakKilobytes(), bytes, t.index->volumeCount());
    return 0;
}

int query(ToolIndex& t, const QStringList& args)
{
    int repeat = 1;
    bool countOnly = false;
    QStringList terms, phrases;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--repeat" && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == "--count") {
            countOnly = true;
        } else if (args[i].contains(' ')) {
            phrases << args[i];
            terms << args[i].split(' ', Qt::SkipEmptyParts);
        } else {
            terms << args[i];
        }
    }
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    const long faultsStart = minorFaults();
    double firstCpu = 0;
    long firstFaults = 0;
    auto refuse = [&] {
        fprintf(stderr, "vesk-ftindex: index %s is missing or damaged; build it first\n", qUtf8Printable(t.index->m_id));
        return 1;
    };
    if (!t.index->readDict())
        return refuse();
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    t.index->refreshRootPathsCache();
    // The look at the documents changed since the build, which a window would not wait for:
    // timed apart from the queries, and from the CPU and faults of the first one.
    timer.restart();
    t.index->startChangeLook();
    t.index->waitForChangeLook();
    FullTextIndex::Changes changes = t.index->takeChanges();
    // Built again from many changed documents: then looked at once more.
    if (changes.rebuilt) {
        t.index->waitForChangeLook();
        const FullTextIndex::Changes after = t.index->takeChanges();
        changes.changed = after.changed;
        changes.removed = after.removed;
        changes.added = after.added;
    }
    const double lookWaitMs = double(timer.nsecsElapsed()) / 1e6;
    printf("# look_ms %.3f look_wait_ms %.3f documents %d changed %d removed %d added %d changing %d rebuilt %d\n",
           changes.lookMs, lookWaitMs, changes.documents, changes.changed, changes.removed, changes.added,
           int(t.index->changingDocuments().size()), int(changes.rebuilt));
    const double lookCpu = threadCpuMs() - cpuStart;
    const long lookFaults = minorFaults() - faultsStart;
    // As the palette answers: the answers counted and ranked, the first page's records read.
    const int pageLength = SearchIndexDefinitions::pageLength(t.settings.GetSetting("Search", "PageLength", "12"));
    timer.restart();
    SearchAnswers results;
    std::vector<double> times;
    for (int r = 0; r <= repeat; ++r) {
        timer.restart();
        results = t.index->answer(terms, phrases, {});
        int first = 0, end = 0;
        if (SearchResultsPage::pageRange(results.size(), pageLength, 0, &first, &end))
            results.read(first, end);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (r == 0) {
            firstCpu = threadCpuMs() - cpuStart - lookCpu;
            firstFaults = minorFaults() - faultsStart - lookFaults;
        }
        // Damage met by the query itself (postings or positions that do not check out).
        if (t.index->isDamaged())
            return refuse();
    }
    const double first = times.front();
    times.erase(times.begin());
    printf("# load_ms %.3f first_ms %.3f p50_ms %.4f p95_ms %.4f results %d peak_kb %ld first_cpu_ms %.3f first_faults %ld\n",
           loadMs, loadMs + first, percentile(times, 0.5), percentile(times, 0.95), int(results.size()), peakKilobytes(),
           firstCpu, firstFaults);
    if (!countOnly) {
        const QList<DocListEntry> all = results.toList();
        if (t.index->isDamaged())
            return refuse();
        for (const DocListEntry& e : all)
            printf("%s\t%d\n", qUtf8Printable(e.path), e.frequency);
    }
    return 0;
}

int dump(ToolIndex& t)
{
    if (!t.index->readDict()) {
        fprintf(stderr, "vesk-ftindex: index %s is missing or damaged\n", qUtf8Printable(t.index->m_id));
        return 1;
    }
    QTextStream out(stdout);
    out << "# documents " << t.index->documentCount() << "\n";
    int n = 0;
    for (int k = 0; k < t.index->volumeCount(); ++k) {
        const FullTextIndex* v = t.index->volume(k);
        for (int i = 0; i < v->recordCount(); ++i) {
            const DocListEntry& e = v->record(i);
            out << n++ << '\t' << e.path << '\t' << e.title << '\t' << e.reference << '\n';
        }
    }
    out << "# terms " << t.index->getSize() << "\n";
    out.flush();
    out << t.index->dumpText().remove('\r');
    return 0;
}

// The build on a thread of its own, as the search palette runs it, asked to stop after ms
// milliseconds; the time from the request until the build has returned. A build that ends
// first reports result 0 and a latency of 0.
// With afterReading, ms count from the last document read, so that the request falls in the
// phases after it (the sort, the files).
int stop(ToolIndex& t, int ms, bool afterReading)
{
    QElapsedTimer timer;
    std::atomic<int> read{0};
    std::atomic<qint64> lastReadAt{-1};
    QObject::connect(t.index.get(), &FullTextIndex::message, t.index.get(),
                     [&](const QString& text) {
                         if (!text.contains('%'))
                             return;
                         ++read;
                         if (text.contains(QLatin1String(": 100% :")))
                             lastReadAt = timer.elapsed();
                     },
                     Qt::DirectConnection);
    std::atomic<bool> done{false};
    int result = -1;
    timespec cpuAtEnd{};
    qint64 endedAt = 0;
    timer.start();
    std::thread worker([&] {
        result = t.index->loadOrBuild();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAtEnd);
        endedAt = timer.elapsed();
        done = true;
    });
    while (!done && (afterReading ? lastReadAt < 0 || timer.elapsed() < lastReadAt + ms : timer.elapsed() < ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The worker's own processor time from the request on: the stop's cost on a machine that
    // is not shared with other work.
    clockid_t workerClock;
    timespec cpuAtRequest{};
    const bool cpuKnown = pthread_getcpuclockid(worker.native_handle(), &workerClock) == 0
                          && clock_gettime(workerClock, &cpuAtRequest) == 0;
    const qint64 requested = timer.nsecsElapsed();
    const int readAtRequest = read;
    const bool endedFirst = done;
    t.index->requestStop();
    worker.join();
    const double latency = endedFirst ? 0 : double(timer.nsecsElapsed() - requested) / 1e6;
    const double cpu = endedFirst || !cpuKnown ? 0
                                               : double(cpuAtEnd.tv_sec - cpuAtRequest.tv_sec) * 1e3
                                                     + double(cpuAtEnd.tv_nsec - cpuAtRequest.tv_nsec) / 1e6;
    printf("# stop after_ms %.1f latency_ms %.1f cpu_ms %.1f result %d read %d read_after %d after_reading_ms %lld\n",
           double(requested) / 1e6, latency, cpu, result, readAtRequest, read - readAtRequest,
           lastReadAt < 0 ? -1LL : (long long)((endedFirst ? endedAt : requested / 1000000) - lastReadAt));
    return 0;
}

// The text the index reads from a page with its markup blanked and its entities decoded, or the
// metadata's text; tabs and line breaks become blanks.
QString plainText(const QString& text, TextTokenizer::Mode mode)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (mode == TextTokenizer::Html && (c == '<' || c == '&')) {
            char32_t decoded = 0;
            const qsizetype skip = TextTokenizer::markupLength(text, i, &decoded);
            if (skip > 0) {
                out += decoded ? QString::fromUcs4(&decoded, 1) : QStringLiteral(" ");
                i += skip - 1;
                continue;
            }
        }
        out += c == '\t' || c == '\n' || c == '\r' ? QChar(' ') : c;
    }
    return out;
}

// For another engine given the same text: each document of the index under the path the index
// gives it, with the text the build read from its file (a sidecar stands for its asset).
int text(ToolIndex& t)
{
    if (!t.index->readDict()) {
        fprintf(stderr, "vesk-ftindex: index %s is missing or damaged\n", qUtf8Printable(t.index->m_id));
        return 1;
    }
    // The records read in one pass, as the look at the documents reads them: one read each
    // would add to this reading what the build does not do.
    QStringList names;
    for (int k = 0; k < t.index->volumeCount(); ++k)
        if (!t.index->volume(k)->readRecords([&](int, DocListEntry&& e) { names << e.path; })) {
            fprintf(stderr, "vesk-ftindex: index %s is damaged\n", qUtf8Printable(t.index->m_id));
            return 1;
        }
    // The files as the build listed them, before a sidecar's record took its asset's path.
    t.index->Unload();
    t.index->setupDocumentList();
    if (t.index->m_docList.size() != names.size()) {
        fprintf(stderr, "vesk-ftindex: the library has changed since index %s was built\n", qUtf8Printable(t.index->m_id));
        return 1;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < names.size(); ++i) {
        TextTokenizer::Mode mode = TextTokenizer::Plain;
        QString title, reference, about;
        const QString body = t.index->documentText(i, &mode, &title, &reference, &about);
        if (out.write((names[i] + '\t' + plainText(body, mode) + '\n').toUtf8()) < 0)
            return 1;
    }
    return out.flush() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    g_verbose = args.removeAll("--verbose") > 0;
    ToolIndex t;
    t.allLanguages = args.removeAll("--all-languages") > 0;
    const qsizetype idxAt = args.indexOf("--idx");
    if (idxAt >= 0 && idxAt + 1 < args.size()) {
        t.idxDir = QFileInfo(args[idxAt + 1]).absoluteFilePath();
        args.remove(idxAt, 2);
    }
    qInstallMessageHandler(messages);
    // Debug lines are dropped unless asked for: the hot paths' are then not even made.
    if (!g_verbose)
        QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, false);
    if (args.size() < 3)
        return usage();
    const QString command = args[0];
    StderrPrompter prompter;
    Prompter::install(&prompter);
    QString error;
    if (!t.open(QFileInfo(args[1]).absoluteFilePath(), args[2], &error)) {
        fprintf(stderr, "vesk-ftindex: %s\n", qUtf8Printable(error));
        return 1;
    }
    XmpFiles::Initialize();
    int result = 2;
    if (command == "build")
        result = build(t);
    else if (command == "query")
        result = query(t, args.mid(3));
    else if (command == "dump")
        result = dump(t);
    else if (command == "text")
        result = text(t);
    else if (command == "stop" && args.size() > 3)
        result = stop(t, args[3].startsWith("end+") ? args[3].mid(4).toInt() : args[3].toInt(), args[3].startsWith("end+"));
    else
        usage();
    t.index.reset();
    XmpFiles::Terminate();
    Prompter::install(nullptr);
    return result;
}
