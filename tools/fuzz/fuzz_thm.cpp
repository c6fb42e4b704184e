// ".thm" thumbnail cache files: parse, decode every picture, rebuild the icons, write back.
#include "ThumbnailBuffer.h"

#include <QGuiApplication>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Fixture {
    Fixture()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quiet);
        app = new QGuiApplication(argc, argv);
    }
    int argc = 1;
    char arg0[16] = "fuzz_thm";
    char* argv[2] = {arg0, nullptr};
    QGuiApplication* app = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    ThumbnailBuffer buffer;
    if (!buffer.ReadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    for (const QString& name : buffer.entryNames()) {
        const ThumbnailBufferItem* item = buffer.find(name);
        item->thumbnail();
        item->icon();
    }
    const QByteArray written = buffer.toBytes();
    ThumbnailBuffer again;
    if (!again.ReadFromBytes(written) || again.count() != buffer.count())
        __builtin_trap();
    return 0;
}
