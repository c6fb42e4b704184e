/*
 * Tests CIniSettings, which loads ini files into memory, changes settings and merges them back
 * into the file on disk. Table-driven tests write exact bytes, load them, apply changes, save, and
 * compare the resulting bytes, covering parsing rules, line order, encodings and byte order marks.
 * Others check that failed or refused saves leave the source file alone, and that devices, pipes
 * and oversized files are turned away. GetSettingDirect, which reads one value without a loaded
 * object, is tested separately because its matching is looser. Expected warnings are announced to
 * Qt Test before the call that logs them, so a missing warning fails the test.
 */
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "testutil_files.h"

#include "CIniSettings.h"
#include "RegularFile.h"

#include <sys/stat.h>

#include <QStringEncoder>

namespace {

// The encoder writes no byte order mark by default, so the mark is put in front by hand: FE FF for
// big endian, FF FE for little endian.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return (bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2)) + QByteArray(encoder(text));
}

} // namespace

class TestIniSettings : public QObject
{
    Q_OBJECT

private slots:
    void loadRules_data();
    void loadRules();
    void mergeSave_data();
    void mergeSave();
    void byteOrderMarks_data();
    void byteOrderMarks();
    void saveRoundTripAndTarget();
    void saveFailureKeepsFile_data();
    void saveFailureKeepsFile();
    void readOnlyRefusesOwnPath();
    void getSettingDirect_data();
    void getSettingDirect();
    void notLoadedWarns();
    void onlyRegularFilesLoad_data();
    void onlyRegularFilesLoad();
    void typedValues();
    void removeSetting();
    void refusesTextThatWouldNotReadBack();

private:
    // Shared by most tests and kept for the whole run, so each test uses its own file name and the
    // rows of one table overwrite the same file. Tests that create pipes or list the folder use a
    // separate directory.
    QTemporaryDir m_dir;
};

void TestIniSettings::loadRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    // An empty list means the section is not found; loadRules() then expects the default and
    // ignores the value column.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // The second [S] starts the section afresh, so key a is gone and only b remains.
    QTest::newRow("second header replaces first") << QByteArray("[S]\na=1\n[S]\nb=2\n") << "S" << QStringList{"b"} << "b" << "2";
    // Blanks around the value are trimmed, but one between the key and "=" belongs to the key: "k
    // = v " gives key "k " and value "v".
    QTest::newRow("blank before = stays in key") << QByteArray("[S]\nk = v \n") << "S" << QStringList{"k "} << "k " << "v";
    QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << "S" << QStringList{"k"} << "k" << "";
    QTest::newRow("= first and no = ignored") << QByteArray("[S]\n=v\nnoequals\nk=1\n") << "S" << QStringList{"k"} << "k" << "1";
    QTest::newRow("further = in value") << QByteArray("[S]\nk=a=b\n") << "S" << QStringList{"k"} << "k" << "a=b";
    // The last character is cut off whether or not it is a bracket, so "[Name" becomes "Nam".
    QTest::newRow("header without ] loses last char") << QByteArray("[Name\nk=1\n") << "Nam" << QStringList{"k"} << "k" << "1";
    // The four bytes are one character that takes two UTF-16 units in a QString. Cutting only one
    // unit would leave half a character in the name.
    QTest::newRow("header ending in a character outside the BMP loses it whole")
        << QByteArray("[Na\xf3\x8a\x93\x8b\nk=1\n") << "Na" << QStringList{"k"} << "k" << "1";
    QTest::newRow("blanks inside brackets kept") << QByteArray("[ A B ]\nk=1\n") << " A B " << QStringList{"k"} << "k" << "1";
    QTest::newRow("keys before first header ignored") << QByteArray("x=0\n[S]\nk=1\n") << "S" << QStringList{"k"} << "k" << "1";
    QTest::newRow("comment ignored") << QByteArray("[S]\n;k=1\n k=2\n") << "S" << QStringList{"k"} << "k" << "2";
    QTest::newRow("later key wins") << QByteArray("[S]\nk=1\nk=2\n") << "S" << QStringList{"k"} << "k" << "2";
    QTest::newRow("CRLF and indentation") << QByteArray("  [S]  \r\n\tk=v\r\n") << "S" << QStringList{"k"} << "k" << "v";
    // The literal is split before "e" because a hex escape takes in all following hex digits and
    // would read "\x9fe" as one number.
    QTest::newRow("UTF-8 text") << QByteArray("[S]\nk=Gr\xc3\xbc\xc3\x9f" "e\n") << "S" << QStringList{"k"} << "k"
                                << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e");
    // The byte F6 cannot occur in valid UTF-8, so the text is taken as Latin-1, where F6 is the
    // letter ö.
    QTest::newRow("not UTF-8 read as Latin-1") << QByteArray("[S]\nk=/Daten/G\xf6teborg\n") << "S" << QStringList{"k"} << "k"
                                               << QString::fromUtf8("/Daten/G\xc3\xb6teborg");
    QTest::newRow("names are case-sensitive") << QByteArray("[S]\nk=1\n") << "s" << QStringList{} << "k" << "";
}

