/*
 * Checks that a snapshot's title, template and item list survive being written to a file, and that
 * reading accepts the tolerated variants of the format and refuses the rest without changing what
 * the object held. The tests build their input with doc() or longDoc(), then load it from memory
 * or from a file placed in a fresh temporary folder by writeFile(). Paths stored relative to
 * source folders are also resolved back to absolute ones, and those that lead outside are dropped.
 * A recording prompter is installed around each test, so a failed save can be checked through the
 * warning it raises.
 */
#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "Prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_browsersnapshot_cpp {

namespace {

// Keeps each warning as one "caption|text" string, so a test can count the warnings and compare
// both parts at once.
class RecordingPrompter : public Prompter
{
public:
    void warning(QWidget*, const QString& caption, const QString& text) override { warnings << caption + "|" + text; }
    QStringList warnings;
};

// Creates missing parent folders first, because QFile::open does not. The file is closed when f
// leaves scope, so its buffered bytes are written out before a caller loads it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A null version leaves the attribute out altogether, while an empty but non-null one would write
// version="". The body goes in unescaped, so rows can pass broken markup.
QByteArray doc(const QByteArray& version, const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesk" + (version.isNull() ? QByteArray() : " version=\"" + version + "\"")
           + "><snapshot>" + body + "</snapshot></vesk>";
}

// A snapshot of several hundred kilobytes, read a piece at a time, whose title's "ü" starts on
// the last byte of the first piece; its items follow.
QByteArray longDoc(int items, QStringList* urls, QList<int>* ids)
{
    const QByteArray letter = "\xC3\xBC";
    // A trial document with an empty comment gives the offset of the letter's first byte, which is
    // 81.
    const QByteArray bare = doc("1", "<!----><title>" + letter + "</title>");
    // Filling the comment with 262144 - 1 - 81 = 262062 spaces moves the letter's first byte to
    // offset 262143 and its second to 262144, the start of the next 256 KB. The header must be the
    // same as in the trial document, or the letter misses the seam.
    QByteArray body = "<!--" + QByteArray(256 * 1024 - 1 - bare.indexOf(letter), ' ') + "--><title>" + letter + "</title><items>";
    for (int i = 0; i < items; ++i) {
        body += "<item url=\"u" + QByteArray::number(i) + "\" id=\"" + QByteArray::number(i) + "\"/>";
        urls->append("u" + QString::number(i));
        ids->append(i);
    }
    return doc("1", body + "</items>");
}

} // namespace

// QtTest calls init() and cleanup() around every data row, not just around every test, so files
// and recorded warnings do not carry over between rows.
class TestBrowserSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip();
    void writtenForm();
    void readVariants_data();
    void readVariants();
    void readErrors_data();
    void readErrors();
    void appendsToExisting();
    void deepNestingReadInLinearTime_data();
    void deepNestingReadInLinearTime();
    void onlyRegularFilesAreRead();
    void relativePathsResolvedAgainstSources();
    void resolveRefusesEscapes_data();
    void resolveRefusesEscapes();
    void saveFailureWarns();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    RecordingPrompter m_prompter;
    // Whatever prompter was installed before init(). cleanup() puts it back, so m_prompter is not
    // left installed after the test object is gone.
    Prompter* m_previous = nullptr;
};

void TestBrowserSnapshot::init()
{
    // The assignment destroys the previous row's QTemporaryDir, which removes that folder and its
    // files.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_prompter.warnings.clear();
    m_previous = Prompter::install(&m_prompter);
}

void TestBrowserSnapshot::cleanup()
{
    Prompter::install(m_previous);
}

