/*
 * Exercises the text reference tables end to end: parsing XML, writing and reading the binary
 * ".dat" form, and the manager that finds a table by name and keeps that form as a cache beside
 * its source. Expected bytes are built by hand with the small put and dat helpers, so reader and
 * writer are each checked against the layout and not against each other. Tables are looked up
 * relative to the current directory, so every test runs inside a fresh temporary folder holding a
 * TextRefs directory, and the old directory comes back afterwards. One sample XML text serves most
 * tests, and its four valid entries are the count they expect.
 */
#include "TextReference.h"
#include "TextReferenceItem.h"
#include "TextReferenceManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_TextReference_cpp {

namespace {
// The ".dat" layout written out field by field, independently of QDataStream.
void putU32(QByteArray& b, quint32 v)
{
    char raw[4];
    qToBigEndian(v, raw);
    b.append(raw, 4);
}

// A string is its length in bytes, then its UTF-16 units, high byte first: "T1" becomes 00 00 00
// 04 00 54 00 31. Null has the length FFFFFFFF and no units, while an empty string has length 0,
// so the two stay distinct in the file.
void putString(QByteArray& b, const QString& s)
{
    if (s.isNull()) {
        putU32(b, 0xFFFFFFFFu);
        return;
    }
    putU32(b, quint32(s.size() * 2));
    for (QChar c : s) {
        char raw[2];
        qToBigEndian(quint16(c.unicode()), raw);
        b.append(raw, 2);
    }
}

// The field order is the format: key, type, title, text. Records follow one another with no
// separator or count, so a wrong length in one shifts all that come after it.
QByteArray datRecord(const QString& key, OSType type, const QString& title, const QString& text)
{
    QByteArray b;
    putString(b, key);
    putU32(b, type);
    putString(b, title);
    putString(b, text);
    return b;
}

QByteArray datHeader(qint32 version = 1)
{
    QByteArray b;
    putU32(b, quint32(version));
    return b;
}

// Replaces a file that is already there. The file is closed when f goes out of scope, so its bytes
// can be read back as soon as this returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool parse(TextReference& t, const QByteArray& xml)
{
    // QBuffer works on a byte array it does not own and needs a non-const one, hence the copy,
    // declared first so that it outlives the buffer.
    QByteArray copy = xml;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return t.ParseXML(&buffer);
}

// Six refs, four of them kept: those with a missing or an empty key are dropped, and text outside
// a ref is ignored. The first two keys differ only in case, yet both count as entries.
const char* const kSampleXml =
    "<?xml version=\"1.0\"?>\n"
    "<refs><section>\n"
    "<ref key=\"GLOS01\" title=\"Plumage\" type=\"glos\">Feathers &amp; <b class=\"x\">colour</b></ref>\n"
    "<ref key=\"glos01\" title=\"Second\" type=\"glos\">later one</ref>\n"
    "<ref title=\"no key\">dropped</ref>\n"
    "<ref key=\"\" title=\"empty key\">dropped</ref>\n"
    "<ref key=\"EMPTY\" title=\"\" type=\"ab\"/>\n"
    "<ref key=\"NOTITLE\">x<br/>y</ref>\n"
    "</section>outside text</refs>\n";
} // namespace

class tst_TextReference : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every test function, and for data-driven ones around
    // every row, so no row sees files left by another.
    void init();
    void cleanup();
    void xmlEntries_data();
    void xmlEntries();
    void xmlRejected_data();
    void xmlRejected();
    void datBytesFollowLayout();
    void datReadsFixture();
    void datIncompleteIsNoTable_data();
    void datIncompleteIsNoTable();
    void managerBuildsAndReusesCache();
    void managerRebuildsBadCache_data();
    void managerRebuildsBadCache();
    void managerRefusesNames_data();
    void managerRefusesNames();
    void managerRetriesAndKeepsEmptyTablesUncached();
    void managerPassesOverPipesAndDevices_data();
    void managerPassesOverPipesAndDevices();