// The table holds only files that load, so each row must also leave the object loaded, unmodified
// and aware of its path.
void TestIniSettings::loadRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QStringList, keys);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QString path = m_dir.filePath("load.ini");
    writeFile(path, text);
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    QVERIFY(ini.isLoaded());
    QVERIFY(!ini.isModified());
    QCOMPARE(ini.fileName(), path);
    QCOMPARE(ini.GetSettingNames(section), keys);
    QCOMPARE(ini.GetSetting(section, key, "<def>"), keys.isEmpty() ? QString("<def>") : value);
}

void TestIniSettings::mergeSave_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("changes"); // "S|key|value" sets, "S|key" removes
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("unchanged file keeps comments and blank lines")
        << QByteArray("; top\n\n[A]\n; about x\nx=1\n\n[B]\ny=2\n") << QStringList{}
        << QByteArray("; top\n\n[A]\n; about x\nx=1\n\n[B]\ny=2\n");
    // b is set before a, but a new section is written in key order, with one blank line in front
    // of it.
    QTest::newRow("new section appended, keys sorted")
        << QByteArray("[A]\nx=1\n") << QStringList{"T|b|2", "T|a|1"} << QByteArray("[A]\nx=1\n\n[T]\na=1\nb=2\n");
    // The key joins the lines of its section, so the blank line goes on separating it from [T].
    QTest::newRow("new key goes before the blank line")
        << QByteArray("[S]\nx=1\n\n[T]\ny=2\n") << QStringList{"S|z|3"} << QByteArray("[S]\nx=1\nz=3\n\n[T]\ny=2\n");
    QTest::newRow("new key goes before next header")
        << QByteArray("[S]\nx=1\n[T]\n") << QStringList{"S|z|3"} << QByteArray("[S]\nx=1\nz=3\n[T]\n");
    // The last line has no line break, so one must be added first; otherwise the result would be
    // "x=1a=0".
    QTest::newRow("new key at end of file") << QByteArray("[S]\nx=1") << QStringList{"S|a|0"} << QByteArray("[S]\nx=1\na=0\n");
    // The key is "x " with its trailing blank, so the change has to name it that way. The blank
    // stays before "=", while the one after it goes, giving "x =9". Comment lines lose their
    // indentation too.
    QTest::newRow("changed value in place, indentation lost")
        << QByteArray("[S]\n  ; c\n  x = 1 \ny=2\n") << QStringList{"S|x |9"} << QByteArray("[S]\n; c\nx =9\ny=2\n");
    QTest::newRow("removed key drops its line, header and comment stay")
        << QByteArray("[S]\n; c\nx=1\n") << QStringList{"S|x"} << QByteArray("[S]\n; c\n");
    // Lines that loading ignores are not carried over, even though nothing was changed.
    QTest::newRow("malformed lines and keys before a header dropped")
        << QByteArray("k=1\n[S]\nnoeq\n=v\nx=1\n") << QStringList{} << QByteArray("[S]\nx=1\n");
    // Once the section's remaining keys are written before the blank line, b=2 sits above it and
    // the blank line ends up last.
    QTest::newRow("keys after a blank line move before it")
        << QByteArray("[S]\na=1\n\nb=2\n") << QStringList{"S|a|9"} << QByteArray("[S]\na=9\nb=2\n\n");
    // Memory holds a single x with the later value 2. The merge goes through the lines of the
    // file, so both x lines stay and both receive 2.
    QTest::newRow("duplicate key line written twice with held value")
        << QByteArray("[S]\nx=1\nx=2\n") << QStringList{} << QByteArray("[S]\nx=2\nx=2\n");
    // The changes are given as UTF-8 literals, but the file is Latin-1, so é must be written as
    // the single byte E9 and ß as DF. The comment and the name keep their bytes.
    QTest::newRow("Latin-1 file keeps its bytes")
        << QByteArray("; f\xfcr alle\n[S]\nname=G\xf6teborg\nx=1\n") << QStringList{"S|x|\xc3\xa9t\xc3\xa9", "T|k|\xc3\x9f"}
        << QByteArray("; f\xfcr alle\n[S]\nname=G\xf6teborg\nx=\xe9t\xe9\n\n[T]\nk=\xdf\n");
    // The new character has no Latin-1 code, so the whole file changes encoding: the ö in the
    // untouched name goes from F6 to C3 B6.
    QTest::newRow("Latin-1 file becomes UTF-8 for a value Latin-1 cannot hold")
        << QByteArray("[S]\nname=G\xf6teborg\nx=1\n") << QStringList{"S|x|\xc5\x82"}
        << QByteArray("[S]\nname=G\xc3\xb6teborg\nx=\xc5\x82\n");
    // The FF line makes the file invalid as UTF-8, so C3 A9 is read as two Latin-1 characters.
    // That line has no "=" and is dropped. Written as Latin-1, the remaining C3 A9 would now be
    // valid UTF-8 and read back as a single é, so each of the two characters is written in UTF-8:
    // C3 83 and C2 A9.
    QTest::newRow("Latin-1 text that would read as UTF-8 is written as UTF-8")
        << QByteArray("[S]\nk=\xc3\xa9\n\xff\n") << QStringList{}
        << QByteArray("[S]\nk=\xc3\x83\xc2\xa9\n");
    QTest::newRow("CRLF file comes back with LF")
        << QByteArray("[S]\r\nx=1\r\n") << QStringList{"S|x|2"} << QByteArray("[S]\nx=2\n");
}

