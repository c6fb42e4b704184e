/*
 * Qt tests that drive XMP_Metadata through load, edit and save, on sidecar files, HTML pages and
 * picture files. A test typically puts a known packet on disk, changes it in memory, calls Save,
 * and then checks two things: the bytes or a fresh reload of the file, and the state left in the
 * object. Failure tests also announce the warning they expect before calling Save. The tests share
 * one temporary folder and the XmpFiles library, which is started before the first test and ended
 * after the last. Tests that need narrower roots, a small disk or a killed process set these up
 * for themselves and undo them through scope guards or child processes.
 */
#include "LeftoverRecord.h"
#include "TestRoots.h"
#include "RegularFile.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "testutil_child.h"
#include "xmp_testdata.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_xmp_save_cpp {

using namespace xmptest;

namespace {

// The packet read fresh from disk, as another program would see it.
QString reread(const QString& path, const QString& prefix, const QString& name, const QString& lang = QString())
{
    // A new object has no memory of earlier edits, so the value can only come from the file. A
    // failed load gives a marker text instead of an empty string, so it can't pass for an empty
    // property.
    XMP_Metadata md;
    bool ok = path.endsWith(".htm") ? md.LoadFromHTMLHeader(path) : md.Load(path);
    return ok ? md.getPropertyValue(prefix, name, lang, false) : QStringLiteral("<not loaded>");
}

} // namespace

// Qt calls the private slots in the order they stand here. A slot ending in _data runs first and
// fills the table, and its partner then runs once for each row.
class TestXmpSave : public QObject
{
    Q_OBJECT

private:
    // The folder lives as long as the test object, so a file written by one slot is still there
    // for the next. Give a new test its own file names.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The result of the write is not checked here. A sidecar that could not be written shows up
    // when the caller's Load fails.
    QString sidecar(const QString& name, const QString& body = typicalBody())
    {
        const QString p = path(name);
        writeBytes(p, packet(body).toUtf8());
        return p;
    }