void TestBrowserSnapshot::roundTrip()
{
    BrowserSnapshot s;
    s.m_title = "Crows & \"Ravens\" <all>";
    s.m_template = 'quad';
    // The ampersand and quotes must be escaped inside the url attribute and come back unchanged.
    // The empty url added last must remain an item of its own.
    s.appendItem(7, "/d/Taxa/A&B/x \"1\".jpg");
    s.appendItem(3, "Taxa/rel.jpg");
    s.appendItem(9, "");
    const QString file = m_tmp->path() + "/s.lxt";
    QVERIFY(s.SaveAs(file));

    BrowserSnapshot r;
    QVERIFY(r.LoadChosen(file));
    QCOMPARE(r.m_title, s.m_title);
    QCOMPARE(r.m_template, OSType('quad'));
    QCOMPARE(r.m_urls, s.m_urls);
    // Ids are not carried over: items are numbered by position when written, so 7, 3 and 9 come
    // back as 0, 1 and 2.
    QCOMPARE(r.m_ids, (QList<int>{0, 1, 2}));
    QVERIFY(m_prompter.warnings.isEmpty());
}

// Pins down the text itself, which a round trip cannot do: the version padded to four digits,
// three spaces of indentation per level, and the item's position 0 written in place of its id 5.
void TestBrowserSnapshot::writtenForm()
{
    BrowserSnapshot s;
    s.m_title = "T";
    s.m_template = 'sngl';
    s.appendItem(5, "a.jpg");
    const QString xml = QString::fromUtf8(s.toXml());
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(xml.contains("<vesk version=\"0001\">"));
    QVERIFY(xml.contains("\n   <snapshot>\n      <title>T</title>\n      <template>sngl</template>\n      <items>\n"
                         "         <item url=\"a.jpg\" id=\"0\"/>"));
}

// Each row pairs a document with the values it must load as. A templ of four spaces is what a
// document without a template yields.
void TestBrowserSnapshot::readVariants_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<int>>("ids");
    const QByteArray items = "<title>T</title><template>thum</template><items><item url=\"u\" id=\"4\"/></items>";
    QTest::newRow("version 1") << doc("1", items) << "T" << "thum" << QStringList{"u"} << QList<int>{4};
    QTest::newRow("version 0001") << doc("0001", items) << "T" << "thum" << QStringList{"u"} << QList<int>{4};
    QTest::newRow("version 0") << doc("0", items) << "T" << "thum" << QStringList{"u"} << QList<int>{4};
    QTest::newRow("version 0000") << doc("0000", items) << "T" << "thum" << QStringList{"u"} << QList<int>{4};
    // The XML declaration and its newline take 39 bytes and may stand only at the very start of a
    // document, so mid(39) drops them before the rest is wrapped in another element.
    QTest::newRow("wrapped root") << "<outer>" + doc("1", items).mid(39) + "</outer>" << "T" << "thum"
                                  << QStringList{"u"} << QList<int>{4};
    QTest::newRow("no template, no items") << doc("1", "<title>X</title>") << "X" << "    " << QStringList()
                                           << QList<int>();
    // An item lacking a url is kept with an empty one, and an id that is missing or not a number
    // reads as 0, so both lists stay the same length.
    QTest::newRow("item without url, bad id") << doc("1", "<items><item id=\"x\"/><item url=\"v\"/></items>") << ""
                                              << "    " << QStringList{"", "v"} << QList<int>{0, 0};
    QTest::newRow("long template cut") << doc("1", "<template>quadruple</template>") << "" << "quad" << QStringList()
                                       << QList<int>();
    // Between b and c the source has two spaces, one plain and one in CDATA, yet the expected
    // title has one. The second title must not replace or extend the first.
    QTest::newRow("text of the first title, markup inside") << doc("1", "<title>A <i>b</i> <![CDATA[ ]]>c</title><title>no</title>")
                                                         << "A b c" << "    " << QStringList() << QList<int>();
    QTest::newRow("blank title, entities") << doc("1", "<title> </title><template>&#x71;uad</template>") << ""
                                           << "quad" << QStringList() << QList<int>();
    QStringList many;
    QList<int> manyIds;
    // longDoc() fills both lists in the loop that writes the items, before they are copied into
    // the row, so the expected values match the input.
    QTest::newRow("in pieces, a letter across the seam") << longDoc(30000, &many, &manyIds) << QString::fromUtf8("\xC3\xBC")
                                                         << "    " << many << manyIds;
    // One item stands outside the vesk element, one directly in the snapshot and one inside an
    // unknown element; all three are collected in document order.
    QTest::newRow("items anywhere, in order") << "<w><item url=\"a\"/>" + doc("1", "<item url=\"b\"/><items><x><item url=\"c\" id=\"2\"/></x></items>").mid(39) + "</w>"
                                              << "" << "    " << QStringList{"a", "b", "c"} << QList<int>{0, 0, 2};
}