private:
    // Set only between init and cleanup; refsDir() must not be called outside that span.
    QTemporaryDir* m_dir = nullptr;
    QString m_previousDir;
    QString refsDir() const { return m_dir->path() + QStringLiteral("/TextRefs/"); }
};

void tst_TextReference::init()
{
    m_dir = new QTemporaryDir();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("TextRefs")));
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_dir->path()); // the application folder
}

void tst_TextReference::cleanup()
{
    // Leave the folder before it goes: deleting the QTemporaryDir removes it with its contents,
    // and the process would otherwise stand in a directory that no longer exists.
    QDir::setCurrent(m_previousDir);
    delete m_dir;
    m_dir = nullptr;
}

void tst_TextReference::xmlEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("textNull");
    QTest::addColumn<bool>("titleNull");
    // Keys ignore case; of two equal keys the one inserted last wins.
    QTest::newRow("duplicate, last wins") << "glos01" << true << "Second" << "glos" << "later one" << false << false;
    QTest::newRow("other case finds it") << "Glos01" << true << "Second" << "glos" << "later one" << false << false;
    // A type shorter than four characters is filled up with spaces, and a missing one is four
    // spaces. An empty title attribute gives an empty title, whereas a missing attribute gives a
    // null one.
    QTest::newRow("content-less ref") << "empty" << true << "" << "ab  " << QString() << true << false;
    QTest::newRow("no title, inner element") << "NOTITLE" << true << QString() << "    " << "x<br></br>y" << false << true;
    QTest::newRow("absent key") << "nothere" << false << QString() << QString() << QString() << true << true;
}

void tst_TextReference::xmlEntries()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    TextReference table;
    QVERIFY(parse(table, kSampleXml));
    QCOMPARE(table.count(), 4);
    TextReferenceItem* item = table.find(key);
    QCOMPARE(item != nullptr, found);
    if (!item)
        return;
    QFETCH(QString, title);
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(bool, textNull);
    QFETCH(bool, titleNull);
    QCOMPARE(item->m_title, title);
    // QString compares null and empty as equal, so the difference needs a check of its own.
    QCOMPARE(item->m_title.isNull(), titleNull);
    // The first character goes into the highest byte: "glos" gives 0x676C6F73.
    QCOMPARE(item->m_type, OSType(type.at(0).unicode() << 24 | type.at(1).unicode() << 16 | type.at(2).unicode() << 8
                                  | type.at(3).unicode()));
    QCOMPARE(item->m_text, text);
    QCOMPARE(item->m_text.isNull(), textNull);
}

void tst_TextReference::xmlRejected_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("count");
    // The first ref was closed before the input broke off and stays in the table; the second never
    // was, so the count is 1.
    QTest::newRow("unclosed element") << QByteArray("<refs><ref key=\"a\">x</ref><ref key=\"b\">") << 1;
    QTest::newRow("empty file") << QByteArray() << 0;
    QTest::newRow("not XML") << QByteArray("just text") << 0;
}

void tst_TextReference::xmlRejected()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, count);
    TextReference table;
    QVERIFY(!parse(table, xml));
    QCOMPARE(table.count(), count); // what was complete before the error stays
}

void tst_TextReference::datBytesFollowLayout()
{
    TextReference table;
    QVERIFY(parse(table, kSampleXml));
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(table.WriteTo(&buffer));

    QByteArray expected = datHeader();
    // The entity is stored as the plain character, and the inner element keeps its name but loses
    // its attributes.
    expected += datRecord("GLOS01", 'glos', "Plumage", "Feathers & <b>colour</b>");
    // Both entries with equal keys are written, in document order, so that last wins still holds
    // after reading back.
    expected += datRecord("glos01", 'glos', "Second", "later one");
    expected += datRecord("EMPTY", 'ab  ', "", QString());
    expected += datRecord("NOTITLE", '    ', QString(), "x<br></br>y");
    QCOMPARE(written.toHex(), expected.toHex());
}