    // Run in a child with a mount namespace of its own, so the small file system goes with it:
    // the JPEG on a file system filled to the last byte, then saved.
    static QByteArray saveOnFullDisk(const QString& folder)
    {
        // The folder is the mount point, so it has to exist before the mount below.
        QDir().mkpath(folder);
        const QByteArray dir = QFile::encodeName(folder);
        // The order matters. The process first gets its own mount namespace, then all mounts are
        // made private so that nothing spreads back to the parent, and only then is the tmpfs
        // mounted. Without the needed rights a step fails and the test is skipped, not failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=256k") != 0)
            return "skip";
        // Roots held from before the unshare see the mounts of the namespace they were opened in.
        TestRoots::restore();
        // The picture has to be written before the filler takes the remaining room.
        const QString jpg = folder + "/full.jpg";
        if (!writePictureWithPacket(jpg))
            return "no fixture";
        QFile filler(folder + "/filler");
        // Unbuffered, so each write goes straight to the file system and reports at once when it
        // is full. A buffered write could succeed in memory only.
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray block(4096, 'x');
        // A short write still counts as progress, and the loop ends at the first one that stores
        // nothing. With 256k in all, at most 64 blocks of 4096 bytes fit, fewer because the
        // picture takes its share.
        while (filler.write(block) > 0) {
        }
        filler.close();
        const QByteArray before = readBytes(jpg);
        XMP_Metadata md;
        if (!md.LoadFromFile(jpg) || !md.setPropertyValue("dc", "description", "CHANGED"))
            return "not loaded";
        const QByteArray result = md.Save() ? QByteArray("saved") : md.saveFailure().toUtf8();
        // Hidden files are listed too, because the copies made during a save have names that begin
        // with a dot.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("full.jpg");
        left.removeAll("filler");
        // Three fields: the outcome of the save, whether the picture kept its bytes, and the names
        // of stray files. An empty last field means nothing was left behind.
        return result + '|' + (readBytes(jpg) == before ? "kept" : "changed") + '|' + left.join(',').toUtf8();
    }

private slots:
    // When a check fails here Qt runs none of the tests, so they can rely on the folder and the
    // library being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(XmpFiles::Initialize());
    }
    void cleanupTestCase() { XmpFiles::Terminate(); }

    // Follows four properties through one save: added and left empty, added and filled, added as
    // transient, and stored but covered by a display value. Only the filled one and the old stored
    // value may reach the file.
    void controlAttributes()
    {
        const QString p = sidecar("ctl.xmp", typicalBody() + "<asset:filename>stored.jpg</asset:filename>");
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        QVERIFY(md.addPropertyElement("asset", "emptyAdded"));
        QVERIFY(md.addPropertyElement("asset", "filledAdded"));
        QVERIFY(md.setPropertyValue("asset", "filledAdded", "kept"));
        QVERIFY(md.addPropertyElement("asset", "path", "transient"));
        QVERIFY(md.setPropertyValue("asset", "path", "/display/only"));
        // A display value over a property the file has: marked transient by hand.
        QDomElement fn = md.getPropertyElement("asset", "filename");
        // The mark goes on before the value changes. The file must then keep stored.jpg while
        // memory shows display.jpg.
        fn.setAttribute("transient", "1");
        QVERIFY(md.setPropertyValue(fn, "display.jpg"));
        // Set by hand so that the check after the save proves that Save itself cleared it.
        md.m_modified = true;
        QVERIFY(md.Save());
        QVERIFY(!md.m_modified);

        // The raw bytes are searched because a reload through the class might not show leftover
        // marks.
        const QByteArray written = readBytes(p);
        QVERIFY(!written.contains("emptyAdded"));
        QVERIFY(!written.contains("asset:path"));
        QVERIFY(!written.contains("added="));
        QVERIFY(!written.contains("transient="));
        QCOMPARE(reread(p, "asset", "filledAdded"), QString("kept"));
        QCOMPARE(reread(p, "asset", "filename"), QString("stored.jpg"));

        // Memory is as before the call, display properties included, and handles stay valid.
        QCOMPARE(fn.text(), QString("display.jpg"));
        QCOMPARE(md.getPropertyValue("asset", "path"), QString("/display/only"));
        QCOMPARE(md.getPropertyElement("asset", "emptyAdded").attribute("added"), QString("1"));
        // Only the written file gets a new time stamp. The document in memory still has the date
        // from the fixture.
        QCOMPARE(md.getPropertyValue("xap", "ModifyDate"), QString("2001-02-03T04:05:06Z"));
    }

    void modifyDateIsUtc()
    {
        const QString p = sidecar("date.xmp");
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        // One second of slack on both sides allows for a stamp without fractions. A save at
        // 10:00:05.7 may be stamped 10:00:05, which would count as too early against an exact
        // start time.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(md.Save());
        const QString stamp = reread(p, "xap", "ModifyDate");
        // Without the Z, Qt would read the stamp as local time, and the comparison with UTC below
        // would be off by the time zone.
        QVERIFY2(stamp.endsWith('Z'), qPrintable(stamp));
        QDateTime written = QDateTime::fromString(stamp, Qt::ISODate);
        QVERIFY(written.isValid());
        QCOMPARE(written.timeSpec(), Qt::UTC);
        QVERIFY(written >= before && written <= QDateTime::currentDateTimeUtc().addSecs(1));

        // Never added, and an attribute form is left alone.
        const QString q = sidecar("nodate.xmp", "<asset:type>foto</asset:type>");
        XMP_Metadata none;
        QVERIFY(none.Load(q));
        QVERIFY(none.Save());
        QVERIFY(!readBytes(q).contains("ModifyDate"));
    }

    void indentation()
    {
        const QString p = sidecar("indent.xmp");
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        QVERIFY(md.Save());
        // The newline and the tag enclose exactly two spaces, so any other depth fails. In the
        // HTML page below the same tag has to stand three spaces in.
        QVERIFY(readBytes(p).contains("\n  <rdf:RDF"));

        const QByteArray page = "<html><head>\n" + packet(typicalBody()).toUtf8() + "\n</head><body></body></html>";
        QVERIFY(writeBytes(path("indent.htm"), page));
        XMP_Metadata html;
        QVERIFY(html.LoadFromHTMLHeader(path("indent.htm")));
        QVERIFY(html.Save());
        QVERIFY(readBytes(path("indent.htm")).contains("\n   <rdf:RDF"));
    }

    // Everything outside the packet is kept byte for byte: line ends and character set too.
    void htmlPageKeptAroundPacket_data()
    {
        // before and after are the raw bytes on either side of the packet. latin1 tells whether
        // the new title is expected in the page as Latin-1 bytes.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("latin1");
        QTest::newRow("utf-8, lf") << QByteArray("<html><head><meta charset=\"utf-8\">\n<title>K\xc3\xa4uz</title>\n")
                                   << QByteArray("\n</head>\n<body>\xc3\xa9t\xc3\xa9</body></html>\n") << QByteArray("\n")
                                   << false;
        QTest::newRow("crlf") << QByteArray("<html>\r\n<head>\r\n") << QByteArray("\r\n</head>\r\n<body> x </body>\r\n")
                              << QByteArray("\r\n") << false;
        // The single bytes E4 and E9 are not valid UTF-8 where they stand here, so a page passed
        // through UTF-8 on its way would not come out the same.
        QTest::newRow("latin-1")
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\n"
                          "<title>K\xe4uz</title>\n")
            << QByteArray("\n</head><body>\xe9t\xe9</body></html>") << QByteArray("\n") << true;
    }
    void htmlPageKeptAroundPacket()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, latin1);
        QByteArray pk = packet(typicalBody()).toUtf8();
        // The packet gets the line ends of its page, so a CRLF page has no bare LF before the
        // save.
        pk.replace("\n", lineEnd);
        const QString p = path("page.htm");
        QVERIFY(writeBytes(p, before + pk + after));
        XMP_Metadata md;
        QVERIFY(md.LoadFromHTMLHeader(p));
        // The title holds one character that Latin-1 has and the euro sign, which it lacks. This
        // makes the encoder show what it does with both.
        const QString title = QString::fromUtf8("K\xc3\xa4uz \xe2\x82\xac");
        QVERIFY(md.setPropertyValue("dc", "title", title, "de"));
        QVERIFY(md.Save());
        const QByteArray out = readBytes(p);
        QVERIFY(out.startsWith(before + "<?xpacket begin"));
        QVERIFY(out.endsWith("<?xpacket end=\"w\"?>" + after));
        // What remains after cutting off the known head and tail is the packet as saved. The two
        // checks before this make the cut valid.
        const QByteArray packetBytes = out.mid(before.size(), out.size() - before.size() - after.size());
        // In a CRLF page each LF must belong to a CRLF pair, so both counts agree. In an LF page
        // there must be no pair at all.
        QCOMPARE(packetBytes.count("\r\n"), lineEnd == "\r\n" ? packetBytes.count('\n') : 0);
        // In a Latin-1 page the umlaut is the single byte E4 and the euro sign, U+20AC, becomes
        // the reference &#8364;, its decimal number. In a UTF-8 page this byte sequence must not
        // occur.
        QCOMPARE(packetBytes.contains("K\xe4uz &#8364;"), latin1);
        QCOMPARE(reread(p, "dc", "title", "de"), title);
    }

    // The page is swapped on disk for one without a packet between load and save. Save then has no
    // place to put its packet and must leave the new page as it is.
    void htmlPacketGoneSinceLoading()
    {
        const QString p = path("gone.htm");
        QVERIFY(writeBytes(p, "<html><head>" + packet(typicalBody()).toUtf8() + "</head></html>"));
        XMP_Metadata md;
        QVERIFY(md.LoadFromHTMLHeader(p));
        const QByteArray replaced = "<html><head><title>no packet</title></head></html>";
        QVERIFY(writeBytes(p, replaced));
        // Taken before the edit, so restoring it at the end has to bring back MILMIL.
        md.SaveToBackup();
        md.setPropertyValue("asset", "taxon", "EDIT");
        md.m_modified = true;
        // The expectation has to be registered before the call that warns. Qt also fails the test
        // if the message never comes, so this checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveToHTMLHeader FAILED : .*gone.htm"));
        QVERIFY(!md.Save());
        QCOMPARE(readBytes(p), replaced);
        // A failed save keeps the edit, the modified mark and the undo backup.
        QVERIFY(md.m_modified);
        QVERIFY(!md.m_backup.isEmpty());
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("EDIT"));
        QVERIFY(md.RestoreFromBackup());
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("MILMIL"));
    }

    void sidecarWriteFailureLosesNothing()
    {
        const QString p = sidecar("locked.xmp");
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        md.setPropertyValue("asset", "taxon", "EDIT");
        md.m_modified = true;
        // Pointing the object at a folder that does not exist makes the write fail while the real
        // sidecar stays available for comparison.
        md.m_filePath = path("no-such-folder/locked.xmp");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveAs: Failed : \\d+ .*locked.xmp"));
        QVERIFY(!md.Save());
        QVERIFY(md.m_modified);
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("EDIT"));
        QCOMPARE(reread(p, "asset", "taxon"), QString("MILMIL"));

        // The same object is saved again without repeating the edit, which shows that the failed
        // attempt did not cost the user the change.
        md.m_filePath = p;
        QVERIFY(md.Save());
        QCOMPARE(reread(p, "asset", "taxon"), QString("EDIT"));
        QVERIFY(md.m_backup.isEmpty());
    }

    // Characters XML 1.0 cannot hold never reach a file, whichever setter they come through.
    void invalidCharactersNeverWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        // The two halves D83D and DC26 together form the one character U+1F426, which XML allows.
        // Each half alone is not allowed.
        const QString pair = QString(QChar(0xD83D)) + QChar(0xDC26);
        // Put together from parts, because a C string literal would end at the NUL.
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "ab";
        // The closing letter is z because it is no hex digit. With a b, the compiler would read
        // \x08b as one escape.
        QTest::newRow("U+0001 to U+0008") << QString("a\x01\x02\x08z") << "az";
        QTest::newRow("U+000B, U+000C") << QString("a\x0b\x0cz") << "az";
        QTest::newRow("U+000E to U+001F") << QString("a\x0e\x1b\x1fz") << "az";
        QTest::newRow("lone high surrogate") << QString("a") + QChar(0xD800) + "z" << "az";
        QTest::newRow("lone low surrogate") << QString("a") + QChar(0xDC00) + "z" << "az";
        // Both halves are valid only in the order high, low. Swapped, they are two lone surrogates
        // and both go.
        QTest::newRow("reversed pair") << QString("a") + QChar(0xDC26) + QChar(0xD83D) + "z" << "az";
        QTest::newRow("U+FFFE, U+FFFF") << QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "z" << "az";
        // An XML parser turns a raw CR into LF, so a CR needs to be written as a character
        // reference to come back from the file.
        QTest::newRow("tab, LF, CR kept") << QString("a\tb\nc\rd") << QString("a\tb\nc\rd");
        QTest::newRow("pair and U+E000 kept") << "a" + pair + QChar(0xE000) << "a" + pair + QChar(0xE000);
    }
    void invalidCharactersNeverWritten()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        const QString p = sidecar("ctl-chars.xmp");
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        // The same value goes in by four ways: a property by name, a property by element and
        // language, a text node appended directly, and the about attribute. A filter in just one
        // setter would not be enough.
        QVERIFY(md.setPropertyValue("asset", "taxon", value));
        QVERIFY(md.setPropertyValue(md.getPropertyElement("dc", "title"), value, "de"));
        QVERIFY(md.addPropertyElement("asset", "notes"));
        md.getPropertyElement("asset", "notes").appendChild(md.createTextNode(value));
        md.setRDFDescriptionsAbout(value);
        QCOMPARE(md.getPropertyValue("asset", "taxon"), stored);
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        XMP_Metadata back;
        QVERIFY(back.Load(p));
        QCOMPARE(back.getPropertyValue("asset", "taxon"), stored);
        QCOMPARE(back.getPropertyValue("dc", "title", "de", false), stored);
        QCOMPARE(back.getPropertyValue("asset", "notes"), stored);

        // The start value -1 shows that the call really sets the count. For the row with U+0001,
        // U+0002 and U+0008, 5 characters shrink to 2, so 3 are reported.
        int removed = -1;
        XMP_Metadata::validXmlText(value, &removed);
        QCOMPARE(removed, int(value.size() - stored.size()));
    }

    // Whatever put it into the document, a packet that would not load again is not written.
    void unreadableResultRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("sidecar") << "raw.xmp";
        QTest::newRow("page head") << "raw.htm";
    }
    void unreadableResultRefused()
    {
        QFETCH(QString, name);
        const QString p = path(name);
        const bool html = name.endsWith(".htm");
        const QByteArray before = html ? "<html><head>\n" + packet(typicalBody()).toUtf8() + "\n</head><body>x</body></html>"
                                       : packet(typicalBody()).toUtf8();
        QVERIFY(writeBytes(p, before));
        XMP_Metadata md;
        QVERIFY(html ? md.LoadFromHTMLHeader(p) : md.Load(p));
        QDomElement taxon = md.getPropertyElement("asset", "taxon");
        // Changing the DOM node directly goes past the setters and their filter, so U+001B really
        // is in the document when Save starts.
        taxon.firstChild().toText().setData(QString("bad") + QChar(0x1b));
        md.m_modified = true;
        // One pattern covers both writers, as the sidecar and the page row end in different
        // warnings but must give the same failure text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::(SaveAs: Failed|SaveToHTMLHeader FAILED)"));
        QVERIFY(!md.Save());
        QCOMPARE(md.saveFailure(), QString("the metadata would no longer load from the file"));
        QCOMPARE(readBytes(p), before);
        QVERIFY(md.m_modified);
    }

    void saveWithoutSource()
    {
        XMP_Metadata md;
        QVERIFY(!md.Save());
        QVERIFY(md.LoadFromString(packet(typicalBody())));
        md.SaveToBackup();
        QVERIFY(!md.Save());
        // Unlike the failed page save above, a save with no file to write to does drop the undo
        // backup.
        QVERIFY(md.m_backup.isEmpty());
        QVERIFY(!md.saveFailure().isEmpty());
    }

    void declaredEncodingFollowsTheBytes()
    {
        const QString p = path("latin.xmp");
        // The declaration says ISO-8859-1 and the accent is the single byte E9, so the fixture
        // itself is consistent.
        QVERIFY(writeBytes(p, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              + packet(QString::fromLatin1("<dc:format>Caf\xe9</dc:format>")).toLatin1()));
        XMP_Metadata md;
        QVERIFY(md.Load(p));
        QCOMPARE(md.getPropertyValue("dc", "format"), QString::fromUtf8("Caf\xc3\xa9"));
        QVERIFY(md.Save());
        // Declaration and bytes must still agree after the save. UTF-8 bytes C3 A9 under a kept
        // ISO-8859-1 declaration would come back as two wrong characters.
        QCOMPARE(reread(p, "dc", "format"), QString::fromUtf8("Caf\xc3\xa9"));
    }

    void mediaSaveFailures()
    {
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(packet(typicalBody())));
        // Source type and path are set by hand, so Save takes the media route, as the expected
        // warning shows, for a file that is not there.
        md.m_sourceType = 'pakt';
        md.m_filePath = path("missing.jpg");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveToFile FAILED \\[.*missing.jpg\\]"));
        QVERIFY(!md.Save());
    }

    // A write the library would spoil is undone: the original file comes back.
    void mediaLossyWriteRestoresOriginal()
    {
        const QString jpg = path("restore.jpg");
        QVERIFY(writePictureWithPacket(jpg));
        // A mode of 0640 is set on purpose, so that a restored file with merely default
        // permissions would be noticed.
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(jpg, mode));
        const QByteArray original = readBytes(jpg);
        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        // The library's parser copies x-default over the one other item of a two-item
        // alternative; such a packet cannot be stored unchanged.
        QDomElement title = md.getPropertyElement("dc", "title");
        QDomElement alt = title.firstChildElement();
        // Removing the last item leaves two, the case the library's parser does not keep. The
        // count below confirms that the fixture had three to begin with.
        alt.removeChild(alt.lastChildElement());
        QCOMPARE(md.getContainerOptions(title).count(), 2);
        md.m_modified = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveToFile FAILED"));
        QVERIFY(!md.Save());
        QCOMPARE(readBytes(jpg), original);
        // Qt also reports the rights of the current user as separate flags. They are masked out
        // because mode names only owner and group.
        QCOMPARE(QFile::permissions(jpg) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
        QVERIFY(md.m_modified);
        const QStringList left = QDir(m_dir.path()).entryList(QStringList{".restore.jpg*"}, QDir::Hidden | QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));

        // With three items the write goes through and reads back.
        QDomElement fr = md.getDocument().createElement("rdf:li");
        fr.setAttribute("xml:lang", "fr");
        fr.appendChild(md.getDocument().createTextNode("Milan royal"));
        // The failed save left the shortened list in memory, so this item makes three again.
        md.getPropertyElement("dc", "title").firstChildElement().appendChild(fr);
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY(md.Save());
        XMP_Metadata back;
        QVERIFY(back.LoadFromFile(jpg));
        QCOMPARE(back.getPropertyValue("dc", "title", "de"), QString("Rotmilan"));
        QCOMPARE(back.getPropertyValue("dc", "title", "fr"), QString("Milan royal"));
        QCOMPARE(back.getPropertyValue("dc", "description"), QString("CHANGED"));
        QCOMPARE(back.getPropertyValue("asset", "taxon"), QString("MILMIL"));
    }

    // The copy is on record as whole only once all of it is on the disk: a save killed while
    // copying leaves a copy that the next save removes and never puts back.
    void mediaCopyKilledWhileWritten()
    {
        QTemporaryDir dir;
        QTemporaryDir appData;
        const TestRoots::Guard roots({dir.path()}, {appData.path()});
        LeftoverRecord::SetFolder(appData.filePath("Recovery"));
        // Runs also when a failed check leaves the test early, so later tests don't inherit the
        // record folder.
        const auto noRecords = qScopeGuard([] { LeftoverRecord::SetFolder(QString()); });
        const QString jpg = dir.filePath("k.jpg");
        QVERIFY(writePictureWithPacket(jpg));
        // A file of some size, so the limit falls inside the copy.
        QVERIFY(writeBytes(jpg, readBytes(jpg) + QByteArray(200000, 'p')));
        const QByteArray original = readBytes(jpg);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child has to leave through _exit. A normal return would run the destructors of the
        // temporary folders and delete them under the parent.
        if (child == 0) {
            // The file is over 200000 bytes and the limit is 100000, so the kernel raises SIGXFSZ
            // partway through the copy. The default action is restored because an ignored signal
            // would only make the write fail, not kill the process. The limit holds for the child
            // alone.
            const struct rlimit rl = {100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            ::signal(SIGXFSZ, SIG_DFL);
            XMP_Metadata md;
            if (md.LoadFromFile(jpg) && md.setPropertyValue("dc", "description", "CHANGED"))
                md.Save();
            ::_exit(0);
        }
        int status = 0;
        QVERIFY(::waitpid(child, &status, 0) == child);
        // Death by this signal proves that the limit was hit. A normal exit would mean the save
        // was never interrupted.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        const QStringList left = QDir(dir.path()).entryList({".k.jpg*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        // The name carries the process id of the child, which ties the leftover to the killed
        // save.
        QVERIFY2(left.first().startsWith(".k.jpg.vesk-backup-" + QString::number(child) + "-"), qPrintable(left.first()));
        QCOMPARE(readBytes(jpg), original);
        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        // The second save has to remove the broken copy of the first as well as its own, so the
        // picture is the only file left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"k.jpg"});
        QCOMPARE(QDir(dir.filePath("appdata/Recovery")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A sidecar that is a link is written through only into the library: one leading outside,
    // dangling or not, is refused and what it points at is neither changed nor made.
    void sidecarLinks_data()
    {
        // target is relative to the temporary folder, exists says whether it is created
        // beforehand, and saved is the expected result of Save.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("saved");
        QTest::newRow("to a file outside") << "outside/victim.xmp" << true << false;
        QTest::newRow("dangling, outside") << "outside/planted.xmp" << false << false;
        QTest::newRow("to a file in the library") << "lib/other/real.xmp" << true << true;
        QTest::newRow("dangling, in the library") << "lib/other/new.xmp" << false << true;
    }
    void sidecarLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("lib/taxon");
        QDir(dir.path()).mkpath("lib/other");
        QDir(dir.path()).mkpath("outside");
        const QByteArray original = packet(typicalBody()).toUtf8();
        const QString link = dir.filePath("lib/taxon/a.xmp");
        const QString end = dir.filePath(target);
        if (exists)
            QVERIFY(writeBytes(end, original));
        QVERIFY(QFile::link(end, link));
        // From here on only lib counts as library, so outside lies beyond it although both share a
        // parent folder. The guard below brings the usual roots back on every way out.
        TestRoots::only({dir.filePath("lib")});
        const auto restoreRoots = qScopeGuard([] { TestRoots::restore(); });

        XMP_Metadata md;
        // A link leading outside is not read either.
        if (exists && !saved)
            QVERIFY(!md.Load(link));
        if (exists && saved) {
            QVERIFY(md.Load(link));
        } else {
            // Where the link can't be loaded, the packet comes from memory, and path and source
            // type are set by hand so that Save still aims at the link.
            QVERIFY(md.LoadFromBytes(original));
            md.m_filePath = link;
            md.m_sourceType = XMP_Metadata::kSourceFile;
        }
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        if (!saved) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SafeSave : refused \\[.*a.xmp\\] : a link to outside"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveAs: Failed"));
        }
        QCOMPARE(md.Save(), saved);
        // Holds for refused and successful saves alike: a writer that renamed a new file over the
        // link would replace it and leave the target stale.
        QVERIFY(QFileInfo(link).isSymLink());
        if (saved)
            QCOMPARE(reread(end, "dc", "description"), QString("CHANGED"));
        else if (exists)
            QCOMPARE(readBytes(end), original);
        else
            QVERIFY(!QFileInfo::exists(end));
    }

    // No room for the copy of the file kept while it is rewritten: the save says why.
    void mediaSaveOnFullDisk()
    {
        // The child hands back only text and the verdict is given here. An early stop such as "no
        // fixture" fails the comparison and appears in the test output.
        const QByteArray report = reportFromChild([this] { return saveOnFullDisk(path("full")); });
        if (report == "skip")
            QSKIP("no file system of its own can be mounted here");
        QCOMPARE(report, QByteArray("the disk is full|kept|"));
    }

    // Media files made by other programs: a save that would drop any segment or chunk
    // besides the main packet puts the original back and says what would be lost.
    void mediaKeepsEveryOtherPart_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("failure");
        QTest::newRow("jpeg extended xmp") << "extended.jpg" << "the file would lose its Extended XMP";
        QTest::newRow("jpeg second packet") << "twopackets.jpg" << "the file would lose a second XMP packet";
        QTest::newRow("png second packet") << "twopackets.png" << "the file would lose a second XMP packet";
    }
    void mediaKeepsEveryOtherPart()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, failure);
        // If the variable is not set, the path starts at the root folder and the check below fails
        // with that path in its message.
        const QString source = qEnvironmentVariable("VESK_FIXTURES") + "/" + fixture;
        QVERIFY2(QFileInfo::exists(source), qPrintable(source));
        const QString p = path("parts-" + fixture);
        // QFile::copy does not overwrite, so an older copy has to go first.
        QFile::remove(p);
        QVERIFY(QFile::copy(source, p));
        // The copy takes over the permissions of its source. If the fixture is read-only, Save
        // could not write to the copy, and the failure would have the wrong cause.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray original = readBytes(p);

        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(p));
        QVERIFY(md.setPropertyValue("dc", "title", "Changed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveToFile FAILED"));
        QVERIFY(!md.Save());
        QCOMPARE(md.saveFailure(), failure);
        QVERIFY(readBytes(p) == original);
    }

    // A structure written with its fields as attributes comes back from the library in
    // the resource form: the same value, so the save goes through.
    void mediaStructureInAnotherForm()
    {
        const QString jpg = path("timecode.jpg");
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(jpg, "JPG"));
        const QString body = typicalBody()
            + "\n   <xmpDM:altTimecode xmpDM:timeValue=\"\" xmpDM:timeFormat=\"25Timecode\"/>";
        // The namespaces are passed in here because the body uses the xmpDM prefix as well.
        const QString ns = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""
                           " xmlns:asset=\"http://ns.example.org/asset/1.0/\" xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"";
        {
            // The inner scope ends the library's handle before XMP_Metadata opens the same
            // picture.
            XmpFiles f;
            QVERIFY(f.OpenFile(jpg.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP));
            QVERIFY(f.PutXMP(packet(body, ns).toUtf8()));
            QVERIFY(f.CloseFile());
        }
        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        // Whatever form the library stored, write the attribute form back.
        QDomElement tc = md.getPropertyElement("xmpDM", "altTimecode");
        QVERIFY(!tc.isNull());
        QDomElement desc = tc.parentNode().toElement();
        QDomElement flat = md.getDocument().createElement("xmpDM:altTimecode");
        flat.setAttribute("xmpDM:timeValue", "");
        flat.setAttribute("xmpDM:timeFormat", "25Timecode");
        // The flat element takes the exact place of the old one, so form is all that differs
        // between what is saved and what the library reads back.
        desc.replaceChild(flat, tc);
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        QVERIFY(md.saveFailure().isEmpty());
        XMP_Metadata back;
        QVERIFY(back.LoadFromFile(jpg));
        QCOMPARE(back.getPropertyValue("dc", "description"), QString("CHANGED"));
    }
};

} // namespace tst_xmp_save_cpp

// The class has Q_OBJECT and is defined in a .cpp file, so the generated moc code must be included
// after it.
QTEST_MAIN(tst_xmp_save_cpp::TestXmpSave)
#include "tst_xmp_save.moc"
