/*
 * Command line front end of the sample generator. It reads the folder and the two counts, refuses
 * wrong input before anything is written, and hands the rest to SampleWriter, whose error text it
 * prints. The exit code is 0 for success or help, 1 when writing failed and 2 for a wrong command
 * line.
 */
#include "SampleTaxa.h"
#include "SampleWriter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Takes the stream because help that was asked for goes to stdout, while help after a mistake goes
// to stderr. The limits come from the constants that readCount() is given, so text and check
// agree.
void usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: vesk-sample DIR [--taxa N] [--sources K]\n"
                 "Writes a complete Vesk application folder with a sample library into DIR,\n"
                 "which must not exist yet or be empty.\n"
                 "  --taxa N     number of taxa, 1 to %d (default 24); with 20000 or more, also a\n"
                 "               folder Photographs of 20 photographs of 12 Mpx for benchmarks\n"
                 "  --sources K  number of data sources, 1 to %d (default 2)\n",
                 SampleTaxa::kMaxTaxa, SampleWriter::kMaxSources);
}

// Reads the argument after the option and moves i onto it, so the caller's loop does not take the
// number for a folder. *value changes only on success, which keeps the default otherwise.
bool readCount(const QStringList& args, int& i, const char* option, int min, int max, int* value)
{
    if (i + 1 >= args.size()) {
        std::fprintf(stderr, "vesk-sample: %s needs a number\n", option);
        return false;
    }
    bool ok = false;
    const int v = args[++i].toInt(&ok);
    // toInt() refuses trailing characters, so "12x" fails through ok. With the limits 1 and 9 of
    // --sources, "9" passes and "0" and "10" do not.
    if (!ok || v < min || v > max) {
        std::fprintf(stderr, "vesk-sample: %s must be a whole number from %d to %d, not \"%s\"\n", option, min, max,
                     qPrintable(args[i]));
        return false;
    }
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures are drawn with fonts, which need a platform; none of it is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before the writer draws pictures, and after the platform is set, because the
    // constructor reads that variable.
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    QString dir;
    int taxa = 24, sources = 2;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--taxa")) {
            if (!readCount(args, i, "--taxa", 1, SampleTaxa::kMaxTaxa, &taxa))
                return 2;
        } else if (a == QLatin1String("--sources")) {
            if (!readCount(args, i, "--sources", 1, SampleWriter::kMaxSources, &sources))
                return 2;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else if (a.startsWith(QLatin1Char('-'))) {
            // Tested after the known options. A folder whose name starts with a dash has to be
            // given with a path, such as ./-x.
            std::fprintf(stderr, "vesk-sample: unknown option \"%s\"\n", qPrintable(a));
            usage(stderr);
            return 2;
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            std::fprintf(stderr, "vesk-sample: more than one folder given (\"%s\" and \"%s\")\n", qPrintable(dir), qPrintable(a));
            return 2;
        }
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr, "vesk-sample: no folder given\n");
        usage(stderr);
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    SampleWriter writer(dir, taxa, sources);
    QString error;
    if (!writer.write(&error)) {
        std::fprintf(stderr, "vesk-sample: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("vesk-sample: wrote %d taxa in %d data source%s to %s (%.1f s)\n", taxa, sources, sources == 1 ? "" : "s",
                qPrintable(dir), timer.elapsed() / 1000.0);
    return 0;
}