void tst_TextReference::datReadsFixture()
{
    QByteArray bytes = datHeader();
    bytes += datRecord("Key1", 'refn', "T1", "<i>one</i>");
    bytes += datRecord("KEY1", 'refn', "T2", "two");
    bytes += datRecord("k2", 'glos', QString(), QString());
    const QString path = refsDir() + QStringLiteral("x.dat");
    QVERIFY(writeFile(path, bytes));
    TextReference table;
    QVERIFY(table.Read(path));
    QCOMPARE(table.m_version, 1);
    QCOMPARE(table.count(), 3);
    QCOMPARE(table.find("key1")->m_text, QStringLiteral("two"));
    QVERIFY(table.find("K2")->m_title.isNull());
    QCOMPARE(table.find("K2")->m_type, OSType('glos'));
}

void tst_TextReference::datIncompleteIsNoTable_data()
{
    QTest::addColumn<int>("cut");
    // 40 bytes in all: version 4, key 4 + 8, type 4, title 4 + 4, text 4 + 8.
    const int full = datHeader().size() + datRecord("Key1", 'refn', "T1", "text").size();
    QTest::newRow("inside the version") << 2;
    QTest::newRow("inside the key length") << 6;
    QTest::newRow("inside the key") << 10;
    // Offset 18 is two bytes into the type, which takes up bytes 16 to 19.
    QTest::newRow("inside the type") << 4 + 4 + 8 + 2;
    QTest::newRow("last byte missing") << full - 1;
}

void tst_TextReference::datIncompleteIsNoTable()
{
    QFETCH(int, cut);
    const QByteArray bytes = datHeader() + datRecord("Key1", 'refn', "T1", "text");
    const QString path = refsDir() + QStringLiteral("cut.dat");
    QVERIFY(writeFile(path, bytes.left(cut)));
    TextReference table;
    QVERIFY(!table.Read(path));
    QCOMPARE(table.count(), 0);
}

void tst_TextReference::managerBuildsAndReusesCache()
{
    QVERIFY(writeFile(refsDir() + "Glossary.xml", kSampleXml));
    {
        TextReferenceManager manager;
        TextReference* table = manager.find("Glossary");
        QVERIFY(table);
        QCOMPARE(manager.find("Glossary"), table); // loaded once
        QVERIFY(!manager.find("glossary"));        // table names keep their case
    }
    QVERIFY(QFile::exists(refsDir() + "Glossary.dat"));
    // The cache alone is enough once it exists and is current.
    QVERIFY(QFile::remove(refsDir() + "Glossary.xml"));
    // A new manager, since the first would have answered from the table it held in memory; this
    // one has only the ".dat" file to read.
    TextReferenceManager manager;
    TextReference* table = manager.find("Glossary");
    QVERIFY(table);
    QCOMPARE(table->count(), 4);
    QCOMPARE(table->find("GLOS01")->m_text, QStringLiteral("later one"));
}

void tst_TextReference::managerRebuildsBadCache_data()
{
    QTest::addColumn<QByteArray>("dat");
    QTest::addColumn<bool>("older");
    const QByteArray good = datHeader() + datRecord("OLD", 'glos', "old", "old text");
    QTest::newRow("older than its source") << good << true;
    // Three bytes less cuts through the last two characters of the text, while the length before
    // it still promises all 16 bytes.
    QTest::newRow("truncated") << good.left(good.size() - 3) << false;
    QTest::newRow("version 2") << (datHeader(2) + datRecord("OLD", 'glos', "old", "old")) << false;
}

