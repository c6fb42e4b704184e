/*
 * Assembles a complete sample library in a hidden staging folder and moves it to the target only
 * when every part has been written. write() drives the sequence: prepare the folder, make the
 * media, write settings, users, images and folders, then hand over to the content, table and page
 * writers, and finally rename. Each step returns false with a message in error, which ends the
 * run, and the destructor then removes the partial folder. sources() is the shared description of
 * the data sources, so settings and content agree on ids and paths.
 */
#include "SampleWriter.h"

#include "SampleAppFiles.h"
#include "SampleContent.h"
#include "SampleFiles.h"
#include "SampleImages.h"
#include "SampleIni.h"
#include "SamplePictures.h"
#include "SampleTextPages.h"
#include "SampleTextRefTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The target is made absolute at once, so a later change of the working directory cannot redirect
// the output. The taxa are generated here too, before anything is written.
SampleWriter::SampleWriter(const QString& target, int taxa, int sources)
    : m_target(QFileInfo(target).absoluteFilePath())
    , m_sourceCount(sources)
    , m_taxa(taxa)
{
}

// Cleans up after a failed or abandoned run. After a successful write() the path is empty, so
// nothing is removed.
SampleWriter::~SampleWriter()
{
    if (!m_staging.isEmpty() && QFileInfo::exists(m_staging))
        QDir(m_staging).removeRecursively();
}

QList<SampleWriter::Source> SampleWriter::sources(int count)
{
    // The last source of several is the user's own ('user'), where imports go
    // and whose metadata may be edited; it also overrides the earlier ones.
    QList<Source> list;
    for (int i = 1; i <= count; ++i) {
        Source s;
        // A single source is src1 and there is no user source. With three, the list is src1 "Main
        // Content", src2 "Supplement 1" and then user.
        if (i == count && count > 1) {
            s.id = QStringLiteral("user");
            s.name = QStringLiteral("User Content");
            s.relPath = QStringLiteral("Content/User");
            s.color = QStringLiteral("#cfe8cf");
        } else {
            s.id = QStringLiteral("src%1").arg(i);
            s.name = i == 1 ? QStringLiteral("Main Content") : QStringLiteral("Supplement %1").arg(i - 1);
            s.relPath = QStringLiteral("Content/Source%1").arg(i);
            s.color = i == 1 ? QStringLiteral("#fff6c8") : QStringLiteral("#dce8f8");
        }
        list << s;
    }
    return list;
}

