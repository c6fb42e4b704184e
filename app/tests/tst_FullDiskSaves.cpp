// Every kind of file the program replaces, saved while the disk fills up (a file-size limit
// stands in for it): the save fails, the user hears of it where the program reports that kind
// of save, and the old file stays byte for byte with nothing left beside it.
#include "BrowserSnapshot.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "FullTextIndex.h"
#include "MetadataTable.h"
#include "NavTree.h"
#include "Navigator.h"
#include "TextReference.h"
#include "TextReferenceItem.h"
#include "ThumbnailBuffer.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "testutil_AppFolder.h"

#include <QtTest>

#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTextCursor>

#include <functional>

namespace {

// Runs each kind of save twice: under a file-size limit it must fail and leave the old bytes and
// the folder listing unchanged, then without the limit it must replace the file. prepare() writes
// the old file, changes the data in memory and returns a Save holding the path, the call to make,
// the expected box caption and the limit. The free functions build file contents of a chosen size.
// Objects needed by the later call are held in its closure through shared_ptr, so they outlive
// prepare().
QByteArray words(int size)
{
    QByteArray out;
    out.reserve(size + 16);
    for (int i = 0; out.size() < size; ++i)
        out += "word" + QByteArray::number(i) + ' ';
    return out.left(size);
}

// The description goes in unescaped, so it must contain no markup characters.
QByteArray xmpPacket(const QByteArray& description)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:asset=\"http://ns.vesk.app/asset/1.0/\"><asset:type>note</asset:type>"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
        + description + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>\n"
                        "<?xpacket end=\"w\"?>";
}

// The packet in the head says "old" whatever the body is, so two pages differ only in their body,
// which is inserted as ready-made HTML.
QByteArray page(const QByteArray& body)
{
    return "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>Notes</title>\n"
        + xmpPacket("old") + "\n</head>\n<body>\n<p>" + body + "</p>\n</body>\n</html>\n";
}

// All the taxa sit under one root. An entry takes about 40 bytes, so 66 of them make some 2.7 KB.
QByteArray listFile(int items)
{
    QByteArray taxa;
    for (int i = 0; i < items; ++i)
        taxa += "<taxon title=\"Taxon " + QByteArray::number(i) + "\" path=\"Taxa/T" + QByteArray::number(i) + "\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\"><head><title>L</title></head><tlist>"
           "<taxon title=\"Root\" path=\"Taxa\">"
        + taxa + "</taxon></tlist></vesknav>\n";
}

// Random pixels hardly compress, so the stored size grows with the side. The side also seeds the
// generator, which makes the picture the same in every run.
QPixmap noise(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate());
    return QPixmap::fromImage(image);
}

// flush() is part of the result because write() may only have filled the buffer, and an error
// would otherwise show up unseen when the file closes.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// An unreadable file gives a marker text, so a save that removed the old file shows up as a
// change.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// One save of one kind: the file it replaces, the save itself, and the box it shows on failure.
struct Save {
    QString path;
    // Called twice, first under the limit and then without it, so a failed call must leave the
    // object able to save again.
    std::function<bool()> run;
    // Empty for the kinds of save where the test expects no particular box; the boxes are then not
    // checked.
    QString caption;
    // In bytes, for the largest file that may be written. Both test sizes, 4000 and 200000, go
    // beyond it.
    qint64 limit = 1024;
};

} // namespace

class TestFullDiskSaves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();

private:
    Save prepare(const QString& kind, int size);

    QTemporaryDir m_dir;
    // Points at the prompter local to the running row, so that prepare() can give it the file name
    // to answer with.
    RecordingPrompter* m_prompter = nullptr;
};

void TestFullDiskSaves::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The media rows need the XMP library ready before they open a picture.
    QVERIFY(XmpFiles::Initialize());
}

void TestFullDiskSaves::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    // Below and above the 16 KB that QSaveFile holds back until commit().
    for (const char* kind : {"settings", "sidecar", "page head", "media", "notes page", "snapshot", "list", "list export",
                             "thumbnails", "text references", "index", "metadata table", "file copy"}) {
        QTest::addRow("%s small", kind) << QString::fromLatin1(kind) << 4000;
        QTest::addRow("%s large", kind) << QString::fromLatin1(kind) << 200000;
    }
}

