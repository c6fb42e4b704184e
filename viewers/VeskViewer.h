#pragma once
#include "OSType.h"
#include "RegularFile.h"

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

class GraphicButtons;
class QAction;
class QDropEvent;
class QLabel;
class QMenu;
class QMimeData;
class QPainter;
class SettingsMap;
class ThumbnailCache;
class XMP_Metadata;

// The abstract asset tile: a framed area with a caption strip along its bottom edge (type
// icon, caption, image buttons), a selection state, a tool tip, the common popup items as
// action codes, dragging the asset out, dropping a file onto it, and the asset's metadata.
//
// Tiles are created hidden; whoever creates one shows it once it has loaded. Every signal
// carries the tile's index in its pane (m_index).
class VeskViewer : public QFrame
{
    Q_OBJECT
public:
    // Tile modes.
    enum : OSType { kModeThumbnail = 'thum', kModeStandard = 'std ' };

    // Load results: 0 for success, a negative code otherwise.
    enum : int { kLoadOK = 0 };
    static constexpr int kLoadErrEmptyPath = int(0x8000000B);
    static constexpr int kLoadErrMedia = int(0x80040000); // | the low 16 bits of the media error
    static int MediaLoadError(int mediaError) { return int(0x80040000u | (uint32_t(mediaError) & 0xFFFFu)); }
    static bool LoadFailed(int result) { return result < 0; }

    // Action codes of the signal action().
    enum : OSType {
        kActionInfo = 'info',
        kActionRemove = 'rmve',
        kActionDelete = 'mttr',
        kActionMoveToHoldingFolder = 'mthf',
        kActionMoveToSelectedFolder = 'mtsf',
        kActionGoToTaxon = 'gotx'
    };

    // Ids of the common popup-menu items; subclasses' own items use other ids.
    enum PopupId : int {
        kPopupInfo = 105,
        kPopupRemove = 106,
        kPopupDelete = 107,
        kPopupMoveToHoldingFolder = 300,
        kPopupMoveToSelectFolder = 301
    };

    // The drop source of a drag from outside the program.
    enum : OSType { kDropFromOutside = 'extn' };

    // The Info button of the caption strip: index 0, id 'info'.
    enum : OSType { kButtonInfo = 'info' };
    static constexpr int kButtonSize = 18;

    // Keys of the viewer's settings map, and their defaults.
    static constexpr const char* kSettingCaptionBkgndColor = "CaptionBkgndColor";
    static constexpr const char* kSettingCaptionTextColor = "CaptionTextColor";
    static constexpr const char* kSettingCaptionTextColorSelected = "CaptionTextColorSelected";
    static constexpr const char* kSettingMoveTo = "MoveTo";
    static constexpr const char* kDefaultCaptionBkgndColor = "yellow";
    static constexpr const char* kDefaultCaptionTextColor = "black";
    static constexpr const char* kDefaultCaptionTextColorSelected = "blue";
    // Keys of the thumbnail settings map.
    static constexpr const char* kThumbnailSize = "Size";
    static constexpr const char* kThumbnailCaching = "Caching";
    static constexpr int kDefaultThumbnailWidth = 80;
    static constexpr int kDefaultThumbnailHeight = 60;

    // Frame colours (selected, normal) and the caption strip's colour before setSettings.
    static constexpr const char* kColorBorderSelected = "#788ED0";
    static constexpr const char* kColorBorder = "#BFBFBF";
    static constexpr const char* kColorBottomLineSelected = "#4A56BA";
    static constexpr const char* kColorBottomLine = "#A1A1A1";
    static constexpr const char* kColorCaptionInitial = "#C9DEF1";

    // Status message of a successful picture or movie load.
    static constexpr int kLoadedMessageMs = 2000;

    VeskViewer(OSType mode, QWidget* parent = nullptr, const char* name = nullptr);
    ~VeskViewer() override;

    // The seven operations every viewer implements, in this order.
    // Sets the type and index, then loads through Load(url).
    virtual int Load(const QString& url, OSType type, long index) = 0;
    // Loads the asset at the local path; stores m_url and m_bLoaded; 0 on success.
    virtual int Load(const QString& url) = 0;
    // Releases the media; the base only empties m_regionPainted and settles the metadata.
    virtual void Unload();
    // Writes user-adjusted state into the settings map.
    virtual void UpdateSettings() = 0;
    // Settles the metadata (edits written back, "Save Info?") and empties it.
    virtual void ClearMetadata() = 0;
    virtual void ShowPopupMenu(QPoint point) = 0;
    // Width / height of the shown asset, 0 when nothing is loaded.
    virtual float getAspectRatio() = 0;

