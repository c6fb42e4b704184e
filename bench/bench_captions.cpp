// Long content in rows: 30 list rows of 4,000-character rich captions painted again and again,
// by the list view and, as every paint did before, laid out at each paint; an Info value of
// 400 KB and of 4 MB shown in the inspector.
#include "LayoutBackstop.h"
#include "MetadataInspector.h"
#include "NavListItemDelegate.h"
#include "NavListView.h"
#include "NavListViewItem.h"
#include "ShownText.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchQtMain.h"

namespace {
QString caption(int i)
{
    return QString("<b>Kite %1</b> ").arg(i) + QString(4000, QLatin1Char('k'));
}

void paintRichCaptions(benchmark::State& state)
{
    NavListView list;
    list.setRichTextCaptions(true);
    QTreeWidgetItem* last = nullptr;
    for (int i = 0; i < 30; ++i) {
        auto* item = new NavListViewItem(&list, last, QString("/a/%1.jpg").arg(i));
        item->setText(0, caption(i));
        item->setData(0, NavListViewItem::kRichCaptionRole, caption(i));
        last = item;
    }
    list.resize(300, 30 * 22);
    QImage image(list.size(), QImage::Format_ARGB32);
    // Drawn rich once the layout worker has tried them, as in the program.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    if (!LayoutBackstop::waitUntilReady(60000))
        return state.SkipWithError("no layout worker");
    auto* delegate = static_cast<NavListItemDelegate*>(list.itemDelegate());
    list.render(&image);
    while (delegate->tryingCaptions())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (auto _ : state)
        list.render(&image);
    state.counters["layouts"] = delegate->richLayouts();
}

// What a paint of the same rows cost when every caption was laid out for every paint.
void paintRichCaptionsEachTime(benchmark::State& state)
{
    QImage image(300, 30 * 22, QImage::Format_ARGB32);
    const QFont font = QApplication::font();
    for (auto _ : state) {
        QPainter painter(&image);
        for (int i = 0; i < 30; ++i)
            ShownText::drawRich(&painter, QRect(20, i * 22, 270, 22), caption(i), font, Qt::black);
    }
}

const char* kTemplate = R"(<template><properties><alt><li>en</li></alt>
  <section name="Asset"><property name="dc:title" caption="Title"/><property name="dc:description" caption="Description"/></section>
</properties></template>)";

void showLongValue(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.xmp"));
    if (!f.open(QIODevice::WriteOnly))
        return state.SkipWithError("packet");
    f.write("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\""
            " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Kite</dc:title><dc:description>x</dc:description>"
            "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
    f.close();
    XMP_Metadata asset;
    asset.Load(f.fileName());
    QString value;
    while (value.size() < state.range(0))
        value += QStringLiteral("Milvus milvus, the red kite; ");
    asset.setPropertyValue("dc", "description", value);
    MetadataInspector inspector(nullptr, "MetadataInspector");
    inspector.resize(320, 400);
    inspector.show();
    if (!inspector.LoadTemplateFromBytes(kTemplate))
        return state.SkipWithError("template");
    for (auto _ : state) {
        inspector.ClearMetadata();
        inspector.AddMetadata(&asset);
        inspector.LoadProperties(false);
        inspector.grab();
        QCoreApplication::processEvents();
    }
}
} // namespace

BENCHMARK(paintRichCaptions)->Unit(benchmark::kMillisecond);
BENCHMARK(paintRichCaptionsEachTime)->Unit(benchmark::kMillisecond);
BENCHMARK(showLongValue)->Arg(400000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    return benchQtMain(argc, argv);
}
