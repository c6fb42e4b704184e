/*
 * Exercises the ways XMP_Metadata takes in a document: sidecar files, packets inside media files,
 * HTML pages and plain strings. Test files are written into one temporary directory, loaded, and
 * then the return value, the source type, the path and a few property values are compared. Slots
 * ending in _data supply rows to the slot of the same name. The file library has to be initialised
 * before the first load and is terminated after the last test. Failure cases matter as much as
 * successes here: a failed load has to leave the object as it was, and a pipe or device must not
 * hang the caller.
 */
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "xmp_testdata.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_xmp_load_cpp {

using namespace xmptest;

class TestXmpLoad : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run, so files stay there between tests and rows. Names such
    // as good.xmp and p.htm are written again by each row that uses them, and a new test should
    // pick a name that no other test relies on being absent (nothere.xmp, absent.jpg).
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // When a check fails here, Qt Test skips the test functions, so none of them runs without the
    // directory or the library.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(XmpFiles::Initialize());
    }
    void cleanupTestCase() { XmpFiles::Terminate(); }
    // Runs after each row of each test. The scan list is static, so what openOptions() puts there
    // would otherwise change the options of later loads.
    void cleanup() { XMP_Metadata::m_packetScanFileTypes.clear(); }

    // A row that must fail expects an empty prefix list and a source type of 0. Multi-character
    // constants such as 'file' have type int, hence the casts to uint for the column.
    void sidecarSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<uint>("kind");
        const QString good = packet(typicalBody());
        QTest::newRow("xmp sidecar") << "a.xmp" << good << true << QStringList{"asset", "dc", "xap"} << uint('file');
        QTest::newRow("xml sidecar") << "a.xml" << good << true << QStringList{"asset", "dc", "xap"} << uint('file');
        QTest::newRow("no extension is XML") << "noext" << good << true << QStringList{"asset", "dc", "xap"} << uint('file');
        QTest::newRow("upper-case extension") << "b.XMP" << good << true << QStringList{"asset", "dc", "xap"} << uint('file');
        // The name ends in .xmp like an ordinary sidecar, yet the expected source is 'pakt', the
        // same as for a packet read from a picture. A decision based on the last suffix alone
        // would give 'file' and fail this row.
        QTest::newRow("b2.xmp goes to the file library")
            << "Photo.b2.xmp" << good << true << QStringList{"asset", "dc", "xap"} << uint('pakt');
        // The dc prefix is declared on rdf:RDF and not on rdf:Description. Prefixes are taken from
        // the description element, so none is found and the load is refused although dc:format is
        // present.
        QTest::newRow("namespaces only on rdf:RDF")
            << "rdfonly.xmp"
            << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\" xmlns:dc=\"d\">"
               "<rdf:Description><dc:format>x</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>"
            << false << QStringList() << 0u;
        // The element is left unclosed, so parsing fails before any prefix can be collected.
        QTest::newRow("not XML") << "bad.xmp" << "<rdf:Description xmlns:dc='d'>" << false << QStringList() << 0u;
        // Neither xmlns:= nor the default xmlns names a prefix, so the list stays empty and the
        // load fails just as it does with no declaration.
        QTest::newRow("empty prefix ignored")
            << "emptyprefix.xmp" << "<rdf:RDF><rdf:Description xmlns:=\"u\" xmlns=\"v\"/></rdf:RDF>" << false
            << QStringList() << 0u;
    }
    void sidecarSources()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, loads);
        QFETCH(QStringList, prefixes);
        QFETCH(uint, kind);
        QVERIFY(writeBytes(path(name), text.toUtf8()));
        XMP_Metadata md;
        QCOMPARE(md.Load(path(name)), loads);
        QCOMPARE(md.isLoaded(), loads);
        QCOMPARE(md.m_sourceType, OSType(kind));
        // The path is recorded after a successful load; a refused file must not leave its name
        // behind.
        QCOMPARE(md.m_filePath, loads ? path(name) : QString());
        // The lists are compared in order, so the expected prefixes have to stand in the order
        // keys() returns them.
        QCOMPARE(md.m_rdfDescriptions.keys(), prefixes);
    }

    void laterDescriptionWins()
    {
        // Both descriptions declare dc, but the map holds one element per prefix. The second
        // replaces the first, so the value read is "two" and the map size is 1.
        const QString text = "<rdf:RDF><rdf:Description xmlns:dc='d'><dc:format>one</dc:format></rdf:Description>"
                             "<rdf:Description xmlns:dc='d'><dc:format>two</dc:format></rdf:Description></rdf:RDF>";
        XMP_Metadata md;
        QVERIFY(md.LoadFromString(text));
        QCOMPARE(md.getPropertyValue("dc", "format"), QString("two"));
        QCOMPARE(md.m_rdfDescriptions.size(), 1);
    }

    // A failed load or parse must not cost the object what it held.
    void failedLoadKeepsContent_data()
    {
        // A value with colons has three parts: kind of node, method to call and file name. For
        // example "fifo:Load:s.xmp" makes a pipe named s.xmp and passes it to Load(). Values
        // without a colon select a branch of their own.
        QTest::addColumn<QString>("how");
        QTest::newRow("unparsable sidecar") << "sidecar";
        QTest::newRow("sidecar without prefixes") << "noprefix";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("string") << "string";
        QTest::newRow("html without packet") << "html";
        // A pipe or a link to a device in place of a file is refused, never waited on or read.
        QTest::newRow("sidecar a pipe") << "fifo:Load:s.xmp";
        QTest::newRow("sidecar linked to /dev/zero") << "zero:Load:z.xmp";
        QTest::newRow("page a pipe") << "fifo:LoadFromHTMLHeader:p.htm";
        QTest::newRow("page linked to /dev/zero") << "zero:LoadFromHTMLHeader:z.htm";
        QTest::newRow("media file a pipe") << "fifo:LoadFromFile:m.jpg";
        QTest::newRow("media file linked to /dev/zero") << "zero:LoadFromFile:z.jpg";
    }
    void failedLoadKeepsContent()
    {
        QFETCH(QString, how);
        QVERIFY(writeBytes(path("good.xmp"), packet(typicalBody()).toUtf8()));
        XMP_Metadata md;
        QVERIFY(md.Load(path("good.xmp")));
        // The edit exists in memory alone. If a failed load cleared the object or read good.xmp
        // again, "EDITED" and the modified flag would be lost and the checks at the end would show
        // it.
        md.setPropertyValue("asset", "taxon", "EDITED");
        md.m_modified = true;
        // Starts as true so that a branch which forgets to store its result fails the check below.
        bool result = true;
        if (how == "sidecar") {
            QVERIFY(writeBytes(path("broken.xmp"), "<rdf:RDF><rdf:Description xmlns:dc='d'>"));
            result = md.Load(path("broken.xmp"));
        } else if (how == "noprefix") {
            // This one parses; it is refused because the description declares no prefix, a later
            // stage than the broken file above.
            QVERIFY(writeBytes(path("noprefix.xmp"), "<rdf:RDF><rdf:Description/></rdf:RDF>"));
            result = md.Load(path("noprefix.xmp"));
        } else if (how == "missing") {
            result = md.Load(path("nothere.xmp"));
        } else if (how == "string") {
            result = md.LoadFromString("<unclosed");
        } else if (how.contains(':')) {
            const QStringList parts = how.split(':');
            const QString file = path(parts.at(2));
            if (parts.at(0) == "fifo")
                QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
            else
                QVERIFY(QFile::link("/dev/zero", file));
            // The expected warning has to be registered before the call, and the test fails if it
            // does not arrive. The path is escaped because characters such as the dot have a
            // meaning in a regular expression.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("XMP_Metadata::" + parts.at(1) + " : refused \\["
                                                                + QRegularExpression::escape(file) + "\\] : not a regular file"));
            if (parts.at(1) == "Load")
                result = md.Load(file);
            else if (parts.at(1) == "LoadFromHTMLHeader")
                result = md.LoadFromHTMLHeader(file);
            else
                result = md.LoadFromFile(file);
            // Removes the pipe or the link itself, not /dev/zero. The name is then free again,
            // which mkfifo() and link() need, as both fail on an existing one.
            QFile::remove(file);
        } else {
            QVERIFY(writeBytes(path("page.htm"), "<html><head><title>x</title></head><body></body></html>"));
            result = md.LoadFromHTMLHeader(path("page.htm"));
        }
        QVERIFY(!result);
        QVERIFY(md.isLoaded());
        // Type and path still describe good.xmp, the last file that loaded, and not the one just
        // refused.
        QCOMPARE(md.m_sourceType, OSType('file'));
        QCOMPARE(md.m_filePath, path("good.xmp"));
        QVERIFY(md.m_modified);
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("EDITED"));
        QCOMPARE(md.getPropertyValue("dc", "title", "de"), QString("Rotmilan"));
    }

    // A file type listed for scanning adds the bit 0x40 to the options: 0x05 becomes 0x45.
    void openOptions_data()
    {
        QTest::addColumn<QStringList>("scan");
        QTest::addColumn<QString>("file");
        QTest::addColumn<uint>("options");
        QTest::newRow("no scanning") << QStringList() << "/a/p.jpg" << 0x5u;
        QTest::newRow("jpg scanned") << QStringList{"jpg"} << "/a/p.jpg" << 0x45u;
        // Even a file named p.JPG does not match the entry "JPG", so entries in the list have to
        // be lower case.
        QTest::newRow("upper-case setting never matches") << QStringList{"JPG"} << "/a/p.JPG" << 0x5u;
        // The part compared is "tar.gz", everything after the first dot of the file name, and not
        // just "gz".
        QTest::newRow("complete extension") << QStringList{"tar.gz"} << "/a/x.tar.gz" << 0x45u;
    }
    void openOptions()
    {
        QFETCH(QStringList, scan);
        QFETCH(QString, file);
        QFETCH(uint, options);
        XMP_Metadata::m_packetScanFileTypes = scan;
        QCOMPARE(uint(XMP_Metadata::LoadOptionsForPath(file)), options);
    }

    void mediaFileWithoutPacket()
    {
        const QString jpg = path("plain.jpg");
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(jpg, "JPG"));
        XMP_Metadata md;
        QVERIFY(!md.LoadFromFile(jpg));
        QVERIFY(!md.isLoaded());
        // The format is recorded even though the load fails, so a filled m_fileFormat does not
        // mean that a document is present.
        QCOMPARE(md.m_fileFormat, uint32_t('JPEG'));
        // Through Load as well: jpg is not a sidecar extension.
        QVERIFY(!md.Load(jpg));
        QVERIFY(!md.isLoaded());
    }

    // Someone who can write the folder swaps the file with a FIFO while it is read: what was
    // checked is what is read, so no read ever waits on the FIFO.
    void swappedForFifoNeverBlocks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("media packet") << "race.jpg";
        QTest::newRow("sidecar") << "race.xmp";
    }
    void swappedForFifoNeverBlocks()
    {
        QFETCH(QString, name);
        const QString file = path(name);
        const bool media = name.endsWith(".jpg");
        QVERIFY(media ? writePictureWithPacket(file) : writeBytes(file, packet(typicalBody()).toUtf8()));
        // The FIFO sits in the same directory as the file, because a rename cannot cross file
        // systems.
        const QByteArray fifo = QFile::encodeName(path(name + ".fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // The loads run in a child process because a read blocked on a FIFO cannot be ended from
        // inside; the parent can kill the child and report the failure.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Refused loads print warnings, and the loop below may cause thousands of them, so the
            // child drops its messages.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            const QByteArray native = QFile::encodeName(file);
            // The file loads where nothing moves, before the swaps and after them: what the swaps
            // let through in between is left to the scheduler and proves nothing.
            const auto load = [&] {
                XMP_Metadata md;
                return media ? md.LoadFromFile(file) : md.Load(file);
            };
            const bool loadedBefore = load();
            std::atomic<bool> stop{false};
            // RENAME_EXCHANGE swaps the two names in one step. The path therefore always names
            // either the file or the FIFO and is at no moment missing, which would merely test the
            // missing-file case.
            std::thread swapper([&]() {
                while (!stop)
                    ::syscall(SYS_renameat2, AT_FDCWD, native.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
            });
            // The library's own window between its check and its open is narrow: about one
            // load in ten thousand hit it before.
            for (int i = 0; i < 20000; ++i)
                load();
            // The swapper has to be stopped and joined before the names are inspected, or they
            // could still change after the check.
            stop = true;
            swapper.join();
            // An odd number of swaps leaves the FIFO under the file's name. One more exchange puts
            // the file back, so that the last load is expected to succeed.
            struct stat st;
            if (::lstat(native.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
                ::syscall(SYS_renameat2, AT_FDCWD, native.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
            ::_exit(loadedBefore && load() ? 0 : 2);
        }
        // The fault blocks for good; a pass takes seconds.
        int status = 0;
        // waitpid() with WNOHANG returns 0 while the child runs, so the loop polls up to 1200
        // times at 100 ms, about 120 seconds, before it takes the child for blocked.
        pid_t done = 0;
        for (int waited = 0; waited < 1200 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++waited)
            QTest::qSleep(100);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("a read blocked on the FIFO");
        }
        // Separates a crash, where the child ends by a signal, from exit code 2, which means that
        // the load before or after the swaps failed.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void mediaFileUnreadable()
    {
        XMP_Metadata md;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("XMP_Metadata::LoadFromFile .*"));
        QVERIFY(!md.LoadFromFile(path("absent.jpg")));
        QVERIFY(!md.isLoaded());
    }

    void mediaFileWithPacket()
    {
        // The library writes a packet we hand it; reading it back goes through LoadFromFile.
        const QString png = path("with.png");
        QVERIFY(writePictureWithPacket(png, "PNG"));
        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(png));
        QCOMPARE(md.m_sourceType, OSType('pakt'));
        // The trailing blank belongs to the constant: it fills the fourth byte, and 'PNG' without
        // it is a different number.
        QCOMPARE(md.m_fileFormat, uint32_t('PNG '));
        QCOMPARE(md.getPropertyValue("dc", "title", "fr"), QString("Milan royal"));
    }

    void htmlHead_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("description");
        const QByteArray pk = packet("<dc:description>Line one\nLine two</dc:description>").toUtf8();
        QTest::newRow("in head") << "<html><head><title>t</title>\n" + pk + "\n</head><body>b</body></html>" << true
                                 << "Line one\nLine two";
        // The page has CRLF line ends, but the value is expected with a plain line feed. The
        // packet is copied first because replace() changes the array it is called on.
        QTest::newRow("crlf page") << "<html>\r\n<head>\r\n" + QByteArray(pk).replace("\n", "\r\n") + "\r\n</head>\r\n"
                                   << true << "Line one\nLine two";
        // The head is closed before the packet starts, and the search stops there.
        QTest::newRow("in body") << "<html><head><title>t</title></head>\n<body>" + pk + "</body></html>" << false
                                 << QString();
        // The end tag is recognised in capitals too. Were it missed, the whole page would be
        // searched as in the next row and the packet would be found.
        QTest::newRow("capital HEAD ends search") << "<HTML><HEAD></HEAD>\n" + pk << false << QString();
        QTest::newRow("no end tag, whole page") << "<html><body>" + pk + "</body>" << true << "Line one\nLine two";
        // The packet has its opening marker but no closing one, so there is no complete packet to
        // take out.
        QTest::newRow("unterminated packet") << QByteArray("<html><head><?xpacket begin='' id='x'?><x/></head>") << false
                                             << QString();
        // The page holds é as the single byte E9 and names its charset in the meta tag. Decoding
        // it as UTF-8 would not give the expected character, written here as the UTF-8 bytes C3
        // A9.
        QTest::newRow("latin-1 page")
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n")
                   + packet(QString::fromLatin1("<dc:description>Caf\xe9</dc:description>")).toLatin1() + "</head></html>"
            << true << QString::fromUtf8("Caf\xc3\xa9");
    }
    void htmlHead()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, loads);
        QFETCH(QString, description);
        QVERIFY(writeBytes(path("p.htm"), page));
        XMP_Metadata md;
        QCOMPARE(md.LoadFromHTMLHeader(path("p.htm")), loads);
        QCOMPARE(md.m_sourceType, loads ? OSType('html') : OSType(0));
        if (loads)
            QCOMPARE(md.getPropertyValue("dc", "description"), description);
    }

    // Walks through the life of a backup: restoring needs one, uses it up and resets the modified
    // flag. A refused restore leaves the flag alone.
    void backupAndRestore()
    {
        XMP_Metadata md;
        QVERIFY(!md.RestoreFromBackup());
        QVERIFY(md.LoadFromString(packet(typicalBody())));
        md.m_modified = true;
        QVERIFY(!md.RestoreFromBackup()); // empty backup
        QVERIFY(md.m_modified);
        md.SaveToBackup();
        QVERIFY(!md.m_backup.isEmpty());
        QVERIFY(md.setPropertyValue("asset", "taxon", "CHANGED"));
        QVERIFY(md.RestoreFromBackup());
        // The backup is gone after one restore, so a caller who wants to go back twice has to save
        // again.
        QVERIFY(md.m_backup.isEmpty());
        QVERIFY(!md.m_modified);
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("MILMIL"));
        md.SaveToBackup();
        md.ClearBackup();
        QVERIFY(md.m_backup.isEmpty());
    }

    // The copy takes over language, path and document but not the backup, which stays with the
    // source object.
    void copyIsIndependent()
    {
        XMP_Metadata a;
        QVERIFY(a.LoadFromString(packet(typicalBody())));
        a.m_language = "de";
        a.m_filePath = "/x/a.xmp";
        a.m_sourceType = 'file';
        a.m_backup = "keep";
        XMP_Metadata b;
        QVERIFY(!b.CopyFrom(nullptr));
        QVERIFY(b.CopyFrom(&a));
        QCOMPARE(b.m_language, QString("de"));
        QCOMPARE(b.m_filePath, QString("/x/a.xmp"));
        QVERIFY(b.isLoaded());
        QVERIFY(b.m_backup.isEmpty());
        QCOMPARE(b.getPropertyValue("dc", "title"), QString("Rotmilan"));
        // Changing the German title in b must not show in a, which proves that the two do not
        // share DOM nodes; plain QDomDocument copies would.
        QVERIFY(b.setPropertyValue("dc", "title", "Anders", "de"));
        QCOMPARE(a.getPropertyValue("dc", "title", "de"), QString("Rotmilan"));
        // From an object with no document: an empty copy.
        XMP_Metadata empty;
        // Unlike a failed load, this false result comes with a change: b loses the document it
        // held.
        QVERIFY(!b.CopyFrom(&empty));
        QVERIFY(b.getPropertyValue("dc", "title").isNull());
    }

    void clearThenLoadAgain()
    {
        QVERIFY(writeBytes(path("c.xmp"), packet(typicalBody()).toUtf8()));
        XMP_Metadata md;
        QVERIFY(md.Load(path("c.xmp")));
        // The address is kept to show that Clear() empties the object without replacing its
        // QDomDocument: the same pointer serves the next load.
        QDomDocument* doc = md.m_document;
        md.Clear();
        QVERIFY(!md.isLoaded());
        QCOMPARE(md.m_filePath, QString(""));
        QVERIFY(md.getPropertyValue("asset", "type").isNull());
        QVERIFY(md.Load(path("c.xmp")));
        QCOMPARE(md.m_document, doc);
        QCOMPARE(md.getPropertyValue("asset", "type"), QString("foto"));
    }

    void unusualPackets()
    {
        XMP_Metadata md;
        // Nesting deep enough to exhaust the stack in the DOM is refused, not crashed on.
        const QString deep = QString("<a>").repeated(200000) + QString("</a>").repeated(200000);
        QVERIFY(!md.LoadFromString(packet(deep)));
        // Markup-like text inside comments, CDATA and attribute values is not nesting.
        const QString body = "<!-- <a><a><a> --><dc:format a=\"/>\"><![CDATA[<c><c>]]></dc:format>";
        // The 2000 comments and 2000 self-closing elements are siblings, so the real depth stays
        // small. A depth count that took each "<" for an opening tag, or the quoted '>' for the
        // end of a tag, would go wrong here.
        QVERIFY(md.LoadFromString(packet(body + QString("<!-- <x> -->").repeated(2000)
                                         + QString("<asset:e a='>'/>").repeated(2000))));
        QCOMPARE(md.getPropertyValue("dc", "format"), QString("<c><c>"));
        // A UTF-16 sidecar with a byte-order mark.
        QByteArray utf16;
        const QString text = packet(typicalBody());
        // FF FE marks little-endian UTF-16. utf16() returns units in the byte order of the host,
        // two bytes each, hence size() * 2.
        utf16.append("\xff\xfe");
        utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QVERIFY(writeBytes(path("utf16.xmp"), utf16));
        QVERIFY(md.Load(path("utf16.xmp")));
        QCOMPARE(md.getPropertyValue("dc", "title", "fr"), QString("Milan royal"));
    }

    void documentKeepsProcessingInstructions()
    {
        XMP_Metadata md;
        // Before anything is loaded the caller gets a null document, which has to be checked
        // before use.
        QVERIFY(md.getDocument().isNull());
        QVERIFY(md.LoadFromString(packet(typicalBody())));
        const QString text = md.getDocument().toString();
        QVERIFY(text.startsWith("<?xpacket begin"));
        QVERIFY(text.contains("<?xpacket end=\"w\"?>"));
        // White-space-only text is dropped: the first child of a property is its container.
        QCOMPARE(md.getPropertyElement("dc", "title").firstChild().nodeName(), QString("rdf:Alt"));
    }
};

} // namespace tst_xmp_load_cpp

// Q_OBJECT stands in a .cpp file, so the moc output has to be included below, after the class
// definition.
QTEST_MAIN(tst_xmp_load_cpp::TestXmpLoad)
#include "tst_xmp_load.moc"
