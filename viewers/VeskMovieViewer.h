#pragma once
#include "MediaUserDataTile.h"
#include "MoviePlaybackTile.h"
#include "VeskViewer.h"

#include <QImage>
#include <QPoint>

#include <memory>

class MoviePlayer;
class MovieProbe;
class UserData;

// The video and sound tile. The clip is inspected through MovieProbe (duration, tracks,
// formats, poster, text entries) and played through a MoviePlayer whose picture fills the
// tile's inside area; the player is made when the clip is first played or stepped. Its own buttons in the caption strip (Rewind, Play/Stop and, for video,
// Back and Forward), its popup menu and these keys on the video area drive it: a click plays
// or stops, Space plays or stops, Left and Right step a frame, Home rewinds. Flash maps and
// other clips the layer cannot open fail to load.
class VeskMovieViewer : public VeskViewer, public MoviePlaybackTile, public MediaUserDataTile
{
    Q_OBJECT
public:
    enum : OSType { kButtonForward = 'fwrd', kButtonBack = 'back', kButtonPlay = 'play', kButtonRewind = 'rwnd' };
    enum PopupId : int { kPopupPlay = 200, kPopupRewind = 201 };
    // At this width and below only Play and Info stay in the caption strip.
    static constexpr int kNarrowWidth = 199;
    static constexpr const char* kSettingLooping = "Looping";
    static constexpr const char* kSettingAutoPlay = "AutoPlay";

    VeskMovieViewer(OSType mode, QWidget* parent = nullptr, const char* name = nullptr);
    // Closes a clip still open: the player and its picture never outlive the tile.
    ~VeskMovieViewer() override;

    int Load(const QString& url, OSType type, long index) override;
    int Load(const QString& url) override;
    void Unload() override;
    void UpdateSettings() override {}
    void ClearMetadata() override;
    void ShowPopupMenu(QPoint point) override;
    float getAspectRatio() override;
    int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false) override;
    bool ApplyMetadata() override;

    // Closes the open clip, then opens the one at url; an empty url leaves the tile empty
    // with 0. A media error code otherwise.
    short LoadURL(const QString& url);
    // A clip is open (it may not have a player yet).
    bool hasMovie() const { return m_probe != nullptr; }
    // Null until the clip first plays or steps.
    MoviePlayer* player() const { return m_player.get(); }
    const MovieProbe* probe() const { return m_probe.get(); }

    void Play() override;
    void Stop() override;
    float GetPlayRate() const override;
    // Kept around the pane's full-screen switch; the player lives inside the tile here, so
    // there is nothing to give up or rebuild. Recreate applies Looping again to an open clip.
    void DisposeMovieControl() override;
    short RecreateMovieControl() override;

    // The movie box: natural size with an empty width taken as 120.
    QRect getMovieBox() const { return m_rectMovieBox; }
    // Where the picture shows, in tile coordinates; empty without a clip.
    QRect GetMovieRect() const;
    // The clip's poster frame, shown in a normal tile until the clip first plays; null for
    // sound clips, thumbnail tiles and clips without one.
    const QImage& posterImage() const { return m_poster; }

    // asset:duration, asset:dimensions, asset:videoformat, asset:soundformat, never saved.
    bool LoadTransientMetadata();
    // Copies the text entries named by the user-data map into existing properties.
    bool LoadMetadataFromUserData(const UserData* userData, XMP_Metadata* metadata, bool unused = false);
    bool LoadMetadataFromUserData(XMP_Metadata* metadata, bool unused = false) override
    {
        return LoadMetadataFromUserData(m_userData.get(), metadata, unused);
    }
    void setUserDataMap(SettingsMap* map) override { m_mapUserDataXMP = map; }
    const UserData* getUserData() const { return m_userData.get(); }

    // The largest rectangle of the source's proportions centred in the target; false (and the
    // target's top-left with no size) when either has no area.
    // The popup menu with its items set for showing now.
    QMenu* ViewerPopupMenu();

public slots:
    void OnControlButtonClicked(long id, OSType code) override;
    void TogglePlay();
    void ActionViewerPopUpMenu(int id);
    void OnPlayRateChanged(double rate);

protected:
    QMenu* CreatePopupMenu() override;
    void OnPopupMenuActivated(int id) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    short OpenMovie(const QString& path);
    void CloseMovie();
    // The open clip's player, made and opened on first use; null without a clip or when the
    // player cannot play it.
    MoviePlayer* ensurePlayer();
    void Step(int frames);
    void Rewind();
    void CreateMovieButtons();
    void ApplyLooping();
    void ShowButtonsForWidth(int width);
    void SizeWindowAndAsset();
    void LayoutButtons();
    bool HandleMovieKey(int key);
    QSize thumbnailSize() const;

    std::unique_ptr<MovieProbe> m_probe;
    std::unique_ptr<MoviePlayer> m_player;
    std::unique_ptr<UserData> m_userData;
    QString m_path; // of the open clip
    RegularFile::Handle m_file; // the clip as checked, which the player opens
    SettingsMap* m_mapUserDataXMP = nullptr; // not owned
    QRect m_rectMovieBox;
    QRect m_rectFrame;
    QImage m_poster;
    bool m_bSoundOnly = false; // the clip opened has no picture
    QAction* m_actionPlaySeparator = nullptr;
    QAction* m_actionPlay = nullptr;
    QAction* m_actionRewind = nullptr;
    QPoint m_pointPress;
    bool m_bPressInMovie = false;
};