    // The thumbnail-layout load. The base sets type, index and URL, marks the tile loaded
    // without opening the asset and takes caption and tool tip from dc:description; picture
    // and movie tiles draw or fetch their thumbnail (reading the user data when asked).
    virtual int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false);

    // Caption from dc:description, type from asset:type; false without loaded metadata.
    // Subclasses that apply more call this one first.
    virtual bool ApplyMetadata();

    // Keeps the map (not owned) and applies the caption colours; subclasses read their own
    // keys and then call this one.
    virtual void setSettings(SettingsMap* settings);
    void setThumbnailSettings(SettingsMap* map);
    // A tile that shows files the user picked (to import them) reads them wherever they are;
    // every other tile reads only content inside the content roots.
    void setConfinedToContent(bool confined) { m_bConfinedToContent = confined; }

    void setToolTipVisible(bool visible, const QString& text = QString());
    // Asks "Save Info?" when the metadata is marked modified. Yes saves; No restores the
    // packet from before the first change, or reads it again from its source when no backup
    // was taken. With bCanStay the box also offers Cancel (and Escape gives it). False when the
    // edits are still unsaved, a save failed or Cancel was chosen: the mark and the backup are
    // kept then.
    bool QuerySaveMetadataChanges(bool bCanStay = false);
    // Before the tile is taken away or replaced: every unsaved edit is saved or let go, each
    // asked once, with Cancel to stay. False when the tile must stay, because the user chose
    // to or a save failed (it said why); the edits are kept on screen then.
    virtual bool QueryLeave();
    // Asks as QuerySaveMetadataChanges, then empties the metadata; edits whose save failed are kept.
    void _ClearMetadata();
    // Call before changing the metadata: keeps the packet from before the first change, so
    // that No to "Save Info?" can bring it back.
    void BeginMetadataChange();

    // Caption strip text (not the window title); the strip shows its first line, elided.
    void setCaption(const QString& text);
    QString caption() const { return m_caption; }
    void TrimCaptionToFit(const QString& text);
    void setCaptionBkgndColor(const QColor& color);
    void setCaptionVisible(bool visible);
    bool isCaptionVisible() const { return m_bCaptionVisible; }
    void setSelected(bool selected);
    bool isSelected() const { return m_bSelected; }
    void setType(OSType type);
    OSType getType() const { return m_type; }
    QString getUrl() const { return m_url; }
    bool isLoaded() const { return m_bLoaded; }
    long getIndex() const { return m_index; }
    OSType getMode() const { return m_mode; }
    XMP_Metadata* getMetadata() const { return m_metadata; }
    GraphicButtons* getControlButtons() const { return m_controlButtons; }
    QLabel* getCaptionLabel() const { return m_labelCaption; }

    // Geometry, in tile coordinates.
    int getCaptionHeight() const;
    QRect getInsideBounds() const;
    QPoint getRHControlButtonPosition() const;
    int getWidthForHeightKeepingAspectRatio(int height, float aspect);
    // A negative or NaN aspect means the tile's own getAspectRatio().
    QSize getOptimumSizeToPreserveAspectRatio(int width, int height, float aspect);
    void ComputeThumbnailDisplayRect();

    // Display-only asset:filename, asset:path, asset:datasource; never saved.
    void LoadTransientMetadata();

    // Null unless the MoveTo setting is exactly "1"; built once and kept.
    QMenu* getMenuMoveTo();
    void ControlButtonsCreate();

    // The popup menu, built on first use through CreatePopupMenu; which common items show
    // (Delete, Move To) is decided on every call. ShowPopupMenu pops this menu up.
    QMenu* PopupMenu();

    // The pane calls it on every tile when the pointer moves over its own background.
    virtual void mouseMoveOutsideEvent(QMouseEvent* e);

    // The drag of the tile's asset: its URL, and the type icon as picture.
    void startDrag();
    QMimeData* CreateDragMimeData() const;
    // What a drop names, decoded: its first local file, else its first URI, else its text.
    static QString DroppedText(const QMimeData* mime);
    // A drop from within the program: emits urlDropped unless the text is empty or the
    // tile's own asset. True when it did.
    bool DropUrl(const QString& text, OSType source);

    static int instanceCount();

    // Members, as the pane and the subclasses use them.
    OSType m_mode;
    QString m_url;
    bool m_bLoaded = false;
    long m_index = -1;
    QLabel* m_labelCaption = nullptr;
    OSType m_type = 0;
    OSType m_dataSource = 0;
    QPixmap m_pixmapTypeIcon;
    bool m_bSelected = false;
    bool m_bCaptionVisible = true;
    bool m_bToolTipVisible = true;
    QColor m_colorCaptionBkgnd;
    QColor m_colorCaptionText;
    QColor m_colorCaptionTextSelected;
    QPixmap m_pixmapShadowT[2];
    QPixmap m_pixmapShadowLB[2];
    QPixmap m_pixmapShadowRB[2];
    SettingsMap* m_settings = nullptr;             // not owned
    QPixmap m_pixmapThumbnail;
    QSize m_sizeThumbnail{-1, -1};
    QRect m_rectThumbnail;
    bool m_bThumbnailCaching = false;
    bool m_bConfinedToContent = true;
    ThumbnailCache* m_thumbnailCache = nullptr;    // not owned
    XMP_Metadata* m_metadata = nullptr;            // owned
    QMenu* m_popupMenu = nullptr;                  // owned
    QMenu* m_popupMoveTo = nullptr;                // child of the tile
    bool m_bDragEnabled = true;
    GraphicButtons* m_controlButtons = nullptr;    // owned
    QRegion m_regionPainted;
    QString m_caption;

