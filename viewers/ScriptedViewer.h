#pragma once
#include "VeskViewer.h"
#include "ViewerFactory.h"

#include <QList>
#include <QStringList>

// The test seam for whatever holds tiles: a viewer that needs no media. Its aspect ratio and
// Load result are chosen up front, and every call of the viewer interface is recorded in
// m_calls ("Load <url> <type> <index>", "Unload", "ClearMetadata", ...). Drags are recorded
// instead of run. Install it for every viewer type with
//     ViewerFactory::ScopedOverride o(ScriptedViewer::creator(1.5f, 0));
class ScriptedViewer : public VeskViewer
{
    Q_OBJECT
public:
    ScriptedViewer(OSType mode, QWidget* parent = nullptr, const char* name = nullptr);
    ~ScriptedViewer() override;

    int Load(const QString& url, OSType type, long index) override;
    int Load(const QString& url) override;
    void Unload() override;
    void UpdateSettings() override;
    void ClearMetadata() override;
    void ShowPopupMenu(QPoint point) override;
    float getAspectRatio() override;
    int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false) override;
    bool ApplyMetadata() override;

    // Creates ScriptedViewers with this aspect and Load result; each new tile is also
    // appended to created when given.
    static ViewerFactory::Creator creator(float aspect = 1.5f, int loadResult = kLoadOK,
                                          QList<ScriptedViewer*>* created = nullptr);

    float m_aspect = 1.5f;
    int m_loadResult = kLoadOK;
    QStringList m_calls;
    QList<QStringList> m_drags; // the URLs of every drag asked for
    QPoint m_lastPopupPoint;

    using VeskViewer::PopupMenu;

protected:
    void ExecDrag(QMimeData* mime) override;
    void paintEvent(QPaintEvent* e) override;
};
