/*
 * Carries the indexes through their life: restoring the panel from the settings, making an index
 * object for each usable definition, loading or building its files, and saving or releasing it
 * all. Initialise comes before InitIndexes, which uses the definitions and scope boxes it made. A
 * background load runs from startLoading through the worker thread to finishLoading, back on the
 * window's thread, which may then start the waiting search. While m_loader is set the worker uses
 * the indexes in m_loading, so methods that unload or free indexes call stopLoading first.
 */
#include "SearchPalette.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "RegularFile.h"
#include "SearchIndexDefinitions.h"
#include "VeskUtils.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QToolButton>

void SearchPalette::Initialise()
{
    if (!m_settingsManager)
        return;
    m_listIndexDefinitions = SearchIndexDefinitions::read(m_settingsManager, QStringLiteral("FullTextIndexes"),
                                                          SearchIndexDefinitions::MaxDefinitions);
    const QString ticked = SearchIndexDefinitions::tickedList(m_settingsManager);

    // Boxes left from an earlier call would share their object names with the new ones, and the
    // toggle handler looks boxes up by name.
    qDeleteAll(m_scopeBoxes);
    m_scopeBoxes.clear();
    const QPoint origin = m_cbLocation->pos();
    const int n = int(m_listIndexDefinitions.size());
    for (int i = 0; i < n; ++i) {
        const SettingsMap& d = m_listIndexDefinitions[i];
        const QString id = d.GetSetting(QStringLiteral("id"));
        auto* box = new QCheckBox(m_groupBox2);
        box->setObjectName(id);
        box->setText(d.GetSetting(QStringLiteral("name")));
        box->setGeometry(QRect(SearchIndexDefinitions::scopeBoxPosition(i, n, origin), QSize(220, 16)));
        // Set before the signal is connected, so the handler does not run here; InitIndexes calls
        // it once the indexes exist.
        box->setChecked(SearchIndexDefinitions::isTicked(ticked, id));
        // A child added to a parent that is already visible stays hidden until it is shown.
        box->show();
        connect(box, &QCheckBox::toggled, this, &SearchPalette::OnIndexCheckboxToggled);
        m_scopeBoxes.append(box);
    }
    // Room for the longer column: with 5 definitions and the origin at y = 20 that is 20 + 20 * 3
    // + 6 = 86.
    m_groupBox2->setFixedHeight(origin.y() + 20 * ((n + 1) / 2) + 6);
    if (layout())
        layout()->activate();

    m_editSearch->setText(m_settingsManager->GetSetting(QStringLiteral("Search"), QStringLiteral("LastTerm")));
    // ToggleAdvanced flips the state, so this relies on the boxes still being hidden, as
    // buildWidgets leaves them.
    if (m_settingsManager->GetSettingBool(QStringLiteral("Search"), QStringLiteral("Advanced"), false))
        ToggleAdvanced();
    m_btnAdvanced->setChecked(m_groupBox2->isVisibleTo(this));
    m_btnAdvanced->update();

    m_cbShowThumbnails->setChecked(m_settingsManager->GetSettingBool(QStringLiteral("Search"), QStringLiteral("ShowThumbnails"), false));
    m_cbFindInDocument->setChecked(m_settingsManager->GetSettingBool(QStringLiteral("Search"), QStringLiteral("FindInDocument"), false));

    m_comboSortOrder->clear();
    for (const SettingsMap& option : SearchIndexDefinitions::read(m_settingsManager, QStringLiteral("SearchResultsOrderOptions"),
                                                                   SearchIndexDefinitions::MaxSortOptions))
        m_comboSortOrder->addItem(option.GetSetting(QStringLiteral("name")));
    // The option's row number is what SaveState stored, so reordering the options in the settings
    // changes which one is chosen here.
    m_comboSortOrder->setCurrentIndex(m_settingsManager->GetSettingInt(QStringLiteral("Search"), QStringLiteral("SortOrder"), 0));

    QFont small = font();
    small.setPointSize(11);
    // Runs after the scope boxes are made, so that they get the font too.
    for (QWidget* w : findChildren<QWidget*>())
        w->setFont(small);
    // The Settings link grows to its text at this font, and its box with it, so no letter is cut.
    m_label3->resize(m_label3->sizeHint().expandedTo(m_label3->size()));
    // The minimum height is the one fixed before, so the box can grow but not shrink. At the
    // label's first size bottom() is 43, and 43 + 3 gives the 46 set in buildWidgets.
    m_groupBox1->setFixedHeight(std::max(m_groupBox1->minimumHeight(), m_label3->geometry().bottom() + 3));

    // Connected after the saved states were set, so on the first call restoring them neither
    // redraws results nor emits a search. UniqueConnection keeps a repeated call from doubling the
    // handlers.
    connect(m_cbShowThumbnails, &QCheckBox::toggled, this, &SearchPalette::OnShowThumbnailsToggled, Qt::UniqueConnection);
    connect(m_cbFindInDocument, &QCheckBox::toggled, this, &SearchPalette::OnFindInDocumentToggled, Qt::UniqueConnection);

    m_nPageLength = SearchIndexDefinitions::pageLength(
        m_settingsManager->GetSetting(QStringLiteral("Search"), QStringLiteral("PageLength"), QStringLiteral("12")));
    m_editSearch->setFocus();
}

