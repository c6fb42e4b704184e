/*
 * Checks the thumbnail store at three levels: a single entry with its icon, the bytes of a buffer
 * file for one folder, and the cache that loads, evicts and writes such buffers. Much of the file
 * format is spelled out by hand with be32() and qstr(), so a change in the layout is noticed even
 * if reader and writer change together. Cache tests insert or look up by asset path, force a write
 * through FlushToDisk or eviction, and then read the file back with a separate buffer. init()
 * points the static application data path at a new temporary folder, and cleanup() clears it and
 * demands that no buffer is left alive.
 */
#include "TestRoots.h"
#include "ThumbnailBuffer.h"
#include "ThumbnailCache.h"
#include "ThumbnailFileWriter.h"
#include "VeskUtils.h"
#include "testutil_content.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testutil::writeFile;

namespace {

QPixmap solid(int w, int h, QColor c = Qt::red)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// Encodes with Qt's own PNG writer, so the result can be compared with, or put in place of, a
// picture in a buffer file.
QByteArray png(const QPixmap& p)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    p.save(&b, "PNG");
    return bytes;
}

// Writes the most significant byte first, the default order of QDataStream: 1234 becomes 00 00 04
// d2.
QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Builds a string as QDataStream stores it: the length in bytes, not characters, then UTF-16 with
// the high byte first. "a.jpg" has 5 characters, so the length is 10.
QByteArray qstr(const QString& s)
{
    QByteArray b = be32(quint32(s.size() * 2));
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// Gives an empty array both for an empty file and for one that cannot be opened, so a comparison
// with non-empty bytes also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture whose pixels vary, so that a shifted or wrongly scaled copy differs, which a single
// colour would not show.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::yellow);
    g.setColorAt(1, Qt::darkBlue);
    p.fillRect(image.rect(), g);
    return image;
}

// Later than the modification time of files written during the test. An entry is dropped on
// loading when its file is from a later day, so this date keeps the time check out of tests about
// other things.
const QDateTime kFuture(QDate(2100, 1, 1), QTime(12, 0));

} // namespace

class TestThumbnailCache : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void iconPlacement_data();
    void iconPlacement();
    void iconPixels();
    void writtenBytes();
    void encodedEntryWritesAsPixmapEntry();
    void readVersion1();
    void truncated_data();
    void truncated();
    void unknownVersionLeftAlone();
    void cull();
    void fileLocation();
    void costEvictionFlushes();
    void findAndInsert();
    void writerThread();
    void linkedThmNeverWrittenOutside_data();
    void linkedThmNeverWrittenOutside();

private:
    // Holds everything a test writes, including the application folder, and removes it when the
    // next test replaces it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_app;
};

// The data path is static and shared by all caches, so it has to be set before a test makes one;
// the Cache folder for directories without a file of their own lies under it.
void TestThumbnailCache::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_app = m_tmp->path() + "/app";
    QDir().mkpath(m_app);
    VeskUtils::m_appDataPath = m_app;
}

void TestThumbnailCache::cleanup()
{
    VeskUtils::m_appDataPath.clear();
    // Runs after the locals of the test are destroyed, so a count above 0 means that a buffer
    // leaked, for instance one that was evicted and never deleted.
    QCOMPARE(gThumbnailBufferCount, 0);
}

// Where a thumbnail goes on an icon of 40 by 30. Rows wider than tall are scaled to width 40, the
// others to height 30, and spare room is halved: 60x60 becomes 30x30 at x = (40 - 30) / 2 = 5.
// 120x100 becomes 40x33, starts at the top and loses its lowest 3 rows.
void TestThumbnailCache::iconPlacement_data()
{
    QTest::addColumn<QSize>("thumb");
    QTest::addColumn<QRect>("place");
    QTest::newRow("square") << QSize(60, 60) << QRect(5, 0, 30, 30);
    QTest::newRow("wide") << QSize(400, 100) << QRect(0, 10, 40, 10);
    QTest::newRow("slightly wide, cut below") << QSize(120, 100) << QRect(0, 0, 40, 33);
    QTest::newRow("4:3") << QSize(80, 60) << QRect(0, 0, 40, 30);
    QTest::newRow("tall") << QSize(30, 60) << QRect(12, 0, 15, 30);
    QTest::newRow("width 0") << QSize(0, 60) << QRect();
}

