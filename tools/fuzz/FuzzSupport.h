#pragma once
// One quiet application object for the whole fuzz run, created on first use, and what the
// targets share: bytes as a QByteArray, a scratch folder and the share of slow checks.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

template <class App>
inline App* fuzzApplication()
{
    static App* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char arg0[] = "fuzz";
        static char* argv[] = {arg0, nullptr};
        return new App(argc, argv);
    }();
    return app;
}

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A folder for checks that need real files: in memory (/dev/shm) where there is one, so no
// flush reaches a disk; VESK_FUZZ_SCRATCH overrides. Removed when the process ends.
inline QString fuzzScratchDir()
{
    static const QTemporaryDir dir = [] {
        QString base = qEnvironmentVariable("VESK_FUZZ_SCRATCH");
        if (base.isEmpty()) {
            const QFileInfo shm(QStringLiteral("/dev/shm"));
            base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        }
        return QTemporaryDir(base + QStringLiteral("/vesk-fuzz-XXXXXX"));
    }();
    return dir.path();
}

// True for the first input and then for one in `every`: the share that also goes through files.
inline bool fuzzSlowCheckDue(unsigned every = 256)
{
    static unsigned count = 0;
    return count++ % every == 0;
}
