#pragma once
#include "CAnnotationTypeList.h"
#include "MediaUserDataTile.h"
#include "VeskViewer.h"

#include <QFont>
#include <QImage>
#include <QMap>

#include <memory>

class CAnnotation;
class CAnnotations;
class CAnnotationTypeList;
class CHotSpot;
class CHotSpots;
class EditAnnotationDialog;
class ImageSource;
class UserData;
class QDomElement;

// The picture tile. Two drawing paths: the media layer (UseQuickTime on, the default), which
// also gives the embedded thumbnail and the file's text entries, and Qt's QImage. The whole
// picture is stretched into the tile's inside bounds (the pane has sized the tile to the
// picture's proportions) and drawn once per size into a pixmap. Annotations lie on top.
class VeskImageViewer : public VeskViewer, public MediaUserDataTile
{
    Q_OBJECT
public:
    // Codec qualities by name.
    enum Quality : int { kQualityMin = 0, kQualityLow = 256, kQualityNormal = 512, kQualityHigh = 768,
                         kQualityMax = 1023, kQualityLossless = 1024 };
    // Popup-menu ids of this tile.
    enum PopupId : int {
        kPopupCopy = 102,
        kPopupAddAnnotation = 200,
        kPopupEditAnnotation = 201,
        kPopupDeleteAnnotation = 202,
        kPopupShowHideAnnotations = 203,
        kPopupCopyAnnotations = 204,
        kPopupLargerAnnotations = 205,
        kPopupSmallerAnnotations = 206,
        kPopupEditLockAnnotations = 207
    };
    // Failure of the QImage path, and of an open the media layer calls invalid.
    static constexpr short kErrQImageLoad = -1;

    VeskImageViewer(OSType mode, QWidget* parent = nullptr, const char* name = nullptr);
    ~VeskImageViewer() override;

    // "lossless" 1024, "max" 1023, "high" 768, "normal" 512, "low" 256, "min" 0, any case;
    // anything else 512.
    static int QualityFromName(const QString& name);

    void setSettings(SettingsMap* settings) override;
    void UpdateSettings() override;
    int Load(const QString& url, OSType type, long index) override;
    int Load(const QString& url) override;
    void Unload() override;
    void ClearMetadata() override;
    bool QueryLeave() override;
    void ShowPopupMenu(QPoint point) override;
    float getAspectRatio() override;
    int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false) override;
    bool ApplyMetadata() override;

    short LoadURL(const QString& url);
    short OpenImage(const QString& path);
    short OpenQImage(const QString& path);
    void CloseImage();
    void SizeWindowAndAsset();
    void ComputeTheFrameRect();

    // asset:dimensions and asset:imageformat, never saved.
    bool LoadTransientMetadata();
    // Copies the text entries named by the user-data map into existing properties.
    bool LoadMetadataFromUserData(const UserData* userData, XMP_Metadata* metadata, bool unused = false);
    bool LoadMetadataFromUserData(XMP_Metadata* metadata, bool unused = false) override
    {
        return LoadMetadataFromUserData(m_userData.get(), metadata, unused);
    }
    void setUserDataMap(SettingsMap* map) override { m_mapUserDataXMP = map; }
    const UserData* getUserData() const { return m_userData.get(); }

    // Annotations.
    void setAnnotationTypes(CAnnotationTypeList* types) { m_annotationTypes = types; }
    // The pane's types as read from the settings; the tile keeps its own list of them.
    void setAnnotationTypes(const QList<SettingsMap>* types) override;
    CAnnotationTypeList* getAnnotationTypes() const { return m_annotationTypes; }
    CAnnotations* getAnnotations() const { return m_annotations.get(); }
    CHotSpots* getHotSpots() const { return m_hotSpots.get(); }
    void ClearAnnotations();
    void setAnnotationsVisible(bool visible);
    void setAnnotationsEditable(bool editable);
    void LoadAnnotationHotSpots();
    void ScaleAnnotations(const QRect& displayed);
    void PaintAnnotations(QPainter* painter);
    EditAnnotationDialog* getEditDialog() const { return m_editDialog; }
    QMenu* AnnotationPopupMenu();

    bool usesMediaLayer() const { return m_bUseMediaFramework; }
    int getQuality() const { return m_quality; }
    QRect getNaturalBounds() const { return m_rectNatural; }
    QRect getPictureRect() const { return m_rectPicture; }
    const QPixmap& getPicturePixmap() const { return m_pixmapPicture; }
    const QMap<OSType, QFont>& getScaledFonts() const { return m_scaledFonts; }
    CAnnotation* getCurrentAnnotation() const { return m_currentAnnotation; }
    // The viewer menu, built on first use; its items refreshed as for showing.
    QMenu* ViewerPopupMenu();

public slots:
    void ActionAnnotationsPopUpMenu(int id);
    void ActionViewerPopUpMenu(int id);
    void OnActionEditAnnotationDialog(long code);

protected:
    QMenu* CreatePopupMenu() override;
    void OnPopupMenuActivated(int id) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ScaleImage(const QRect& target);
    void ScaleQImage(const QRect& target);
    QSize thumbnailSize() const;
    short drawThumbnail(ImageSource& source);
    void RefreshViewerMenu();
    void CopyToClipboard();
    void UseDefaultAnnotationBase();
    // Writes edited annotations into the metadata's asset:annotations and marks it modified.
    void StoreAnnotations();
    // The asset:annotations element, made when `create` and the metadata has none.
    QDomElement annotationsElement(bool create) const;

    bool m_bUseMediaFramework = false;
    int m_quality = kQualityNormal;
    std::unique_ptr<ImageSource> m_source; // the open picture on the media path
    QImage m_image;
    QByteArray m_imageFormat; // as the reader found it
    QRect m_rectNatural;
    QRect m_rectPicture;
    QPixmap m_pixmapPicture;
    std::unique_ptr<UserData> m_userData;
    QString m_documentName;
    SettingsMap* m_mapUserDataXMP = nullptr; // not owned

    std::unique_ptr<CAnnotations> m_annotations;
    CAnnotationTypeList* m_annotationTypes = nullptr; // not owned
    CAnnotationTypeList m_ownAnnotationTypes;
    QMap<OSType, QFont> m_scaledFonts;
    std::unique_ptr<CHotSpots> m_hotSpots;
    CHotSpot* m_currentHotSpot = nullptr;
    CAnnotation* m_currentAnnotation = nullptr;
    QPoint m_pointPress;
    QPoint m_pointRelease;
    bool m_bMoving = false;
    OSType m_resizing = 0;
    QMenu* m_annotationMenu = nullptr;
    EditAnnotationDialog* m_editDialog = nullptr;

    QAction* m_actionAddAnnotation = nullptr;
    QList<QAction*> m_annotationDependentActions;
};