void TestThumbnailCache::iconPlacement()
{
    QFETCH(QSize, thumb);
    QFETCH(QRect, place);
    QCOMPARE(ThumbnailBufferItem::iconPlacement(thumb.width(), thumb.height()), place);
}

// The 60x60 picture covers x from 5 to 34. The corners therefore show the dark grey frame, x = 2
// the white ground beside the picture, and x = 20 the picture itself.
void TestThumbnailCache::iconPixels()
{
    ThumbnailBufferItem item(kFuture, 1, solid(60, 60), 2);
    const QImage icon = item.icon().toImage();
    QCOMPARE(icon.size(), QSize(40, 30));
    QCOMPARE(QColor(icon.pixel(0, 0)), QColor(Qt::darkGray));
    QCOMPARE(QColor(icon.pixel(39, 29)), QColor(Qt::darkGray));
    QCOMPARE(QColor(icon.pixel(2, 15)), QColor(Qt::white));
    QCOMPARE(QColor(icon.pixel(20, 15)), QColor(Qt::red));

    // Without a thumbnail there is no icon either, not an empty frame.
    ThumbnailBufferItem empty(kFuture, 1, QPixmap(), 2);
    QVERIFY(empty.icon().isNull());
}

void TestThumbnailCache::writtenBytes()
{
    ThumbnailBuffer buffer;
    const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5, 6));
    buffer.insert("a.jpg", new ThumbnailBufferItem(when, 1234, QPixmap(), 2));
    const QPixmap thumb = solid(80, 60, Qt::blue);
    buffer.insert("b.jpg", new ThumbnailBufferItem(when, -1, thumb, 2));

    // The file starts with the version. Each entry then holds its name, the Julian day, the
    // milliseconds of the day, the file size, and two pictures, each with a length in front.
    QByteArray expected = QByteArray::fromHex("00000002");
    // The name begins with a zero byte and has more inside, so the length must be given; as a
    // plain C string it would end at once.
    expected += QByteArray::fromHex("0000000a") + QByteArray("\0a\0.\0j\0p\0g", 10);
    // 2 January 2020 is Julian day 2458851 (0x2584e3), and 03:04:05.006 is 11045006 ms (0xa8888e).
    // The size 1234 is 0x4d2, and the two zeros are the lengths of the absent thumbnail and icon.
    expected += QByteArray::fromHex("002584e3" "00a8888e" "000004d2" "00000000" "00000000");
    expected += QByteArray::fromHex("0000000a") + QByteArray("\0b\0.\0j\0p\0g", 10);
    // A size of -1 is stored as all bits set.
    expected += QByteArray::fromHex("002584e3" "00a8888e" "ffffffff");
    const QByteArray thumbPng = png(thumb);
    expected += be32(quint32(thumbPng.size())) + thumbPng;
    const QByteArray bytes = buffer.toBytes();
    QVERIFY(bytes.startsWith(expected));

    // The icon follows as a PNG of 40 by 30.
    const QByteArray rest = bytes.mid(expected.size());
    QVERIFY(rest.size() > 4);
    // The bytes pass through uchar because a plain char of 0x80 or more may be negative and would
    // spill ones into the higher bits.
    const quint32 n = quint32(uchar(rest[0])) << 24 | quint32(uchar(rest[1])) << 16 | quint32(uchar(rest[2])) << 8
                      | quint32(uchar(rest[3]));
    // The icon's length covers exactly the rest, so nothing follows the last entry.
    QCOMPARE(qsizetype(n), rest.size() - 4);
    QCOMPARE(QImage::fromData(rest.mid(4), "PNG").size(), QSize(40, 30));

    // Written through a file, it reads back whole.
    buffer.setFilePath(m_tmp->path() + "/x.thm");
    QVERIFY(buffer.Write());
    // A successful write clears the modified flag.
    QVERIFY(!buffer.isModified());
    QCOMPARE(readAll(m_tmp->path() + "/x.thm"), bytes);
    ThumbnailBuffer back;
    QVERIFY(back.Read(m_tmp->path() + "/x.thm"));
    QCOMPARE(back.count(), 2);
    QCOMPARE(back.find("a.jpg")->modificationTime(), when);
    QCOMPARE(back.find("a.jpg")->size(), 1234L);
    QVERIFY(back.find("a.jpg")->thumbnail().isNull());
    QCOMPARE(back.find("b.jpg")->thumbnail().size(), QSize(80, 60));
    QCOMPARE(back.find("b.jpg")->icon().size(), QSize(40, 30));
    // Reading and writing again changes no byte, so pictures do not alter from one save to the
    // next.
    QCOMPARE(back.toBytes(), bytes);
}