void TestIniSettings::mergeSave()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, expected);

    const QString path = m_dir.filePath("merge.ini");
    writeFile(path, original);
    CIniSettings ini;
    // The second argument is the read-only flag; with true, saving to the own path would be
    // refused.
    QVERIFY(ini.Load(path, false));
    for (const QString& change : changes) {
        // Empty parts are kept by split, so "S|k|" would still have three parts and set an empty
        // value instead of removing the key.
        const QStringList parts = change.split('|');
        if (parts.size() == 3)
            QVERIFY(ini.SetSetting(parts[0], parts[1], parts[2]));
        else
            QVERIFY(ini.RemoveSetting(parts[0], parts[1]));
    }
    QVERIFY(ini.Save());
    QVERIFY(!ini.isModified());
    QCOMPARE(readFile(path), expected);

    // Saving again changes nothing: the merge is stable.
    QVERIFY(ini.Save());
    QCOMPARE(readFile(path), expected);
}

// Files from other editors: the mark decides, every section is read, and the file is written
// back in its own encoding with the lines not touched byte for byte.
void TestIniSettings::byteOrderMarks_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("name"); // [Settings] Name as read

    // The name contains an owl, which lies outside the BMP, so the UTF-16 rows also cover a
    // character made of two units.
    const QString before = QString::fromUtf8("[Settings]\nName=K\xc3\xa4uz \xf0\x9f\xa6\x89\nx=1\n; f\xc3\xbcr alle\n\n"
                                             "[Users]\nCurrentUser=bob\n");
    // Expected text after the test's two changes: x is altered in place, and [New] goes to the end
    // of the file although it sorts first.
    const QString after = QString::fromUtf8("[Settings]\nName=K\xc3\xa4uz \xf0\x9f\xa6\x89\nx=2\n; f\xc3\xbcr alle\n\n"
                                            "[Users]\nCurrentUser=bob\n\n[New]\nk=\xc3\xa9\n");
    const QString name = QString::fromUtf8("K\xc3\xa4uz \xf0\x9f\xa6\x89");
    QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + before.toUtf8() << "\xEF\xBB\xBF" + after.toUtf8() << name;
    // Caf\xe9 is not valid UTF-8, yet the name must read as "Café". Untouched lines keep their
    // stray bytes E9 and FC, while the new é follows the mark and is written as C3 A9. Only the
    // CRLF line ends change.
    QTest::newRow("UTF-8 with mark, one Latin-1 byte")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nName=Caf\xe9\r\nx=1\r\n; f\xc3\xbcr \xfc\r\n\r\n[Users]\r\nCurrentUser=bob\r\n")
        << QByteArray("\xEF\xBB\xBF[Settings]\nName=Caf\xe9\nx=2\n; f\xc3\xbcr \xfc\n\n[Users]\nCurrentUser=bob\n\n[New]\nk=\xc3\xa9\n")
        << QString::fromUtf8("Caf\xc3\xa9");
    QTest::newRow("UTF-16 LE with mark") << utf16(before, false) << utf16(after, false) << name;
    QTest::newRow("UTF-16 BE with mark") << utf16(before, true) << utf16(after, true) << name;
    QByteArray broken = utf16(before, false);
    // The length is passed because the text contains zero bytes, at which a plain C string would
    // end. The eight bytes are four little-endian units: semicolon, blank, D800 and line feed.
    // D800 alone is half of a pair and cannot be converted to a character and back.
    const QByteArray loneSurrogate(";\0 \0\x00\xD8\n\0", 8); // a comment holding a lone surrogate
    // The comment is inserted before the x line in both the input and the expected output, so it
    // must survive the save with its bytes unchanged.
    broken.insert(broken.indexOf(QByteArray("x\0=\0", 4)), loneSurrogate);
    QByteArray brokenAfter = utf16(after, false);
    brokenAfter.insert(brokenAfter.indexOf(QByteArray("x\0=\0", 4)), loneSurrogate);
    QTest::newRow("UTF-16 LE, a broken line") << broken << brokenAfter << name;
}