// Makes the index objects without loading them; LoadIndex or startLoading does that when an index
// is needed.
void SearchPalette::InitIndexes(const QStringList& dataPaths)
{
    if (!m_settingsManager)
        return;
    setCursor(Qt::WaitCursor);
    const QString indexDir = VeskUtils::getAppDirPath() + QStringLiteral("/idx");
    // mkpath also creates missing parent folders. If it fails, no index is made, and the cursor
    // must be put back before returning.
    if (!QDir(indexDir).exists() && !QDir().mkpath(indexDir)) {
        qWarning("SearchPalette::LoadIndexes: Unable to create directory:\n%s", qUtf8Printable(indexDir));
        unsetCursor();
        return;
    }
    const SettingsMap defaults(m_settingsManager->GetSetting(QStringLiteral("Indexing"), QStringLiteral("IndexDefaults")));
    for (const SettingsMap& definition : std::as_const(m_listIndexDefinitions)) {
        const SettingsMap merged = SearchIndexDefinitions::merged(defaults, definition);
        // A definition that fails is logged and skipped, and the others still get their index.
        InitIndex(indexDir, &merged, dataPaths);
    }
    // The new indexes take their enabled flags from the scope boxes, whose signals did not fire
    // when Initialise ticked them.
    OnIndexCheckboxToggled(true);
    ShowStatus(tr("Indexes initialised."), 2000);
    unsetCursor();
}

// Adds an index to the list on success and leaves the list alone on failure.
bool SearchPalette::InitIndex(const QString& indexDir, const SettingsMap* definition, const QStringList&)
{
    const QString id = definition ? definition->GetSetting(QStringLiteral("id")) : QString();
    // Must precede the file names below, since the id becomes part of both paths and problem()
    // checks that it is a plain name.
    const QString problem = definition ? SearchIndexDefinitions::problem(*definition) : QStringLiteral("no definition");
    if (!problem.isEmpty() || !m_settingsManager || !m_dataSourcesManager) {
        qWarning("SearchPalette::InitIndex failed!/n%s (%s)", qUtf8Printable(id),
                 qUtf8Printable(problem.isEmpty() ? QStringLiteral("no settings or data sources") : problem));
        return false;
    }
    qDebug("SearchPalette::InitIndex [%s]...", qUtf8Printable(id));
    auto index = std::make_unique<FullTextIndex>(definition->GetSetting(QStringLiteral("type")), id,
                                                 definition->GetSetting(QStringLiteral("name")));
    index->m_pDataSourcesManager = m_dataSourcesManager;
    index->setDictionaryFile(indexDir + QLatin1Char('/') + id + QStringLiteral(".dict"));
    index->setDocListFile(indexDir + QLatin1Char('/') + id + QStringLiteral(".docs"));
    SearchIndexDefinitions::apply(
        *definition,
        m_settingsManager->GetSetting(QStringLiteral("Indexing"), QStringLiteral("DefaultResultsRef"), QStringLiteral("asset:type")),
        index.get());
    // The news may arrive after the index was let go (the data sources changed, the window closed).
    connect(index.get(), &FullTextIndex::changesFound, this, [this, guard = QPointer<FullTextIndex>(index.get())] {
        if (guard)
            onChangesFound(guard);
    });
    // Moving the pointer does not move the index, so the connection above and raw pointers to it
    // hold when the vector grows.
    m_listIndexes.push_back(std::move(index));
    return true;
}