void TestBrowserSnapshot::readVariants()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, title);
    QFETCH(QString, templ);
    QFETCH(QStringList, urls);
    QFETCH(QList<int>, ids);
    const QString file = m_tmp->path() + "/v.lxt";
    QVERIFY(writeFile(file, data));
    BrowserSnapshot s;
    QVERIFY(s.LoadChosen(file));
    QCOMPARE(s.m_title, title);
    // Packs four characters into one number with the first in the highest byte, as the compiler
    // does for 'quad': 0x71, 0x75, 0x61, 0x64 become 0x71756164.
    QCOMPARE(s.m_template, OSType(templ.at(0).unicode() << 24 | templ.at(1).unicode() << 16
                                  | templ.at(2).unicode() << 8 | templ.at(3).unicode()));
    QCOMPARE(s.m_urls, urls);
    QCOMPARE(s.m_ids, ids);
}

void TestBrowserSnapshot::readErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    QTest::newRow("too new") << doc("0002", "") << "Version too new for this version of Vesk";
    QTest::newRow("not a number") << doc("x1", "") << "Invalid version";
    QTest::newRow("no version") << doc(QByteArray(), "") << "Invalid version";
    QTest::newRow("other document") << QByteArray("<other><title>t</title></other>") << "Invalid Vesk Snapshot file!";
    QTest::newRow("not xml") << QByteArray("this is not xml <") << "Unable to parse file";
    QTest::newRow("empty") << QByteArray() << "Unable to parse file";
    // The error comes after a complete item, so the reader must not hand over items before the
    // whole document has parsed.
    QTest::newRow("not well-formed after the items") << doc("1", "<items><item url=\"u\"/></items><x>") << "Unable to parse file";
    QStringList urls;
    QList<int> ids;
    // The full document is about 1.17 MB. Cutting 300000 bytes leaves about 870 KB, which ends
    // among the items and well past the first 256 KB.
    QTest::newRow("cut in a later piece") << longDoc(30000, &urls, &ids).chopped(300000) << "Unable to parse file";
    // Well-formed, but 22 levels deep counting vesk and snapshot, so depth alone gets it refused.
    // The deepest document accepted in readVariants_data() has 6 levels.
    QTest::newRow("nested deeper than the format") << doc("1", QByteArray("<a>").repeated(20) + QByteArray("</a>").repeated(20))
                                                   << "Unable to parse file";
}

// Loads each document from memory to compare the error text and confirm that the earlier title and
// items are untouched, then from a file, where only the refusal is checked.
void TestBrowserSnapshot::readErrors()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    BrowserSnapshot s;
    s.m_title = "kept";
    s.appendItem(1, "kept.jpg");
    QString got;
    QVERIFY(!s.LoadFromData(data, &got));
    QCOMPARE(got, error);
    QCOMPARE(s.m_title, QString("kept"));
    QCOMPARE(s.m_urls, QStringList{"kept.jpg"});

    const QString file = m_tmp->path() + "/e.lxt";
    QVERIFY(writeFile(file, data));
    QVERIFY(!s.LoadChosen(file));
    QVERIFY(!s.LoadChosen(m_tmp->path() + "/missing.lxt"));
}

// A successful load adds its items after those already present and does not clear the list first.
void TestBrowserSnapshot::appendsToExisting()
{
    BrowserSnapshot s;
    s.appendItem(0, "first");
    QVERIFY(s.LoadFromData(doc("1", "<items><item url=\"second\" id=\"0\"/></items>")));
    QCOMPARE(s.m_urls, (QStringList{"first", "second"}));
}