void TestIniSettings::byteOrderMarks()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, expected);
    QFETCH(QString, name);

    const QString path = m_dir.filePath("editor.ini");
    writeFile(path, original);
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    QCOMPARE(ini.GetSectionNames(), (QStringList{"Settings", "Users"}));
    QCOMPARE(ini.GetSetting("Settings", "Name"), name);
    // The direct reader has to recognise the mark and the encoding as well; it reads the file
    // itself, not the loaded object.
    QCOMPARE(CIniSettings::GetSettingDirect(path, "Users", "CurrentUser"), QStringLiteral("bob"));
    QVERIFY(ini.SetSetting("Settings", "x", "2"));
    QVERIFY(ini.SetSetting("New", "k", QString::fromUtf8("\xc3\xa9")));
    QVERIFY(ini.Save());
    QCOMPARE(readFile(path), expected);
    // A second save must not add another mark or another [New] section.
    QVERIFY(ini.Save());
    QCOMPARE(readFile(path), expected);

    CIniSettings back;
    QVERIFY(back.Load(path));
    // Section names are returned in sorted order, so New comes first here although it is last in
    // the file.
    QCOMPARE(back.GetSectionNames(), (QStringList{"New", "Settings", "Users"}));
    QCOMPARE(back.GetSetting("Settings", "Name"), name);
    QCOMPARE(back.GetSetting("Users", "CurrentUser"), QStringLiteral("bob"));
}

// Uses a value that contains "=" itself, which survives because a line is split at its first "=".
void TestIniSettings::saveRoundTripAndTarget()
{
    const QString path = m_dir.filePath("source.ini");
    writeFile(path, "[A]\nx=1\n");
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    QVERIFY(ini.SetSetting("B", "y", QString::fromUtf8("\xc3\xa9t\xc3\xa9 = summer")));

    // Saving elsewhere writes there, leaves the own file and the file name alone.
    const QString other = m_dir.filePath("other.ini");
    // The target does not exist yet, so it receives everything held in memory: [A] from the source
    // file and the new [B].
    QVERIFY(ini.Save(other));
    QCOMPARE(ini.fileName(), path);
    QCOMPARE(readFile(path), QByteArray("[A]\nx=1\n"));

    CIniSettings back;
    QVERIFY(back.Load(other));
    QCOMPARE(back.GetSectionNames(), (QStringList{"A", "B"}));
    QCOMPARE(back.GetSetting("B", "y"), QString::fromUtf8("\xc3\xa9t\xc3\xa9 = summer"));

    // An object without sections saved to a missing file gives an empty file.
    CIniSettings empty;
    const QString emptyPath = m_dir.filePath("empty.ini");
    // An object that was never loaded can be saved when a path is given. That does not give it a
    // file name, so the later Save() without a path must return false.
    QVERIFY(empty.Save(emptyPath));
    QVERIFY(QFileInfo::exists(emptyPath));
    QCOMPARE(readFile(emptyPath), QByteArray());
    // Nothing to save to: no path and never loaded.
    QVERIFY(!empty.Save());
}

