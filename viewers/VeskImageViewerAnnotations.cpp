// The picture tile: the annotation layer (hot spots, editing by mouse, menus).
#include "VeskImageViewer.h"

#include "CAnnotation.h"
#include "CAnnotationTypeList.h"
#include "CAnnotations.h"
#include "CHotSpot.h"
#include "CHotSpots.h"
#include "EditAnnotationDialog.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QClipboard>
#include <QDomElement>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Keeps the annotations of a picture in step with its metadata and lets the user edit them with
// the mouse and menus. ApplyMetadata reads them in, and StoreAnnotations writes them back before
// the metadata is left or cleared. Scaling fits them to the displayed picture and rebuilds the hot
// spots, which the mouse handlers use to find what was hit. Hot spots hold plain pointers to
// annotations, so a change to the set, its geometry or its editable state has to be followed by a
// rebuild.
bool isGrip(OSType type)
{
    return type == 'grLT' || type == 'grRT' || type == 'grLB' || type == 'grRB';
}

} // namespace

QDomElement VeskImageViewer::annotationsElement(bool create) const
{
    // Without loaded metadata the result is a null element even when create is set, so callers
    // have to test for it.
    if (!m_metadata || !m_metadata->isLoaded())
        return QDomElement();
    const QString asset = QStringLiteral("asset");
    const QString name = QStringLiteral("annotations");
    QDomElement element = m_metadata->getPropertyElement(asset, name);
    // The element is fetched again after adding, since the add call only reports success. A failed
    // add returns the null element.
    if (element.isNull() && create && m_metadata->addPropertyElement(asset, name)) {
        element = m_metadata->getPropertyElement(asset, name);
        // A stored property from now on, not a display-only addition.
        element.removeAttribute(QStringLiteral("added"));
    }
    return element;
}

bool VeskImageViewer::ApplyMetadata()
{
    if (m_metadata) {
        const QDomElement element = annotationsElement(false);
        if (!element.isNull())
            m_annotations->LoadFromDomElement(element);
        else
            UseDefaultAnnotationBase();
        // A picture already on show gets its new annotations fitted at once, with no resize to
        // wait for. Otherwise SizeWindowAndAsset does it when the tile is sized.
        if (m_mode != kModeThumbnail && m_bLoaded && m_rectPicture.isValid())
            ScaleAnnotations(m_rectPicture);
    }
    return VeskViewer::ApplyMetadata();
}

void VeskImageViewer::UseDefaultAnnotationBase()
{
    // None of an earlier picture may linger, and boxes added now get the base a reader assumes.
    ClearAnnotations();
    m_annotations->m_baseWidth = CAnnotations::kDefaultBaseWidth;
    m_annotations->m_baseHeight = CAnnotations::kDefaultBaseHeight;
}

void VeskImageViewer::StoreAnnotations()
{
    if (m_annotations->isModified()) {
        // The packet from before the edits, so that No at "Save Info?" brings it back.
        BeginMetadataChange();
        // Asking for the element may add it to the metadata, which is itself a change, so this has
        // to stay after BeginMetadataChange.
        QDomElement element = annotationsElement(true);
        if (!element.isNull()) {
            m_annotations->SaveToDomElement(element);
            m_metadata->m_modified = true;
        } else {
            qWarning("VeskImageViewer::StoreAnnotations : annotations not stored, no metadata for %s", qPrintable(m_url));
        }
    }
}

bool VeskImageViewer::QueryLeave()
{
    // Asked as Info, once; a save that fails leaves the annotations on the picture.
    StoreAnnotations();
    return VeskViewer::QueryLeave();
}

void VeskImageViewer::ClearMetadata()
{
    // Edits go into the metadata first, because the clearing below is the last point at which they
    // can still be saved with it.
    StoreAnnotations();
    _ClearMetadata();
    // After the question: a save or a restore applies the metadata again and rereads them.
    ClearAnnotations();
}

