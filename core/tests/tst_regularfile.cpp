#include "RegularFile.h"

#include <QtTest>

#include <sys/stat.h>

class TestRegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile small(path("small.txt"));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("0123456789");
        small.close();
        QVERIFY(QFile::link(path("small.txt"), path("link.txt")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero.txt")));
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo.txt")).constData(), 0600) == 0);
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }

    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("regular") << "small.txt" << qint64(10) << "";
        QTest::newRow("over the limit") << "small.txt" << qint64(9) << "larger than 9 bytes";
        QTest::newRow("far under the limit") << "small.txt" << RegularFile::kCacheMax << "";
        QTest::newRow("link to a regular file") << "link.txt" << qint64(100) << "";
        QTest::newRow("link to a device") << "zero.txt" << qint64(100) << "not a regular file";
        QTest::newRow("fifo") << "fifo.txt" << qint64(100) << "not a regular file";
        QTest::newRow("folder") << "folder" << qint64(100) << "not a regular file";
        QTest::newRow("missing") << "none.txt" << qint64(100) << "missing";
    }

    // A FIFO or device must be refused at once; a blocking open would hang this test.
    void read()
    {
        QFETCH(QString, name);
        QFETCH(qint64, limit);
        QFETCH(QString, refusal);
        const QString file = m_dir.filePath(name);
        QCOMPARE(RegularFile::Refusal(file, limit), refusal);
        QByteArray data;
        QString why;
        QCOMPARE(RegularFile::Read(file, limit, &data, &why), refusal.isEmpty());
        QCOMPARE(why, refusal);
        QCOMPARE(data, refusal.isEmpty() ? QByteArray("0123456789") : QByteArray());
        // Memory for what the file holds, not for the limit.
        QVERIFY2(data.capacity() < 1024, qPrintable(QString::number(data.capacity())));
        QFile f(file);
        QCOMPARE(RegularFile::Open(f, limit), refusal.isEmpty());
        QCOMPARE(f.isOpen(), refusal.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
