/*
 * Builds a throwaway content tree on disk with the settings that describe it, so that navigator
 * tests run against real files. The free functions produce the bytes of list and metadata files;
 * Content writes them below a temporary directory, loads an ini file into the settings and hands
 * those to a data source manager. Tests rely on the exact file names, so a file added here can
 * change the lists they expect.
 */
#pragma once
// A small content tree, settings and list folder for the navigator tests.
#include "BrowserSnapshot.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSource.h"
#include "DataSourcesManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace NavFixture {

// Creates missing parent directories first, so callers can name deep paths directly. A file that
// can't be opened is passed over silently and shows up later as a missing asset.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The title goes in as it is, without XML escaping, so it must not contain characters such as & or
// <.
inline QByteArray titleXmp(const QString& title)
{
    return QStringLiteral("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>"
                          "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n")
        .arg(title)
        .toUtf8();
}

// An empty title leaves out the whole head. Both arguments are inserted unescaped, since taxa is
// itself markup.
inline QByteArray listFile(const QString& title, const QString& taxa)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n");
    if (!title.isEmpty())
        text += QStringLiteral("<head>\n<title>%1</title>\n</head>\n").arg(title);
    text += QStringLiteral("<tlist>\n%1\n</tlist>\n</vesknav>\n").arg(taxa);
    return text.toUtf8();
}

// The order attributes disagree with the order of writing: Gull is written first with 000002,
// Albatross second with 000001. A test can thus tell sorted siblings from unsorted ones.
inline QString kBirdTaxa()
{
    return QStringLiteral("<taxon title=\"Birds\" path=\"Birds\" order=\"000000\">"
                          "<taxon title=\"Gull\" path=\"Birds/Gull\" order=\"000002\" layout=\"quad\"/>"
                          "<taxon title=\"Albatross\" path=\"Birds/Albatross\" order=\"000001\"/>"
                          "<taxon title=\"Great Gull\" path=\"Birds/GreatGull\" order=\"000003\" notes=\"big\"/>"
                          "</taxon>");
}

// Three data sources: src1 and src2 hold the gull, src3 (switched off by its source
// filter) a further picture of it; src4 is a disabled data source.
struct Content {
    // Declared first and therefore destroyed last: the tree stays on disk until the other members
    // are gone.
    QTemporaryDir dir;
    QString ds1, ds2, ds3, ds4, lists, userLists, iniPath;
    CIniSettings* ini = nullptr;
    CSettingsManager settings;
    DataSourcesManager* sources = nullptr;

