/*
 * Tests the CommonUtils helpers: four-letter type codes, copying files and folders, making
 * folders, markers and tags in text, text cut to a width, values read from text, Mac rectangles
 * and the cached picture loader. A slot ending in _data fills a table, and the slot named without
 * that ending runs once for each row, fetching the columns by name. File tests work in a temporary
 * folder that is removed when the slot returns. An expected message is announced with
 * ignoreMessage before the call that prints it; one that is announced but does not come fails the
 * test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "testutil_files.h"

#include "CommonUtils.h"
#include "RegularFile.h"

namespace {

// Every file below root with its content, as "relative/path=content".
QStringList listTree(const QString& root)
{
    // Entries are sorted by name and links are left out, so two trees can be compared as whole
    // lists and the recursion cannot run in a circle. A folder has an entry of its own with a
    // slash, so an empty one shows too.
    QStringList out;
    QDir dir(root);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (e.isDir()) {
            out << e.fileName() + "/";
            for (const QString& sub : listTree(e.filePath()))
                out << e.fileName() + "/" + sub;
        } else {
            out << e.fileName() + "=" + QString::fromUtf8(readFile(e.filePath()));
        }
    }
    return out;
}

} // namespace

class TestCommonUtils : public QObject
{
    Q_OBJECT

private slots:
    void osTypeFromText_data();
    void osTypeFromText();
    void osTypeToText();
    void copyFile();
    void copyFileSameFileOtherSpelling_data();
    void copyFileSameFileOtherSpelling();
    void copyFileToFullDevice();
    void copyFileIntoFolder_data();
    void copyFileIntoFolder();
    void copyDir();
    void copyDirSymlinkLoop();
    void mkdirEx();
    void stripTags_data();
    void stripTags();
    void betweenTags_data();
    void betweenTags();
    void ellipsis_data();
    void ellipsis();
    void boolAndSize_data();
    void boolAndSize();
    void macRects();
    void getPixmap();
};

// A code is four Latin-1 bytes with the first character in the highest one. Shorter text is filled
// up with blanks and longer text is cut, so "ab" gives 'ab  ' and "sngle" gives 'sngl'.
void TestCommonUtils::osTypeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("code");
    QTest::newRow("four letters") << "foto" << uint('foto');
    QTest::newRow("short text padded") << "ab" << uint('ab  ');
    QTest::newRow("empty") << "" << uint('    ');
    QTest::newRow("five letters cut") << "sngle" << uint('sngl');
    QTest::newRow("blank inside") << "std " << uint('std ');
    // Put together from parts, because a QString made from one literal would end at the zero and
    // lose "cd" before the call.
    QTest::newRow("zero ends the code") << QString("a") + QChar(0) + "cd" << uint('a   ');
    QTest::newRow("four zeros") << QString(4, QChar(0)) << uint('    ');
    // The three UTF-8 bytes are one character, the euro sign, so it gives one '?' and two blanks
    // follow.
    QTest::newRow("outside Latin-1") << QString::fromUtf8("a\xe2\x82\xac") << uint('a?  ');
    // Byte by byte: E9, 74 for t, E9, and 20 for the blank that fills up the code.
    QTest::newRow("Latin-1 letter") << QString::fromLatin1("\xe9t\xe9") << uint(0xE974E920);
}

void TestCommonUtils::osTypeFromText()
{
    QFETCH(QString, text);
    QFETCH(uint, code);
    QCOMPARE(CommonUtils::OSTypeFromQString(text), OSType(code));
    // The C string form is compared only where it can be given the same text: a zero would end it
    // early, and beyond ASCII the Latin-1 and UTF-8 bytes differ.
    if (!text.contains(QChar(0)) && text.toLatin1() == text.toUtf8())
        QCOMPARE(CommonUtils::OSTypeFromCString(text.toLatin1().constData()), OSType(code));
}

void TestCommonUtils::osTypeToText()
{
    QCOMPARE(CommonUtils::QStringFromOSType('foto'), QString("foto"));
    // This way zeros are kept, while OSTypeFromQString turns four zero characters into blanks, so
    // code 0 does not survive the round trip.
    QCOMPARE(CommonUtils::QStringFromOSType(0), QString(4, QChar(0)));
    QCOMPARE(CommonUtils::QStringFromOSType(0xE974E920), QString::fromLatin1("\xe9t\xe9 "));
    // Null and the empty text both read as four blanks.
    QCOMPARE(CommonUtils::OSTypeFromCString(nullptr), OSType('    '));
    QCOMPARE(CommonUtils::OSTypeFromCString(""), OSType('    '));
    QCOMPARE(CommonUtils::OSTypeFromCString("thumbnail"), OSType('thum'));

    // Filled with x to show how far the call writes: four characters and a closing zero, with the
    // sixth byte left alone. The value returned is 4, without the zero.
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    QCOMPARE(CommonUtils::OSType2CString(buffer, 0), 4);
    QCOMPARE(QByteArray(buffer, 6), QByteArray("    \0x", 6));
    // Each zero byte in the code is written as a blank, so that the C string does not end early.
    QCOMPARE(CommonUtils::OSType2CString(buffer, 'a\0c\0'), 4);
    QCOMPARE(QByteArray(buffer, 5), QByteArray("a c \0", 5));
    QCOMPARE(CommonUtils::OSType2CString(buffer, 'quad'), 4);
    QCOMPARE(QByteArray(buffer), QByteArray("quad"));
}

void TestCommonUtils::copyFile()
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.bin");
    const QString dst = dir.filePath("dst.bin");
    QByteArray big;
    // 40001 is odd, so a copy made in blocks of an even size has to end with a part block.
    // Multiplying by 7 runs through all 256 byte values, zero included.
    for (int i = 0; i < 40001; ++i)
        big.append(char(i * 7));
    writeFile(src, big);

    // A file copied onto itself counts as success and must keep its content; emptying the target
    // before reading would lose it.
    QVERIFY(CommonUtils::copyFile(src, src));
    QCOMPARE(readFile(src), big);

    // The old target is longer than the source, 50000 bytes against 40001, so a tail left uncut
    // would show.
    writeFile(dst, QByteArray(50000, 'z'));
    QVERIFY(CommonUtils::copyFile(src, dst));
    QCOMPARE(readFile(dst), big);

    // With the source missing, the target must be left as it was.
    writeFile(dst, "old");
    QVERIFY(!CommonUtils::copyFile(dir.filePath("missing"), dst));
    QCOMPARE(readFile(dst), QByteArray("old"));
    // A FIFO as the source is refused at once, never waited on.
    const QString fifo = dir.filePath("pipe");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The pattern allows for the temporary path in front of the name, which differs from run to
    // run.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CommonUtils::copyFile : refused \\[.*pipe\\] : not a regular file"));
    QVERIFY(!CommonUtils::copyFile(fifo, dst));
    QCOMPARE(readFile(dst), QByteArray("old"));
    QVERIFY(QFile::remove(fifo));

    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CommonUtils::copyFile : unable to write"));
    QVERIFY(!CommonUtils::copyFile(src, dir.filePath("folder")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CommonUtils::copyFile : unable to write"));
    QVERIFY(!CommonUtils::copyFile(src, dir.filePath("no/such/dir/x")));
    // The refused copies must leave no new file behind; hidden names are listed too, so a leftover
    // under a dotted name would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"dst.bin", "src.bin"}));
}

void TestCommonUtils::copyFileSameFileOtherSpelling_data()
{
    // Four other ways to write the path of a.txt; comparing the two paths as text would not show
    // that they lead to one file.
    QTest::addColumn<QString>("other");
    QTest::newRow("dot segment") << "./a.txt";
    QTest::newRow("dot-dot segment") << "sub/../a.txt";
    QTest::newRow("double slash") << "sub//../a.txt";
    QTest::newRow("symbolic link") << "link.txt";
}

void TestCommonUtils::copyFileSameFileOtherSpelling()
{
    QFETCH(QString, other);
    QTemporaryDir dir;
    // sub has to exist, or the paths that go through "sub/.." would lead nowhere.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString path = dir.filePath("a.txt");
    writeFile(path, "content");
    QVERIFY(QFile::link(path, dir.filePath("link.txt")));
    // Copied both ways, so that the other spelling serves once as target and once as source.
    QVERIFY(CommonUtils::copyFile(path, dir.path() + "/" + other));
    QVERIFY(CommonUtils::copyFile(dir.path() + "/" + other, path));
    QCOMPARE(readFile(path), QByteArray("content"));
    // The link must still be a link, not a file written in its place.
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
}

void TestCommonUtils::copyFileIntoFolder_data()
{
    // What stands at the target's name: nothing, a file, the source itself, a link to a file elsewhere.
    QTest::addColumn<QString>("target");
    // replace is handed to copyFile, ok is the answer expected from it, and result is what can be
    // read at the target's name afterwards.
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("new name") << "none" << false << true << QByteArray("source");
    QTest::newRow("name taken, kept") << "file" << false << false << QByteArray("old");
    QTest::newRow("name taken, replaced") << "file" << true << true << QByteArray("source");
    QTest::newRow("onto itself") << "self" << true << true << QByteArray("source");
    // Refused even with replace set. Reading the name follows the link, so "elsewhere" here means
    // that the file behind it was not written.
    QTest::newRow("a link at the name") << "link" << true << false << QByteArray("elsewhere");
}

// The copy comes from the opened file, whatever its name leads to by then, into the folder
// as opened.
void TestCommonUtils::copyFileIntoFolder()
{
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(bool, ok);
    QFETCH(QByteArray, result);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("to"));
    writeFile(dir.filePath("src"), "source");
    writeFile(dir.filePath("elsewhere"), "elsewhere");
    RegularFile::Handle source;
    QVERIFY(source.openChosen(dir.filePath("src"), 1000));
    // The source's name now leads to another file.
    QVERIFY(QFile::rename(dir.filePath("src"), dir.filePath("src.old")));
    // A copy that went back to the path would bring this text instead of "source".
    writeFile(dir.filePath("src"), "another file");
    RegularFile::Folder to;
    QVERIFY(to.openChosen(dir.filePath(target == "self" ? "." : "to")));
    // For "self" the folder is the one that holds the source, and src.old is the name the opened
    // file has by now, so source and target are the same file.
    const QString name = target == "self" ? "src.old" : "copy";
    if (target == "file")
        writeFile(dir.filePath("to/copy"), "old");
    if (target == "link")
        QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("to/copy")));
    const QString at = to.filePath(name);
    // Both refused rows, the name that is kept and the link, give the same warning.
    if (!ok)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CommonUtils::copyFile : unable to write"));
    QCOMPARE(CommonUtils::copyFile(source, to, name, replace), ok);
    QCOMPARE(readFile(at), result);
    // Held for each row: nothing is written through the link, nor into the file that has taken
    // over the source's name.
    QCOMPARE(readFile(dir.filePath("elsewhere")), QByteArray("elsewhere"));
    QCOMPARE(readFile(dir.filePath("src")), QByteArray("another file"));
}

void TestCommonUtils::copyFileToFullDevice()
{
    // On Linux this device can be opened for writing, but writes to it fail as on a full disk. The
    // copy therefore fails while writing, not while opening.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    const QString src = dir.filePath("src.bin");
    writeFile(src, QByteArray(20000, 'a'));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CommonUtils::copyFile : copy failed"));
    QVERIFY(!CommonUtils::copyFile(src, "/dev/full"));
    // The failed copy must not have put a regular file in place of the device.
    QVERIFY(!QFileInfo("/dev/full").isFile());
}

void TestCommonUtils::copyDir()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    // The source tree has nested folders, a hidden folder without content, a hidden file and a
    // link to a folder outside it.
    QVERIFY(root.mkpath("src/B/deep"));
    QVERIFY(root.mkpath("src/.hidden"));
    QVERIFY(root.mkpath("elsewhere"));
    writeFile(dir.filePath("src/a.txt"), "a");
    writeFile(dir.filePath("src/.dot"), "dot");
    writeFile(dir.filePath("src/B/deep/x.txt"), "x");
    writeFile(dir.filePath("elsewhere/e.txt"), "e");
    QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("src/linked")));

    // The target folder has to exist: it is not made, and the copy answers false.
    QVERIFY(!CommonUtils::copyDir(dir.filePath("src"), dir.filePath("missing")));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));

    QVERIFY(root.mkdir("dst"));
    // A file of the same name in the target is overwritten: the list below expects a.txt to hold
    // "a".
    writeFile(dir.filePath("dst/a.txt"), "old");
    QVERIFY(CommonUtils::copyDir(dir.filePath("src"), dir.filePath("dst")));
    // The link arrives as a real folder with the content of elsewhere, since listTree would leave
    // out a link. The capital B sorts before a.txt because the order goes by character code.
    const QStringList expected{".dot=dot", ".hidden/", "B/", "B/deep/", "B/deep/x.txt=x", "a.txt=a",
                               "linked/", "linked/e.txt=e"};
    QCOMPARE(listTree(dir.filePath("dst")), expected);

    // A file where a folder has to go stops the copy.
    QVERIFY(root.mkdir("blocked"));
    writeFile(dir.filePath("blocked/B"), "file");
    QVERIFY(!CommonUtils::copyDir(dir.filePath("src"), dir.filePath("blocked")));

    // Into its own sub-folder: ends, and does not copy the copy again.
    QVERIFY(CommonUtils::copyDir(dir.filePath("src/B"), dir.filePath("src/B/deep")));
    // deep already holds x.txt and gets no folder deep of its own below it.
    QCOMPARE(listTree(dir.filePath("src/B")), (QStringList{"deep/", "deep/x.txt=x"}));
}

void TestCommonUtils::copyDirSymlinkLoop()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(root.mkpath("src/sub"));
    QVERIFY(root.mkdir("dst"));
    writeFile(dir.filePath("src/sub/f.txt"), "f");
    // Two loops: up leads to the folder above the one it stands in, and self, read relative to
    // sub, leads back to sub.
    QVERIFY(QFile::link(dir.filePath("src"), dir.filePath("src/sub/up")));
    QVERIFY(QFile::link("../sub", dir.filePath("src/sub/self")));

    QVERIFY(CommonUtils::copyDir(dir.filePath("src"), dir.filePath("dst")));
    // Neither loop may show up as a folder of copies; f.txt arrives once and the call ends with
    // success.
    QCOMPARE(listTree(dir.filePath("dst")), (QStringList{"sub/", "sub/f.txt=f"}));
}

void TestCommonUtils::mkdirEx()
{
    QTemporaryDir dir;
    const QString deep = dir.path() + "/a/b/c";
    QVERIFY(CommonUtils::mkdirEx(deep));
    QVERIFY(QFileInfo(deep).isDir());
    // Called again for folders that already exist, it still answers true.
    QVERIFY(CommonUtils::mkdirEx(deep));

    // Backslashes are separators, and the answer is about the folders made.
    QVERIFY(CommonUtils::mkdirEx(dir.path() + "\\x\\y"));
    QVERIFY(QFileInfo(dir.path() + "/x/y").isDir());

    // A plain file stands where a parent folder is needed, so nothing can be made below it. The
    // message has to match in full, path included.
    writeFile(dir.filePath("file"), "");
    QTest::ignoreMessage(QtDebugMsg, qPrintable("CommonUtils::CreateDirectory ** FAILED! ** [" + dir.path() + "/file/sub]"));
    QVERIFY(!CommonUtils::mkdirEx(dir.path() + "/file/sub"));

    // Relative paths are resolved against the current folder, which belongs to the whole process,
    // so the old one is kept and set again at the end.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // A relative path is refused when its first folder is not there, and nothing is made.
    // "a/new/level" works because a was made at the top of this test.
    QVERIFY(!CommonUtils::mkdirEx("nothere/sub"));
    QVERIFY(!QFileInfo::exists("nothere"));
    QVERIFY(CommonUtils::mkdirEx("a/new/level"));
    QVERIFY(QFileInfo("a/new/level").isDir());
    QDir::setCurrent(saved);
}

void TestCommonUtils::stripTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("tags") << "<b>bold</b> text" << "bold text";
    // A line break inside the tag does not end it.
    QTest::newRow("tag over lines") << "a<span\nclass=x>b" << "ab";
    // A "<" without a ">" after it is ordinary text and stays, as does a lone ">" in the next row.
    QTest::newRow("open without close") << "a < b" << "a < b";
    QTest::newRow("close alone") << "a > b" << "a > b";
    // The tag runs from the first "<" to the next ">", so "<<b>" goes as one piece and leaves
    // "ac".
    QTest::newRow("two opens") << "a<<b>c" << "ac";
    QTest::newRow("empty") << "" << "";
}

void TestCommonUtils::stripTags()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(CommonUtils::stripTags(text), stripped);
}

void TestCommonUtils::betweenTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QString>("replaced"); // with "NEW"
    QTest::newRow("plain") << "x<!--S-->old<!--E-->y" << "old" << "x<!--S-->NEW<!--E-->y";
    // Only the first pair counts: the 2 in the second pair stays in the replaced text.
    QTest::newRow("first occurrences") << "[a]1[b][a]2[b]" << "1" << "[a]NEW[b][a]2[b]";
    // From here on nothing is found, and replacing gives an empty text, not the text it was
    // handed.
    QTest::newRow("close before open") << "[b]x[a]" << "" << "";
    // Markers with nothing between them count as not found, so NEW is not put in there.
    QTest::newRow("markers adjacent") << "[a][b]" << "" << "";
    QTest::newRow("missing close") << "[a]x" << "" << "";
    QTest::newRow("letter case matters") << "[A]x[b]" << "" << "";
}

void TestCommonUtils::betweenTags()
{
    QFETCH(QString, text);
    QFETCH(QString, between);
    QFETCH(QString, replaced);
    // The row's own text tells which pair of markers it uses, so the table needs no columns for
    // them.
    const bool bAngles = text.contains("<!--");
    const QString open = bAngles ? "<!--S-->" : "[a]";
    const QString close = bAngles ? "<!--E-->" : "[b]";
    QCOMPARE(CommonUtils::getStringBetweenTags(text, open, close), between);
    QCOMPARE(CommonUtils::replaceStringBetweenTags(text, open, close, "NEW"), replaced);
}

void TestCommonUtils::ellipsis_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chars"); // width in character cells of a monospaced font
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("markup");
    // "... " takes four cells and the test is strict, so W cells keep W-5 characters.
    QTest::newRow("fits") << "abc" << 10 << 0 << "abc" << true;
    // Ten letters in ten cells are not narrower than the space, so they are cut: 10 - 5 leaves
    // "abcde" before the dots.
    QTest::newRow("exactly as wide is cut") << "abcdefghij" << 10 << 0 << "abcde..." << true;
    QTest::newRow("left keeps start") << "abcdefghij" << 9 << 0 << "abcd..." << true;
    // Right alignment keeps the end of the text and puts the dots in front: 9 - 5 leaves "ghij".
    QTest::newRow("right keeps end") << "abcdefghij" << 9 << int(Qt::AlignRight) << "...ghij" << true;
    // Alignment is a set of flags, so AlignRight has to be found with other bits set beside it.
    QTest::newRow("right with other flags") << "abcdefghij" << 9 << int(Qt::AlignRight | Qt::AlignVCenter) << "...ghij" << true;
    // Four characters would be "ab<b", which ends inside the tag, so the cut moves back to "ab".
    // One cell more, in the next row, lets the whole tag stay.
    QTest::newRow("cut inside a tag goes before it") << "ab<b>cdefgh</b>" << 9 << 0 << "ab..." << true;
    QTest::newRow("tag that fits stays") << "ab<b>cdefgh</b>" << 10 << 0 << "ab<b>..." << true;
    // The four characters kept are "a < ": with a blank after it, the "<" does not start a tag and
    // the cut stays where it is.
    QTest::newRow("< before blank is no tag") << "a < bcdefghi" << 9 << 0 << "a < ..." << true;
    // Four cells leave no room for a letter beside the dots, so one letter is given without them:
    // the first here, the last when aligned right.
    QTest::newRow("nothing fits left") << "abcdefghij" << 4 << 0 << "a" << true;
    QTest::newRow("nothing fits right") << "abcdefghij" << 4 << int(Qt::AlignRight) << "j" << true;
    // Plain text: a tag is characters like any other, never a lone "<".
    QTest::newRow("plain keeps a tag's start") << "<img src=x.jpg>" << 9 << 0 << "<img..." << false;
    // Nine characters in ten cells fit, the tags counted as characters.
    QTest::newRow("plain fits") << "<b>ab</b>" << 10 << 0 << "<b>ab</b>" << false;
}

void TestCommonUtils::ellipsis()
{
    QFETCH(QString, text);
    QFETCH(int, chars);
    QFETCH(int, alignment);
    QFETCH(QString, expected);
    QFETCH(bool, markup);

    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(12);
    // No glyph may come from another font, whose width could differ from the cell.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferFullHinting); // whole-pixel advances
    const QFontMetrics fm(font);
    const int cell = fm.horizontalAdvance('x');
    // Six characters must measure exactly six cells, or the widths in the table mean nothing. This
    // also catches a font that is not installed and was replaced by another.
    if (fm.horizontalAdvance("<b>. ~") != 6 * cell)
        QSKIP("no monospaced font with whole-pixel cells");
    QCOMPARE(CommonUtils::qEllipsisText(text, fm, chars * cell, alignment, markup), expected);
}

void TestCommonUtils::boolAndSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boolean");
    // Each text is read both as a boolean and as a size, so a row holds the answer of two
    // functions.
    QTest::addColumn<QSize>("size"); // default is 7x9

    QTest::newRow("two numbers") << "640,480" << false << QSize(640, 480);
    QTest::newRow("blanks around") << " 640 , 480 " << false << QSize(640, 480);
    // The third number is ignored.
    QTest::newRow("three numbers") << "1,2,3" << false << QSize(1, 2);
    // True as a boolean, but one number makes no size, so the default comes back.
    QTest::newRow("single number") << "1" << true << QSize(7, 9);
    // One bad part spoils both: the 640 is not used on its own.
    QTest::newRow("number and word") << "640,wide" << false << QSize(7, 9);
    QTest::newRow("empty second") << "640," << false << QSize(7, 9);
    QTest::newRow("on") << "On" << true << QSize(7, 9);
    QTest::newRow("true") << "TRUE" << true << QSize(7, 9);
    QTest::newRow("yes is false") << "yes" << false << QSize(7, 9);
    QTest::newRow("empty") << "" << false << QSize(7, 9);
}

void TestCommonUtils::boolAndSize()
{
    QFETCH(QString, text);
    QFETCH(bool, boolean);
    QFETCH(QSize, size);
    QCOMPARE(CommonUtils::BoolFromQString(text), boolean);
    QCOMPARE(CommonUtils::QSizeFromQString(text, QSize(7, 9)), size);
}

void TestCommonUtils::macRects()
{
    Rect r;
    // The numbers are left, top, right and bottom, not a width and a height.
    CommonUtils::QuickTimeIndependent_MacSetRect(&r, 20, 10, 220, 110);
    QCOMPARE(r.left, int16_t(20));
    QCOMPARE(r.top, int16_t(10));
    QCOMPARE(r.right, int16_t(220));
    QCOMPARE(r.bottom, int16_t(110));
    const QRect q = CommonUtils::QRectFromMacRect(r);
    // Right and bottom lie just past the rectangle, so the width is 220 - 20 = 200. QRect's own
    // right() would be 219, which is why the way back has to give 220 again.
    QCOMPARE(q, QRect(20, 10, 200, 100));
    const Rect back = CommonUtils::MacRectFromQRect(q);
    QCOMPARE(back.left, r.left);
    QCOMPARE(back.top, r.top);
    QCOMPARE(back.right, r.right);
    QCOMPARE(back.bottom, r.bottom);

    // Moving shifts all four edges: 20 - 5 = 15 and 10 + 7 = 17, with the size unchanged.
    CommonUtils::QuickTimeIndependent_MacOffsetRect(&r, -5, 7);
    QCOMPARE(CommonUtils::QRectFromMacRect(r), QRect(15, 17, 200, 100));
    // A null rectangle has to be accepted; there is no result to compare, the calls just have to
    // return.
    CommonUtils::QuickTimeIndependent_MacSetRect(nullptr, 1, 2, 3, 4);
    CommonUtils::QuickTimeIndependent_MacOffsetRect(nullptr, 1, 2);

    // An empty rectangle at a negative place must keep both its position and its zero size on the
    // way there and back.
    const QRect empty = CommonUtils::QRectFromMacRect(CommonUtils::MacRectFromQRect(QRect(-3, -4, 0, 0)));
    QCOMPARE(empty, QRect(-3, -4, 0, 0));
}

void TestCommonUtils::getPixmap()
{
    QTemporaryDir dir;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir.filePath("TypeIcon40x30_test.png")));
    const QStringList saved = QDir::searchPaths("images");
    // The first folder does not exist, so the picture is found only if the search goes on to the
    // second. Search paths hold for the whole process, so the old ones are set again at the end.
    QDir::setSearchPaths("images", {dir.filePath("nowhere"), dir.path()});

    const QPixmap first = CommonUtils::getPixmap("TypeIcon40x30_test.png");
    QCOMPARE(first.size(), QSize(4, 3));
    // Later calls come from the cache, even once the file is gone.
    QVERIFY(QFile::remove(dir.filePath("TypeIcon40x30_test.png")));
    // Equal cache keys mean the same pixmap data, not just a picture that looks alike.
    QCOMPARE(CommonUtils::getPixmap("TypeIcon40x30_test.png").cacheKey(), first.cacheKey());

    // Asked for twice, because the second call must print the message and return a null pixmap
    // again.
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtDebugMsg, "CommonUtils::getPixmap ** FAILED! ** [missing.png]");
        QVERIFY(CommonUtils::getPixmap("missing.png").isNull());
    }
    QDir::setSearchPaths("images", saved);
    // The cache is shared by the whole process, so the test picture is not left in it.
    QPixmapCache::clear();
}

QTEST_MAIN(TestCommonUtils)
#include "tst_commonutils.moc"
