/*
 * Writes one small library into a temporary folder and then reads it back through the
 * application's own list, taxon, filter and settings classes, so that generator and application
 * are checked against each other. Qt Test runs initTestCase() first, and the tests that read the
 * library find it through m_app; if writing fails, the other tests are not run. The helpers read
 * raw ini values and measure colours. Apart from the library, the tests share nothing and do not
 * depend on their order.
 */
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "LayoutAssetChoice.h"
#include "NavigatorFilters.h"
#include "NavigatorTaxonLoader.h"
#include "SampleImages.h"
#include "SampleWriter.h"
#include "SettingsMap.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// What a start of Vesk shows of the sample library.
class TestSample : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyAssetsAreListed();
    void speciesViewShowsTheTaxonsOwnPlates();
    void textPagesUseAnInstalledFont();
    void splashTextIsLegible();

private:
    QString nameFilter() const;
    // Removes the library with the test object, so nothing may use m_app after that.
    QTemporaryDir m_dir;
    QString m_app;
    const int m_taxa = 12;
    const int m_sources = 2;
};

namespace {

// Returns the first match, compared with case, as the raw text after the equals sign. A missing
// file, section or key gives a null string, so a caller that needs the value has to test for it.
QString iniValue(const QString& iniPath, const QString& section, const QString& key)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // For "[Navigator]" the closing bracket is at index 10, so mid(1, 9) gives "Navigator".
        if (line.startsWith(QLatin1Char('[')))
            current = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
        else if (current == section && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// WCAG relative luminance of an sRGB colour.
double luminance(QRgb rgb)
{
    // Undoes the sRGB curve, which is a straight line near black and a power above it; the weights
    // below apply to linear light only. They add up to 1, so black gives 0 and white gives 1.
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

} // namespace

void TestSample::initTestCase()
{
    // A folder below the temporary one, because the target must not be in use and the staging
    // folder is made beside it. That way both are cleaned up together.
    m_app = m_dir.filePath(QStringLiteral("app"));
    QString error;
    QVERIFY2(SampleWriter(m_app, m_taxa, m_sources).write(&error), qPrintable(error));
}

// The name filter as the main window makes it.
QString TestSample::nameFilter() const
{
    QString filter = iniValue(m_app + QStringLiteral("/Vesk.ini"), QStringLiteral("Navigator"), QStringLiteral("NameFilter"));
    const QString upper = filter.toUpper();
    if (!filter.endsWith(QLatin1Char(';')))
        filter += QLatin1Char(';');
    // Adds the patterns again in capitals: "*.png;*.jpg" becomes "*.png;*.jpg;*.PNG;*.JPG". The
    // semicolon added above keeps the last pattern apart from the first capital one.
    return filter + upper;
}

void TestSample::onlyAssetsAreListed()
{
    // As the first load lists them, markers included.
    const QString filter = nameFilter() + QStringLiteral(";*.skip");
    // Tests the raw value, since nameFilter() returns ";" even for an empty setting and so is not
    // empty itself.
    QVERIFY(!iniValue(m_app + QStringLiteral("/Vesk.ini"), QStringLiteral("Navigator"), QStringLiteral("NameFilter")).isEmpty());

    int taxa = 0;
    QDirIterator dirs(m_app + QStringLiteral("/Content"), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (dirs.hasNext()) {
        const QString dir = dirs.next();
        // A folder counts as a taxon's when it holds at least one sidecar; folders that only group
        // others are passed over.
        const QStringList sidecars = QDir(dir).entryList({"*.xmp", "*.xml", "*.lxt"}, QDir::Files);
        if (sidecars.isEmpty())
            continue;
        ++taxa;
        QStringList expected;
        for (const QString& name : QDir(dir).entryList(QDir::Files)) {
            const QString ext = QFileInfo(name).suffix().toLower();
            // The filter lets markers through, yet they are not expected here, so the list itself
            // has to drop them.
            if (!QStringList{"xmp", "xml", "lxt", "skip"}.contains(ext))
                expected << name;
        }
        CAssetList list;
        list.AppendFromDirectory(dir, filter, CAssetList::ReplaceDuplicates);
        QStringList listed;
        for (const CAssetListItem* item : list)
            listed << item->m_fileInfo.fileName();
        // Only the set of names matters here, so both sides are sorted before they are compared.
        expected.sort();
        listed.sort();
        QCOMPARE(listed.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    }
    // Without this, a library with no taxon folders would pass, as the loop would compare nothing.
    QVERIFY(taxa > 0);
}

// Every taxon's assets as the navigator gathers them (its snapshot's items after its own
// files): the species view picks the taxon's own plates, never the tour's foreign one.
// One taxon has none at all, for the crawl that hides such taxa.
void TestSample::speciesViewShowsTheTaxonsOwnPlates()
{
    NavigatorTaxonLoader::Sources sources;
    for (const SampleWriter::Source& s : SampleWriter::sources(m_sources)) {
        // Paths and ids are appended in step, so the same index means the same source in both
        // lists.
        sources.enabledPaths << m_app + QLatin1Char('/') + s.relPath;
        sources.enabledIds << CommonUtils::OSTypeFromQString(s.id);
    }
    // No source is switched off in this test.
    sources.allPaths = sources.enabledPaths;
    sources.allIds = sources.enabledIds;
    NavigatorTaxonLoader::Options options;
    options.nameFilter = nameFilter();
    for (const QString& t : iniValue(m_app + QStringLiteral("/Vesk.ini"), QStringLiteral("Navigator"), QStringLiteral("AssetTypes")).split(','))
        options.assetTypes << CommonUtils::OSTypeFromQString(t);
    // The main navigator's filters, as the user's settings enable them.
    CSettingsManager settings;
    for (const QString& file : {QStringLiteral("Vesk.ini"), QStringLiteral("Users/default.ini")}) {
        auto* ini = new CIniSettings;
        QVERIFY(ini->Load(m_app + QLatin1Char('/') + file, false));
        settings.append(file, ini);
    }
    SettingsMap nav;
    settings.GetSettingsMap(QStringLiteral("Navigators"), QStringLiteral("left"), &nav);
    NavigatorFilters filters;
    filters.Load(&settings, nav.GetSetting(QStringLiteral("FiltersEnabled")), nav.GetSetting(QStringLiteral("SourcesEnabled")));

    int empty = 0;
    int withForeignPlate = 0;
    // Built with the count given to the writer, so that codes and folders match those on disk.
    const SampleTaxa taxa(m_taxa);
    for (const SampleTaxon& t : taxa.taxa()) {
        // One folder per source, since a taxon's files may be spread over the sources; with two
        // sources, Load() gets two folders.
        QStringList dirs;
        for (const QString& source : std::as_const(sources.enabledPaths))
            dirs << source + QLatin1Char('/') + t.relDir;
        CTaxon taxon;
        CAssetList display;
        NavigatorTaxonLoader::Load(dirs, sources, filters, options, &taxon, &display);
        // Comes before the test for an empty list: even the taxon without assets must have its own
        // data loaded.
        QVERIFY2(!taxon.m_id.isEmpty(), qPrintable(t.code));
        if (display.isEmpty()) {
            ++empty;
            continue;
        }
        // The slashes on both sides make whole folder names match: a relDir ending in "T1" does
        // not match a file in "T12".
        auto own = [&t](const CAssetListItem* item) {
            return item->m_fileInfo.absoluteFilePath().contains(QLatin1Char('/') + t.relDir + QLatin1Char('/'));
        };
        CAssetList shown;
        LayoutAssetChoice::choose('spec', display, shown);
        QStringList plates;
        for (const CAssetListItem* item : shown) {
            QVERIFY2(own(item), qPrintable(t.code + QStringLiteral(" shows ") + item->m_fileInfo.fileName()));
            if (item->m_type == 'pict')
                plates << item->m_fileInfo.fileName();
        }
        // Two with no map, one beside a map.
        const QStringList ownPlates{t.code + QStringLiteral("_P02.png"), t.code + QStringLiteral("_P03.gif")};
        // The plates shown must be the start of ownPlates: P02 alone or P02 then P03 passes, while
        // P03 alone, the reverse order or a third plate fails.
        QVERIFY2(!plates.isEmpty() && plates == ownPlates.mid(0, plates.size()), qPrintable(plates.join(' ')));
        // The taxon's plates come first in the list, another taxon's after them.
        QStringList order;
        for (const CAssetListItem* item : display)
            if (item->m_type == 'pict')
                order << (own(item) ? item->m_fileInfo.fileName() : QStringLiteral("foreign"));
        QCOMPARE(order.mid(0, 2), ownPlates);
        // Adds at most 1 per taxon, however many foreign plates its list holds.
        withForeignPlate += order.contains(QStringLiteral("foreign"));
    }
    QCOMPARE(empty, 1);
    QVERIFY(withForeignPlate > 0); // the tours still reach into another taxon
}

void TestSample::textPagesUseAnInstalledFont()
{
    SettingsMap html;
    // The viewer's settings are a map stored as XML within a single ini value, hence the two steps
    // of reading.
    QVERIFY(html.fromXMLString(iniValue(m_app + QStringLiteral("/Vesk.ini"), QStringLiteral("HTMLViewer"), QStringLiteral("Settings"))));
    QCOMPARE(html.GetSetting(QStringLiteral("FontFace")), QStringLiteral("DejaVu Sans"));
    // The name alone is not enough: a font missing on this machine would be silently replaced by
    // another.
    QVERIFY(QFontDatabase::families().contains(html.GetSetting(QStringLiteral("FontFace"))));
}

void TestSample::splashTextIsLegible()
{
    // The splash writes its progress in black, at the bottom left, within 5 pixels of the edges.
    const QImage splash = SampleImages::splash().convertToFormat(QImage::Format_RGB32);
    double darkest = 1.0;
    // Covers 17 rows; for a height of 300 these are 278 to 294. The darkest pixel counts, because
    // black text is hardest to read there.
    for (int y = splash.height() - 22; y < splash.height() - 5; ++y)
        for (int x = 5; x < splash.width() / 2; ++x)
            darkest = qMin(darkest, luminance(splash.pixel(x, y)));
    // The WCAG ratio, with 0 as the luminance of black. The limit of 7 needs a luminance of at
    // least 0.30, as 0.35 / 0.05 = 7.
    const double contrast = (darkest + 0.05) / 0.05; // against black
    QVERIFY2(contrast >= 7.0, qPrintable(QStringLiteral("contrast %1:1").arg(contrast)));
}

QTEST_MAIN(TestSample)
#include "tst_sample.moc"
