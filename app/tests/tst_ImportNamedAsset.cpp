// Import MetaData from the Production menu on a library whose user source holds pictures at the
// same relative paths as the first source: each row changes the sidecar of the file it names,
// and only that one.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CommonUtils.h"
#include "ProductionUtils.h"
#include "ProgressPump.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"
#include "testutil_files.h"

#include <QDir>
#include <QMenu>
#include <QtTest>

class TestImportNamedAsset : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachRowWritesTheFileItNames();

private:
    SampleLibrary m_library;
};

void TestImportNamedAsset::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(8, 2, &error), qPrintable(error));
    const QString iniFile = m_library.path() + QStringLiteral("/Vesk.ini");
    QByteArray settings = readFile(iniFile);
    QVERIFY(settings.contains("\nProduction=0"));
    writeFile(iniFile, settings.replace("\nProduction=0", "\nProduction=1"));
    // A pump at every row: no clock in the test.
    ProgressPump::setDefaultInterval(0);
}

void TestImportNamedAsset::cleanupTestCase()
{
    ProgressPump::setDefaultInterval(100);
}

void TestImportNamedAsset::eachRowWritesTheFileItNames()
{
    const QString first = m_library.path() + QStringLiteral("/Content/Source1/");
    const QString user = m_library.path() + QStringLiteral("/Content/User/");
    // Taxa whose portrait both sources hold.
    QStringList taxa;
    for (const QString& t : m_library.taxaWithPictures())
        if (QFileInfo(user + t + "/" + t.section('/', -1) + "_P01.jpg").isFile())
            taxa << t;
    QVERIFY(taxa.size() >= 2);
    const QString code0 = taxa[0].section('/', -1), code1 = taxa[1].section('/', -1);
    // Both sources hold each taxon's portrait; the drawing is the first source's only.
    struct Row {
        QString folder, file, title;
    };
    const QList<Row> rows = {
        {first + taxa[0], code0 + "_P01.jpg", "Named in the first source"},
        {user + taxa[1], code1 + "_P01.jpg", "Named in the user source"},
        {first + taxa[1], code1 + "_P02.png", "Only in the first source"},
    };
    QStringList sidecars = {first + taxa[0] + "/" + code0 + "_P01.xmp", user + taxa[0] + "/" + code0 + "_P01.xmp",
                            first + taxa[1] + "/" + code1 + "_P01.xmp", user + taxa[1] + "/" + code1 + "_P01.xmp",
                            first + taxa[1] + "/" + code1 + "_P02.xml"};
    QMap<QString, QByteArray> before;
    for (const QString& s : std::as_const(sidecars)) {
        before.insert(s, readFile(s));
        QVERIFY2(QFileInfo(s).isFile(), qPrintable(s));
    }

    const QString table = m_library.beside(QStringLiteral("Import.txt"));
    QByteArray text = "Row\tPath\tFileName\tdc:title\t\n";
    for (int i = 0; i < rows.size(); ++i)
        text += QByteArray::number(i + 1) + '\t' + rows[i].folder.toUtf8() + '\t' + rows[i].file.toUtf8() + '\t'
            + rows[i].title.toUtf8() + "\t\n";
    writeFile(table, text);

    RecordingPrompter prompter;
    prompter.answer = QMessageBox::Yes;
    prompter.openName = table;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    // The production tools are made at their menu's first use.
    QMetaObject::invokeMethod(w, "OnProductionMenu", Q_ARG(int, int('sall')));
    auto* tools = w->findChild<ProductionUtils*>();
    QVERIFY(tools);
    QStringList statuses;
    connect(tools, &ProductionUtils::message, this, [&](const QString& m) { statuses << m; });
    QAction* item = nullptr;
    for (QAction* a : w->productionMenu()->actions())
        if (ApplicationWindow::menuItemId(a) == int('impm'))
            item = a;
    QVERIFY(item);
    item->trigger();

    QCOMPARE(statuses.last(), QStringLiteral("Imported Metadata: Assets: 3 Changes: 3 Errors: 0"));
    // The named sidecars carry the new titles; the other source's, at the same relative path, are
    // byte for byte as they were.
    QVERIFY(readFile(sidecars[0]).contains("Named in the first source"));
    QCOMPARE(readFile(sidecars[1]), before.value(sidecars[1]));
    QCOMPARE(readFile(sidecars[2]), before.value(sidecars[2]));
    QVERIFY(readFile(sidecars[3]).contains("Named in the user source"));
    QVERIFY(readFile(sidecars[4]).contains("Only in the first source"));

    const QStringList logs = QDir(QFileInfo(table).absolutePath()).entryList({"MetadataImport_*.log"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QString log = QString::fromUtf8(readFile(QFileInfo(table).absolutePath() + "/" + logs[0]));
    for (const Row& r : rows)
        QVERIFY2(log.contains(QDir(r.folder).absoluteFilePath(r.file) + " dc:title=" + r.title), qPrintable(log));
    startup.Shutdown(0);
}

QTEST_MAIN(TestImportNamedAsset)
#include "tst_ImportNamedAsset.moc"
