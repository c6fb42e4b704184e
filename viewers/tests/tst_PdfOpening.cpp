// PDF documents linked from text pages: how a link reaches the desktop's viewer, and the copies
// it is given.
#include "testutil_pages.h"

#include "ExternalOpener.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"

#include <QApplication>
#include <QDirIterator>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kDocument = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n";

// The centre of the first link to href, in viewport coordinates.
QPoint linkPoint(VeskTextBrowser* b, const QString& href)
{
    for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == href) {
                QTextCursor c(b->document());
                c.setPosition(it.fragment().position() + 1);
                return b->cursorRect(c).center();
            }
    return QPoint(-1, -1);
}

// A document of size bytes that is all hole but its first and last bytes.
bool writeSparse(const QString& path, qint64 size)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray tail = "\n%%EOF\n";
    const bool ok = ::ftruncate(fd, size) == 0 && ::pwrite(fd, kDocument.constData(), 9, 0) == 9
                 && ::pwrite(fd, tail.constData(), tail.size(), size - tail.size()) == tail.size();
    ::close(fd);
    return ok;
}

// The copies below the copies folder: "<n>/<name>".
QStringList copies()
{
    QStringList found;
    const QString folder = ExternalOpener::copiesFolder();
    if (folder.isEmpty())
        return found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size() + 1);
    return found;
}

std::atomic<int> g_pieces{0};
std::atomic<int> g_piecesOnWindowThread{0};
void countPieces(qint64, qint64)
{
    ++g_pieces;
    if (QThread::currentThread() == qApp->thread())
        ++g_piecesOnWindowThread;
}

// Holds the copy at its first piece until the test lets it go.
std::atomic<bool> g_letGo{false};
void holdCopy(qint64 done, qint64 total)
{
    countPieces(done, total);
    // Far beyond what the window needs to show its Cancel on a loaded machine; it ends at the
    // Cancel, not at this limit.
    for (int i = 0; i < 60000 && !g_letGo; ++i)
        QThread::msleep(1);
}

} // namespace

class TestPdfOpening : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void plainLinkReachesTheOpener_data();
    void plainLinkReachesTheOpener();
    void largeDocumentIsCopiedOffTheWindowThread();
    void cancelLeavesNoCopy();
    void overTheLimitIsRefusedInWords();
    void newerVersionReplacesItsCopy_data();
    void newerVersionReplacesItsCopy();
    void copiesGoWithTheProgram();
    void leftoverOfAnEndedRunIsLeftAlone();

private:
    QString page(PageLibrary& lib, const QByteArray& body);

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

