/*
 * Prepares the pane's frame and keeps its display state: active, locked, layout, naming language,
 * captions and scale. A toolbar click travels through OnPresenterToolbarAction, which turns the
 * action's object name into a code, to OnPresenterAction, which stores a layout code and announces
 * it with LayoutChanged. The setters only record their value, except that the update lock also
 * reaches Qt's painting.
 */
#include "CPresenter.h"

#include "CommonUtils.h"

#include <QAction>

CPresenter::CPresenter(QWidget* parent, const QString& name)
    : QFrame(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Base);
    // Without this, a child widget lets its parent's background show through and the Base role set
    // above has no effect.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
}

CPresenter::~CPresenter() = default;

void CPresenter::LoadSettings()
{
}

void CPresenter::SaveSettings()
{
}

bool CPresenter::LoadFromSnapshot(const QString&)
{
    return false;
}

bool CPresenter::SaveAsSnapshot(const QString&)
{
    return false;
}

void CPresenter::setActive(bool bActive)
{
    m_bActive = bActive;
}

void CPresenter::setLockUpdates(bool bLock)
{
    m_bLockUpdates = bLock;
    // Qt drops paint requests while updates are disabled; enabling them again schedules a repaint.
    setUpdatesEnabled(!bLock);
}

void CPresenter::HideAllViewers()
{
}

void CPresenter::ShowAllViewers()
{
}

void CPresenter::ArrangeViewerLayout()
{
}

void CPresenter::preSetFullScreen(bool)
{
}

void CPresenter::setFullScreen(bool)
{
}

void CPresenter::ShowNotesForTaxon()
{
}

void CPresenter::ApplyMetadataChanges(const QString&)
{
}

void CPresenter::OnUrlListDropped(const QStringList&, OSType)
{
}

void CPresenter::OnPresenterAction(OSType code)
{
    if (code == 'thum' || code == 'sngl' || code == 'spec' || code == 'quad') {
        // Stored before the signal, so a directly connected slot reads the new layout. Other codes
        // change nothing and emit nothing.
        m_layoutTemplate = code;
        emit LayoutChanged();
    }
}

void CPresenter::GoPreviousThumbnailAsset()
{
}

void CPresenter::GoNextThumbnailAsset()
{
}

void CPresenter::SetTaxon(CTaxon*, CAssetList*, OSType)
{
}

void CPresenter::OnAssetSelected(const QString&, OSType, OSType)
{
}

void CPresenter::setNamingLanguage(int code)
{
    m_namingLanguage = OSType(code);
}

void CPresenter::SuspendAllActivity()
{
}

void CPresenter::GoBack()
{
}

void CPresenter::GoForward()
{
}

void CPresenter::Clear()
{
}

void CPresenter::HideViewerCaptions(bool bHide)
{
    m_bCaptionsVisible = !bHide;
}

void CPresenter::OnPresenterToolbarAction(QAction* action)
{
    // The object name, not the visible text, selects the command, so renaming the object changes
    // what the action does.
    if (action)
        OnPresenterAction(CommonUtils::OSTypeFromQString(action->objectName()));
}

void CPresenter::setScaleIndex(int index)
{
    m_nScaleIndex = index;
}

void CPresenter::ImportAssets(const QStringList&, const QString&, const QString&)
{
}

void CPresenter::setSearchTerms(const QString&, const QStringList&)
{
}

void CPresenter::OnSetSnapshot(BrowserSnapshot*)
{
}