// Gets an index ready on the window's thread before loadOrBuild runs, here or on the worker. The
// stop list is read at the first need and kept; while it is empty, each call tries the file again.
void SearchPalette::prepareBuild(FullTextIndex* index)
{
    // Chooses just the wording of the status message; both cases go on to the same preparation.
    if (index->indexFilesExist() && !index->isDamaged()) {
        ShowStatus(tr("Loading index : ") + index->m_name);
    } else {
        ShowStatus(tr("Rebuilding index : ") + index->m_name);
    }
    // A changed or damaged index is rebuilt as well, so every load is ready to build.
    if (m_mapStopList.isEmpty() && m_settingsManager)
        LoadStoplist(VeskUtils::getFullPath(
            m_settingsManager->GetSetting(QStringLiteral("Indexing"), QStringLiteral("Stoplist"), QStringLiteral("idx/stoplist.dat"))));
    index->m_mapStopList = m_mapStopList;
    // An index may be loaded again after ReloadIndexes, and a second connection would show each
    // message twice. A message sent from the worker arrives as a queued call on the window's
    // thread.
    connect(index, &FullTextIndex::message, this, &SearchPalette::OnFullTextIndexMessage, Qt::UniqueConnection);
}

// Blocks the caller until the index is read or built. True says that loadOrBuild was run, not that
// it succeeded.
bool SearchPalette::LoadIndex(FullTextIndex* index)
{
    if (!index || index->m_bLoaded)
        return false;
    prepareBuild(index);
    index->loadOrBuild();
    return true;
}

// The old list is cleared first, so a failed read leaves an empty list and not the earlier one. A
// missing file gets no warning of its own, just the count of 0 below; false comes back for an
// empty file as well.
bool SearchPalette::LoadStoplist(const QString& path)
{
    m_mapStopList.clear();
    // Read on the window's thread: a FIFO or a link to a device in its place must not block it.
    QByteArray bytes;
    QString why;
    if (RegularFile::ReadOwn(path, RegularFile::kSmallFileMax, &bytes, &why))
        m_mapStopList = SearchIndexDefinitions::parseStoplist(QString::fromUtf8(bytes));
    else if (!RegularFile::IsMissing(why))
        qWarning("SearchPalette::LoadStoplist : [%s] %s", qUtf8Printable(path), qUtf8Printable(why));
    qWarning("SearchPalette::LoadStoplist : %d entries << [%s]", int(m_mapStopList.size()), qUtf8Printable(path));
    return !m_mapStopList.isEmpty();
}

// Takes the ticks from the indexes and not from the boxes, so it must run before ClearIndexes.
// Afterwards it would store an empty list, which tickedList() accepts as nothing ticked.
void SearchPalette::SaveState()
{
    if (!m_settingsManager)
        return;
    QStringList enabled;
    for (const auto& index : m_listIndexes)
        if (index->m_bEnabled)
            enabled << index->m_id;
    const QString section = QStringLiteral("Search");
    m_settingsManager->SetSetting(section, QStringLiteral("LastTerm"), m_editSearch->text());
    m_settingsManager->SetSetting(section, QStringLiteral("IndexesEnabled"), enabled.join(QLatin1Char(',')));
    m_settingsManager->SetSettingBool(section, QStringLiteral("ShowThumbnails"), m_cbShowThumbnails->isChecked());
    m_settingsManager->SetSettingBool(section, QStringLiteral("FindInDocument"), m_cbFindInDocument->isChecked());
    // Whether the boxes are open within the palette: a closed dock does not close them.
    m_settingsManager->SetSettingBool(section, QStringLiteral("Advanced"), m_groupBox2->isVisibleTo(this));
    m_settingsManager->SetSettingInt(section, QStringLiteral("SortOrder"), m_comboSortOrder->currentIndex());
}

void SearchPalette::Clear()
{
    stopLoading();
    qDebug("SearchPalette::Clear 4");
    for (const auto& index : m_listIndexes)
        index->Clear();
    qDebug("SearchPalette::Clear 2");
    ClearIndexes();
    qDebug("SearchPalette::Clear 0");
}

// Results and the result map go before the indexes, because the map holds plain pointers to them.
// The definitions go too, so Initialise must read them again before InitIndexes can make any
// index.
void SearchPalette::ClearIndexes()
{
    stopLoading();
    m_triedIndexes.clear();
    m_mapResultIndexes.clear();
    m_listResults = SearchAnswers();
    m_listIndexes.clear();
    qDebug("SearchPalette::Clear 1");
    m_listIndexDefinitions.clear();
}

