/*
 * Lays out files, data sources and indexes for the index tests and reads the results back. A test
 * writes its documents, gets a manager from makeSources and passes it to makeIndex, which only
 * configures the index; building or loading is left to the test. The index borrows the manager, so
 * the manager has to outlive its use.
 */
#include "testutil_index.h"

#include "DataSourcesManager.h"
#include "FullTextIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its folders, so they come first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // By default a failed check returns from this helper only: the test is marked as failed, but
    // its caller runs on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened from passing for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray fromHex(const char* spaced)
{
    // Spaces only separate the bytes for the reader: "56 4B" gives two bytes.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

std::unique_ptr<DataSourcesManager> makeSources(const QStringList& sources)
{
    auto manager = std::make_unique<DataSourcesManager>(nullptr);
    QList<DataSource> list;
    for (const QString& s : sources) {
        // "aaaa=/data/A" has no third part, so the source is enabled; only a third part of exactly
        // "off" disables it. A path must not contain "=", which would cut it short.
        const QStringList parts = s.split('=');
        DataSource ds;
        ds.SetSetting("id", parts.value(0));
        ds.SetSetting("path", parts.value(1));
        ds.SetSetting("enabled", parts.value(2) == "off" ? "0" : "1");
        ds.setFullPath(parts.value(1));
        list.append(ds);
    }
    manager->setDataSourceList(list);
    return manager;
}

std::unique_ptr<FullTextIndex> makeIndex(DataSourcesManager* sources, const QString& dir, const QString& id,
                                         const QString& filter)
{
    // The name ends up in the progress messages: id "text" is reported as 'Index text'.
    auto index = std::make_unique<FullTextIndex>("html", id, "Index " + id);
    index->setDictionaryFile(dir + "/" + id + ".dict");
    index->setDocListFile(dir + "/" + id + ".docs");
    index->m_pDataSourcesManager = sources;
    // Starting values that a test may change before it builds, as it may the document limit.
    index->m_bUnique = true;
    index->m_bRelative = true;
    index->m_filter = filter;
    index->m_tags = QStringList{"dc:description", "dc:subject"};
    index->m_titleTags = QStringList{"dc:title"};
    index->m_referenceTags = QStringList{"asset:taxon"};
    return index;
}

QByteArray sidecar(const QString& description, const QString& about, const QString& title)
{
    // Only the description is escaped below; about and title go in as given, so they must already
    // be valid XML text.
    QString xml = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                  "<rdf:Description rdf:about=\"" + about + "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    // Without a title the element is left out altogether, not written empty.
    if (!title.isEmpty())
        xml += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
    xml += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + description.toHtmlEscaped()
           + "</rdf:li></rdf:Alt></dc:description>\n"
             "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    return xml.toUtf8();
}

QStringList docPaths(const FullTextIndex& index)
{
    QStringList out;
    for (int k = 0; k < index.volumeCount(); ++k)
        for (int i = 0; i < index.volume(k)->recordCount(); ++i)
            out << index.volume(k)->record(i).path;
    return out;
}