void VeskImageViewer::ClearAnnotations()
{
    m_annotations->clear();
    m_hotSpots->clear();
    m_scaledFonts.clear();
    // These point into the two collections just emptied and must not survive them. The drag state
    // goes as well, since it belongs to the current hot spot.
    m_currentHotSpot = nullptr;
    m_currentAnnotation = nullptr;
    m_bMoving = false;
    m_resizing = 0;
    // With the flag off, StoreAnnotations does not take the emptied set for an edit and write it
    // over the stored annotations.
    m_annotations->m_modified = false;
    // The dialog is kept for reuse but must let go of its annotation, which has left the
    // collection.
    if (m_editDialog)
        m_editDialog->init(nullptr);
}

void VeskImageViewer::setAnnotationsVisible(bool visible)
{
    m_annotations->m_visible = visible;
    // Hidden annotations get no hot spots, so they cannot be hit by the mouse while out of sight.
    LoadAnnotationHotSpots();
    update();
}

void VeskImageViewer::setAnnotationsEditable(bool editable)
{
    m_annotations->m_editable = editable;
    // Kept opposite to editing, because moving the mouse with the button down then moves or
    // resizes an annotation.
    m_bDragEnabled = !editable;
    LoadAnnotationHotSpots();
    update();
}

void VeskImageViewer::LoadAnnotationHotSpots()
{
    if (!m_annotations || !m_hotSpots)
        return;
    // The old hot spots are deleted: nothing may point at them.
    m_currentHotSpot = nullptr;
    m_hotSpots->clear();
    // While the annotations are locked there are no hot spots at all, so a right click on one
    // opens the viewer menu instead of the annotation menu.
    if (m_annotations->isEmpty() || !m_annotations->m_editable || !m_annotations->m_visible || !m_annotationTypes)
        return;
    // Counts only annotations that get hot spots. With three annotations and the second of a
    // locked type, the first and third have the indexes 0 and 1.
    long index = 0;
    for (CAnnotation* a : m_annotations->annotations()) {
        const auto type = m_annotationTypes->constFind(a->m_type);
        // An annotation whose type is not in the list is treated like one of a locked type.
        if (type == m_annotationTypes->cend() || !type->m_editable)
            continue;
        auto add = [&](OSType code, const QRect& rect, Qt::CursorShape cursor) {
            // The annotation travels as the hot spot's data, and mousePressEvent casts it back to
            // CAnnotation. Anything else stored there would break that cast.
            m_hotSpots->appendHotSpot(new CHotSpot(code, index, 0, rect, QCursor(cursor), a, true));
        };
        add('anch', a->anchorRect(), Qt::SizeAllCursor);
        // Opposite corners share a cursor: left top and right bottom get one diagonal, the other
        // two corners the other.
        for (OSType grip : a->grabHandleCodes())
            add(grip, a->grabHandle(grip), (grip == 'grLT' || grip == 'grRB') ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        add('anno', a->m_rectDisplay, Qt::PointingHandCursor);
        ++index;
    }
}

void VeskImageViewer::ScaleAnnotations(const QRect& displayed)
{
    if (!m_annotations || !m_annotationTypes)
        return;
    // This comes before the hot spots are built, because their rectangles are read from the
    // annotations as displayed.
    m_annotations->setDisplayBounds(displayed.left(), displayed.top(), displayed.width(), displayed.height());
    LoadAnnotationHotSpots();
    // Fonts follow the height alone: a base height of 600 shown at 300 gives 0.5. A base without a
    // size gives 1, which also avoids a division by zero.
    const float factor = (m_annotations->m_baseWidth > 0 && m_annotations->m_baseHeight > 0)
        ? float(displayed.height()) / float(m_annotations->m_baseHeight)
        : 1.0f;
    // One font for each type is prepared here, so that painting need not derive it each time. A
    // changed font size shows only after this has run again.
    m_scaledFonts.clear();
    for (auto it = m_annotationTypes->cbegin(); it != m_annotationTypes->cend(); ++it)
        m_scaledFonts.insert(it.key(), it->displayFont(factor));
}

void VeskImageViewer::PaintAnnotations(QPainter* painter)
{
    if (!painter || !m_annotations || !m_annotationTypes || m_annotations->isEmpty())
        return;
    painter->save();
    // Goes by type, so pen and font are set once for all annotations of a type. Types later in the
    // list paint over earlier ones, and an annotation of an unlisted type is not drawn.
    for (auto it = m_annotationTypes->begin(); it != m_annotationTypes->end(); ++it) {
        if (!it->m_visible)
            continue;
        painter->setPen(it->m_color.isValid() ? it->m_color : QColor(Qt::black));
        // A type without a prepared font falls back to its unscaled one.
        painter->setFont(m_scaledFonts.contains(it.key()) ? m_scaledFonts.value(it.key()) : it->displayFont(1.0f));
        m_annotations->PaintType(&it.value(), painter);
    }
    painter->restore();
}

void VeskImageViewer::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    m_pointPress = p;
    m_currentHotSpot = m_hotSpots->inHotSpot(p);
    // Kept after the release, because the annotation menu acts on it later. A press beside all hot
    // spots sets it to null.
    m_currentAnnotation = m_currentHotSpot ? static_cast<CAnnotation*>(m_currentHotSpot->m_data) : nullptr;
    if (m_currentHotSpot && e->button() == Qt::LeftButton) {
        const OSType type = OSType(m_currentHotSpot->m_type);
        const bool editable = m_annotations->m_editable;
        // Alt with a left click changes the alignment from the clicked point and starts no drag.
        // The rebuild clears m_currentHotSpot, so the release that follows finds nothing to
        // finish.
        if (type == 'anno' && editable && (e->modifiers() & Qt::AltModifier)) {
            bool changed = false;
            m_currentAnnotation->changeAlignmentFromPoint(p, &changed);
            if (changed) {
                LoadAnnotationHotSpots();
                update();
            }
        } else if (type == 'anch' && editable) {
            m_bMoving = true;
            setCursor(Qt::CrossCursor);
        } else if (isGrip(type)) {
            m_resizing = type;
            setCursor(Qt::CrossCursor);
        }
    }
    VeskViewer::mousePressEvent(e);
}

