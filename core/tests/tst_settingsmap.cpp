/*
 * Checks SettingsMap, a sorted set of text pairs that is written as the attributes of one XML
 * element, and the CIniSettings calls that combine such maps or move them in and out of an ini
 * file. The common thread is that what is written must read back the same: values are escaped, and
 * keys or values that XML cannot carry are refused. The modified flag is followed along the way,
 * through setting, reading, copying and merging. The tests share no state; each builds its own
 * maps.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CIniSettings.h"
#include "SettingsMap.h"

class TestSettingsMap : public QObject
{
    Q_OBJECT

private slots:
    void textForm();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void readingText_data();
    void readingText();
    void refusesKeysAndValuesThatWouldNotReadBack_data();
    void refusesKeysAndValuesThatWouldNotReadBack();
    void modifiedFlag();
    void typedGetters();
    void updateAndMerge();
    void iniMapOperations();
};

void TestSettingsMap::textForm()
{
    // The braces matter: with QString() this line would declare a function instead of a map. Null
    // text gives an empty, unmodified map.
    SettingsMap map(QString{});
    QVERIFY(map.isEmpty());
    QVERIFY(!map.modified);
    QCOMPARE(map.toXMLString(), QString("<map/>"));

    // Set as b then a, written as a then b: the text follows key order, so equal maps give equal
    // text.
    QVERIFY(map.SetSetting("b", "2"));
    QVERIFY(map.SetSetting("a", "1"));
    QCOMPARE(map.toXMLString(), QString("<map a=\"1\" b=\"2\"/>"));

    SettingsMap back(map.toXMLString());
    QCOMPARE(back.keys(), (QStringList{"a", "b"}));
    QCOMPARE(back.GetSetting("a"), QString("1"));
    QVERIFY(!back.modified);

    SettingsMap empty("<map/>");
    // An element without attributes is a successful read of an empty map, unlike empty text, which
    // is refused.
    QVERIFY(empty.fromXMLString("<map/>"));
    QVERIFY(empty.isEmpty());
}

void TestSettingsMap::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "Latin" << "Latin";
    QTest::newRow("markup characters") << "a&b<c>\"d\"" << "a&amp;b&lt;c&gt;&quot;d&quot;";
    QTest::newRow("apostrophe unchanged") << "it's" << "it's";
    // XML readers turn a raw line feed or tab inside an attribute into a blank. Written as
    // character references, they survive.
    QTest::newRow("line feed") << "one\ntwo" << "one&#10;two";
    QTest::newRow("carriage return") << "one\r\ntwo" << "one&#13;&#10;two";
    QTest::newRow("tab") << "a\tb" << "a&#9;b";
    QTest::newRow("blanks kept") << "  two  blanks " << "  two  blanks ";
    // Text that already looks escaped is escaped once more; otherwise it would read back as a
    // single ampersand.
    QTest::newRow("entity text itself") << "&amp;" << "&amp;amp;";
    // The second character takes four bytes in UTF-8 and two QChars in a QString, so a surrogate
    // pair must pass, while half of one is refused further down.
    QTest::newRow("non-Latin") << QString::fromUtf8("\xe6\x97\xa5\xf0\x9f\x90\xb8") << QString::fromUtf8("\xe6\x97\xa5\xf0\x9f\x90\xb8");
    QTest::newRow("empty") << "" << "";
}

void TestSettingsMap::valuesRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    SettingsMap map;
    QVERIFY(map.SetSetting("k", value));
    QCOMPARE(map.toXMLString(), "<map k=\"" + written + "\"/>");
    SettingsMap back;
    QVERIFY(back.fromXMLString(map.toXMLString()));
    // The default tells a stored empty value from a missing key, which the "empty" row needs.
    QCOMPARE(back.GetSetting("k", "<absent>"), value);
}

// A successful read replaces what the map held, so old=1 is gone from those rows. A failed one
// must leave the map as it was.
void TestSettingsMap::readingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("pairs"); // key=value, after reading

    QTest::newRow("other element name") << "<ds id=\"1\" name=\"Main\"/>" << true << QStringList{"id=1", "name=Main"};
    QTest::newRow("children and text ignored") << "<map a=\"1\"><b c=\"2\"/>text</map>" << true << QStringList{"a=1"};
    QTest::newRow("single quotes and entities") << "<map a='x &amp; y' b=\"&#65;\"/>" << true << QStringList{"a=x & y", "b=A"};
    // The prefix is declared nowhere, yet the name is accepted and kept whole as the key.
    QTest::newRow("prefixed name") << "<map x:a=\"1\"/>" << true << QStringList{"x:a=1"};
    QTest::newRow("plain words keep the map") << "plain words" << false << QStringList{"old=1"};
    // a="1" is complete before the error shows, but must not reach the map: nothing may be taken
    // over until the whole text has been read.
    QTest::newRow("unclosed element keeps the map") << "<map a=\"1\"" << false << QStringList{"old=1"};
    QTest::newRow("empty text keeps the map") << "" << false << QStringList{"old=1"};
    // Joined from parts because a zero inside the literal would end the string there.
    QTest::newRow("zero in a name is no XML") << QString("<map a") + QChar(0) + "b=\"1\"/>" << false << QStringList{"old=1"};
    // XML 1.0 forbids this character even as a reference, so the text is refused as a whole.
    QTest::newRow("reference to a control character") << "<map a=\"&#1;\"/>" << false << QStringList{"old=1"};
}

void TestSettingsMap::readingText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QStringList, pairs);
    SettingsMap map;
    // Gives the map a pair to lose or keep, and sets the flag so that its clearing can be seen.
    map.SetSetting("old", "1");
    QVERIFY(map.modified);
    QCOMPARE(map.fromXMLString(text), ok);
    QStringList got;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        got << it.key() + "=" + it.value();
    QCOMPARE(got, pairs);
    // A good read clears the flag, since the map now matches its text; a failed read leaves it
    // set.
    QCOMPARE(map.modified, !ok);
}

void TestSettingsMap::refusesKeysAndValuesThatWouldNotReadBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("blank in key") << "two words" << "v";
    QTest::newRow("digit first") << "1st" << "v";
    QTest::newRow("empty key") << "" << "v";
    // Written out as it is, this key would turn into two attributes. The next one would close the
    // element early and start another.
    QTest::newRow("quote in key") << "a=\"x\" b" << "v";
    QTest::newRow("markup in key") << "a/><x" << "v";
    QTest::newRow("control character in value") << "k" << QString("a") + QChar(1);
    // Half of a surrogate pair is no character, so it has no valid form in XML.
    QTest::newRow("lone surrogate in value") << "k" << QString(QChar(0xD800));
}

void TestSettingsMap::refusesKeysAndValuesThatWouldNotReadBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    SettingsMap map("<map a=\"1\"/>");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SettingsMap::SetSetting : refused"));
    // A refusal has no side effects: neither the flag nor the text changes.
    QVERIFY(!map.SetSetting(key, value));
    QVERIFY(!map.modified);
    QCOMPARE(map.toXMLString(), QString("<map a=\"1\"/>"));

    // A key put in directly is left out of the text rather than spoiling it.
    if (!SettingsMap::isValidKey(key)) {
        // insert is the plain container call and does not check the key as SetSetting does, so
        // toXMLString has to check again. The rows with a bad value have a valid key and skip this
        // part.
        map.insert(key, "v");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SettingsMap::toXMLString : key is no XML name"));
        QCOMPARE(map.toXMLString(), QString("<map a=\"1\"/>"));
    }
}

void TestSettingsMap::modifiedFlag()
{
    SettingsMap map("<map a=\"1\"/>");
    QVERIFY(!map.modified);
    // True means the value was accepted, not that something changed: setting the same value again
    // leaves the flag clear.
    QVERIFY(map.SetSetting("a", "1"));
    QVERIFY(!map.modified);
    QVERIFY(map.SetSetting("a", "2"));
    QVERIFY(map.modified);

    // The flag is copied along with the pairs.
    SettingsMap copy = map;
    QVERIFY(copy.modified);
    QCOMPARE(copy.GetSetting("a"), QString("2"));
    QVERIFY(copy.fromXMLString("<map/>"));
    QVERIFY(!copy.modified);
    QVERIFY(copy.isEmpty());
}

void TestSettingsMap::typedGetters()
{
    SettingsMap map("<map letters=\"abc\" n=\" 12 \" on=\"on\" no=\"Yes\" code=\"foto\" short=\"ab\" long=\"sngles\"/>");
    // Text that is no number gives the default, while blanks around a number are ignored.
    QCOMPARE(map.GetSettingInt("letters", 7), 7);
    QCOMPARE(map.GetSettingInt("n", 7), 12);
    QCOMPARE(map.GetSettingInt("absent", 7), 7);
    QCOMPARE(map.GetSettingBool("on", false), true);
    // "Yes" is present but not recognised as true, so the result is false; the default of true
    // applies to absent keys only.
    QCOMPARE(map.GetSettingBool("no", true), false);
    QCOMPARE(map.GetSettingBool("absent", true), true);
    QCOMPARE(map.GetSettingOSType("code", 'xxxx'), OSType('foto'));
    // Codes are brought to four characters: "ab" is filled up with blanks and "sngles" is cut to
    // "sngl".
    QCOMPARE(map.GetSettingOSType("short", 'xxxx'), OSType('ab  '));
    QCOMPARE(map.GetSettingOSType("long", 'xxxx'), OSType('sngl'));
    QCOMPARE(map.GetSettingOSType("absent", 'thum'), OSType('thum'));
    // A default is returned as given: 0 stays 0 and is not turned into blanks.
    QCOMPARE(map.GetSettingOSType("absent", 0), OSType(0));

    QVERIFY(map.SetSettingInt("i", -4));
    QVERIFY(map.SetSettingBool("b", true));
    QVERIFY(map.SetSettingOSType("o", 'quad'));
    QCOMPARE(map.GetSetting("i"), QString("-4"));
    QCOMPARE(map.GetSetting("b"), QString("1"));
    QCOMPARE(map.GetSetting("o"), QString("quad"));

    // A code with zero bytes still makes readable text and reads back as blanks.
    QVERIFY(map.SetSettingOSType("zero", 0));
    SettingsMap back(map.toXMLString());
    // XML cannot hold zero bytes, so a code of 0 does not survive the trip: it comes back as four
    // blanks.
    QCOMPARE(back.GetSettingOSType("zero", 'xxxx'), OSType('    '));
}

void TestSettingsMap::updateAndMerge()
{
    SettingsMap dst("<map a=\"1\" b=\"2\"/>");
    SettingsMap src("<map b=\"20\" c=\"30\"/>");

    // Takes over values just for keys the target already has: b becomes 20, and c is not added.
    // The flag is set.
    CIniSettings::UpdateSettingsMap(&dst, &src);
    QCOMPARE(dst.keys(), (QStringList{"a", "b"}));
    QCOMPARE(dst.GetSetting("b"), QString("20"));
    QVERIFY(dst.modified);

    SettingsMap keep("<map a=\"1\" b=\"2\"/>");
    // Merging adds the missing c in both forms; the last argument decides whether the existing b
    // is overwritten. Unlike the update above, neither form sets the flag, though the contents
    // change.
    CIniSettings::MergeSettingsMaps(&keep, &src, false);
    QCOMPARE(keep.keys(), (QStringList{"a", "b", "c"}));
    QCOMPARE(keep.GetSetting("b"), QString("2"));
    QVERIFY(!keep.modified);

    SettingsMap replace("<map a=\"1\" b=\"2\"/>");
    CIniSettings::MergeSettingsMaps(&replace, &src, true);
    QCOMPARE(replace.GetSetting("b"), QString("20"));
    QCOMPARE(replace.GetSetting("c"), QString("30"));
    QVERIFY(!replace.modified);

    // A null map on either side must be tolerated; getting past these two calls is the whole
    // check.
    CIniSettings::UpdateSettingsMap(nullptr, &src);
    CIniSettings::MergeSettingsMaps(&replace, nullptr, true);
}

void TestSettingsMap::iniMapOperations()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("maps.ini");
    {
        // The inner block closes the file, so its text is on disk before Load reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Navigators]\nuser=<map Editable=\"1\" Language=\"en\"/>\nbad=not a map\n[Dock]\nb=2\na=1\n[Empty]\n");
    }
    CIniSettings ini;
    QVERIFY(ini.Load(path));

    SettingsMap map("<map keep=\"1\"/>");
    QVERIFY(ini.GetSettingsMap("Navigators", "user", &map));
    // Reading a map from one value replaces the contents, so keep is gone. The failed reads below
    // leave their map alone.
    QCOMPARE(map.keys(), (QStringList{"Editable", "Language"}));
    SettingsMap untouched("<map keep=\"1\"/>");
    QVERIFY(!ini.GetSettingsMap("Navigators", "absent", &untouched));
    QVERIFY(!ini.GetSettingsMap("Navigators", "bad", &untouched));
    QCOMPARE(untouched.keys(), QStringList{"keep"});
    QVERIFY(!ini.GetSettingsMap("Navigators", "user", nullptr));

    // A value with a line feed goes into the file on one line and reads back whole.
    QVERIFY(map.SetSetting("Note", "line 1\nline 2"));
    QVERIFY(ini.SetSettingsMap("Navigators", "user", &map));
    QVERIFY(!ini.SetSettingsMap("Navigators", "user", nullptr));
    QVERIFY(ini.Save());
    CIniSettings back;
    QVERIFY(back.Load(path));
    SettingsMap reread;
    QVERIFY(back.GetSettingsMap("Navigators", "user", &reread));
    QCOMPARE(reread.GetSetting("Note"), QString("line 1\nline 2"));

    // The section form adds to what the map holds.
    SettingsMap section("<map z=\"9\" a=\"0\"/>");
    // z stays, a changes from 0 to the file's 1, and b is added, which also sets the flag.
    QVERIFY(back.GetSettingsMap("Dock", &section));
    QCOMPARE(section.keys(), (QStringList{"a", "b", "z"}));
    QCOMPARE(section.GetSetting("a"), QString("1"));
    QVERIFY(section.modified);
    // A section without keys is reported like a missing one.
    QVERIFY(!back.GetSettingsMap("Empty", &section));
    QVERIFY(!back.GetSettingsMap("Missing", &section));
}

QTEST_GUILESS_MAIN(TestSettingsMap)
#include "tst_settingsmap.moc"