void TestThumbnailCache::encodedEntryWritesAsPixmapEntry()
{
    // Made away from the GUI thread, an entry is written byte for byte as one made there.
    const QString file = m_tmp->path() + "/g/a.jpg";
    QVERIFY(writeFile(file, "abc"));
    const QFileInfo fi(file);
    const QImage image = gradient(90, 50);
    ThumbnailBuffer byPixmap;
    byPixmap.insert("a.jpg", new ThumbnailBufferItem(fi.lastModified(), long(fi.size()), QPixmap::fromImage(image), 2));
    ThumbnailBuffer byEncoded;
    // encode() takes the time and size from the file information, which is why the pixmap entry
    // above is given the same two values by hand.
    byEncoded.insert("a.jpg", new ThumbnailBufferItem(ThumbnailBufferItem::encode(fi, image), 2));
    QCOMPARE(byEncoded.toBytes(), byPixmap.toBytes());
    const ThumbnailBufferItem* item = byEncoded.find("a.jpg");
    QCOMPARE(item->thumbnail().toImage(), image);
    QCOMPARE(item->icon().toImage(), byPixmap.find("a.jpg")->icon().toImage());

    // A null image yields no PNG data, the same as an entry without a thumbnail.
    QCOMPARE(ThumbnailBufferItem::encode(fi, QImage()).png, QByteArray());
}

void TestThumbnailCache::readVersion1()
{
    const QString dir = m_tmp->path() + "/Taxa/X";
    QVERIFY(writeFile(dir + "/a.jpg", "aaaa"));
    QVERIFY(writeFile(dir + "/b.jpg", "bb"));
    const QDate date = kFuture.date();
    QByteArray v1 = be32(1);
    v1 += qstr("a.jpg") + be32(quint32(date.toJulianDay())) + be32(0) + be32(4);
    // Where version 2 has a picture's length, version 1 has 1 or 0 for present or absent, and the
    // PNG follows with no length. The reader must find the end of each picture from the PNG
    // itself, or the next entry starts at the wrong place.
    v1 += be32(1) + png(solid(60, 40)) + be32(1) + png(solid(40, 30));
    v1 += qstr("b.jpg") + be32(quint32(date.toJulianDay())) + be32(0) + be32(2) + be32(0) + be32(0);
    QVERIFY(writeFile(dir + "/X.thm", v1));

    ThumbnailCache cache(nullptr, 5);
    QPixmap pm;
    QVERIFY(cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    QCOMPARE(pm.size(), QSize(60, 40));
    // An entry that is known but has no picture counts as found: the result is true and pm, still
    // 60x40 from the look-up before, becomes null.
    QVERIFY(cache.find(dir + "/b.jpg", ThumbnailCache::Icon, pm));
    QVERIFY(pm.isNull());
    QCOMPARE(cache.findThumbnailBuffer(dir)->version(), 1L);

    QVERIFY(writeFile(dir + "/c.jpg", "c"));
    // The change makes the flush rewrite the whole file in version 2, carrying over the two
    // entries that were read from version 1.
    cache.insert(dir + "/c.jpg", solid(30, 30));
    cache.FlushToDisk();
    ThumbnailBuffer back;
    QVERIFY(back.Read(dir + "/X.thm"));
    QCOMPARE(back.version(), 2L);
    QCOMPARE(back.count(), 3);
    QCOMPARE(back.find("a.jpg")->thumbnail().size(), QSize(60, 40));
}

// Offsets in the second entry: name length 0 to 3, name 4 to 13, day 14 to 17, time 18 to 21, size
// 22 to 25, thumbnail length 26 to 29, thumbnail from 30. So a cut of 28 falls inside the
// thumbnail length and 40 inside the picture. The values -1 and -2 are not byte counts but choose
// a branch in truncated().
void TestThumbnailCache::truncated_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("entries");
    // The file holds two entries; "cut" counts bytes kept of the second, "tail" is appended after.
    QTest::newRow("whole") << -1 << QByteArray() << 2;
    QTest::newRow("in the name length") << 2 << QByteArray() << 1;
    QTest::newRow("in the name") << 7 << QByteArray() << 1;
    QTest::newRow("before the size") << 18 << QByteArray() << 1;
    QTest::newRow("in the thumbnail length") << 28 << QByteArray() << 1;
    QTest::newRow("in the thumbnail") << 40 << QByteArray() << 1;
    QTest::newRow("in the icon") << -2 << QByteArray() << 1;
    // An even length, so it can only be turned down for exceeding the data that is left, and
    // before memory is set aside for it.
    QTest::newRow("huge name length") << 0 << QByteArray::fromHex("7ffffffe") << 1;
    // Three bytes are present as announced, but UTF-16 text needs an even number.
    QTest::newRow("odd name length") << 0 << QByteArray::fromHex("00000003616263") << 1;
    // A complete name and twelve zero bytes for day, time and size lead the reader up to the
    // picture length, which then exceeds the data.
    QTest::newRow("huge picture length") << 0 << qstr("z") + QByteArray(12, '\0') + QByteArray::fromHex("fffffff0")
                                         << 1;
}

