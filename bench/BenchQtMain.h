#pragma once
// main() for benchmarks that need a quiet, offscreen QApplication.
#include <QApplication>

#include <benchmark/benchmark.h>

inline int benchQtMain(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