void VeskImageViewer::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Nothing is moved during a drag; only the cursor reacts here. The new geometry is worked out
    // once, at the release.
    if ((m_bMoving || m_resizing) && !m_rectPicture.contains(p)) {
        e->ignore();
    } else if (CHotSpot* hs = m_hotSpots->inHotSpot(p)) {
        setCursor(hs->m_cursor);
    } else {
        unsetCursor();
    }
    VeskViewer::mouseMoveEvent(e);
}

void VeskImageViewer::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Also the place where a new annotation goes if the viewer menu opened by this click adds one.
    m_pointRelease = p;
    if (m_currentHotSpot) {
        // Copied now, because LoadAnnotationHotSpots below deletes the hot spot and sets
        // m_currentHotSpot to null.
        const OSType type = OSType(m_currentHotSpot->m_type);
        CAnnotation* annotation = m_currentAnnotation;
        // A plain click, pressed and released at (50, 40), changes nothing, and neither does a
        // release outside the picture. The drag state is reset in both cases.
        const bool changes = p != m_pointPress && m_rectPicture.contains(p);
        if (type == 'anno' && e->button() == Qt::RightButton) {
            // popup returns at once, so the chosen action runs after this handler has ended and
            // finds its target through m_currentAnnotation.
            AnnotationPopupMenu()->popup(mapToGlobal(p));
        } else if (type == 'anch' && m_bMoving) {
            unsetCursor();
            m_bMoving = false;
            if (changes) {
                annotation->calculateRectsFromNewAnchorPoint(p);
                LoadAnnotationHotSpots();
                update();
            }
        } else if (isGrip(type) && m_resizing) {
            unsetCursor();
            m_resizing = 0;
            if (changes) {
                annotation->calculateNewSizeFromNewCorner(p, m_annotations->m_displayOffset);
                LoadAnnotationHotSpots();
                update();
            }
        }
        // Only the hot spot is forgotten here; m_currentAnnotation has to stay for the menu.
        m_currentHotSpot = nullptr;
    } else if (e->button() == Qt::RightButton) {
        ShowPopupMenu(mapToGlobal(p));
    }
    // A drag whose hot spots were rebuilt under it still ends here.
    if (m_bMoving || m_resizing) {
        m_bMoving = false;
        m_resizing = 0;
        unsetCursor();
    }
    VeskViewer::mouseReleaseEvent(e);
}

