/*
 * Calls that load, unload, refresh or drag are appended to m_calls in the order they arrive;
 * painting and aspect ratio queries leave no entry. Load and LoadThumbnail record themselves
 * before looking at m_loadResult, so failed attempts show up too. A Load that succeeds sets
 * m_bLoaded, which getAspectRatio depends on, and Unload clears it.
 */
#include "ScriptedViewer.h"

#include "CommonUtils.h"

#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

ScriptedViewer::ScriptedViewer(OSType mode, QWidget* parent, const char* name)
    : VeskViewer(mode, parent, name)
{
}

ScriptedViewer::~ScriptedViewer() = default;

int ScriptedViewer::Load(const QString& url, OSType type, long index)
{
    m_calls.append(QStringLiteral("Load %1 %2 %3").arg(url, CommonUtils::QStringFromOSType(type)).arg(index));
    setType(type);
    m_index = index;
    // The one-argument Load records itself as well, so one call here leaves two entries. Type and
    // index stay set even when it fails.
    return Load(url);
}

int ScriptedViewer::Load(const QString& url)
{
    m_calls.append(QStringLiteral("Load %1").arg(url));
    if (LoadFailed(m_loadResult)) {
        // A failure keeps the earlier m_url and notifies nobody.
        m_bLoaded = false;
        return m_loadResult;
    }
    m_url = url;
    m_bLoaded = true;
    NotifyLoaded(url);
    return m_loadResult;
}

void ScriptedViewer::Unload()
{
    m_calls.append(QStringLiteral("Unload"));
    m_url = QLatin1String("");
    m_bLoaded = false;
}

void ScriptedViewer::UpdateSettings()
{
    m_calls.append(QStringLiteral("UpdateSettings"));
}

void ScriptedViewer::ClearMetadata()
{
    m_calls.append(QStringLiteral("ClearMetadata"));
    _ClearMetadata();
}

void ScriptedViewer::ShowPopupMenu(QPoint point)
{
    m_calls.append(QStringLiteral("ShowPopupMenu"));
    m_lastPopupPoint = point;
    PopupMenu(); // built and refreshed, never run: tests trigger its actions
}

float ScriptedViewer::getAspectRatio()
{
    // Zero until a Load succeeds, and again after Unload, whatever aspect was chosen.
    return m_bLoaded ? m_aspect : 0.0f;
}

int ScriptedViewer::LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData)
{
    m_calls.append(QStringLiteral("LoadThumbnail %1 %2 %3 %4")
                       .arg(url, CommonUtils::QStringFromOSType(type))
                       .arg(index)
                       .arg(bReadUserData ? 1 : 0));
    // A failing result stops here, before the base class is reached.
    if (LoadFailed(m_loadResult))
        return m_loadResult;
    return VeskViewer::LoadThumbnail(url, type, index, bReadUserData);
}

bool ScriptedViewer::ApplyMetadata()
{
    m_calls.append(QStringLiteral("ApplyMetadata"));
    return VeskViewer::ApplyMetadata();
}

void ScriptedViewer::ExecDrag(QMimeData* mime)
{
    QStringList urls;
    for (const QUrl& u : mime->urls())
        urls.append(u.isLocalFile() ? u.toLocalFile() : u.toString());
    m_drags.append(urls);
    m_calls.append(QStringLiteral("Drag"));
    // The drag data is owned here, and its URLs were copied out above.
    delete mime;
}

void ScriptedViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_mode != kModeThumbnail)
        painter.fillRect(getInsideBounds(), Qt::white);
    PaintFrame(painter);
}

ViewerFactory::Creator ScriptedViewer::creator(float aspect, int loadResult, QList<ScriptedViewer*>* created)
{
    // The list is captured by pointer, so it must outlive the returned creator.
    return [aspect, loadResult, created](OSType mode, QWidget* parent) -> VeskViewer* {
        auto* v = new ScriptedViewer(mode, parent, "ScriptedViewer");
        v->m_aspect = aspect;
        v->m_loadResult = loadResult;
        if (created)
            created->append(v);
        return v;
    };
}