void TestIniSettings::saveFailureKeepsFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("target is a folder") << QString("folder");
    QTest::newRow("folder missing") << QString("missing/dir/x.ini");
    // Opening a pipe for writing normally waits for a reader, so a plain open would hang the test
    // here instead of failing.
    QTest::newRow("pipe nobody reads") << QString("pipe");
    // This device refuses each write with "no space left". It does not exist on every platform, so
    // the row is added only where it does.
    if (QFileInfo("/dev/full").exists())
        QTest::newRow("device that is full") << QString("/dev/full");
}

// Loads keep.ini, changes it in memory and saves to a target that cannot be written. Save must
// return false with a warning, leave the source and the target as they were, and remove its own
// temporary files.
void TestIniSettings::saveFailureKeepsFile()
{
    QFETCH(QString, target);
    // A fresh folder for each row, because the last check expects keep.ini to be the only regular
    // file, hidden ones included, and because mkfifo fails if the path already exists.
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.ini");
    writeFile(path, "[S]\nx=1\n");
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    const QString full = target.startsWith('/') ? target : dir.filePath(target);
    if (target == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(full).constData(), 0600), 0);

    CIniSettings ini;
    QVERIFY(ini.Load(path));
    QVERIFY(ini.SetSetting("S", "x", "2"));
    // The targets fail at different steps, some on opening and some on writing, so the pattern
    // accepts both words. The path is escaped because it may contain characters with a meaning in
    // patterns.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^CIniSettings::Save: Unable to (write|open) file : \\[" +
                                            QRegularExpression::escape(full) + "\\]"));
    QVERIFY(!ini.Save(full));
    // The change is still unsaved, so the modified flag has to stay set.
    QVERIFY(ini.isModified());
    QCOMPARE(readFile(path), QByteArray("[S]\nx=1\n"));
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    if (target == "/dev/full")
        QVERIFY(!QFileInfo("/dev/full").isFile()); // still the device, not replaced by a rename
    // No temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.ini"});
}

// Read-only protects the file, not the object: settings can still be changed in memory, and saving
// under another path works and contains the change.
void TestIniSettings::readOnlyRefusesOwnPath()
{
    const QString path = m_dir.filePath("ro.ini");
    writeFile(path, "[S]\nx=1\n");
    CIniSettings ini;
    QVERIFY(ini.Load(path, true));
    QVERIFY(ini.isReadOnly());
    QVERIFY(ini.SetSetting("S", "x", "2"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("CIniSettings::Save: Settings marked ReadOnly! : [" + path + "]"));
    QVERIFY(!ini.Save());
    QCOMPARE(readFile(path), QByteArray("[S]\nx=1\n"));
    QVERIFY(ini.Save(m_dir.filePath("ro-copy.ini")));
    QCOMPARE(readFile(m_dir.filePath("ro-copy.ini")), QByteArray("[S]\nx=2\n"));
}

// The direct reader is more lenient than Load: it ignores letter case, drops blanks around the key
// and accepts text after the closing bracket. Load would keep the blanks in the key "CurrentUser
// ".
void TestIniSettings::getSettingDirect_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("[Users]\nCurrentUser=bob\n") << "bob";
    QTest::newRow("letter case ignored") << QByteArray("[USERS]\ncurrentuser=bob\n") << "bob";
    QTest::newRow("blanks around key and value") << QByteArray("[Users]\n  CurrentUser  =  bob  \n") << "bob";
    QTest::newRow("text after header") << QByteArray("[Users] ; who\nCurrentUser=bob\n") << "bob";
    // A key that merely begins with the wanted name must not match, and the search has to go on to
    // the next line.
    QTest::newRow("longer key skipped") << QByteArray("[Users]\nCurrentUserX=1\nCurrentUser=bob\n") << "bob";
    // The search ends at the next header, so a matching key in another section is not used.
    QTest::newRow("key only in next section") << QByteArray("[Users]\nOther=1\n[Next]\nCurrentUser=bob\n") << "<def>";
    QTest::newRow("no section") << QByteArray("CurrentUser=bob\n") << "<def>";
    QTest::newRow("empty file") << QByteArray() << "<def>";
    QTest::newRow("Latin-1 user name") << QByteArray("[Users]\nCurrentUser=J\xf6rg\n") << QString::fromUtf8("J\xc3\xb6rg");
}

