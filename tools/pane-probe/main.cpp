// vesk-pane-probe APPDIR TAXON --layout sngl|quad|spec|thum --size WxH [--scale K] [--captions on|off]
//                 [--backstop on|off] [--time TAXAFILE]
// Loads a taxon into a browser pane offscreen and prints what the arrangement used and made.
// --time then shows each taxon listed in the file (one folder a line) in turn and prints how long
// that took: until the pane is shown, and ("tried") until every page's trial in the layout worker
// has ended, as the window runs idle; --backstop off shows pages without trying them first.
#include "RegularFile.h"
#include "CAssetList.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "HeadingTextEdit.h"
#include "LayoutBackstop.h"
#include "NavigatorFilters.h"
#include "NavigatorTaxonLoader.h"
#include "ScriptedViewer.h"
#include "VeskTextBrowser.h"
#include "VeskViewer.h"
#include "ViewerFactory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextStream>

#include <cstdio>

namespace {
// Turns a command line into a configured browser pane and prints its geometry as key=value fields.
// main() checks the options, moves into the application folder, loads settings and data sources,
// gathers the taxon's assets and hands them to the pane; the order matters, as the later steps use
// what the earlier ones set up. With a list to time, the same pane then goes through those taxa
// before the report is printed. The exit code is 0 after a report, 2 for a usage or setup error
// and 1 when the first taxon is not found.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Hands back the exit code, so that a check in main() can report and leave in one statement.
int usage(const char* why)
{
    std::fprintf(stderr, "vesk-pane-probe: %s\n"
                         "Usage: vesk-pane-probe APPDIR TAXON --layout sngl|quad|spec|thum --size WxH [--scale K] [--captions on|off]\n"
                         "       [--backstop on|off] [--time TAXAFILE]\n"
                         "TAXON is the taxon's folder relative to the data sources (for example Taxa/Aves/Laridae/AV0001).\n",
                 why);
    return 2;
}

// Written without spaces, as in 0,0,800,600, so that a rectangle stays one field in the
// space-separated report.
QString rect(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which chooses its platform when it is constructed. A
    // platform already named in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VESK_PROBE_LOG"))
        qInstallMessageHandler(quiet);

    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage("APPDIR and TAXON are required");
    const QString appDir = args.takeFirst();
    const QString taxonPath = args.takeFirst();
    QString layout, size, scale, captions, backstop, timeFile;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        // Options come strictly as name and value, so a name at the very end has nothing to take.
        // When an option is repeated, its last value counts.
        if (args.isEmpty())
            return usage("an option lacks its value");
        const QString value = args.takeFirst();
        if (opt == "--layout")
            layout = value;
        else if (opt == "--size")
            size = value;
        else if (opt == "--scale")
            scale = value;
        else if (opt == "--captions")
            captions = value;
        else if (opt == "--backstop")
            backstop = value;
        else if (opt == "--time")
            timeFile = value;
        else
            return usage("unknown option");
    }
    // Leaving --layout out gives an empty string, which is refused here too, so the option is
    // required.
    if (!QStringList{"sngl", "quad", "spec", "thum"}.contains(layout))
        return usage("--layout must be sngl, quad, spec or thum");
    // 800x600 gives the parts 800 and 600. For a missing part value() returns an empty string,
    // which toInt() rejects, so a lone 800 is refused without reading past the list; 800x600x2
    // fails on the count.
    const QStringList wh = size.split('x');
    bool okW = false, okH = false;
    const int width = wh.value(0).toInt(&okW);
    const int height = wh.value(1).toInt(&okH);
    if (wh.size() != 2 || !okW || !okH || width < 1 || height < 1 || width > 20000 || height > 20000)
        return usage("--size must be WxH in pixels");
    bool okK = true;
    // -1 stands for no --scale, and the scale from the settings is then left alone. okK starts out
    // true so that the missing option passes the check.
    const int k = scale.isEmpty() ? -1 : scale.toInt(&okK);
    if (!okK || (!scale.isEmpty() && (k < 0 || k > 7)))
        return usage("--scale must be 0 to 7");
    if (!captions.isEmpty() && captions != "on" && captions != "off")
        return usage("--captions must be on or off");
    if (!backstop.isEmpty() && backstop != "on" && backstop != "off")
        return usage("--backstop must be on or off");
    QStringList timed;
    if (!timeFile.isEmpty()) {
        // Read before the change of folder below, so a relative path is taken from where the probe
        // was started.
        QFile list(timeFile);
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            return usage("--time names no readable file");
        timed = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // A missing --backstop counts as on.
    LayoutBackstop::setEnabled(backstop != "off");
    // In the program the worker starts with the first page tile, long before a taxon is chosen.
    if (backstop != "off")
        LayoutBackstop::waitUntilReady(30000);

    if (!QFileInfo(appDir + "/Vesk.ini").isFile())
        return usage("APPDIR holds no Vesk.ini");
    // From here on relative paths such as Vesk.ini and Users/ are looked up in APPDIR. A relative
    // APPDIR would mean something else after this call, so it is not used again.
    QDir::setCurrent(appDir);
    QDir::addSearchPath("images", QDir::currentPath() + "/Images");

    CSettingsManager settings;
    auto* appIni = new CIniSettings;
    appIni->Load("Vesk.ini", true);
    settings.append("ApplicationSettings", appIni);
    CIniSettings userIni;
    const QString user = CIniSettings::GetSettingDirect("Users/current_user.dat", "Users", "CurrentUser", "default");
    // Passed to the settings only if its file loads; otherwise it is deleted here. A user without
    // a settings file is no error.
    auto* userFile = new CIniSettings;
    if (userFile->Load("Users/" + user + ".ini", true))
        settings.append(user, userFile);
    else
        delete userFile;
    DataSourcesManager sources(&settings);
    if (!sources.LoadAndValidateDataPaths(nullptr, "vesk-pane-probe"))
        return usage("no valid data source");
    // Needs the data paths loaded just above, and the current folder already changed to APPDIR.
    RegularFile::SetContentRoots(sources.getDataPathsList(true));
    RegularFile::SetOwnRoots({QDir::currentPath()});

    // Viewers that have not landed yet are stood in for by the scripted one.
    QStringList standIns;
    for (OSType t : {OSType(ViewerFactory::kImageViewer), OSType(ViewerFactory::kMovieViewer), OSType(ViewerFactory::kHTMLViewer)}) {
        if (!ViewerFactory::isRegistered(t)) {
            ViewerFactory::registerViewer(t, ViewerFactory::viewerName(t), ScriptedViewer::creator(4.0f / 3.0f));
            standIns.append(ViewerFactory::viewerName(t));
        }
    }
    // Goes to stderr, so that stdout carries nothing but the report.
    if (!standIns.isEmpty())
        std::fprintf(stderr, "vesk-pane-probe: scripted stand-ins for %s\n", qPrintable(standIns.join(", ")));

    // The taxon's assets gathered as a navigator gathers them.
    NavigatorTaxonLoader::Sources src{sources.getDataPathsList(true), sources.getDataSourceIDsList(true),
                                      sources.getDataPathsList(false), sources.getDataSourceIDsList(false)};
    NavigatorTaxonLoader::Options options;
    const QString filter = settings.GetSetting("Navigator", "NameFilter", "*.*");
    // Adds the patterns again in upper case: *.jpg becomes *.jpg;*.JPG. The separator is left out
    // when the setting already ends in one.
    options.nameFilter = filter + (filter.endsWith(';') ? "" : ";") + filter.toUpper();
    for (const QString& t : settings.GetSetting("Navigator", "AssetTypes", "pict,foto,vide,maps,soun,html").split(',', Qt::SkipEmptyParts))
        options.assetTypes.append(CommonUtils::OSTypeFromQString(t));
    NavigatorFilters filters;
    SettingsMap nav;
    settings.GetSettingsMap("Navigators", "left", &nav);
    filters.Load(&settings, nav.GetSetting("FiltersEnabled"), nav.GetSetting("SourcesEnabled"));
    // Makes one candidate folder for each enabled source, so /data and Taxa/Aves give
    // /data/Taxa/Aves, without testing that it exists. An identifier still empty after loading is
    // what counts as not found.
    auto loadTaxon = [&](const QString& path, CTaxon* taxon, CAssetList* assets) {
        QStringList dirs;
        for (const QString& dp : src.enabledPaths)
            dirs.append(dp + "/" + path);
        NavigatorTaxonLoader::Load(dirs, src, filters, options, taxon, assets);
        return !taxon->m_id.isEmpty();
    };
    CTaxon taxon;
    CAssetList assets;
    if (!loadTaxon(taxonPath, &taxon, &assets)) {
        std::fprintf(stderr, "vesk-pane-probe: no taxon folder %s under the data sources\n", qPrintable(taxonPath));
        return 1;
    }

    // Declared after the settings, sources, taxon and assets whose addresses it is given. Locals
    // are destroyed in reverse order, so the pane goes before them.
    CPresenter pane(nullptr, "PresenterLeft");
    pane.m_settingsManager = &settings;
    pane.setDataSourcesManager(&sources);
    pane.LoadSettings();
    pane.resize(width, height);
    pane.show();
    QCoreApplication::processEvents();
    pane.setActive(true);
    pane.SetTaxon(&taxon, &assets, CommonUtils::OSTypeFromQString(layout));
    // Applied after the taxon is set, and only when the option was given. The call hides captions,
    // hence the comparison with off.
    if (!captions.isEmpty())
        pane.HideViewerCaptions(captions == "off");
    if (k >= 0)
        pane.setScaleIndex(k);
    QCoreApplication::processEvents();

    QTextStream out(stdout);
    if (!timed.isEmpty()) {
        // Covers gathering each taxon's files as well as showing them. A taxon that is not found
        // adds its lookup time but is not counted in shown.
        QElapsedTimer clock;
        clock.start();
        int shown = 0;
        for (const QString& path : timed) {
            CTaxon t;
            CAssetList a;
            if (!loadTaxon(path.trimmed(), &t, &a))
                continue;
            pane.SetTaxon(&t, &a, CommonUtils::OSTypeFromQString(layout));
            QCoreApplication::processEvents();
            ++shown;
        }
        const qint64 shownMs = clock.elapsed();
        // Looks only at the viewers the pane holds now, so once the loop is done it speaks for the
        // last taxon shown. Viewers without a text page have nothing to wait for.
        const auto pending = [&pane] {
            for (VeskViewer* v : pane.viewers())
                if (const auto* page = v->findChild<VeskTextBrowser*>(); page && page->trialPending())
                    return true;
            return false;
        };
        while (pending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Both times run from the same start: ms=400 tried=650 means another 250 ms went by after
        // the last taxon was shown.
        out << "time taxa=" << shown << " backstop=" << (LayoutBackstop::isEnabled() ? "on" : "off")
            << " ms=" << shownMs << " tried=" << clock.elapsed() << "\n";
    }
    // A hidden heading is reported as 0, whereas scrollbar is the width the bar would like,
    // whether or not it is showing.
    out << "pane width=" << pane.width() << " height=" << pane.height() << " contents=" << rect(pane.contentsRect())
        << " margin=" << pane.m_nMarginWidth << " spacing=" << pane.m_nSpacing << " scale=" << pane.m_nScaleIndex
        << " heading=" << (pane.heading()->isVisible() ? pane.heading()->height() : 0) << " band=" << pane.bandHeight()
        << " scrollbar=" << pane.verticalScrollBar()->sizeHint().width() << " captions=" << (pane.m_bCaptionsVisible ? 1 : 0)
        << " template=" << CommonUtils::QStringFromOSType(pane.m_layoutTemplate) << "\n";
    for (VeskViewer* v : pane.viewers()) {
        // Relative to the tile's parent widget, not to the screen.
        const QRect g = v->geometry();
        out << "tile index=" << v->m_index << " type=" << CommonUtils::QStringFromOSType(v->m_type)
            << " file=" << QFileInfo(v->m_url).fileName() << " aspect=" << QString::number(v->getAspectRatio(), 'f', 4)
            << " caption=" << (v->isCaptionVisible() ? v->getCaptionHeight() : 0) << " x=" << g.x() << " y=" << g.y()
            << " w=" << g.width() << " h=" << g.height() << " shown=" << (v->isVisible() ? 1 : 0)
            << " loaded=" << (v->isLoaded() ? 1 : 0);
        // Only tiles with a text page get this field, which is why the line end is written
        // separately.
        if (const auto* page = v->findChild<VeskTextBrowser*>())
            out << " plain=" << (page->shownAsPlainText() ? 1 : 0);
        out << "\n";
    }
    return 0;
}
