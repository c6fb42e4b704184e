#pragma once
// One quiet application object for the whole fuzz run, created on first use.
#include <QByteArray>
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
