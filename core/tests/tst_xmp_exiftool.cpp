// Interoperability: what Vesk writes, exiftool reads, and the other way round.
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "xmp_testdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_xmp_exiftool_cpp {

using namespace xmptest;

namespace {

const QString kTitle = QStringLiteral("Red Kite");
const QString kTitleDe = QStringLiteral("Rotmilan");
const QString kTitleFr = QStringLiteral("Milan royal");
// The literal is split after \x9c because b and e are hex digits too: unsplit, the escape would
// run on as \x9cbe. The ampersand and angle brackets are markup characters in XML, so this value
// comes through only if both sides escape and unescape it.
const QString kDescription = QString::fromUtf8("\xc3\x9c" "ber dem Grat & <Tal>");

// True only for a program that started, ended by itself in time and returned 0. On failure its
// error output goes to the test log and out is left untouched.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    // A hang guard: each fixture or exiftool call takes about a second; far beyond a loaded
    // two-core machine.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

bool have(const QString& tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// Generated media: a tiny picture, clip or sound of each kind.
QString makeMedia(const QString& ext, const QString& path)
{
    // An empty result means the file was made; otherwise the text is the reason, which prepare
    // puts in its skip message. With -y ffmpeg overwrites an existing file instead of asking.
    QStringList args{"-loglevel", "error", "-y"};
    if (ext == "wav") {
        if (!have("sox"))
            return "sox is not installed";
        // -n stands for no input file; 0.1 s at 8000 samples a second gives 800 samples.
        return run("sox", {"-n", "-r", "8000", path, "synth", "0.1", "sine", "440"}) ? QString() : "sox failed";
    }
    if (!have("ffmpeg"))
        return "ffmpeg is not installed";
    // Stills take one frame from an endless colour source; the clips take 0.3 s at 10 frames a
    // second, so 3 frames.
    if (ext == "jpg" || ext == "png" || ext == "tif")
        args << "-f" << "lavfi" << "-i" << "color=red:s=32x24" << "-frames:v" << "1";
    else if (ext == "mp4" || ext == "mov")
        args << "-f" << "lavfi" << "-i" << "testsrc=size=64x48:rate=10" << "-t" << "0.3" << "-pix_fmt" << "yuv420p"
             << "-c:v" << "mpeg4";
    else if (ext == "mp3")
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:duration=0.2" << "-c:a" << "libmp3lame";
    // The path comes last, since ffmpeg applies options to the file named after them.
    args << path;
    return run("ffmpeg", args) ? QString() : "ffmpeg failed";
}

// The -G1 option puts the group before each tag, which gives keys such as "XMP-dc:Title-de". The
// scan option makes exiftool search the file for a packet; the tests ask for it with HTML pages.
QJsonObject exifRead(const QString& path, bool scan)
{
    QStringList args{"-j", "-G1", "-XMP-dc:all"};
    if (scan)
        args << "-scanForXMP";
    QByteArray out;
    if (!run("exiftool", args << path, &out))
        return QJsonObject();
    // exiftool prints an array with one object per file, and one file is asked for. Output that
    // can't be parsed gives an empty object, so the comparisons in the tests fail on empty values.
    return QJsonDocument::fromJson(out).array().at(0).toObject();
}

// The packet goes inside the head, where LoadFromHTMLHeader is to find it. Callers turn the result
// back into UTF-8 before writing it.
QString htmlPage(const QByteArray& packetBytes)
{
    return QString::fromUtf8("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Kite</title>\n" + packetBytes
                             + "\n</head>\n<body><p>R\xc3\xb6tlich</p></body>\n</html>\n");
}

} // namespace

class TestXmpExiftool : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows of both tests, so file names must differ by kind and direction.
    QTemporaryDir m_dir;

