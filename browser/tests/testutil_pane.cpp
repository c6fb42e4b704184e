/*
 * Builds the surroundings a pane needs, on disk and in memory. Content writes a temporary ini file
 * and two source folders, then hands out asset lists, a taxon and panes that refer to them.
 * ScriptedViewers registers makers of scripted tiles with the viewer factory. Makers and tiles
 * read the test's choices through one shared pointer, so a ScriptedViewers object must exist
 * before a pane asks the factory for tiles, and Content must outlive its panes.
 */
#include "testutil_pane.h"

#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "DataSource.h"
#include "ViewerFactory.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace PaneTest {

namespace {
// The makers are plain functions and cannot capture a test's object, so they find it here. Null
// outside its life; tiles then use aspect 1.5 and load without a scripted failure.
ScriptedViewers* s_current = nullptr;

template <class T, OSType type>
VeskViewer* make(OSType mode, QWidget* parent)
{
    if (s_current && s_current->bThrow)
        throw std::runtime_error("scripted failure");
    auto* v = new T(mode, parent, "Scripted");
    v->m_aspect = s_current ? s_current->aspect : 1.5f;
    v->m_viewerType = type;
    return v;
}
} // namespace

void PaneScriptedViewer::chooseResult(const QString& url)
{
    // Every string ends with an empty suffix, so without the isEmpty test an unset suffix would
    // fail every load. A name that does not match leaves m_loadResult as it was.
    if (s_current && !s_current->failSuffix.isEmpty() && url.endsWith(s_current->failSuffix))
        m_loadResult = s_current->failCode;
}

int PaneScriptedViewer::Load(const QString& url, OSType type, long index)
{
    chooseResult(url);
    return ScriptedViewer::Load(url, type, index);
}

int PaneScriptedViewer::LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData)
{
    chooseResult(url);
    return ScriptedViewer::LoadThumbnail(url, type, index, bReadUserData);
}

bool PaneScriptedViewer::QueryLeave()
{
    if (s_current)
        ++s_current->leaveAsks;
    return ScriptedViewer::QueryLeave();
}

ScriptedViewers::ScriptedViewers(float a)
    : aspect(a)
{
    s_current = this;
    // All three makers give tiles derived from PaneScriptedViewer, movie tiles included, so
    // tiles() finds each of them.
    ViewerFactory::registerViewer(ViewerFactory::kImageViewer, QStringLiteral("VeskImageViewer"), make<PaneScriptedViewer, 'imge'>);
    ViewerFactory::registerViewer(ViewerFactory::kHTMLViewer, QStringLiteral("VeskHTMLViewer"), make<PaneScriptedViewer, 'html'>);
    ViewerFactory::registerViewer(ViewerFactory::kMovieViewer, QStringLiteral("VeskMovieViewer"), make<ScriptedMovieViewer, 'moov'>);
}

ScriptedViewers::~ScriptedViewers()
{
    ViewerFactory::unregisterViewer(ViewerFactory::kImageViewer);
    ViewerFactory::unregisterViewer(ViewerFactory::kHTMLViewer);
    ViewerFactory::unregisterViewer(ViewerFactory::kMovieViewer);
    s_current = nullptr;
}

Content::Content(const QString& extraIni)
{
    src1 = dir.path() + "/Content/Source1";
    user = dir.path() + "/Content/User";
    // QFile creates files but not folders, so the folders makeList writes into must exist first.
    QDir().mkpath(src1 + "/Birds/Gull");
    QDir().mkpath(user + "/Birds/Gull");
    const QString iniPath = dir.path() + "/Vesk.ini";
    QFile f(iniPath);
    // The extra text follows the [Viewer] entries, so lines without a section header of their own
    // continue that section.
    if (f.open(QIODevice::WriteOnly))
        f.write(("[Viewer]\nBaseSettings=<map CaptionBkgndColor=\"yellow\" MoveTo=\"0\"/>\n" + extraIni).toUtf8());
    f.close();
    ini = new CIniSettings;
    ini->Load(iniPath);
    settings.append("ApplicationSettings", ini);
    sources = new DataSourcesManager(&settings);
    QList<DataSource> list;
    for (const auto& [id, path] : {qMakePair(QStringLiteral("src1"), src1), qMakePair(QStringLiteral("user"), user)}) {
        DataSource ds;
        ds.SetSetting("id", id);
        ds.SetSetting("enabled", "1");
        ds.SetSetting("path", path);
        ds.setFullPath(path);
        list.append(ds);
    }
    sources->setDataSourceList(list);
}

Content::~Content()
{
    // Members are destroyed after this body, so the manager goes while the settings it was given
    // still exist.
    delete sources;
}

CAssetList* Content::makeList(const QList<QPair<QString, OSType>>& assets, const QString& source) const
{
    auto* list = new CAssetList;
    const QString folder = (source == "user" ? user : src1) + "/Birds/Gull/";
    for (const auto& [name, type] : assets) {
        QString path = name;
        // A name with a colon, such as a web address, is used unchanged and gets no file; any
        // other name becomes a one-byte file in the folder.
        if (!name.contains(':')) {
            path = folder + name;
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        auto* item = new CAssetListItem;
        item->setFilename(path);
        item->m_type = type;
        list->append(item);
    }
    return list;
}

CTaxon* Content::makeTaxon() const
{
    auto* taxon = new CTaxon;
    taxon->m_id = "GULL01";
    taxon->m_type = "species";
    taxon->m_dir = src1 + "/Birds/Gull";
    return taxon;
}

CPresenter* Content::makePane(bool bLoadSettings)
{
    auto* pane = new CPresenter(nullptr, "PresenterLeft");
    // Sources and settings are handed over before LoadSettings runs. The pane has no parent
    // widget, so the caller must delete it.
    pane->setDataSourcesManager(sources);
    pane->m_settingsManager = &settings;
    if (bLoadSettings)
        pane->LoadSettings();
    return pane;
}

QList<PaneScriptedViewer*> tiles(CPresenter* pane)
{
    QList<PaneScriptedViewer*> out;
    // Other viewers are skipped, so an index here matches the pane's own only when all its tiles
    // are scripted.
    for (VeskViewer* v : pane->viewers())
        if (auto* s = qobject_cast<PaneScriptedViewer*>(v))
            out.append(s);
    return out;
}

void nameTaxon(CPresenter* pane, const QString& name)
{
    // The pane must already have a taxon. Escaping the name keeps characters such as & or < from
    // breaking the XML.
    pane->m_taxon->m_metadata = new XMP_Metadata;
    pane->m_taxon->m_metadata->LoadFromString(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/\"><taxon:name><rdf:Alt>"
        "<rdf:li xml:lang=\"en\">"
        + name.toHtmlEscaped() + "</rdf:li></rdf:Alt></taxon:name></rdf:Description></rdf:RDF></x:xmpmeta>");
}

} // namespace PaneTest