// Keeps the index objects, their enabled flags and the definitions, and drops just what was
// loaded. Forgetting the tried ids lets the next search load these indexes again.
void SearchPalette::ReloadIndexes()
{
    stopLoading();
    for (const auto& index : m_listIndexes)
        index->Unload();
    m_triedIndexes.clear();
}

// Expects no load to be running, since it overwrites m_loader, m_loading and m_loaderSources.
void SearchPalette::startLoading(const QList<FullTextIndex*>& pending)
{
    for (FullTextIndex* index : pending) {
        prepareBuild(index);
        // Removes a stop request left by an earlier stopLoading; finishLoading would otherwise
        // take this load for a stopped one.
        index->buildStop().clear();
        m_triedIndexes.insert(index->m_id);
    }
    m_loading = pending;
    // The worker reads the data sources as they are now, whatever the preferences change meanwhile.
    m_loaderSources = std::make_unique<DataSourcesManager>(nullptr);
    m_loaderSources->setDataSourceList(m_dataSourcesManager ? m_dataSourcesManager->getDataSourceList(false)
                                                            : QList<DataSource>());
    // For the length of the load these indexes use the worker's copy of the sources; finishLoading
    // gives them the palette's manager back.
    for (FullTextIndex* index : pending)
        index->m_pDataSourcesManager = m_loaderSources.get();
    // The list is captured by value, so the thread has its own, but the indexes it points to must
    // outlive the run. They are loaded one after another.
    m_loader = QThread::create([pending] {
        for (FullTextIndex* index : pending)
            if (index->loadOrBuild() == FullTextIndex::Stopped)
                qDebug("SearchPalette: index build [%s] stopped", qUtf8Printable(index->m_id));
    });
    m_loader->setObjectName(QStringLiteral("SearchPaletteIndexLoader"));
    // The signal is emitted on the worker and the palette lives on the window's thread, so the
    // slot runs later from the event loop, where touching widgets is allowed.
    connect(m_loader, &QThread::finished, this, &SearchPalette::onLoadingFinished);
    setCursor(Qt::BusyCursor);
    m_loader->start(QThread::LowPriority);
}

void SearchPalette::onLoadingFinished()
{
    finishLoading(true);
}

// Reached from the finished signal, waitForIndexes and stopLoading, whichever comes first. A
// queued finished call can still arrive after one of the others did the work: it then finds
// m_loader null, or a newer thread still running, and returns.
void SearchPalette::finishLoading(bool bSearch)
{
    if (!m_loader || !m_loader->isFinished())
        return;
    m_loader->disconnect(this);
    delete m_loader;
    m_loader = nullptr;
    // Must come before the reset below, which frees the copy these indexes still point to.
    for (const auto& index : m_listIndexes)
        if (index->m_pDataSourcesManager == m_loaderSources.get())
            index->m_pDataSourcesManager = m_dataSourcesManager;
    m_loaderSources.reset();
    // A build that was stopped starts again when a search next needs the index. One read or built
    // is looked at for documents changed since, without holding the search.
    for (FullTextIndex* index : std::as_const(m_loading)) {
        // An index that was loaded before the stop request keeps its mark; one cut short loses it,
        // or later searches would pass it over.
        if (index->buildStop().isRequested() && !index->m_bLoaded)
            m_triedIndexes.remove(index->m_id);
        index->startChangeLook();
    }
    m_loading.clear();
    unsetCursor();
    // Boxes ticked meanwhile may name indexes still to load.
    if (bSearch)
        startSearch();
}

void SearchPalette::waitForIndexes(bool bSearch)
{
    if (!m_loader)
        return;
    // Blocks the window's thread, so the queued finished call cannot run meanwhile; finishLoading
    // is called directly instead.
    m_loader->wait();
    finishLoading(bSearch);
}

// Does nothing when no load is running, so callers may use it freely and more than once, as Clear
// does through ClearIndexes.
void SearchPalette::stopLoading()
{
    if (!m_loader)
        return;
    // All indexes are asked before the wait, so the worker does not go on to a full build of the
    // next one.
    for (FullTextIndex* index : std::as_const(m_loading))
        index->requestStop();
    m_loader->wait();
    // No search is started, because the callers go on to unload or free the indexes it would need.
    finishLoading(false);
}
