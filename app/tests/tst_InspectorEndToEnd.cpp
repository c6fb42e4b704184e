// A metadata edit from start to finish on a generated sample library, in the program as it
// starts: a taxon shown as thumbnails in the left pane, a picture tile clicked, its title and description
// edited in the inspector's dock and applied, then an edit cancelled.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "MetadataInspector.h"
#include "MetadataInspectorItem.h"
#include "MetadataInspectorListView.h"
#include "Navigator.h"
#include "VeskViewer.h"
#include "XMP_Metadata.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

namespace {

// What exiftool reads from the file, one value a line; empty when it is not installed.
QStringList exiftool(const QString& file, const QStringList& tags)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        return {};
    QProcess p;
    p.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-s3")} + tags + QStringList{file});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

MetadataInspectorItem* row(MetadataInspector* inspector, const QString& caption)
{
    const QList<QTreeWidgetItem*> found =
        inspector->listView()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : static_cast<MetadataInspectorItem*>(found.first());
}

} // namespace

class TestInspectorEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editTitleApplyAndCancel();

private:
    void edit(MetadataInspector* inspector, const QString& caption, const QString& text);
    SampleLibrary m_library;
};

void TestInspectorEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 1, &error), qPrintable(error));
}

void TestInspectorEndToEnd::edit(MetadataInspector* inspector, const QString& caption, const QString& text)
{
    MetadataInspectorItem* item = row(inspector, caption);
    QVERIFY2(item, qPrintable(caption));
    inspector->listView()->setCurrentItem(item);
    QVERIFY(inspector->valueEditor()->isVisible());
    inspector->valueEditor()->setPlainText(text);
}

void TestInspectorEndToEnd::editTitleApplyAndCancel()
{
    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    QDirIterator pictures(source, {QStringLiteral("*_P01.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(pictures.hasNext());
    const QString picture = pictures.next();
    const QString sidecar = QFileInfo(picture).path() + QLatin1Char('/') + QFileInfo(picture).completeBaseName()
                            + QStringLiteral(".xmp");
    QVERIFY(QFile::exists(sidecar));
    const QString taxon = QDir(source).relativeFilePath(QFileInfo(picture).path());

    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    Navigator* nav = w->mainNavigator();
    QVERIFY(left && nav);

    w->action('info')->trigger();
    MetadataInspector* inspector = w->metadataInspector();
    QVERIFY(inspector && w->isVisibleMetadataInspector());

    // The taxon chosen in the linked navigator, shown as thumbnails, then its picture clicked.
    w->action('thum')->trigger();
    w->OnNavigatorActionLinked(nav->getID(), true);
    nav->OnCrawlPath(taxon, false, false);
    VeskViewer* tile = nullptr;
    QTRY_VERIFY([&]() {
        for (VeskViewer* v : left->viewers())
            if (v->getUrl() == picture)
                tile = v;
        return tile != nullptr;
    }());
    QVERIFY(QTest::qWaitForWindowExposed(tile));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QTRY_VERIFY(row(inspector, QStringLiteral("Title")));
    QCOMPARE(inspector->m_strAssetPath, tile->m_url);
    QVERIFY(inspector->isEditable());
    const QString oldTitle = row(inspector, QStringLiteral("Title"))->text(1);
    QVERIFY(!oldTitle.isEmpty());

    // Apply writes the sidecar; the tile's caption follows its description.
    const QString title = QStringLiteral("Kite over the ridge");
    const QString description = QStringLiteral("Seen at dusk, Zoë's photo");
    edit(inspector, QStringLiteral("Title"), title);
    edit(inspector, QStringLiteral("Description"), description);
    QVERIFY(inspector->applyButton()->isEnabled());
    inspector->applyButton()->click();
    QVERIFY(!inspector->applyButton()->isEnabled());
    QVERIFY(prompter.boxes.isEmpty());
    XMP_Metadata saved;
    QVERIFY(saved.Load(sidecar));
    QCOMPARE(saved.getPropertyValue("dc", "title"), title);
    QCOMPARE(saved.getPropertyValue("dc", "description"), description);
    // The rows show and edit the entries of the inspector's language.
    const QStringList read = exiftool(sidecar, {QStringLiteral("-XMP:Title-en"), QStringLiteral("-XMP:Description-en")});
    if (!read.isEmpty())
        QCOMPARE(read, QStringList({title, description}));
    QCOMPARE(tile->caption(), description);

    // Cancel brings back what was applied, in the inspector, the file and the caption.
    const QByteArray bytes = [&]() {
        QFile f(sidecar);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    edit(inspector, QStringLiteral("Description"), QStringLiteral("Wrong"));
    QVERIFY(inspector->cancelButton()->isEnabled());
    inspector->cancelButton()->click();
    QCOMPARE(row(inspector, QStringLiteral("Description"))->text(1), description);
    QCOMPARE(row(inspector, QStringLiteral("Title"))->text(1), title);
    QVERIFY(!inspector->applyButton()->isEnabled());
    QCOMPARE(tile->caption(), description);
    QFile after(sidecar);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);

    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestInspectorEndToEnd)
#include "tst_InspectorEndToEnd.moc"