    // The flag becomes 0 or 1 in the name: a JPEG is kite_0.jpg when Vesk writes and kite_1.jpg
    // when exiftool does. For a sidecar or a page only the name is set, and the test creates the
    // file itself; media files are generated here.
    void prepare(const QString& kind, bool exiftoolWrites, QString* file)
    {
        if (!have("exiftool"))
            QSKIP("exiftool is not installed (Debian: libimage-exiftool-perl)");
        if (kind == "sidecar") {
            *file = m_dir.filePath(QString("kite_%1.xmp").arg(exiftoolWrites));
        } else if (kind == "html") {
            *file = m_dir.filePath(QString("kite_%1.htm").arg(exiftoolWrites));
        } else {
            *file = m_dir.filePath(QString("kite_%1.%2").arg(exiftoolWrites).arg(kind));
            const QString missing = makeMedia(kind, *file);
            if (!missing.isEmpty())
                QSKIP(qPrintable("cannot make the " + kind + " fixture: " + missing));
        }
    }

private slots:
    // A failure here keeps QtTest from running any of the test functions.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(XmpFiles::Initialize());
    }
    void cleanupTestCase() { XmpFiles::Terminate(); }

    void vesk_writes_exiftool_reads_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"sidecar", "html", "jpg", "png", "tif", "mp4", "mov", "mp3", "wav"})
            QTest::newRow(k) << QString(k);
    }
    void vesk_writes_exiftool_reads()
    {
        QFETCH(QString, kind);
        QString file;
        prepare(kind, false, &file);
        // Each value the test sets later starts as "seed", so a value that was not replaced shows
        // up in the comparison. Only "raptor" is meant to survive.
        const QString seed = packet(
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">seed</rdf:li><rdf:li xml:lang=\"de\">seed</rdf:li>"
            "<rdf:li xml:lang=\"fr\">seed</rdf:li></rdf:Alt></dc:title>"
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">seed</rdf:li></rdf:Alt></dc:description>"
            "<dc:subject><rdf:Bag><rdf:li>seed</rdf:li><rdf:li>raptor</rdf:li></rdf:Bag></dc:subject>"
            "<asset:type>foto</asset:type>");
        XMP_Metadata md;
        if (kind == "sidecar") {
            QVERIFY(writeBytes(file, seed.toUtf8()));
            QVERIFY(md.Load(file));
        } else if (kind == "html") {
            QVERIFY(writeBytes(file, htmlPage(seed.toUtf8()).toUtf8()));
            QVERIFY(md.LoadFromHTMLHeader(file));
        } else {
            // The generated picture, clip or sound gets the seed packet first, and the file is
            // closed before md opens the same path.
            XmpFiles f;
            QVERIFY(f.OpenFile(file.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP));
            QVERIFY(f.PutXMP(seed.toUtf8()));
            QVERIFY(f.CloseFile());
            QVERIFY(md.LoadFromFile(file));
        }
        QVERIFY(md.setPropertyValue("dc", "title", kTitle));
        QVERIFY(md.setPropertyValue("dc", "title", kTitleDe, "de"));
        QVERIFY(md.setPropertyValue("dc", "title", kTitleFr, "fr"));
        QVERIFY(md.setPropertyValue("dc", "description", kDescription));
        QVERIFY(md.setPropertyValue("dc", "subject", "bird"));
        md.m_modified = true;
        QVERIFY(md.Save());

        const QJsonObject got = exifRead(file, kind == "html");
        // exiftool reports the x-default entry under the plain tag name and the other languages
        // with a suffix.
        QCOMPARE(got.value("XMP-dc:Title").toString(), kTitle);
        QCOMPARE(got.value("XMP-dc:Title-de").toString(), kTitleDe);
        QCOMPARE(got.value("XMP-dc:Title-fr").toString(), kTitleFr);
        QCOMPARE(got.value("XMP-dc:Description").toString(), kDescription);
        // The bag began as seed, raptor: setting the subject to "bird" replaces the first item and
        // keeps the second.
        QCOMPARE(got.value("XMP-dc:Subject").toArray(), QJsonArray({"bird", "raptor"}));
    }

    void exiftool_writes_vesk_reads_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"sidecar", "html", "jpg", "png", "tif", "mp4", "mov", "mp3", "wav"})
            QTest::newRow(k) << QString(k);
    }
    void exiftool_writes_vesk_reads()
    {
        QFETCH(QString, kind);
        // Checked before prepare, so no fixture is generated for these two kinds.
        if (kind == "mp3" || kind == "wav")
            QSKIP("exiftool cannot write XMP into MP3 or WAV files");
        QString file;
        prepare(kind, true, &file);
        // Naming Subject twice in one call gives a list of two items. The arguments reach exiftool
        // without a shell, so the spaces, ampersand and brackets need no quoting.
        const QStringList tags{"-XMP-dc:Title=" + kTitle, "-XMP-dc:Title-de=" + kTitleDe, "-XMP-dc:Title-fr=" + kTitleFr,
                               "-XMP-dc:Description=" + kDescription, "-XMP-dc:Subject=bird", "-XMP-dc:Subject=raptor"};
        XMP_Metadata md;
        if (kind == "html") {
            // For a page, exiftool writes its packet to a separate sidecar, whose bytes are then
            // placed in the page. The old sidecar is removed first so that exiftool creates a new
            // one rather than editing it.
            const QString side = m_dir.filePath("for_page.xmp");
            QFile::remove(side);
            QVERIFY(run("exiftool", QStringList{"-q"} + tags + QStringList{side}));
            QVERIFY(writeBytes(file, htmlPage(readBytes(side)).toUtf8()));
            QVERIFY(md.LoadFromHTMLHeader(file));
        } else {
            // Without -overwrite_original exiftool would keep a copy of the old file beside the
            // new one. The sidecar does not exist yet, so exiftool creates it.
            QVERIFY(run("exiftool", QStringList{"-q", "-overwrite_original"} + tags + QStringList{file}));
            QVERIFY(md.Load(file));
        }
        QCOMPARE(md.getPropertyValue("dc", "title"), kTitle);
        QCOMPARE(md.getPropertyValue("dc", "title", "de"), kTitleDe);
        QCOMPARE(md.getPropertyValue("dc", "title", "fr"), kTitleFr);
        QCOMPARE(md.getPropertyValue("dc", "description"), kDescription);
        QCOMPARE(md.getContainerPropertyOptionsAsList("dc", "subject"), QStringList({"bird", "raptor"}));

        // And an edit of exiftool's packet comes back to exiftool intact.
        QVERIFY(md.setPropertyValue("dc", "title", "Milan", "fr"));
        QVERIFY(md.Save());
        // Only the French title was changed; the German title and the description show that saving
        // kept the rest of exiftool's packet.
        const QJsonObject got = exifRead(file, kind == "html");
        QCOMPARE(got.value("XMP-dc:Title-fr").toString(), QString("Milan"));
        QCOMPARE(got.value("XMP-dc:Title-de").toString(), kTitleDe);
        QCOMPARE(got.value("XMP-dc:Description").toString(), kDescription);
    }
};

} // namespace tst_xmp_exiftool_cpp

QTEST_MAIN(tst_xmp_exiftool_cpp::TestXmpExiftool)
#include "tst_xmp_exiftool.moc"