public slots:
    // 'info' emits the Info action; subclasses handle their own buttons and call this one.
    virtual void OnControlButtonClicked(long id, OSType code);
    // Settles the metadata, unloads and deletes the tile; reach it through a queued call.
    void OnKillMyself();

signals:
    void sizeChanged(int width, int height);
    void mousePressed(long index);
    void action(long index, OSType code, const QString& arg);
    void urlDropped(const QString& url, long index, OSType source);
    // A drop from outside the program; whoever takes its files accepts the event.
    void droppedFromOutside(QDropEvent* e);
    void doubleClicked(long index);
    void message(const QString& text, int ms);

protected slots:
    // Common popup ids to action codes; other ids do nothing.
    void OnViewerPopupMenu(int id);

protected:
    // Builds the popup menu; the base gives the common items only. Subclasses add their own
    // items with AddPopupMenuItem among the common ones.
    virtual QMenu* CreatePopupMenu();
    // Every item added with AddPopupMenuItem lands here; subclasses handle their ids and
    // hand the rest to this one.
    virtual void OnPopupMenuActivated(int id);
    QAction* AddPopupMenuItem(QMenu* menu, const QString& text, int id, const QString& pixmapName = QString());
    // "&Info..." (with its picture) and a separator.
    void AddInfoPopupMenuItems(QMenu* menu);
    // "Remove" and "Delete".
    void AddRemovePopupMenuItems(QMenu* menu);
    // A separator and "Move To", shown only while getMenuMoveTo() gives a menu.
    void AddMoveToPopupMenuItems(QMenu* menu);
    void AddCommonPopupMenuItems(QMenu* menu);
    void RefreshCommonPopupMenuItems();

    // Runs the drag; tests and platforms without a drag loop override it. Takes mime.
    virtual void ExecDrag(QMimeData* mime);

    // Opens the picture or clip at path once for our own readers, which read *file and never
    // the name again: a regular file within the size limit that, links resolved, lies inside
    // the content roots (unless the tile is not confined). Otherwise the media error, the
    // refusal logged under `where`.
    short OpenMediaFile(const QString& path, const char* where, RegularFile::Handle* file) const;

    // "Loaded document %1" for kLoadedMessageMs; call it only after a successful load.
    void NotifyLoaded(const QString& path);

    // The frame: border, bottom line, shadows, thumbnail in 'thum' mode, caption strip and
    // control buttons. paintEvent calls it; subclasses that paint their own content call it
    // after that content.
    void PaintFrame(QPainter& painter);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QAction* m_actionDelete = nullptr;
    QAction* m_actionMoveTo = nullptr;
    QAction* m_actionMoveToSeparator = nullptr;
    QPoint m_pointDragStart;
    bool m_bDragArmed = false;
};