void TestIniSettings::getSettingDirect()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath("current_user.dat");
    writeFile(path, text);
    QCOMPARE(CIniSettings::GetSettingDirect(path, "Users", "CurrentUser", "<def>"), expected);
}

void TestIniSettings::onlyRegularFilesLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a device") << "zero" << "not a regular file";
    QTest::newRow("pipe") << "pipe" << "not a regular file";
    // The limit is taken from RegularFile itself, so the expected text follows if the constant
    // changes.
    QTest::newRow("over the size limit") << "big" << QString("larger than %1 bytes").arg(RegularFile::kSmallFileMax);
}

// Neither blocks nor reads without end: each is refused with its reason, the default stands.
void TestIniSettings::onlyRegularFilesLoad()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.ini");
    if (kind == "zero") {
        // Reading this device never reaches an end. The path is a link, so the check must judge
        // what it points to.
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "pipe") {
        // Without a writer, an ordinary open for reading would block on this pipe.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        writeFile(path, "[S]\nk=1\n");
        // One byte over the limit. The file still begins with a valid section and key, so size is
        // the only reason to refuse it.
        QVERIFY(QFile::resize(path, RegularFile::kSmallFileMax + 1));
    }
    const QString escaped = QRegularExpression::escape("[" + path + "] ");
    // The two warnings differ slightly: this one has a colon between the path and the reason,
    // while Load's has only a blank.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::GetSettingDirect: Unable to open file : " + escaped + ": " + reason));
    QCOMPARE(CIniSettings::GetSettingDirect(path, "S", "k", "d"), QString("d"));
    CIniSettings ini;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::Load: Unable to open file : " + escaped + reason));
    QVERIFY(!ini.Load(path));
    QVERIFY(!ini.isLoaded());
}

// Without a loaded file, readers return the default or an empty result, setters return false, and
// the object stays unmodified. The getters and setters announced below also log a warning.
void TestIniSettings::notLoadedWarns()
{
    const QString missing = m_dir.filePath("nothing.ini");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::GetSettingDirect: Unable to open file : \\[.*nothing.ini\\] : "));
    QCOMPARE(CIniSettings::GetSettingDirect(missing, "S", "k", "d"), QString("d"));

    CIniSettings ini;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::Load: Unable to open file : \\[.*nothing.ini\\] "));
    QVERIFY(!ini.Load(missing));
    QVERIFY(!ini.isLoaded());
    // A failed Load must not keep the path, which is why the warnings below show empty brackets.
    QCOMPARE(ini.fileName(), QString());

    // One entry for each warning expected from the calls below. The last two come from
    // GetSettingInt and GetSettingBool, which read through GetSetting and so log its name.
    // SectionExists and SettingExists have no entry.
    const char* expected[] = {
        "CIniSettings::GetSetting: not loaded : []",     "CIniSettings::SetSetting: not loaded : []",
        "CIniSettings::RemoveSetting: not loaded : []",  "CIniSettings::GetSettingList: not loaded : []",
        "CIniSettings::GetSettingNames: not loaded : []", "CIniSettings::GetSectionNames: not loaded : []",
        "CIniSettings::GetSetting: not loaded : []",     "CIniSettings::GetSetting: not loaded : []",
    };
    for (const char* m : expected)
        QTest::ignoreMessage(QtWarningMsg, m);
    QCOMPARE(ini.GetSetting("S", "k", "d"), QString("d"));
    QVERIFY(!ini.SetSetting("S", "k", "v"));
    QVERIFY(!ini.RemoveSetting("S", "k"));
    QVERIFY(ini.GetSettingList("S").isEmpty());
    QVERIFY(ini.GetSettingNames("S").isEmpty());
    QVERIFY(ini.GetSectionNames().isEmpty());
    QCOMPARE(ini.GetSettingInt("S", "k", 7), 7);
    QCOMPARE(ini.GetSettingBool("S", "k", true), true);
    QVERIFY(!ini.SectionExists("S"));
    QVERIFY(!ini.SettingExists("S", "k"));
    QVERIFY(!ini.isModified());
}