void TestPdfOpening::initTestCase()
{
    // The copies go below the runtime folder: this test's own.
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QVERIFY(m_runtime.isValid());
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestPdfOpening::cleanupTestCase()
{
    ExternalOpener::removeCopies();
    if (m_oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

void TestPdfOpening::init()
{
    ExternalOpener::removeCopies();
    g_pieces = 0;
    g_piecesOnWindowThread = 0;
    ExternalOpener::setCopyHook(&countPieces);
}

void TestPdfOpening::cleanup()
{
    ExternalOpener::setCopyHook(nullptr);
    ProgressPump::setDefaultInterval(100);
}

QString TestPdfOpening::page(PageLibrary& lib, const QByteArray& body)
{
    return lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", body));
}

void TestPdfOpening::plainLinkReachesTheOpener_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("file");   // written beside the page; empty: none
    QTest::addColumn<QString>("opened"); // what the viewer is given; empty: nothing
    QTest::addColumn<QString>("said");   // why the status line gives; empty: it says nothing
    QTest::newRow("plain link") << "AV0002_D01.pdf" << "AV0002_D01.pdf" << "copy:AV0002_D01.pdf:" << "";
    QTest::newRow("upper-case type") << "docs/Guide.PDF" << "docs/Guide.PDF" << "copy:Guide.PDF:" << "";
    QTest::newRow("escaped name, page anchor") << "docs/the%20guide.pdf#page=2" << "docs/the guide.pdf"
                                               << "copy:the guide.pdf:" << "";
    QTest::newRow("pdf scheme") << "pdf:docs/guide.pdf" << "docs/guide.pdf" << "copy:guide.pdf:" << "";
    QTest::newRow("missing") << "docs/none.pdf" << "" << "" << "(missing)";
    QTest::newRow("outside the sources") << "../../../../outside.pdf" << "" << ""
                                         << "(PDF outside the data sources [";
}

// A document linked as a file was shown as its bytes in the tile: it is handed to its viewer as
// a document with the scheme is, and the page stays.
void TestPdfOpening::plainLinkReachesTheOpener()
{
    QFETCH(QString, href);
    QFETCH(QString, file);
    QFETCH(QString, opened);
    QFETCH(QString, said);
    PageLibrary lib;
    OpenerRecorder opener;
    lib.write(lib.root() + "/outside.pdf", kDocument);
    if (!file.isEmpty())
        lib.write(lib.taxonDir(0) + "/" + file, kDocument);
    const QString path = page(lib, "<p>See <a href=\"" + href.toUtf8() + "\">the document</a>.</p>");
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    const QPoint at = linkPoint(v->browser(), href);
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(v->browser()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(OpenerRecorder::s_opened, opened.isEmpty() ? QStringList() : QStringList{opened + QString::fromUtf8(kDocument)});
    QCOMPARE(v->browser()->sourceFile(), path);
    QVERIFY(!v->browser()->toPlainText().contains("%PDF"));
    QStringList texts;
    for (const QList<QVariant>& m : std::as_const(messages))
        texts << m.at(0).toString();
    if (said.isEmpty())
        QCOMPARE(texts, QStringList());
    else
        QVERIFY2(texts.size() == 1 && texts.first().startsWith("Link refused: ") && texts.first().contains(said),
                 qPrintable(texts.join("\n")));
}

// A 1 GB document, all holes: copied by another thread while the window goes on, holes kept,
// so the runtime folder is not filled by it.
void TestPdfOpening::largeDocumentIsCopiedOffTheWindowThread()
{
    PageLibrary lib;
    OpenerRecorder opener;
    const qint64 size = qint64(1) << 30;
    QVERIFY(writeSparse(lib.taxonDir(0) + "/docs/big.pdf", size));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/big.pdf"));
    QCOMPARE(OpenerRecorder::s_given.size(), 1);
    QVERIFY(g_pieces > 0);
    QCOMPARE(int(g_piecesOnWindowThread), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(OpenerRecorder::s_given.first()).constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), size);
    QVERIFY2(qint64(st.st_blocks) * 512 < (qint64(16) << 20), qPrintable(QString::number(qint64(st.st_blocks) * 512)));
    QFile copy(OpenerRecorder::s_given.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.read(9), kDocument.left(9));
    QVERIFY(copy.seek(size - 7));
    QCOMPARE(copy.read(7), QByteArray("\n%%EOF\n"));
}

// The copy stands under a window with Cancel; a cancel leaves nothing behind and opens nothing.
void TestPdfOpening::cancelLeavesNoCopy()
{
    PageLibrary lib;
    OpenerRecorder opener;
    lib.write(lib.taxonDir(0) + "/docs/guide.pdf", kDocument);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    ProgressPump::setDefaultInterval(0);
    g_letGo = false;
    ExternalOpener::setCopyHook(&holdCopy);
    bool sawCancel = false;
    QTimer presser;
    connect(&presser, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ProgressWindow*>(w); window && window->isVisible()
                                                                 && window->cancelButton()->isEnabled()) {
                sawCancel = true;
                window->cancelButton()->click();
                g_letGo = true;
            }
    });
    presser.start(1);
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    presser.stop();
    g_letGo = true;
    QVERIFY(sawCancel);
    QCOMPARE(int(g_piecesOnWindowThread), 0);
    QCOMPARE(OpenerRecorder::s_opened, QStringList());
    QCOMPARE(copies(), QStringList());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Opening guide.pdf cancelled"));
}

// Past the limit nothing is copied, and the status line says why in words.
void TestPdfOpening::overTheLimitIsRefusedInWords()
{
    PageLibrary lib;
    OpenerRecorder opener;
    QVERIFY(writeSparse(lib.taxonDir(0) + "/docs/huge.pdf", ExternalOpener::kCopyMax + (qint64(200) << 20)));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    const QStringList before = copies();
    emit v->browser()->anchorClicked(QUrl("pdf:docs/huge.pdf"));
    QCOMPARE(g_pieces.load(), 0);
    QCOMPARE(OpenerRecorder::s_opened, QStringList());
    QCOMPARE(copies(), before);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("Link refused: pdf:docs/huge.pdf (at 2.2 GB the document is larger than 2.0 GB, the most "
                            "copied for its viewer)"));
}

