// Time to a painted picture tile: one photograph of 12 Mpx shown fitted to a 1000 x 750 tile
// by VeskImageViewer, on the media-layer path and on the QImage path.
// VESK_BENCH_PHOTOS names a folder of photographs (the first one is used) instead of the one made here.
#include "SettingsMap.h"
#include "VeskImageViewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QTemporaryDir* g_dir = nullptr;
QString g_photo;

void makePhoto()
{
    const QByteArray folder = qgetenv("VESK_BENCH_PHOTOS");
    if (!folder.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(folder));
        const QStringList names = dir.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name);
        if (!names.isEmpty()) {
            g_photo = dir.filePath(names.first());
            return;
        }
    }
    // Photograph-like: a gradient with fine noise and a few shapes, 4000 x 3000, quality 90.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(13);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(random.bounded(24));
            line[x] = qRgb((x * 255 / 4000 + n) & 0xFF, (y * 255 / 3000 + n) & 0xFF, (96 + n) & 0xFF);
        }
    }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(i * 9 % 360, 180, 220, 120));
        painter.drawEllipse(QPoint(int(random.bounded(4000)), int(random.bounded(3000))), 150 + i * 5, 100 + i * 3);
    }
    painter.end();
    g_photo = g_dir->filePath(QStringLiteral("photo.jpg"));
    photo.save(g_photo, "JPEG", 90);
}

// Arg 1: media layer (UseQuickTime on); 0: QImage.
void BM_ShowPhotoInTile(benchmark::State& state)
{
    SettingsMap settings(QStringLiteral("<map UseQuickTime=\"%1\"/>").arg(state.range(0)));
    QImage screen(1002, 753, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        VeskImageViewer viewer(VeskViewer::kModeStandard, nullptr, "VeskImageViewer");
        viewer.setSettings(&settings);
        viewer.setCaptionVisible(false);
        if (viewer.Load(g_photo, 'foto', 0) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        // The pane sizes the tile to the picture's proportions: 1000 x 750 inside.
        viewer.resize(1002, 753);
        viewer.render(&screen);
        if (viewer.getPicturePixmap().size() != QSize(1000, 750)) {
            state.SkipWithError("picture not drawn at the tile size");
            break;
        }
    }
}
BENCHMARK(BM_ShowPhotoInTile)->Arg(1)->Arg(0)->ArgName("media")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    makePhoto();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