    Content()
    {
        const QString root = dir.path();
        ds1 = root + "/ds1";
        ds2 = root + "/ds2";
        ds3 = root + "/ds3";
        ds4 = root + "/ds4";
        lists = root + "/Lists";
        userLists = root + "/UserLists";
        const QByteArray pic("not really a picture");
        writeBytes(ds1 + "/Birds/Gull/GULL01_01.jpg", pic);
        writeBytes(ds1 + "/Birds/Gull/GULL01_02.jpg", pic);
        // An empty marker named after the picture beside it; the gathering test expects
        // GULL01_02.jpg to be absent because of it.
        writeBytes(ds1 + "/Birds/Gull/GULL01_02.jpg.skip", QByteArray());
        writeBytes(ds1 + "/Birds/Gull/GULL01_S.mov", pic);
        writeBytes(ds1 + "/Birds/Gull/GULL01_txt.htm", "<html><body>Gull</body></html>");
        writeBytes(ds1 + "/Birds/Extra/EXTRA1_01.jpg", pic);
        // Same name as the picture in ds1, so that gathering from both sources meets a duplicate.
        writeBytes(ds2 + "/Birds/Gull/GULL01_01.jpg", pic);
        writeBytes(ds2 + "/Birds/Gull/GULL01_03.png", pic);
        // Shares its base name with GULL01_03.png and supplies the title that becomes that
        // picture's caption.
        writeBytes(ds2 + "/Birds/Gull/GULL01_03.xmp", titleXmp("Gull in flight"));
        writeBytes(ds2 + "/Birds/Gull/GULL01_x.pdf", pic);
        writeBytes(ds3 + "/Birds/Gull/GULL01_04.jpg", pic);
        writeBytes(ds2 + "/Birds/Albatross/ALBA01_01.jpg", pic);
        QDir().mkpath(ds4);
        QDir().mkpath(ds1 + "/Birds/GreatGull");
        BrowserSnapshot snap;
        snap.m_title = "Gull extras";
        // The first entry is relative and exists below ds1; the second is absolute and lies
        // outside the data sources, so resolving must drop it.
        snap.appendItem(0, "Birds/Extra/EXTRA1_01.jpg");
        snap.appendItem(1, "/etc/hostname");
        snap.SaveAs(ds1 + "/Birds/Gull/extras.lxt");

        writeBytes(lists + "/birds_en.xml", listFile("Birds", kBirdTaxa()));
        writeBytes(lists + "/birds_de.xml", listFile(QString::fromUtf8("Vögel"), kBirdTaxa()));
        writeBytes(lists + "/plain.xml", listFile("Plain", "<taxon title=\"Plain\" path=\"Birds/Gull\"/>"));
        // Has no title, and the scan test expects it to be left out of the offered lists.
        writeBytes(lists + "/untitled.xml", listFile(QString(), "<taxon title=\"U\" path=\"x\"/>"));
        QDir().mkpath(userLists);

        iniPath = root + "/Vesk.ini";
        // The file has to exist before Load reads it, and the settings need their ini before the
        // manager is built on them.
        writeBytes(iniPath, iniText().toUtf8());
        ini = new CIniSettings;
        ini->Load(iniPath);
        settings.append("ApplicationSettings", ini);

        sources = new DataSourcesManager(&settings);
        QList<DataSource> list;
        // Sets the path twice, as a setting and as the resolved full path; they are equal because
        // the paths here are already absolute.
        const auto add = [&list](const QString& id, const QString& path, bool enabled) {
            DataSource ds;
            ds.SetSetting("id", id);
            ds.SetSetting("enabled", enabled ? "1" : "0");
            ds.SetSetting("path", path);
            ds.setFullPath(path);
            list.append(ds);
        };
        add("src1", ds1, true);
        add("src2", ds2, true);
        add("src3", ds3, true);
        add("src4", ds4, false);
        sources->setDataSourceList(list);
    }
    // The manager holds a pointer to settings, so it goes here, in the destructor body, before the
    // members are destroyed.
    ~Content() { delete sources; }

    QString iniText() const
    {
        // The numbers in FiltersEnabled and SourcesEnabled are the keys of the two filter
        // sections. SourcesEnabled omits 3, which switches src3 off though its data source is
        // enabled; src4 is the reverse, with its filter on and its data source disabled.
        return QStringLiteral("[Navigators]\n"
                              "left=<map Editable=\"1\" FiltersEnabled=\"1,2,3,4\" Language=\"en\" SourcesEnabled=\"1,2,4\"/>\n"
                              "[NavigatorFilters]\n"
                              "1=<map name=\"Pictures\" types=\"foto,pict\"/>\n"
                              "2=<map name=\"Sounds\" types=\"soun\"/>\n"
                              "3=<map name=\"Texts\" types=\"html\"/>\n"
                              "4=<map name=\"Movies\" types=\"vide\"/>\n"
                              "[NavigatorSourceFilters]\n"
                              "1=<map name=\"One\" datasource=\"src1\"/>\n"
                              "2=<map name=\"Two\" datasource=\"src2\"/>\n"
                              "3=<map name=\"Three\" datasource=\"src3\"/>\n"
                              "4=<map name=\"Four\" datasource=\"src4\"/>\n"
                              "[NamingLanguages]\n"
                              "de=Deutsch\n"
                              "en=English\n");
    }
};

} // namespace NavFixture