QMenu* VeskImageViewer::AnnotationPopupMenu()
{
    if (!m_annotationMenu) {
        m_annotationMenu = new QMenu();
        const QPair<QString, int> items[] = {{tr("&Edit Annotation..."), kPopupEditAnnotation},
                                             {tr("&Delete Annotation"), kPopupDeleteAnnotation}};
        for (const auto& item : items) {
            QAction* a = m_annotationMenu->addAction(item.first);
            a->setData(item.second);
            const int id = item.second;
            // The id is captured by value, since the connection outlives the loop variable.
            connect(a, &QAction::triggered, this, [this, id] { ActionAnnotationsPopUpMenu(id); });
        }
    }
    return m_annotationMenu;
}

void VeskImageViewer::ActionAnnotationsPopUpMenu(int id)
{
    CAnnotation* annotation = m_currentAnnotation;
    if (!annotation)
        return;
    if (id == kPopupEditAnnotation) {
        // Made once and reused for later annotations. The tile is its parent, so Qt deletes it
        // with the tile.
        if (!m_editDialog) {
            m_editDialog = new EditAnnotationDialog(this);
            connect(m_editDialog, &EditAnnotationDialog::ActionEditAnnotation, this,
                    &VeskImageViewer::OnActionEditAnnotationDialog);
        }
        m_editDialog->init(annotation);
        m_editDialog->setModal(true);
        m_editDialog->show();
        update();
    } else if (id == kPopupDeleteAnnotation) {
        // The dialog and both current pointers let go before remove is called, so none of them
        // refers to an annotation that is gone.
        if (m_editDialog && m_editDialog->annotation() == annotation) {
            m_editDialog->init(nullptr);
            m_editDialog->hide();
        }
        m_currentAnnotation = nullptr;
        m_currentHotSpot = nullptr;
        m_annotations->remove(annotation);
        // The old hot spots still point at the removed annotation, so they have to be rebuilt
        // before the next mouse event looks them up.
        LoadAnnotationHotSpots();
        update();
    }
}

void VeskImageViewer::ActionViewerPopUpMenu(int id)
{
    switch (id) {
    case kPopupCopy:
        CopyToClipboard();
        break;
    case kPopupAddAnnotation:
        if (!m_annotations->AddNew(m_pointRelease)) {
            qWarning("VeskImageViewer::ActionViewerPopUpMenu : no annotation added, the picture has no size");
            break;
        }
        // Gives the new annotation its displayed place and its hot spots, which AddNew alone does
        // not do here.
        ScaleAnnotations(m_rectPicture);
        update();
        break;
    case kPopupShowHideAnnotations:
        setAnnotationsVisible(!m_annotations->m_visible);
        break;
    case kPopupCopyAnnotations: {
        const QString text = m_annotations->getAsLineDelimited();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        break;
    }
    case kPopupLargerAnnotations:
    case kPopupSmallerAnnotations:
        if (!m_annotationTypes)
            break;
        m_annotationTypes->changeFontSizes(id == kPopupLargerAnnotations ? 1.0f : -1.0f);
        // Painting uses the prepared fonts, so the new sizes show only once these have been made
        // again.
        ScaleAnnotations(m_rectPicture);
        update();
        break;
    case kPopupEditLockAnnotations:
        setAnnotationsEditable(!m_annotations->m_editable);
        break;
    default:
        // Ids not handled above are passed on to the general viewer menu handler.
        OnViewerPopupMenu(id);
        break;
    }
}

void VeskImageViewer::OnActionEditAnnotationDialog(long code)
{
    // The signal carries a long, so the four-character code is widened for the comparison. Other
    // codes cause no repaint.
    if (code == long('aply'))
        update();
}
