#include "CAssetList.h"
#include "CAssetListItem.h"
#include "SampleImages.h"
#include "SampleWriter.h"

#include <QDirIterator>
#include <QFile>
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
    void splashTextIsLegible();

private:
    QTemporaryDir m_dir;
    QString m_app;
};

namespace {

QString iniValue(const QString& iniPath, const QString& section, const QString& key)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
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
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

} // namespace

void TestSample::initTestCase()
{
    m_app = m_dir.filePath(QStringLiteral("app"));
    QString error;
    QVERIFY2(SampleWriter(m_app, 3, 2).write(&error), qPrintable(error));
}

void TestSample::onlyAssetsAreListed()
{
    // The name filter as the main window and the first load make it.
    QString filter = iniValue(m_app + QStringLiteral("/Vesk.ini"), QStringLiteral("Navigator"), QStringLiteral("NameFilter"));
    QVERIFY(!filter.isEmpty());
    const QString upper = filter.toUpper();
    if (!filter.endsWith(QLatin1Char(';')))
        filter += QLatin1Char(';');
    filter += upper + QStringLiteral(";*.skip");

    int taxa = 0;
    QDirIterator dirs(m_app + QStringLiteral("/Content"), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (dirs.hasNext()) {
        const QString dir = dirs.next();
        const QStringList sidecars = QDir(dir).entryList({"*.xmp", "*.xml", "*.lxt"}, QDir::Files);
        if (sidecars.isEmpty())
            continue;
        ++taxa;
        QStringList expected;
        for (const QString& name : QDir(dir).entryList(QDir::Files)) {
            const QString ext = QFileInfo(name).suffix().toLower();
            if (!QStringList{"xmp", "xml", "lxt", "skip"}.contains(ext))
                expected << name;
        }
        CAssetList list;
        list.AppendFromDirectory(dir, filter, CAssetList::ReplaceDuplicates);
        QStringList listed;
        for (const CAssetListItem* item : list)
            listed << item->m_fileInfo.fileName();
        expected.sort();
        listed.sort();
        QCOMPARE(listed.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    }
    QVERIFY(taxa > 0);
}

void TestSample::splashTextIsLegible()
{
    // The splash writes its progress in black, at the bottom left, within 5 pixels of the edges.
    const QImage splash = SampleImages::splash().convertToFormat(QImage::Format_RGB32);
    double darkest = 1.0;
    for (int y = splash.height() - 22; y < splash.height() - 5; ++y)
        for (int x = 5; x < splash.width() / 2; ++x)
            darkest = qMin(darkest, luminance(splash.pixel(x, y)));
    const double contrast = (darkest + 0.05) / 0.05; // against black
    QVERIFY2(contrast >= 7.0, qPrintable(QStringLiteral("contrast %1:1").arg(contrast)));
}

QTEST_MAIN(TestSample)
#include "tst_sample.moc"
