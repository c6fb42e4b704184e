// Pages whose cost lies in what the engine pays per paragraph, per style rule, per float and per
// picture, which is the layout worker's trial to find: here the bound's own work on each, which
// every page pays, and a large picture shown small in a text tile.
#include "BenchQtMain.h"
#include "ConfinedRichText.h"
#include "VeskTextBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

QString page(int family)
{
    switch (family) {
    case 0: // one paragraph without a break opportunity
        return "<p>" + QString(400 * 1024, QLatin1Char('x')) + "</p>";
    case 1: // one paragraph alternating left to right and right to left
        return "<p>" + (QStringLiteral("a") + QChar(0x5D0)).repeated(75 * 1024) + "</p>";
    case 2: // one paragraph alternating bold and italic
        return "<p>" + QStringLiteral("<b>x</b><i>y</i>").repeated(400 * 1024 / 16) + "</p>";
    case 3: { // distinct anchor names
        QString s;
        for (int i = 0; s.size() < 300 * 1024; ++i)
            s += QStringLiteral("<a name=\"a%1\">x</a> ").arg(i);
        return "<p>" + s + "</p>";
    }
    case 4: { // distinct font families
        QString s;
        for (int i = 0; s.size() < 300 * 1024; ++i)
            s += QStringLiteral("<span style=\"font-family: f%1\">x</span> ").arg(i);
        return "<p>" + s + "</p>";
    }
    case 5: // a sibling rule over 8,000 paragraphs
        return "<html><head><style>q ~ p { color: red }</style></head><body>" + QStringLiteral("<p>t</p>").repeated(8000)
            + "</body></html>";
    case 6: { // one rule of 10,000 declarations over 10,000 spans
        QString rule = "span { ";
        for (int i = 0; i < 10000; ++i)
            rule += QStringLiteral("color: #%1; ").arg(i % 4096, 3, 16, QLatin1Char('0'));
        return "<style>" + rule + "}</style><p>" + QStringLiteral("<span>t</span> ").repeated(10000) + "</p>";
    }
    case 7: { // 35 descendant rules over a nest 95 deep
        QString sheet;
        for (int i = 0; i < 35; ++i)
            sheet += QStringLiteral("div div span.c%1 { color: red }\n").arg(i);
        return "<style>" + sheet + "</style>" + QStringLiteral("<div>").repeated(95)
            + QStringLiteral("<span class=\"c1\">t</span> ").repeated(3000) + QStringLiteral("</div>").repeated(95);
    }
    case 8: // floating one-cell tables before text
        return QStringLiteral("<table style=\"float: left\"><tr><td>f</td></tr></table>").repeated(2000)
            + QStringLiteral("<p>text text text</p>").repeated(10000);
    case 9: // a pre of 100,000 lines
        return "<pre>" + QStringLiteral("x\n").repeated(100000) + "</pre>";
    case 10: // a list of 1 MB
        return "<ul>" + QStringLiteral("<li>x").repeated(200000) + "</ul>";
    default:
        return {};
    }
}

const char* const kNames[] = {"no break 400 KB",    "LTR/RTL 150 KB",        "bold/italic 400 KB", "anchors 300 KB",
                              "font families 300 KB", "q ~ p over 8,000 p",  "10,000 declarations over 10,000 spans",
                              "35 descendant rules, 95 deep", "2,000 floating tables before 10,000 paragraphs", "pre of 100,000 lines", "list of 1 MB"};

void BM_BoundOnly(benchmark::State& state)
{
    const QString html = page(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConfinedRichText::bound(html));
}

// A picture far larger than it is shown, in a text tile.
void BM_LargePicture(benchmark::State& state)
{
    QTemporaryDir dir;
    QImage image(8000, 8000, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(dir.filePath(QStringLiteral("big.png")));
    QFile f(dir.filePath(QStringLiteral("p.htm")));
    f.open(QIODevice::WriteOnly);
    f.write("<p><img src=\"big.png\" width=\"10\" height=\"10\"></p>");
    f.close();
    state.SetLabel("8,000 x 8,000 PNG shown at 10 x 10");
    for (auto _ : state) {
        VeskTextBrowser browser(nullptr, "b");
        browser.setReadableFolders({dir.path()});
        browser.resize(600, 400);
        browser.ShowPage(dir.filePath(QStringLiteral("p.htm")));
        benchmark::DoNotOptimize(browser.document()->documentLayout()->documentSize());
    }
}

} // namespace

BENCHMARK(BM_BoundOnly)->DenseRange(0, 10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePicture)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchQtMain(argc, argv);
}