void TestBrowserSnapshot::deepNestingReadInLinearTime_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("loads");
    const auto nested = [](const QByteArray& open, const QByteArray& close, int levels) {
        return open.repeated(levels) + close.repeated(levels);
    };
    // 40,000 levels make a 320 KB file; the larger one is four times that.
    QTest::newRow("40,000 levels inside the snapshot") << doc("1", nested("<x>", "</x>", 40000)) << false;
    // The opening tags take 160000 * 3 = 480000 bytes, so the insertion puts the vesk element
    // exactly at the innermost level.
    QTest::newRow("160,000 levels around it") << nested("<x>", "</x>", 160000).insert(480000, doc("1", "").mid(39)) << false;
    QTest::newRow("40,000 levels left open") << doc("1", QByteArray("<x>").repeated(40000)) << false;
    // As many elements as the first row has levels, but side by side: the number of elements must
    // not cause a refusal, only their depth.
    QTest::newRow("40,000 flat items") << doc("1", "<items>" + QByteArray("<item url=\"u\"/>").repeated(40000) + "</items>") << true;
}

// Every file, however nested, is accepted or refused in a time that follows its size. The bound
// only catches a reader that recurses or rescans (minutes at this size); it leaves room for a
// sanitized build on a loaded machine.
void TestBrowserSnapshot::deepNestingReadInLinearTime()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, loads);
    const QString file = m_tmp->path() + "/deep.lxt";
    QVERIFY(writeFile(file, data));
    QElapsedTimer timer;
    timer.start();
    BrowserSnapshot s;
    QCOMPARE(s.LoadChosen(file), loads);
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed()) + " ms"));
    QCOMPARE(s.m_urls.size(), loads ? 40000 : 0);
}

// A pipe or a device in place of a snapshot file is refused at once, neither read nor waited on.
void TestBrowserSnapshot::onlyRegularFilesAreRead()
{
    const QString fifo = m_tmp->path() + "/fifo.lxt";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // reader that opens it without checking would hang.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString zero = m_tmp->path() + "/zero.lxt";
    // The link's own name looks like a snapshot, so the check has to follow it to the device,
    // whose data never ends.
    QVERIFY(QFile::link("/dev/zero", zero));
    for (const QString& file : {fifo, zero}) {
        BrowserSnapshot s;
        s.m_title = "kept";
        // Has to be registered before the load and again for each file, since one call covers one
        // message. QtTest fails the test if the message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BrowserSnapshot::Load: \\*\\*Error\\*\\* Unable to open file : "
                                                              "not a regular file : \\[.*\\]"));
        QVERIFY(!s.LoadChosen(file));
        QCOMPARE(s.m_title, QString("kept"));
    }
}