Save TestFullDiskSaves::prepare(const QString& kind, int size)
{
    Save s;
    // Each row works in a folder named after its tag, "page head small" becoming page_head_small,
    // so the listings compared later hold this row's files alone.
    const QString dir = m_dir.path() + QLatin1Char('/') + QString(QTest::currentDataTag()).replace(' ', '_');
    QDir().mkpath(dir);
    const QString name = dir + QStringLiteral("/file");

    if (kind == "settings") {
        s.path = name + ".ini";
        writeBytes(s.path, "; kept\n[AssetTypes]\nfoto=1\n\n[Settings]\nDebugLog=0\n");
        auto* ini = new CIniSettings;
        ini->Load(s.path);
        // Changed in memory only: the file keeps its old content until run is called. The other
        // kinds follow the same pattern.
        ini->SetSetting("Settings", "Notes", QString::fromLatin1(words(size)));
        auto manager = std::make_shared<CSettingsManager>();
        manager->append("ApplicationSettings", ini);
        s.run = [manager] { return manager->SaveAll(); };
        s.caption = "Error: Save Settings";
    } else if (kind == "sidecar" || kind == "page head") {
        const bool sidecar = kind == "sidecar";
        s.path = name + (sidecar ? ".xmp" : ".htm");
        writeBytes(s.path, sidecar ? xmpPacket("old") : page("old"));
        auto md = std::make_shared<XMP_Metadata>();
        // Save() takes no path, so it is this load that ties the metadata to the file to be
        // replaced.
        sidecar ? md->Load(s.path) : md->LoadFromHTMLHeader(s.path);
        md->setPropertyValue("dc", "description", QString::fromLatin1(words(size)));
        s.run = [md] { return md->Save(); };
    } else if (kind == "media") {
        s.path = name + ".jpg";
        // Here the size only picks the picture, 8 or 300 pixels a side; the new description has
        // 6000 bytes either way.
        const QPixmap picture = noise(size > 10000 ? 300 : 8);
        picture.save(s.path, "JPG");
        XmpFiles f;
        f.OpenFile(s.path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP);
        // Gives the picture a packet first, so the later save replaces existing metadata in a file
        // that already carries some.
        f.PutXMP(xmpPacket("old"));
        f.CloseFile();
        auto md = std::make_shared<XMP_Metadata>();
        md->LoadFromFile(s.path);
        // The packet outgrows its padding, so the whole file is written again.
        md->setPropertyValue("dc", "description", QString::fromLatin1(words(6000)));
        // The description grows by nearly 6000 bytes while the limit below leaves 512 above the
        // old size, so the rewritten file does not fit.
        s.run = [md] { return md->Save(); };
        // Room for our copy of the old file, not for the file written again.
        s.limit = QFileInfo(s.path).size() + 512;
    } else if (kind == "notes page") {
        s.path = name + ".htm";
        writeBytes(s.path, page("old"));
        auto viewer = std::make_shared<VeskHTMLViewer>('std ', nullptr, "VeskHTMLViewer");
        viewer->setUserDataPath(dir); // notes pages live in the user's data
        viewer->getMetadata()->LoadFromHTMLHeader(s.path);
        if (viewer->Load(s.path, 'note', 0) == 0)
            viewer->ApplyMetadata();
        // Editable once its trial has ended.
        QTest::qWaitFor([&viewer] { return !viewer->browser()->trialPending(); }, 10 * 60 * 1000);
        // A new cursor stands at the start of the document, so the words go in before the old
        // text.
        QTextCursor(viewer->browser()->document()).insertText(QString::fromLatin1(words(size)));
        // A page that never became editable also returns false here. That would look like a full
        // disk in the first call, but the second call, without the limit, then fails the test.
        s.run = [viewer] { return viewer->isEditable() && viewer->Save(); };
        s.caption = "Error: Save Document";
    } else if (kind == "snapshot") {
        s.path = name + ".lxt";
        BrowserSnapshot old;
        old.m_title = "old";
        old.SaveAs(s.path);
        auto snapshot = std::make_shared<BrowserSnapshot>();
        snapshot->m_title = "new";
        // One item for each 60 bytes asked for: 4000 gives 67 items and 200000 gives 3334. The
        // number is padded to six digits and fills both places, as in AV000007/picture_000007.jpg.
        for (int i = 0; i * 60 < size; ++i)
            snapshot->appendItem(i, QStringLiteral("Taxa/Aves/AV%1/picture_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        // The path is copied into the closure because s is a local of prepare().
        s.run = [snapshot, path = s.path] { return snapshot->SaveAs(path); };
        s.caption = "Error: Save Snapshot";
    } else if (kind == "list" || kind == "list export") {
        const bool exported = kind == "list export";
        s.path = name + (exported ? ".txt" : ".xml");
        writeBytes(s.path, exported ? QByteArray("Root\told\n") : listFile(1));
        // The new content is loaded from a second file, so the target keeps its short old list.
        // Size 4000 gives 66 taxa, 200000 gives 3333.
        writeBytes(name + ".source.xml", listFile(size / 60));
        auto nav = std::make_shared<Navigator>(nullptr, "Navigator.left", 'left', 'left', 1);
        nav->LoadList(name + ".source.xml");
        // The export asks the user for a file name, and the prompter answers with this one.
        m_prompter->saveName = s.path;
        if (exported)
            s.run = [nav] { return nav->ExportListAs(); };
        else
            s.run = [nav, path = s.path] { return nav->SaveList(path); };
        s.caption = exported ? "Error: Export List" : "Error: Save List";
    } else if (kind == "thumbnails") {
        s.path = name + ".thm";
        auto buffer = std::make_shared<ThumbnailBuffer>();
        buffer->setFilePath(s.path);
        buffer->insert("old.jpg", new ThumbnailBufferItem(QDateTime::currentDateTime(), 10, noise(4), 2));
        buffer->Write();
        // Noise of 30 by 30 pixels is already enough to pass the 1024-byte limit; the large row
        // uses 300 by 300.
        const int side = size > 10000 ? 300 : 30;
        buffer->insert("new.jpg", new ThumbnailBufferItem(QDateTime::currentDateTime(), 10, noise(side), 2));
        s.run = [buffer] { return buffer->Write(); };
    } else if (kind == "text references") {
        s.path = name + ".dat";
        auto table = std::make_shared<TextReference>();
        table->insert("OLD", new TextReferenceItem("old", 'refn', "old"));
        table->Write(s.path);
        table->insert("NEW", new TextReferenceItem("new", 'refn', QString::fromLatin1(words(size))));
        s.run = [table, path = s.path] { return table->Write(path); };
    } else if (kind == "index") {
        s.path = name + ".docs";
        auto index = std::make_shared<FullTextIndex>("text", "id", "Index");
        index->setDocListFile(s.path);
        index->m_docList.append(DocListEntry("old.htm", 1, "old", QDateTime::currentDateTime(), 1, QString()));
        index->writeDocumentList();
        // The one old entry is on disk by now; the list in memory is filled anew, so the second
        // write has different content.
        index->m_docList.clear();
        for (int i = 0; i * 60 < size; ++i)
            index->m_docList.append(DocListEntry(QStringLiteral("Taxa/T%1/page.htm").arg(i), 1, QStringLiteral("Title %1").arg(i),
                                                 QDateTime::currentDateTime(), 100, QString()));
        s.run = [index] { return index->writeDocumentList(); };
    } else if (kind == "metadata table") {
        s.path = name + ".txt";
        writeBytes(s.path, "Path\tFileName\told\n");
        s.run = [path = s.path, size] { return MetadataTable::writeUtf8(path, QString::fromLatin1(words(size))); };
    } else if (kind == "file copy") {
        s.path = name + ".htm";
        writeBytes(s.path, page("old"));
        const QString source = dir + QStringLiteral("/source.htm");
        // The source lies in the same folder and is written before the listing is taken, so it
        // counts among the files that must still be there.
        writeBytes(source, page(words(size)));
        s.run = [source, path = s.path] { return CommonUtils::copyFile(source, path); };
    }
    return s;
}

void TestFullDiskSaves::failedSaveKeepsOldFile()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    RecordingPrompter prompter;
    m_prompter = &prompter;
    const Save save = prepare(kind, size);
    // A kind that prepare() does not handle leaves run empty, and calling an empty std::function
    // throws.
    QVERIFY(save.run);
    const QByteArray old = readBytes(save.path);
    QVERIFY(!old.isEmpty());
    // Hidden files are listed too, so a temporary file left behind under a dotted name is noticed.
    const QStringList before = QDir(QFileInfo(save.path).path()).entryList(QDir::Files | QDir::Hidden);

    bool saved = true;
    {
        // The limit ends with this block, before the checks read files and the save is repeated.
        FileSizeLimit limit(save.limit);
        QVERIFY(limit.isActive());
        saved = save.run();
    }
    QVERIFY(!saved);
    QVERIFY(readBytes(save.path) == old);
    QCOMPARE(QDir(QFileInfo(save.path).path()).entryList(QDir::Files | QDir::Hidden), before);
    if (!save.caption.isEmpty()) {
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().caption, save.caption);
        // This is the system's text for EFBIG, the error of a write beyond the size limit, so the
        // box has to pass on the real cause.
        QVERIFY2(prompter.boxes.first().text.contains("File too large"), qPrintable(prompter.boxes.first().text));
    }

    // With room again the same save goes through.
    QVERIFY(save.run());
    // Shows that the limit alone stopped the first attempt: the same call now changes the file.
    QVERIFY(readBytes(save.path) != old);
    m_prompter = nullptr;
}

QTEST_MAIN(TestFullDiskSaves)
#include "tst_FullDiskSaves.moc"
