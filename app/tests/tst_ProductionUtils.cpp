#include "ProductionUtils.h"
#include "CSettingsManager.h"
#include "testutil_AppFolder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The production tools on their own: crawl order and Esc, thumbnail deletion with its question.
class TestProductionUtils : public QObject
{
    Q_OBJECT
private slots:
    void crawlEmitsEachPathAndEscStops();
    void crawlNeedsSettings();
    void deleteThumbnails_data();
    void deleteThumbnails();
    void delimitedUsesDelimiter();
};

void TestProductionUtils::crawlEmitsEachPathAndEscStops()
{
    CSettingsManager settings;
    ProductionUtils tools;
    tools.m_pSettings = &settings;
    QSignalSpy messages(&tools, &ProductionUtils::message);
    QStringList seen;
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path, bool walk, bool hide) {
        QVERIFY(tools.isCrawling());
        QVERIFY(walk && !hide);
        seen << path;
        if (path == "b")
            QTimer::singleShot(0, &tools, [&tools]() { tools.OnAccelKey(Qt::Key_Escape); });
    });
    tools.CrawlNavigator({"a", "b", "c", "d"}, true, false);
    QCOMPARE(seen, QStringList({"a", "b"}));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).first().toString(), QStringLiteral("Crawling: b"));
    QVERIFY(!tools.isCrawling());
    // Other keys do not stop; the next crawl starts afresh.
    tools.OnAccelKey(Qt::Key_Space);
    seen.clear();
    disconnect(&tools, &ProductionUtils::CrawlPath, this, nullptr);
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path) { seen << path; });
    tools.CrawlNavigator({"a", "b", "c"}, false, true);
    QCOMPARE(seen.size(), 3);
}

void TestProductionUtils::crawlNeedsSettings()
{
    ProductionUtils tools;
    QSignalSpy crawl(&tools, &ProductionUtils::CrawlPath);
    tools.CrawlNavigator({"a"}, false, false);
    QCOMPARE(crawl.count(), 0);
}

void TestProductionUtils::deleteThumbnails_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("final");
    QTest::newRow("yes") << int(QMessageBox::Yes) << "Deleted Thumbnail Cache files: Deleted: 3  Failed: 0";
    QTest::newRow("no") << int(QMessageBox::No) << "Deleted Thumbnail Cache files: Deleted: 0  Failed: 0";
}

void TestProductionUtils::deleteThumbnails()
{
    QFETCH(int, answer);
    QFETCH(QString, final);
    QTemporaryDir one, two;
    QVERIFY(QDir(one.path()).mkpath("Birds/Kite") && QDir(two.path()).mkpath("Birds/Kite") && QDir(one.path()).mkpath("Birds/Owl"));
    for (const QString& f : {one.filePath("Birds/Kite/a.thm"), two.filePath("Birds/Kite/a.thm"), one.filePath("Birds/Owl/o.thm"),
                             one.filePath("Birds/Kite/a.jpg"), one.filePath("Birds/Kite/sub.thm.txt")}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::StandardButton(answer);
    ProductionUtils tools;
    tools.m_dataPaths = QStringList{one.path(), two.path()};
    QSignalSpy messages(&tools, &ProductionUtils::message);
    tools.DeleteThumbnailCacheFiles({"Birds/Kite", "Birds/Owl", "Birds/None"});
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].text, QStringLiteral("Delete 3 thumbnail cache files in 3 folders?"));
    QCOMPARE(messages.last().first().toString(), final);
    const bool gone = answer == QMessageBox::Yes;
    QCOMPARE(QFile::exists(two.filePath("Birds/Kite/a.thm")), !gone);
    QCOMPARE(QFile::exists(one.filePath("Birds/Owl/o.thm")), !gone);
    QVERIFY(QFile::exists(one.filePath("Birds/Kite/a.jpg")));
    QVERIFY(QFile::exists(one.filePath("Birds/Kite/sub.thm.txt")));
    QCOMPARE(prompter.beeps, 1);

    // Nothing to delete: no question, both counts zero.
    prompter.boxes.clear();
    tools.DeleteThumbnailCacheFiles({"Birds/None"});
    QVERIFY(prompter.boxes.isEmpty());
    QCOMPARE(messages.last().first().toString(), QStringLiteral("Deleted Thumbnail Cache files: Deleted: 0  Failed: 0"));
}

void TestProductionUtils::delimitedUsesDelimiter()
{
    ProductionUtils tools;
    QCOMPARE(tools.delimited("a\tb\nc"), QStringLiteral("\"a\tb\nc\"\t"));
    tools.m_chDelimiter = QLatin1Char(';');
    QCOMPARE(tools.delimited("a;b"), QStringLiteral("\"a;b\";"));
}

QTEST_MAIN(TestProductionUtils)
#include "tst_ProductionUtils.moc"