void TestBrowserSnapshot::relativePathsResolvedAgainstSources()
{
    // Written relative to the enabled sources, read back absolute, the last source first.
    const QString d1 = m_tmp->path() + "/d1", d2 = m_tmp->path() + "/d2";
    QVERIFY(writeFile(d1 + "/Taxa/X/a.jpg", "1"));
    QVERIFY(writeFile(d2 + "/Taxa/X/a.jpg", "2"));
    QVERIFY(writeFile(d1 + "/Taxa/X/b.jpg", "1"));
    const QStringList sources{d1, d2};

    CAssetList shown;
    // The third path lies under neither source, so it must stay absolute through the conversion
    // and the file.
    shown.LoadFromUrlList(QStringList{d1 + "/Taxa/X/a.jpg", d1 + "/Taxa/X/b.jpg", "/elsewhere/c.jpg"});
    shown.ToRelativePaths(sources);
    BrowserSnapshot out;
    out.m_template = 'quad';
    for (const QString& url : shown.getUrlList())
        out.appendItem(0, url);
    QCOMPARE(out.m_urls, (QStringList{"Taxa/X/a.jpg", "Taxa/X/b.jpg", "/elsewhere/c.jpg"}));
    const QString file = m_tmp->path() + "/rel.lxt";
    QVERIFY(out.SaveAs(file));

    BrowserSnapshot in;
    QVERIFY(in.LoadChosen(file));
    // The result counts the items dropped. The extra "/elsewhere" root is what lets the third path
    // stay, even though the test never creates that file.
    QCOMPARE(in.ResolveUrls(sources, QStringList{"/elsewhere"}), 0);
    // a.jpg was listed from d1 but exists in both sources, so it comes back from d2. b.jpg exists
    // only in d1 and falls back to it.
    QCOMPARE(in.m_urls, (QStringList{d2 + "/Taxa/X/a.jpg", d1 + "/Taxa/X/b.jpg", "/elsewhere/c.jpg"}));

    CAssetList list;
    list.LoadFromUrlList(out.m_urls);
    list.ToAbsolutePaths(sources);
    // CAssetList must resolve the two relative paths to the same files as ResolveUrls(); the
    // absolute one is left out of this comparison.
    QCOMPARE(list.getUrlList().mid(0, 2), in.m_urls.mid(0, 2));
}

// The @D1@ mark stands for the source folder, whose path is not known yet, because QtTest calls
// this before init() creates the row's temporary folder.
void TestBrowserSnapshot::resolveRefusesEscapes_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("climbs out") << "../secret.jpg";
    QTest::newRow("climbs out after a folder") << "Taxa/../../secret.jpg";
    QTest::newRow("absolute outside") << "/etc/passwd";
    QTest::newRow("absolute climbing out") << "@D1@/../secret.jpg";
    // Becomes ".../d1x/secret.jpg", which begins with the text of the source path but lies in
    // another folder, so a plain prefix comparison would wrongly accept it.
    QTest::newRow("sibling with the source as prefix") << "@D1@x/secret.jpg";
}

void TestBrowserSnapshot::resolveRefusesEscapes()
{
    QFETCH(QString, url);
    const QString d1 = m_tmp->path() + "/d1";
    url.replace("@D1@", d1);
    // The files outside the source really exist, so those urls are dropped for where they lead and
    // not because nothing is found there.
    QVERIFY(writeFile(m_tmp->path() + "/secret.jpg", "s"));
    QVERIFY(writeFile(d1 + "x/secret.jpg", "s"));
    QVERIFY(writeFile(d1 + "/ok.jpg", "ok"));
    BrowserSnapshot s;
    s.appendItem(0, url);
    s.appendItem(1, "ok.jpg");
    QCOMPARE(s.ResolveUrls(QStringList{d1}), 1);
    QCOMPARE(s.m_urls, QStringList{d1 + "/ok.jpg"});
    // The remaining id is 1, not 0: an item's url and id are removed together, which keeps the two
    // lists aligned.
    QCOMPARE(s.m_ids, QList<int>{1});
}

// SaveAs() does not create missing folders. It must return false, warn exactly once and leave no
// file behind; only the start of the message is compared, so the text after the path may vary.
void TestBrowserSnapshot::saveFailureWarns()
{
    BrowserSnapshot s;
    s.appendItem(0, "a");
    const QString file = m_tmp->path() + "/no/such/folder/s.lxt";
    QVERIFY(!s.SaveAs(file));
    QCOMPARE(m_prompter.warnings.size(), 1);
    QVERIFY(m_prompter.warnings[0].startsWith("Error: Save Snapshot|Unable to save snapshot:\n\n" + file + "\n\n"));
    QVERIFY(!QFile::exists(file));
}

} // namespace tst_browsersnapshot_cpp

// With the macros of TestRegistry.h this registers a main function instead of defining main(). The
// name is this file's without folder and extension, so the test runs when the program's first
// argument is tst_browsersnapshot.
QTEST_MAIN(tst_browsersnapshot_cpp::TestBrowserSnapshot)
#include "tst_browsersnapshot.moc"