void tst_TextReference::managerRebuildsBadCache()
{
    QFETCH(QByteArray, dat);
    QFETCH(bool, older);
    const QString datPath = refsDir() + "G.dat";
    const QString xmlPath = refsDir() + "G.xml";
    QVERIFY(writeFile(datPath, dat));
    QVERIFY(writeFile(xmlPath, kSampleXml));
    QFile datFile(datPath);
    QVERIFY(datFile.open(QIODevice::ReadWrite));
    // The bad content rows get a cache a minute newer than the source, so only their content can
    // cause the rebuild. The good one is a minute older, so only its age can.
    const QDateTime xmlTime = QFileInfo(xmlPath).lastModified();
    // Older, or else newer, than the XML source.
    QVERIFY(datFile.setFileTime(older ? xmlTime.addSecs(-60) : xmlTime.addSecs(60), QFileDevice::FileModificationTime));
    datFile.close();

    TextReferenceManager manager;
    TextReference* table = manager.find("G");
    QVERIFY(table);
    // "OLD" exists in the cache alone; finding it would mean the table had come from there.
    QVERIFY(!table->find("OLD"));
    QCOMPARE(table->count(), 4);
    // The cache was written again, complete and of version 1.
    TextReference reread;
    QVERIFY(reread.Read(datPath));
    QCOMPARE(reread.m_version, 1);
    QCOMPARE(reread.keys(), table->keys());
}

void tst_TextReference::managerRefusesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent folder") << "../TextRefs/G";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("separator") << "sub/G";
    QTest::newRow("backslash") << "sub\\G";
}

void tst_TextReference::managerRefusesNames()
{
    QFETCH(QString, name);
    QVERIFY(QDir(refsDir()).mkdir("sub"));
    // Real tables lie where "sub/G" and "../TextRefs/G" lead, so a null result there means the
    // name was refused, not that the file was absent.
    QVERIFY(writeFile(refsDir() + "sub/G.xml", kSampleXml));
    QVERIFY(writeFile(refsDir() + "G.xml", kSampleXml));
    TextReferenceManager manager;
    QVERIFY(!manager.find(name));
}

void tst_TextReference::managerRetriesAndKeepsEmptyTablesUncached()
{
    TextReferenceManager manager;
    // The failed lookup must not be remembered: the same manager finds the table once its source
    // exists.
    QVERIFY(!manager.find("Later"));
    QVERIFY(writeFile(refsDir() + "Later.xml", "<refs/>"));
    TextReference* table = manager.find("Later");
    QVERIFY(table);
    QCOMPARE(table->count(), 0);
    QVERIFY(!QFile::exists(refsDir() + "Later.dat")); // an empty table writes no cache
}

void tst_TextReference::managerPassesOverPipesAndDevices_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<bool>("loads");
    QTest::newRow("cache a pipe") << "G.dat" << true << true;
    QTest::newRow("source a pipe") << "G.xml" << true << false;
    QTest::newRow("source linked to /dev/zero") << "G.xml" << false << false;
}

// A pipe or a device in place of a table is refused at once: a cache so refused is built again
// from its source, a source so refused leaves no table.
void tst_TextReference::managerPassesOverPipesAndDevices()
{
    QFETCH(QString, file);
    QFETCH(bool, fifo);
    QFETCH(bool, loads);
    // Only the row with the bad cache gets a real source. In the others G.xml is itself the pipe
    // or link, which could not be created over an existing file.
    if (loads)
        QVERIFY(writeFile(refsDir() + "G.xml", kSampleXml));
    const QString path = refsDir() + file;
    QVERIFY(fifo ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 : QFile::link("/dev/zero", path));
    // Announced before the lookup, since Qt Test fails the test if the expected warning never
    // comes. Merely opening a pipe that nobody writes to could block, and /dev/zero has no end to
    // read to.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused \\[.*" + file + "\\] : not a regular file"));
    TextReferenceManager manager;
    TextReference* table = manager.find("G");
    QCOMPARE(bool(table), loads);
    if (loads)
        QCOMPARE(table->count(), 4);
}

} // namespace tst_TextReference_cpp

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_TextReference_cpp::tst_TextReference)
#include "tst_TextReference.moc"
