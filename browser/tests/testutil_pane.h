#pragma once
// A content folder, settings and data sources for the pane tests, tiles made by scripted
// viewers registered per viewer type, and recorders for the prompts and the inspector.
#include "AssetInspector.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "MoviePlaybackTile.h"
#include "Prompter.h"
#include "ScriptedViewer.h"

#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

class CAssetList;
class CPresenter;
class CTaxon;

namespace PaneTest {

// A scripted tile whose load fails for the file names the test chose.
class PaneScriptedViewer : public ScriptedViewer
{
    Q_OBJECT
public:
    using ScriptedViewer::ScriptedViewer;
    int Load(const QString& url, OSType type, long index) override;
    int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false) override;
    bool QueryLeave() override;
    // The asset type the factory was asked for, as the pane mapped it.
    OSType m_viewerType = 0;

private:
    void chooseResult(const QString& url);
};

// A movie tile: records what the pane asks of a tile that plays.
class ScriptedMovieViewer : public PaneScriptedViewer, public MoviePlaybackTile
{
    Q_OBJECT
public:
    using PaneScriptedViewer::PaneScriptedViewer;
    void Play() override
    {
        m_calls.append(QStringLiteral("Play"));
        m_rate = 1.0f;
    }
    void Stop() override
    {
        m_calls.append(QStringLiteral("Stop"));
        m_rate = 0.0f;
    }
    float GetPlayRate() const override { return m_rate; }
    void DisposeMovieControl() override { m_calls.append(QStringLiteral("DisposeMovieControl")); }
    short RecreateMovieControl() override
    {
        m_calls.append(QStringLiteral("RecreateMovieControl"));
        return 0;
    }
    float m_rate = 0.0f;
};

// Registers scripted picture and text tiles and scripted movie tiles for the test's life.
class ScriptedViewers
{
public:
    explicit ScriptedViewers(float aspect = 1.5f);
    ~ScriptedViewers();
    float aspect;
    // Tiles whose file name ends in failSuffix fail their load with failCode.
    QString failSuffix;
    int failCode = VeskViewer::kLoadErrEmptyPath;
    // When set, making a tile throws.
    bool bThrow = false;
    // How often any tile was asked whether it may be left.
    int leaveAsks = 0;
};

class RecordingPrompter : public Prompter
{
public:
    RecordingPrompter() { m_previous = Prompter::install(this); }
    ~RecordingPrompter() override { Prompter::install(m_previous); }
    void warning(QWidget*, const QString& caption, const QString& text) override { warnings.append(caption + '|' + text); }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        questions.append(caption);
        return answer;
    }
    void beep() override {}
    QStringList warnings;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::No;

private:
    Prompter* m_previous = nullptr;
};

class RecordingInspector : public AssetInspector
{
public:
    void Clear() override { calls.append("Clear"); }
    bool LoadTemplate(const QString& file) override
    {
        calls.append("LoadTemplate " + file);
        return templateLoads;
    }
    void ClearMetadata() override { calls.append("ClearMetadata"); }
    void AddMetadata(XMP_Metadata*) override { calls.append("AddMetadata"); }
    bool LoadProperties(bool bEditable) override { calls.append(bEditable ? "LoadProperties editable" : "LoadProperties readonly"); return true; }
    void setAssetPath(const QString& path) override { calls.append("setAssetPath " + path); }
    bool templateLoads = true;
    QStringList calls;
};

// An application folder with content under "src1" and "user" and a Vesk.ini of extra text.
struct Content {
    explicit Content(const QString& extraIni = QString());
    ~Content();
    // A file for each (name, asset type) in the taxon folder "Birds/Gull" of the source.
    CAssetList* makeList(const QList<QPair<QString, OSType>>& assets, const QString& source = QStringLiteral("src1")) const;
    CTaxon* makeTaxon() const;
    // A pane named "PresenterLeft" with the settings and sources handed over and loaded.
    CPresenter* makePane(bool bLoadSettings = true);

    QTemporaryDir dir;
    QString src1, user;
    CIniSettings* ini = nullptr;
    CSettingsManager settings;
    DataSourcesManager* sources = nullptr;
};

// The tiles of a pane as scripted viewers.
QList<PaneScriptedViewer*> tiles(CPresenter* pane);

// Gives the pane's taxon metadata naming it in English, as an import needs.
void nameTaxon(CPresenter* pane, const QString& name);

} // namespace PaneTest