// Must run before anything uses m_staging, since the path is set here. An existing target is
// accepted only if it is a folder without entries.
bool SampleWriter::prepareStaging(QString* error)
{
    const QFileInfo info(m_target);
    if (info.exists()) {
        if (!info.isDir()) {
            *error = QStringLiteral("%1 exists and is not a folder").arg(m_target);
            return false;
        }
        // Hidden and system entries count as content, so a folder that merely looks empty is
        // refused.
        if (!QDir(m_target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            *error = QStringLiteral("%1 is not empty; give a new or empty folder").arg(m_target);
            return false;
        }
    }
    const QString parent = info.absolutePath();
    if (!SampleFiles::makePath(parent, error))
        return false;
    // The staging folder is a sibling of the target, so the final step is a rename within one
    // parent folder. For a target /data/lib and process 42 it is /data/.lib.partial-42; the
    // process id keeps two simultaneous runs apart.
    m_staging = parent + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    // A leftover of an earlier run with the same process id would otherwise mix its files into the
    // new library.
    if (QFileInfo::exists(m_staging))
        QDir(m_staging).removeRecursively();
    return SampleFiles::makePath(m_staging, error);
}

bool SampleWriter::write(QString* error)
{
    if (!prepareStaging(error))
        return false;
    // The media must exist before content.write(), which is given m_media.
    if (!m_media.make(error))
        return false;

    // Both writers take the staging path, so they can only be built once prepareStaging() has set
    // it.
    SampleAppFiles appFiles(m_staging, m_taxa);
    SampleContent content(m_staging, m_taxa, m_media, sources(m_sourceCount));
    // The chain stops at the first failure, so later steps cannot overwrite its message.
    if (!writeSettings(error) || !writeUsers(error) || !writeImages(error) || !writeFolders(error)
        || !appFiles.write(error) || !content.write(error)
        || !SampleTextRefTables::write(m_staging, int(m_taxa.taxa().size()), error))
        return false;
    // The photographs are added only from a certain library size on, so small samples do without
    // them.
    if (m_taxa.taxa().size() >= SamplePictures::kPhotographsFromTaxa && !SamplePictures::writePhotographs(m_staging, error))
        return false;
    // The source list is built with the same count as for content, so the pages land below the
    // same first source.
    if (!SampleTextPages(m_staging, m_taxa, sources(m_sourceCount)).write(error))
        return false;

    // An empty target folder gives way to the finished library.
    if (QFileInfo::exists(m_target) && !QDir().rmdir(m_target)) {
        *error = QStringLiteral("Unable to replace the empty folder %1").arg(m_target);
        return false;
    }
    // The rename would fail if the target still existed, which is why the empty folder is removed
    // first. Since rmdir() takes only empty folders, files that appeared there during the run are
    // kept and the run fails instead.
    if (!QDir().rename(m_staging, m_target)) {
        *error = QStringLiteral("Unable to move %1 to %2").arg(m_staging, m_target);
        return false;
    }
    // From here on the library belongs to the target; clearing the path tells the destructor that
    // there is nothing to remove.
    m_staging.clear();
    return true;
}

bool SampleWriter::writeFolders(QString* error)
{
    // The Data, Lists and Snapshots paths are repeated under UserPaths in writeSettings(), so a
    // change here must be made there as well.
    for (const char* dir : { "Cache", "idx", "UserData/Data", "UserData/Lists", "UserData/Snapshots" })
        if (!SampleFiles::makePath(m_staging + QLatin1Char('/') + QLatin1String(dir), error))
            return false;
    return true;
}

bool SampleWriter::writeImages(QString* error)
{
    const QString dir = m_staging + QStringLiteral("/Images");
    if (!SampleFiles::makePath(dir, error))
        return false;
    // Each picture is a pair of file name and encoded bytes. Empty bytes are treated as a failed
    // encoding, so that no empty file ends up in the library.
    for (const auto& picture : SampleImages::interfacePictures()) {
        if (picture.second.isEmpty()) {
            *error = QStringLiteral("Unable to encode %1 (no PNG writer?)").arg(picture.first);
            return false;
        }
        if (!SampleFiles::writePlain(dir + QLatin1Char('/') + picture.first, picture.second, error))
            return false;
    }
    return true;
}

bool SampleWriter::writeUsers(QString* error)
{
    SampleIni current;
    current.section(QStringLiteral("Users"));
    // The value is also the base name of the settings file written below, default.ini; the two
    // must change together.
    current.key(QStringLiteral("CurrentUser"), QStringLiteral("default"));

    SampleIni user;
    user.comment(QStringLiteral("Settings of the user \"default\"; they stand above Vesk.ini."));
    user.section(QStringLiteral("Application"));
    user.key(QStringLiteral("BuildNoForSettings"), 65);
    user.section(QStringLiteral("Navigators"));
    // The filter numbers are the keys of the NavigatorFilters section in Vesk.ini, and the source
    // numbers are those given out under DataSources. The two navigators differ only in Editable.
    user.key(QStringLiteral("left"), QMap<QString, QString>{ { "Editable", "0" }, { "FiltersEnabled", "1,2,3,4,5,6" },
                                                            { "Language", "en" }, { "SourcesEnabled", "1,2,3,4,5,6,7,8,9" } });
    user.key(QStringLiteral("user"), QMap<QString, QString>{ { "Editable", "1" }, { "FiltersEnabled", "1,2,3,4,5,6" },
                                                            { "Language", "en" }, { "SourcesEnabled", "1,2,3,4,5,6,7,8,9" } });
    user.section(QStringLiteral("Search"));
    user.key(QStringLiteral("LastTerm"), QString());

    // If the first file fails, the second is not attempted and error keeps the first message.
    return SampleFiles::writeAtomic(m_staging + QStringLiteral("/Users/current_user.dat"), current.text(), error)
        && SampleFiles::writeAtomic(m_staging + QStringLiteral("/Users/default.ini"), user.text(), error);
}

// Collects all of Vesk.ini in memory and writes it in one go at the end. Each key goes under the
// section named last, so the order of the calls matters. Map values are QMaps, which sort by key,
// so the order of the pairs in the braces carries no meaning.
bool SampleWriter::writeSettings(QString* error)
{
    using Map = QMap<QString, QString>;
    SampleIni ini;
    ini.comment(QStringLiteral("Vesk application settings. Paths are relative to this folder."));
    ini.comment(QStringLiteral("Values holding <map .../> are settings maps."));

    ini.section(QStringLiteral("Product"));
    ini.key(QStringLiteral("ProdName"), QStringLiteral("Vesk"));
    ini.key(QStringLiteral("ProdCode"), QStringLiteral("VESK-SAMPLE"));
    ini.key(QStringLiteral("ProdVersion"), QStringLiteral("1.0"));

    ini.section(QStringLiteral("Settings"));
    ini.comment(QStringLiteral("DebugLog=1 writes Debug.log into this folder."));
    ini.key(QStringLiteral("DebugLog"), 0);
    ini.key(QStringLiteral("UseQuickTime"), 1);
    ini.key(QStringLiteral("BuildNoForSettings"), 65);
    ini.key(QStringLiteral("Language"), QStringLiteral("en"));
    ini.key(QStringLiteral("Production"), 0);

    ini.section(QStringLiteral("Application"));
    ini.key(QStringLiteral("SaveAndRestoreSettings"), 0);
    ini.key(QStringLiteral("SaveAndRestoreNavBrowserState"), 0);
    ini.key(QStringLiteral("Size"), QStringLiteral("1024,768"));
    ini.key(QStringLiteral("NamingLanguage"), QStringLiteral("en"));
    // Each name listed here has its own map in the PresenterTemplates section further down, and
    // DefaultLayout in the Presenter section is one of them.
    ini.key(QStringLiteral("PresenterTemplates"), QStringLiteral("thum,sngl,quad,spec"));

    ini.section(QStringLiteral("DataSources"));
    int n = 0;
    // Sources are numbered from 1 in list order, so with three of them src1 is 1, src2 is 2 and
    // user is 3. The paths are relative, which keeps them valid when the staging folder is
    // renamed.
    for (const Source& s : sources(m_sourceCount))
        ini.key(QString::number(++n), Map{ { "id", s.id }, { "type", "locl" }, { "name", s.name }, { "enabled", "1" },
                                           { "path", s.relPath }, { "CaptionBkgndColor", s.color } });

    ini.section(QStringLiteral("UserPaths"));
    // SampleTextPages puts its notes pages below this same folder.
    ini.key(QStringLiteral("UserData"), QStringLiteral("UserData/Data"));
    ini.key(QStringLiteral("Lists"), QStringLiteral("UserData/Lists"));
    ini.key(QStringLiteral("Snapshots"), QStringLiteral("UserData/Snapshots"));

    ini.section(QStringLiteral("Help"));
    ini.key(QStringLiteral("LocalHelp"), QStringLiteral("Help/index.htm"));
    ini.key(QStringLiteral("Credits"), QStringLiteral("Help/credits.htm"));
    ini.key(QStringLiteral("OnlineHelp"), QString());
    ini.key(QStringLiteral("Website"), QString());
    ini.key(QStringLiteral("Updates"), QString());

    ini.section(QStringLiteral("ThumbnailBufferCache"));
    ini.key(QStringLiteral("MaxCost"), 25);
    ini.key(QStringLiteral("HashSizePrime"), 499);

    ini.section(QStringLiteral("Thumbnails"));
    ini.key(QStringLiteral("Settings"), Map{ { "Caching", "1" }, { "Size", "80,60" }, { "Spacing", "10" } });

    ini.section(QStringLiteral("Navigators"));
    ini.key(QStringLiteral("Visible"), 1);

    ini.section(QStringLiteral("Navigator"));
    // The asset kinds only: sidecars (".xmp", ".xml") and snapshots (".lxt") lie beside them.
    ini.key(QStringLiteral("NameFilter"),
            QStringLiteral("*.jpg;*.gif;*.png;*.tif;*.tiff;*.bmp;*.pct;*.pict;*.htm;*.html;*.mov;*.mp4;*.m4v;*.mpg;"
                           "*.avi;*.wmv;*.mp3;*.wav;*.aif;*.m4a;*.wma;*.swf;*.pdf"));
    // Each of these types also has a display name under AssetTypes at the end.
    ini.key(QStringLiteral("AssetTypes"), QStringLiteral("pict,foto,vide,maps,soun,cmnt,html,apdf"));
    ini.key(QStringLiteral("CaptionFields"), QStringLiteral("dc:title"));
    ini.key(QStringLiteral("CaptionTemplate"), QString());
    ini.key(QStringLiteral("PrintSettings"), Map{ { "face", "Arial" }, { "indent", "4" }, { "size", "10" } });

    ini.section(QStringLiteral("Navigator.left"));
    ini.key(QStringLiteral("NavList"), QStringLiteral("Taxa_en.xml"));
    ini.key(QStringLiteral("SortOrder"), 1);
    ini.section(QStringLiteral("Navigator.comp"));
    ini.key(QStringLiteral("NavList"), QStringLiteral("Taxa_en.xml"));
    ini.key(QStringLiteral("SortOrder"), 1);

    ini.section(QStringLiteral("NavigatorFilters"));
    // The keys 1 to 6 are what FiltersEnabled in default.ini refers to, so adding or renumbering a
    // filter means changing that list too.
    ini.key(QStringLiteral("1"), Map{ { "name", "Pictures" }, { "types", "foto,pict" } });
    ini.key(QStringLiteral("2"), Map{ { "name", "Maps" }, { "types", "maps" } });
    ini.key(QStringLiteral("3"), Map{ { "name", "Videos" }, { "types", "vide" } });
    ini.key(QStringLiteral("4"), Map{ { "name", "Sounds" }, { "types", "soun" } });
    ini.key(QStringLiteral("5"), Map{ { "name", "Comments" }, { "types", "cmnt" }, { "FileNameWildcard", "_C" } });
    ini.key(QStringLiteral("6"), Map{ { "name", "Text" }, { "types", "html,apdf" } });

    ini.section(QStringLiteral("NavigatorSourceFilters"));
    // Counting starts again, so each filter gets the same number as its source has under
    // DataSources.
    n = 0;
    for (const Source& s : sources(m_sourceCount)) {
        ++n;
        ini.key(QString::number(n), Map{ { "name", s.name }, { "datasource", s.id } });
    }

    ini.section(QStringLiteral("NamingLanguages"));
    // The three codes match the english, german and scientific names of a SampleTaxon;
    // NamingLanguage above selects the first.
    ini.key(QStringLiteral("en"), QStringLiteral("English"));
    ini.key(QStringLiteral("de"), QStringLiteral("Deutsch"));
    ini.key(QStringLiteral("sc"), QStringLiteral("Scientific"));

    ini.section(QStringLiteral("Presenter"));
    ini.key(QStringLiteral("MarginWidth"), 15);
    ini.key(QStringLiteral("DefaultLayout"), QStringLiteral("spec"));
    ini.key(QStringLiteral("BackgroundColor"), QStringLiteral("white"));
    ini.key(QStringLiteral("FrameColor"), QStringLiteral("darkGray"));
    ini.key(QStringLiteral("FullScreenBackgroundColor"), QStringLiteral("black"));
    ini.key(QStringLiteral("FullScreenFrameColor"), QStringLiteral("black"));
    ini.key(QStringLiteral("HistoryMaxSize"), 25);
    ini.key(QStringLiteral("NonVisualAssetTypes"), QStringLiteral("soun,cmnt,html"));
    ini.key(QStringLiteral("TaxonNameBehaviour"), 0);

    ini.section(QStringLiteral("PresenterTemplates"));
    ini.key(QStringLiteral("sngl"), Map{ { "CaptionsVisible", "1" }, { "Scale", "7" } });
    ini.key(QStringLiteral("quad"), Map{ { "CaptionsVisible", "1" }, { "Scale", "4" } });
    ini.key(QStringLiteral("spec"), Map{ { "CaptionsVisible", "1" }, { "Scale", "4" } });
    ini.key(QStringLiteral("thum"), Map{ { "CaptionsVisible", "1" }, { "Scale", "4" } });

    ini.section(QStringLiteral("Viewer"));
    // Each caption template has as many placeholders as its field list has names: two for title
    // and description, one for the description alone. The percent signs are stored as they are,
    // because no arg() is applied here.
    ini.key(QStringLiteral("BaseSettings"), Map{ { "CaptionBkgndColor", "#fff6c8" }, { "CaptionTextColor", "black" },
                                                 { "CaptionTextColorSelected", "blue" },
                                                 { "CaptionFields", "dc:title,dc:description" }, { "CaptionTemplate", "%1 - %2" },
                                                 { "CaptionFieldsAllSameTaxon", "dc:description" },
                                                 { "CaptionTemplateAllSameTaxon", "%1" } });

    ini.section(QStringLiteral("HTMLViewer"));
    // These are the types SampleTextPages gives its pages: html for the second page and the
    // monograph, note for the user's notes.
    ini.key(QStringLiteral("AssetTypes"), QStringLiteral("html,note"));
    ini.key(QStringLiteral("BaseSettings"), Map{ { "AutoSave", "1" }, { "ContentsWidth", "120" } });
    ini.key(QStringLiteral("Settings"), Map{ { "Antialias", "1" }, { "FontFace", "DejaVu Sans" }, { "FontSize", "11" } });
    ini.key(QStringLiteral("NotesTemplate"), QStringLiteral("Templates/Notes_Template01.htm"));
    ini.key(QStringLiteral("NotesCaption"), QString());

    ini.section(QStringLiteral("ImageViewer"));
    ini.key(QStringLiteral("AssetTypes"), QStringLiteral("pict,foto"));
    ini.key(QStringLiteral("BaseSettings"), Map{ { "AnnotationsEditable", "1" }, { "Quality", "normal" } });
    // An empty Map is passed instead of an empty string so that the value goes in as a settings
    // map like the other Settings keys.
    ini.key(QStringLiteral("Settings"), Map{});

    ini.section(QStringLiteral("MovieViewer"));
    ini.key(QStringLiteral("AssetTypes"), QStringLiteral("vide,soun,cmnt"));
    ini.key(QStringLiteral("BaseSettings"), Map{ { "AutoPlay", "0" }, { "Looping", "0" } });
    ini.key(QStringLiteral("Settings"), Map{});

    ini.section(QStringLiteral("AnnotationTypes"));
    ini.key(QStringLiteral("1"), Map{ { "id", "spec" }, { "name", "Species" }, { "face", "Arial" }, { "size", "12" }, { "color", "#ffff00" }, { "editable", "1" } });
    // The types the Edit Annotation dialog offers: a type picked there is one the picture draws.
    ini.key(QStringLiteral("2"), Map{ { "id", "plum" }, { "name", "Plumage" }, { "face", "Arial" }, { "size", "10" }, { "color", "#ffffff" }, { "editable", "1" } });
    ini.key(QStringLiteral("3"), Map{ { "id", "user" }, { "name", "User" }, { "face", "Arial" }, { "size", "10" }, { "color", "#ff8c00" }, { "editable", "1" } });

    ini.section(QStringLiteral("Metadata"));
    ini.key(QStringLiteral("AssetTemplate"), QStringLiteral("Templates/AssetMetadata_Template.xmp"));
    ini.key(QStringLiteral("PacketScanFileTypes"), QString());
    ini.key(QStringLiteral("UserDataXMP"), Map{ { "XXcmt", "dc:description" }, { "XXcpy", "dc:rights" }, { "XXnam", "dc:title" } });

    ini.section(QStringLiteral("MetadataInspector"));
    ini.key(QStringLiteral("Template"), QStringLiteral("Templates/MetadataInspector"));
    ini.key(QStringLiteral("Editable"), 1);

    ini.section(QStringLiteral("Production"));
    ini.key(QStringLiteral("Enabled"), 0);
    ini.key(QStringLiteral("LogMissingReferences"), 0);

    ini.section(QStringLiteral("Search"));
    ini.key(QStringLiteral("PageLength"), 12);
    ini.key(QStringLiteral("ResultsTemplate"), QStringLiteral("Templates/SearchResults_Template.htm"));
    ini.key(QStringLiteral("ShowThumbnails"), 0);
    ini.key(QStringLiteral("FindInDocument"), 0);
    ini.key(QStringLiteral("Advanced"), 0);
    ini.key(QStringLiteral("SortOrder"), 0);

    ini.section(QStringLiteral("Indexing"));
    // Both names are ids of indexes defined under FullTextIndexes below; a new index needs an
    // entry in both places.
    ini.key(QStringLiteral("Enabled"), QStringLiteral("text,meta"));
    ini.key(QStringLiteral("Stoplist"), QStringLiteral("idx/stoplist.dat"));
    ini.key(QStringLiteral("DefaultResultsRef"), QStringLiteral("asset:type"));
    ini.key(QStringLiteral("IndexDefaults"), Map{ { "ignoreLanguage", "0" }, { "relative", "1" }, { "unique", "1" } });

    ini.section(QStringLiteral("FullTextIndexes"));
    // This index covers the HTML pages and the next one the metadata sidecars. Both take the
    // reference from asset:taxon, so hits of either kind lead back to a taxon code.
    ini.key(QStringLiteral("1"), Map{ { "id", "text" }, { "type", "html" }, { "name", "Text Pages" }, { "filter", "*.htm;*.html" },
                                      { "titleTags", "dc:title" }, { "referenceTags", "asset:taxon" } });
    // unique is 0 here, unlike the 1 in IndexDefaults.
    ini.key(QStringLiteral("2"), Map{ { "id", "meta" }, { "type", "xmp" }, { "name", "Captions" }, { "filter", "*.xmp;*.xml" },
                                      { "tags", "dc:title,dc:description,dc:subject" }, { "titleTags", "dc:title" },
                                      { "referenceTags", "asset:taxon" }, { "unique", "0" } });

    ini.section(QStringLiteral("SearchResultsOrderOptions"));
    ini.key(QStringLiteral("1"), Map{ { "id", "freq" }, { "name", "Relevance" } });
    ini.key(QStringLiteral("2"), Map{ { "id", "titl" }, { "name", "Title" } });
    ini.key(QStringLiteral("3"), Map{ { "id", "refn" }, { "name", "Reference" } });
    ini.key(QStringLiteral("4"), Map{ { "id", "indx" }, { "name", "Index" } });
    ini.key(QStringLiteral("5"), Map{ { "id", "filA" }, { "name", "File name (A-Z)" } });
    ini.key(QStringLiteral("6"), Map{ { "id", "filD" }, { "name", "File name (Z-A)" } });

    ini.section(QStringLiteral("ImportWizard"));
    ini.key(QStringLiteral("Enabled"), 1);
    // The test mirrors the one in sources(): the user source exists only when there are several,
    // and with a single source src1 is the one to import into.
    ini.key(QStringLiteral("DestDataSource"), m_sourceCount > 1 ? QStringLiteral("user") : QStringLiteral("src1"));
    ini.key(QStringLiteral("ShowThumbnails"), 1);
    ini.key(QStringLiteral("ThumbnailSize"), QStringLiteral("80,60"));
    // Heads and tags are matched by position, Title with dc:title and Description with
    // dc:description, so both lists need the same length and order.
    ini.key(QStringLiteral("ColumnHeads"), QStringLiteral("Title,Description"));
    ini.key(QStringLiteral("ColumnTags"), QStringLiteral("dc:title,dc:description"));
    ini.key(QStringLiteral("ViewerAssetTypeOptions"), Map{ { "html", "html" }, { "imge", "foto,pict,maps" },
                                                           { "moov", "vide,soun,cmnt" }, { "xxxx", "xxxx,apdf" } });

    ini.section(QStringLiteral("AssetTypes"));
    // Covers every type in the Navigator list plus xxxx for the rest, which also appears in the
    // import options above.
    ini.key(QStringLiteral("Names"), Map{ { "apdf", "PDF document" }, { "cmnt", "Commentary" }, { "foto", "Picture" },
                                          { "html", "Text page" }, { "maps", "Map" }, { "pict", "Picture (typed)" },
                                          { "soun", "Sound" }, { "vide", "Video" }, { "xxxx", "Other" } });

    // Both files go into the staging root and reach the target only with the final rename.
    return SampleFiles::writeAtomic(m_staging + QStringLiteral("/Vesk.ini"), ini.text(), error)
        && SampleFiles::writeAtomic(m_staging + QStringLiteral("/insignia.dat"), QByteArray("Vesk\n"), error);
}