void TestPdfOpening::newerVersionReplacesItsCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("touched") << "touch";
    QTest::newRow("rewritten in place") << "rewrite";
    QTest::newRow("replaced by a new file") << "replace";
}

// Each click on a changed document made one more copy, until the runtime folder was full: the
// newer copy takes the older one's place, and an unchanged document is not copied again.
void TestPdfOpening::newerVersionReplacesItsCopy()
{
    QFETCH(QString, change);
    PageLibrary lib;
    OpenerRecorder opener;
    const QString doc = lib.write(lib.taxonDir(0) + "/docs/guide.pdf", kDocument);
    lib.write(lib.taxonDir(0) + "/docs/other.pdf", kDocument);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/other.pdf"));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    QCOMPARE(OpenerRecorder::s_given.size(), 3);
    QCOMPARE(OpenerRecorder::s_given.at(2), OpenerRecorder::s_given.at(1));
    const QString older = OpenerRecorder::s_given.at(1);
    const QStringList before = copies();
    QCOMPARE(before.size(), 2);
    const QByteArray newer = kDocument + "% revised\n";
    if (change == "touch") {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(doc).constData(), times, 0), 0);
    } else if (change == "rewrite") {
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(newer), qint64(newer.size()));
    } else {
        QVERIFY(QFile::remove(doc));
        lib.write(doc, newer);
    }
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    QCOMPARE(OpenerRecorder::s_given.size(), 4);
    QVERIFY(OpenerRecorder::s_given.at(3) != older);
    QVERIFY(!QFileInfo::exists(older));
    QCOMPARE(copies().size(), 2);
    QCOMPARE(readBytes(OpenerRecorder::s_given.at(3)), change == "touch" ? kDocument : newer);
    QCOMPARE(readBytes(OpenerRecorder::s_given.at(0)), kDocument);
}

// The copies went only with the next run of the same user; now the program's end removes them.
void TestPdfOpening::copiesGoWithTheProgram()
{
    PageLibrary lib;
    OpenerRecorder opener;
    lib.write(lib.taxonDir(0) + "/docs/guide.pdf", kDocument);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    const QString folder = ExternalOpener::copiesFolder();
    QVERIFY(!folder.isEmpty() && QFileInfo::exists(OpenerRecorder::s_given.value(0)));
    // What the application runs as it ends.
    ExternalOpener::removeCopies();
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(ExternalOpener::copiesFolder(), QString());
    // A folder of that name made by someone else meanwhile is not touched.
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    const QString next = ExternalOpener::copiesFolder();
    QVERIFY(!next.isEmpty() && next != folder);
    QVERIFY(QFile::rename(next, next + "-moved"));
    QVERIFY(QDir().mkpath(next + "/kept"));
    ExternalOpener::removeCopies();
    QVERIFY(QFileInfo::exists(next + "/kept"));
    QVERIFY(!QFileInfo::exists(next + "-moved/0/guide.pdf"));
}

// A run that ended without removing its folder, under this process's number, made the first
// open fail with "File exists". That folder is not provably ours: it stays as it is, and the
// copies go to a folder of a fresh name.
void TestPdfOpening::leftoverOfAnEndedRunIsLeftAlone()
{
    ExternalOpener::removeCopies();
    PageLibrary lib;
    OpenerRecorder opener;
    lib.write(lib.taxonDir(0) + "/docs/guide.pdf", kDocument);
    const QString leftover = m_runtime.path() + QString("/vesk-opened-%1").arg(::getpid());
    QVERIFY(QDir().mkpath(leftover + "/0/guide.pdf") && QDir().mkpath(leftover + "/1"));
    QVERIFY(writeBytes(leftover + "/1/old.pdf", "old"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page(lib, "<p>x</p>")));
    QSignalSpy messages(v.get(), &VeskViewer::message);
    emit v->browser()->anchorClicked(QUrl("pdf:docs/guide.pdf"));
    QCOMPARE(messages.size(), 0);
    QCOMPARE(OpenerRecorder::s_opened, QStringList{"copy:guide.pdf:" + QString::fromUtf8(kDocument)});
    QVERIFY(!ExternalOpener::copiesFolder().startsWith(leftover + "/"));
    QCOMPARE(readBytes(leftover + "/1/old.pdf"), QByteArray("old"));
    QVERIFY(QFileInfo(leftover + "/0/guide.pdf").isDir());
}

QTEST_MAIN(TestPdfOpening)
#include "tst_PdfOpening.moc"