void TestIniSettings::typedValues()
{
    const QString path = m_dir.filePath("typed.ini");
    writeFile(path, "[S]\nletters=abc\nspaced= 42 \nneg=-3\nyes=Yes\non=ON\ntrue=True\none=1\n");
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    // The default applies only to an absent key: "abc" exists but is not a number, so the result
    // is 0 and not 5.
    QCOMPARE(ini.GetSettingInt("S", "letters", 5), 0);
    QCOMPARE(ini.GetSettingInt("S", "absent", 5), 5);
    QCOMPARE(ini.GetSettingInt("S", "spaced", 5), 42);
    QCOMPARE(ini.GetSettingInt("S", "neg", 5), -3);
    // "Yes" is not among the words for true, and because the key exists the default true is not
    // used either. "on" and "true" count in any letter case, and so does "1".
    QCOMPARE(ini.GetSettingBool("S", "yes", true), false);
    QCOMPARE(ini.GetSettingBool("S", "on", false), true);
    QCOMPARE(ini.GetSettingBool("S", "true", false), true);
    QCOMPARE(ini.GetSettingBool("S", "one", false), true);
    QCOMPARE(ini.GetSettingBool("S", "absent", true), true);
    QVERIFY(ini.SetSettingInt("S", "n", -12));
    QCOMPARE(ini.GetSetting("S", "n"), QString("-12"));
    // Values and names must have the same count, and the values follow the sorted order of their
    // keys.
    QCOMPARE(ini.GetSettingList("S").size(), ini.GetSettingNames("S").size());
    QCOMPARE(ini.GetSettingList("S").first(), QString("abc")); // "letters" sorts first
}

void TestIniSettings::removeSetting()
{
    const QString path = m_dir.filePath("remove.ini");
    writeFile(path, "[S]\nx=1\n");
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    // A missing section leaves the modified flag alone, whereas a missing key in an existing
    // section returns false but sets the flag.
    QVERIFY(!ini.RemoveSetting("T", "x"));
    QVERIFY(!ini.isModified());
    QVERIFY(!ini.RemoveSetting("S", "absent"));
    QVERIFY(ini.isModified());
    QVERIFY(ini.RemoveSetting("S", "x"));
    // Removing the last key leaves an empty section behind.
    QVERIFY(ini.SectionExists("S"));
    QVERIFY(!ini.SettingExists("S", "x"));

    // Clear empties the contents but not the loaded state, so asking for section names afterwards
    // gives an empty list.
    ini.Clear();
    QVERIFY(ini.GetSectionNames().isEmpty());
    QVERIFY(ini.isLoaded());
}

// Text that would change its meaning when written as an ini line must be refused before it gets
// into memory.
void TestIniSettings::refusesTextThatWouldNotReadBack()
{
    const QString path = m_dir.filePath("refuse.ini");
    writeFile(path, "[S]\nx=1\n");
    CIniSettings ini;
    QVERIFY(ini.Load(path));
    // Each entry is section, key and value. Read back, the line breaks would start a new section,
    // "a=b" would become key a with value "b=v", "[k" a header and ";k" a comment; " k" would lose
    // its blank, and an empty key would give a line that is ignored.
    const QList<QStringList> bad = {
        {"S", "k", "line1\n[Evil]\nk=2"}, {"S", "a=b", "v"}, {"S", "[k", "v"}, {"S", ";k", "v"},
        {"S", " k", "v"},                 {"S", "", "v"},    {"S\n[T", "k", "v"},
    };
    for (const QStringList& b : bad) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::SetSetting: refused"));
        QVERIFY2(!ini.SetSetting(b[0], b[1], b[2]), qPrintable(b.join('|')));
    }
    // A refused call must leave no trace, not even an empty section created for the bad name.
    QVERIFY(!ini.isModified());
    QCOMPARE(ini.GetSectionNames(), QStringList{"S"});
    // A key with a trailing blank is fine: the reader keeps it.
    QVERIFY(ini.SetSetting("S", "k ", "v"));
    QVERIFY(ini.Save());
    CIniSettings back;
    QVERIFY(back.Load(path));
    QCOMPARE(back.GetSetting("S", "k "), QString("v"));
}

// Starts a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestIniSettings)
#include "tst_inisettings.moc"