void TestThumbnailCache::truncated()
{
    QFETCH(int, cut);
    QFETCH(QByteArray, tail);
    QFETCH(int, entries);
    ThumbnailBuffer full;
    full.insert("a.jpg", new ThumbnailBufferItem(kFuture, 10, solid(20, 20), 2));
    const QByteArray first = full.toBytes();
    full.insert("b.jpg", new ThumbnailBufferItem(kFuture, 20, solid(20, 20), 2));
    const QByteArray both = full.toBytes();
    // The bytes of one entry are what the buffer gained after the first; this works because a.jpg
    // is written ahead of b.jpg.
    const QByteArray second = both.mid(first.size());
    QByteArray data = first;
    if (cut == -1)
        data = both;
    else if (cut == -2)
        data += second.left(second.size() - 8);
    else
        data += second.left(cut) + tail;

    ThumbnailBuffer buffer;
    // Damage in a later entry is no failure: the call returns true and the entries that were read
    // whole are kept.
    QVERIFY(buffer.ReadFromBytes(data));
    QCOMPARE(buffer.count(), entries);
    QCOMPARE(buffer.find("a.jpg")->size(), 10L);
    QCOMPARE(buffer.find("a.jpg")->thumbnail().size(), QSize(20, 20));
}

void TestThumbnailCache::unknownVersionLeftAlone()
{
    const QString dir = m_tmp->path() + "/Taxa/Y";
    QVERIFY(writeFile(dir + "/a.jpg", "a"));
    // Version 3 is one the reader does not know; the rest is filler that it must not try to
    // interpret.
    const QByteArray v3 = be32(3) + qstr("a.jpg") + QByteArray(20, '\x01');
    QVERIFY(writeFile(dir + "/Y.thm", v3));

    ThumbnailBuffer buffer;
    // Reading succeeds with no entries, and the buffer counts as loaded.
    QVERIFY(buffer.Read(dir + "/Y.thm"));
    QCOMPARE(buffer.count(), 0);
    QVERIFY(buffer.isLoaded());

    ThumbnailCache cache(nullptr, 5);
    QPixmap pm;
    QVERIFY(!cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    cache.insert(dir + "/a.jpg", solid(10, 10));
    QVERIFY(cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    cache.FlushToDisk();
    // The cache served its own thumbnail from memory, yet even a flush with a pending change
    // leaves the file byte for byte as it was.
    QCOMPARE(readAll(dir + "/Y.thm"), v3);
}

void TestThumbnailCache::cull()
{
    const QString dir = m_tmp->path() + "/Taxa/Z";
    // Entries are stored with this time and size 4. Only the day is compared: 23:00 on the same
    // day is kept, 00:01 on the next day is not. A different size drops the entry even though that
    // file is older, and so does a missing file.
    const QDateTime stored(QDate(2020, 5, 5), QTime(10, 0));
    struct Case {
        const char* name;
        QByteArray contents;
        QDateTime fileTime; // null: file absent
        bool kept;
    };
    const QList<Case> cases{
        {"same.jpg", "1234", QDateTime(QDate(2020, 5, 5), QTime(23, 0)), true},
        {"earlier.jpg", "1234", QDateTime(QDate(2019, 1, 1), QTime(1, 0)), true},
        {"nextday.jpg", "1234", QDateTime(QDate(2020, 5, 6), QTime(0, 1)), false},
        {"resized.jpg", "12345", QDateTime(QDate(2020, 5, 5), QTime(9, 0)), false},
        {"deleted.jpg", "", QDateTime(), false},
    };
    ThumbnailBuffer buffer;
    for (const Case& c : cases) {
        buffer.insert(c.name, new ThumbnailBufferItem(stored, 4, solid(8, 8), 2));
        if (c.fileTime.isNull())
            continue;
        QVERIFY(writeFile(dir + "/" + c.name, c.contents));
        QFile f(dir + "/" + c.name);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Set after the contents are written, since writing would move the modification time to
        // now.
        QVERIFY(f.setFileTime(c.fileTime, QFileDevice::FileModificationTime));
    }
    buffer.setFilePath(dir + "/Z.thm");
    QVERIFY(buffer.Write());

    ThumbnailCache cache(nullptr, 5);
    QSignalSpy updated(&cache, &ThumbnailCache::Updated);
    ThumbnailBuffer* loaded = cache.findThumbnailBuffer(dir);
    // Dropping entries while loading is announced once, with the directory, and marks the buffer
    // modified so that the shorter list gets written.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toString(), dir);
    QVERIFY(loaded->isModified());
    for (const Case& c : cases)
        QCOMPARE(loaded->find(c.name) != nullptr, c.kept);

    // An empty new buffer announces nothing.
    cache.findThumbnailBuffer(m_tmp->path() + "/Taxa/none");
    QCOMPARE(updated.count(), 1);
}

void TestThumbnailCache::fileLocation()
{
    const QString a = m_tmp->path() + "/one/Same", b = m_tmp->path() + "/two/Same";
    QDir().mkpath(a);
    // Not existing: its file goes to the cache folder, under a name of its own.
    const QString gone1 = m_tmp->path() + "/gone1/Same", gone2 = m_tmp->path() + "/gone2/Same";
    // An existing directory gets its file beside the assets, named after the folder, even before
    // that file exists.
    QCOMPARE(ThumbnailCache::thmFileFor(a), a + "/Same.thm");
    const QString c1 = ThumbnailCache::thmFileFor(gone1), c2 = ThumbnailCache::thmFileFor(gone2);
    QVERIFY(c1.startsWith(m_app + "/Cache/Same"));
    QVERIFY(c2.startsWith(m_app + "/Cache/Same"));
    QVERIFY(c1 != c2);

    // A file in the cache folder under the plain name is read when neither of ours exists.
    QVERIFY(writeFile(m_app + "/Cache/Same.thm", "plain"));
    QCOMPARE(ThumbnailCache::thmFileFor(gone1), m_app + "/Cache/Same.thm");
    QVERIFY(writeFile(c2, "ours"));
    QCOMPARE(ThumbnailCache::thmFileFor(gone2), c2);
    // Clears both files so that the directories start without a stored file in the last part of
    // the test.
    QVERIFY(QFile::remove(m_app + "/Cache/Same.thm") && QFile::remove(c2));

    // A file beside the assets wins over one in the cache folder.
    const QString cachedB = ThumbnailCache::thmFileFor(b);
    QVERIFY(cachedB.startsWith(m_app + "/Cache/"));
    QVERIFY(writeFile(cachedB, "junk"));
    QVERIFY(writeFile(b + "/x.jpg", "x"));
    // The directory exists now, but a file in the cache folder is still preferred to one beside
    // the assets that has yet to be made.
    QCOMPARE(ThumbnailCache::thmFileFor(b), cachedB);
    {
        ThumbnailBuffer beside;
        beside.insert("x.jpg", new ThumbnailBufferItem(kFuture, 1, solid(5, 5), 2));
        beside.setFilePath(b + "/Same.thm");
        QVERIFY(beside.Write());
    }
    QCOMPARE(ThumbnailCache::thmFileFor(b), b + "/Same.thm");

    // Thumbnails of two missing directories of the same name stay apart on disk.
    {
        ThumbnailCache cache(nullptr, 5);
        cache.insert(gone1 + "/p.jpg", solid(5, 5));
        cache.insert(gone2 + "/q.jpg", solid(6, 6));
        cache.FlushToDisk();
    }
    // Read directly, a buffer does not check its entries against the disk: p.jpg and q.jpg never
    // existed as files and are still found. That check belongs to the cache.
    ThumbnailBuffer r1, r2;
    QVERIFY(r1.Read(c1));
    QVERIFY(r2.Read(c2));
    QVERIFY(r1.find("p.jpg") && !r1.find("q.jpg"));
    QVERIFY(r2.find("q.jpg") && !r2.find("p.jpg"));
}

void TestThumbnailCache::costEvictionFlushes()
{
    QStringList dirs;
    for (const char* d : {"e1", "e2", "e3"}) {
        dirs << m_tmp->path() + "/" + d;
        QVERIFY(writeFile(dirs.last() + "/a.jpg", "a"));
    }
    // Each directory costs 1, so this cache holds two buffers and the third insert has to push one
    // out.
    ThumbnailCache cache(nullptr, 2);
    cache.insert(dirs[0] + "/a.jpg", solid(10, 10));
    cache.insert(dirs[1] + "/a.jpg", solid(10, 10));
    QVERIFY(cache.exists(dirs[0]));          // e1 is now the most recently used
    cache.insert(dirs[2] + "/a.jpg", solid(10, 10));
    QCOMPARE(cache.totalCost(), 2);
    QVERIFY(cache.exists(dirs[0]));
    QVERIFY(!cache.exists(dirs[1]));
    // The evicted buffer was written on its way out.
    QVERIFY(QFile::exists(dirs[1] + "/e2.thm"));
    // e1 stayed in memory, so its file appears only with the flush below.
    QVERIFY(!QFile::exists(dirs[0] + "/e1.thm"));
    cache.FlushToDisk();
    QVERIFY(QFile::exists(dirs[0] + "/e1.thm"));
    QVERIFY(QFile::exists(dirs[2] + "/e3.thm"));

    // Coming back into memory, it is read from that file.
    QPixmap pm;
    QVERIFY(cache.find(dirs[1] + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    QCOMPARE(pm.size(), QSize(10, 10));
}

void TestThumbnailCache::findAndInsert()
{
    const QString dir = m_tmp->path() + "/f";
    QVERIFY(writeFile(dir + "/a.jpg", "a"));
    ThumbnailCache cache(nullptr, 3);
    QSignalSpy updated(&cache, &ThumbnailCache::Updated);
    QPixmap pm = solid(3, 3);
    QVERIFY(!cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    // A miss leaves the caller's pixmap as it was, so the return value must be checked before the
    // pixmap is used.
    QCOMPARE(pm.size(), QSize(3, 3));
    cache.insert(dir + "/a.jpg", solid(64, 48));
    QCOMPARE(updated.count(), 1);
    QVERIFY(cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
    QCOMPARE(pm.size(), QSize(64, 48));
    QVERIFY(cache.find(dir + "/a.jpg", ThumbnailCache::Icon, pm));
    QCOMPARE(pm.size(), QSize(40, 30));
    // Directory keys ignore case.
    QVERIFY(cache.exists(dir.toUpper()));
    // Had the look-up in capitals made a second buffer for the directory, the cost would be 2.
    QCOMPARE(cache.totalCost(), 1);
}

void TestThumbnailCache::writerThread()
{
    // Two directories in a cache of one: each insert sends the other to the writer, and
    // the next look-up must wait for that file, or it reads an older one.
    const QStringList dirs{m_tmp->path() + "/w1", m_tmp->path() + "/w2"};
    // Declared before the cache and so destroyed after it, which keeps the cache's pointer valid
    // even when a failing check returns early.
    ThumbnailFileWriter writer;
    ThumbnailCache cache(nullptr, 1);
    cache.setWriter(&writer);
    for (int round = 0; round < 10; ++round) {
        for (const QString& dir : dirs) {
            const QString file = dir + QString("/f%1.jpg").arg(round);
            QVERIFY(writeFile(file, "x"));
            // The width encodes the round, so f3.jpg is 19 wide and an entry mixed up with another
            // shows at once.
            cache.insert(file, ThumbnailBufferItem::encode(QFileInfo(file), gradient(16 + round, 12)));
            // Looks up all earlier rounds as well: a buffer read back before its last write had
            // finished would lack the newest of them.
            for (int earlier = 0; earlier <= round; ++earlier) {
                QPixmap pm;
                QVERIFY2(cache.find(dir + QString("/f%1.jpg").arg(earlier), ThumbnailCache::Thumbnail, pm),
                         qPrintable(QString("round %1, file %2").arg(round).arg(earlier)));
                QCOMPARE(pm.width(), 16 + earlier);
            }
        }
    }
    cache.FlushToDisk();
    // Detached before waiting, so that nothing more can be queued behind the count taken below.
    cache.setWriter(nullptr);
    writer.waitForAll();
    QCOMPARE(writer.failed(), 0);
    // Twenty inserts take turns between two directories. All but the first evict the other buffer,
    // which makes 19 writes, and the flush adds the last one.
    QCOMPARE(writer.written(), 20);
    ThumbnailBuffer back;
    QVERIFY(back.Read(dirs[1] + "/w2.thm"));
    QCOMPARE(back.count(), 10);
}

void TestThumbnailCache::linkedThmNeverWrittenOutside_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("dangling link") << false;
    QTest::newRow("link to a cache outside") << true;
}

// A taxon folder that ships its ".thm" as a link to a file outside: caching thumbnails there
// neither makes nor changes that file.
void TestThumbnailCache::linkedThmNeverWrittenOutside()
{
    QFETCH(bool, targetExists);
    const QString dir = m_tmp->path() + "/lib/AV0001";
    const QString outside = m_tmp->path() + "/home/.config/autostart/planted.desktop";
    QVERIFY(writeFile(dir + "/a.jpg", "a"));
    // The folder of the target is made so that writing through the dangling link would succeed; an
    // absent file afterwards is then not due to a missing folder.
    QDir().mkpath(QFileInfo(outside).path());
    QByteArray before;
    if (targetExists) {
        ThumbnailBuffer other(nullptr, nullptr);
        other.insert("x.jpg", new ThumbnailBufferItem(QDateTime::currentDateTime(), 1, solid(4, 4), other.version()));
        // The target holds a well-formed buffer, so it is not left alone merely for being
        // unreadable.
        before = other.toBytes();
        QVERIFY(writeFile(outside, before));
    }
    QVERIFY(QFile::link(outside, dir + "/AV0001.thm"));
    const TestRoots::Guard roots({m_tmp->path() + "/lib"});
    {
        // The scope ends the cache before the checks, so anything written while it is destroyed is
        // covered too.
        ThumbnailCache cache(nullptr, 3);
        cache.insert(dir + "/a.jpg", solid(64, 48));
        QPixmap pm;
        QVERIFY(cache.find(dir + "/a.jpg", ThumbnailCache::Thumbnail, pm));
        cache.FlushToDisk();
    }
    QCOMPARE(QFileInfo::exists(outside), targetExists);
    if (targetExists)
        QCOMPARE(readAll(outside), before);
    // The link itself has to remain, and not be replaced by a regular file of the same name.
    QVERIFY(QFileInfo(dir + "/AV0001.thm").isSymLink());
}

// QPixmap needs a running GUI application object, which this macro creates before the first test.
QTEST_MAIN(TestThumbnailCache)
#include "tst_thumbnailcache.moc"
