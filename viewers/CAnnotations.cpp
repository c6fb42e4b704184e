/*
 * Reads annotation boxes from an XML element, scales them to the displayed picture, paints them
 * and writes them back. Loading turns each stored anchor position into the top left corner of a
 * natural rect, and saving turns it back. Painting uses the display rects, which stay empty after
 * loading until setDisplayBounds runs, and that does nothing without a positive base size. Changes
 * are tracked by a flag on the list and one on each annotation; saving clears them together.
 */
#include "CAnnotations.h"

#include "CAnnotation.h"
#include "CAnnotationType.h"
#include "CommonUtils.h"
#include "XMP_Metadata.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

namespace {

const QString kAnt = QStringLiteral("ant");

bool insideAnt(const QDomElement& element, const QDomElement& top)
{
    for (QDomNode n = element.parentNode(); !n.isNull() && n != top; n = n.parentNode()) {
        if (n.isElement() && n.toElement().tagName() == kAnt)
            return true;
    }
    return false;
}

// The element's text without the text of `ant` elements inside it.
QString ownText(const QDomNode& node)
{
    QString text;
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText() || n.isCDATASection())
            text += n.toCharacterData().data();
        else if (n.isElement() && n.toElement().tagName() != kAnt)
            text += ownText(n);
    }
    return text;
}

// The outermost `ant` elements below `top`, in document order.
QList<QDomElement> outerAnts(const QDomElement& top)
{
    QList<QDomElement> result;
    // elementsByTagName finds elements at every depth, so nested ones are dropped in the loop.
    const QDomNodeList all = top.elementsByTagName(kAnt);
    for (int i = 0; i < all.count(); ++i) {
        const QDomElement e = all.item(i).toElement();
        if (!e.isNull() && !insideAnt(e, top))
            result.append(e);
    }
    return result;
}

// Stored coordinates are 16-bit values; anything larger is cut to that range so that no
// box arithmetic can overflow.
int readCoordinate(const QString& text, bool* ok)
{
    return int(qBound(qlonglong(-32768), text.trimmed().toLongLong(ok), qlonglong(32767)));
}

// False means fewer than two fields, with a and b untouched; a field that is no number still
// succeeds and reads as 0. So "12,x" gives 12 and 0 and returns true, with bothNumbers false.
bool readPair(const QString& text, int* a, int* b, bool* bothNumbers = nullptr)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 2)
        return false;
    bool okA = false;
    bool okB = false;
    *a = readCoordinate(fields.at(0), &okA);
    *b = readCoordinate(fields.at(1), &okB);
    if (bothNumbers)
        *bothNumbers = okA && okB;
    return true;
}

QString pair(int a, int b)
{
    return QString::number(a) + QLatin1Char(',') + QString::number(b);
}

} // namespace

CAnnotations::~CAnnotations()
{
    clear();
}

// Null is ignored. Unlike AddNew and remove, this does not mark the list modified.
void CAnnotations::append(CAnnotation* annotation)
{
    if (annotation)
        m_list.append(annotation);
}

bool CAnnotations::remove(CAnnotation* annotation)
{
    const qsizetype i = m_list.indexOf(annotation);
    if (i < 0)
        return false;
    delete m_list.takeAt(i);
    m_modified = true;
    return true;
}

void CAnnotations::clear()
{
    qDeleteAll(m_list);
    m_list.clear();
}

bool CAnnotations::LoadFromDomElement(const QDomElement& element)
{
    if (element.isNull())
        return false;
    clear();
    int w = 0;
    int h = 0;
    bool numbers = false;
    // The base size is taken only when both fields are numbers; otherwise both fall back to the
    // defaults, 640 x 480.
    if (readPair(element.attribute(QStringLiteral("base")), &w, &h, &numbers) && numbers) {
        m_baseWidth = w;
        m_baseHeight = h;
    } else {
        m_baseWidth = kDefaultBaseWidth;
        m_baseHeight = kDefaultBaseHeight;
    }
    for (const QDomElement& e : outerAnts(element)) {
        int x = 0;
        int y = 0;
        readPair(e.attribute(QStringLiteral("pos")), &x, &y);
        int width = 80;
        int height = 0;
        if (!readPair(e.attribute(QStringLiteral("size")), &width, &height)) {
            width = 80;
            height = 0;
        }
        int alignment = AnnotationAlignment::fromText(e.attribute(QStringLiteral("align")));
        // pos is the anchor, while the rect needs its top left: pos 100,50 with size 80,20
        // anchored right bottom starts at (20, 30). Halving the width just as anchorPoint does
        // keeps the saved position exact for odd widths too.
        if (AnnotationAlignment::hasAnchor(alignment)) {
            if (alignment & AnnotationAlignment::Right)
                x -= width;
            else if (alignment & AnnotationAlignment::HCenter)
                x -= width / 2;
            if (alignment & AnnotationAlignment::Bottom)
                y -= height;
        }
        alignment |= AnnotationAlignment::kTextFlags;

        auto* a = new CAnnotation();
        const QString type = e.attribute(QStringLiteral("type"));
        // A missing type becomes 'spec', the type AddNew gives.
        a->m_type = type.isEmpty() ? OSType('spec') : CommonUtils::OSTypeFromQString(type);
        const QString color = e.attribute(QStringLiteral("color"));
        if (!color.isEmpty())
            a->m_color = QColor(color);
        a->m_text = ownText(e);
        a->m_alignment = alignment;
        a->m_rectNatural = QRect(x, y, width, height);
        m_list.append(a);
    }
    return true;
}

void CAnnotations::SaveToDomElement(QDomElement& element)
{
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    // outerAnts returns a finished list of its own, so removing nodes does not disturb the loop as
    // it would with the live node list. Nested ants go with the one around them.
    for (QDomElement& e : outerAnts(element))
        e.parentNode().removeChild(e);
    QDomDocument doc = element.ownerDocument();
    for (CAnnotation* a : std::as_const(m_list)) {
        QDomElement ant = doc.createElement(kAnt);
        // The inverse of the shift in LoadFromDomElement: a rect (20, 30, 80 x 20) anchored right
        // bottom is written as 100,50.
        const QPoint pos = AnnotationAlignment::hasAnchor(a->m_alignment) ? a->anchorPoint(a->m_rectNatural)
                                                                           : a->m_rectNatural.topLeft();
        ant.setAttribute(QStringLiteral("pos"), pair(pos.x(), pos.y()));
        ant.setAttribute(QStringLiteral("size"), pair(a->m_rectNatural.width(), a->m_rectNatural.height()));
        ant.setAttribute(QStringLiteral("align"), AnnotationAlignment::toText(a->m_alignment));
        ant.setAttribute(QStringLiteral("type"), CommonUtils::QStringFromOSType(a->m_type));
        if (a->m_color.isValid())
            ant.setAttribute(QStringLiteral("color"), a->m_color.name());
        ant.appendChild(doc.createTextNode(XMP_Metadata::validXmlText(a->m_text)));
        element.appendChild(ant);
        a->m_modified = false;
    }
    m_modified = false;
}

void CAnnotations::setDisplayBounds(int x, int y, int width, int height)
{
    if (m_baseWidth <= 0 || m_baseHeight <= 0)
        return;
    m_displayOffset = QPoint(x, y);
    // A base of 640 x 480 shown at 320 x 240 gives 0.5 both ways. A zero width or height gives
    // scale 0, at which NaturalFromDisplayPoint returns (0, 0) and AddNew adds nothing.
    m_scaleX = float(width) / float(m_baseWidth);
    m_scaleY = float(height) / float(m_baseHeight);
    for (CAnnotation* a : std::as_const(m_list))
        a->setScaleAndOffset(x, y, m_scaleX, m_scaleY);
}

QPoint CAnnotations::NaturalFromDisplayPoint(const QPoint& p) const
{
    if (!(m_scaleX > 0.0f) || !(m_scaleY > 0.0f))
        return QPoint(0, 0);
    // Undoes the offset, then the scale: with offset (10, 10) and scale 0.5, the point (60, 35)
    // becomes (100, 50).
    return QPoint(int(float(p.x() - m_displayOffset.x()) / m_scaleX),
                  int(float(p.y() - m_displayOffset.y()) / m_scaleY));
}

CAnnotation* CAnnotations::AddNew(const QPoint& p)
{
    if (!(m_scaleX > 0.0f) || !(m_scaleY > 0.0f))
        return nullptr;
    auto* a = new CAnnotation();
    a->m_text = QStringLiteral("new");
    a->m_type = 'spec';
    // Only the natural rect is set; the box has no display rect until setDisplayBounds runs again.
    a->m_rectNatural = QRect(NaturalFromDisplayPoint(p), QSize(120, 80));
    a->m_alignment = AnnotationAlignment::LeftTop | AnnotationAlignment::kTextFlags;
    m_list.append(a);
    m_modified = true;
    return a;
}

bool CAnnotations::isModified() const
{
    // The list's flag covers boxes added by AddNew or removed; the boxes' own flags cover moves,
    // resizes and alignment.
    if (m_modified)
        return true;
    for (const CAnnotation* a : m_list) {
        if (a->m_modified)
            return true;
    }
    return false;
}

QString CAnnotations::getAsLineDelimited() const
{
    QString result;
    for (const CAnnotation* a : m_list) {
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += a->m_text;
    }
    return result;
}

void CAnnotations::PaintType(CAnnotationType* type, QPainter* painter) const
{
    if (!painter || !type || !m_visible || !type->m_visible)
        return;
    // The text is drawn in whatever font the painter already has, so the type's font has to be set
    // before the call.
    for (const CAnnotation* a : m_list) {
        if (a->m_type != type->m_id)
            continue;
        // Put back after each box, so that a box without a valid colour is drawn in the caller's
        // pen and not in the colour or outline of the box before it.
        const QPen pen = painter->pen();
        if (a->m_color.isValid())
            painter->setPen(a->m_color);
        painter->drawText(a->m_rectDisplay, AnnotationAlignment::toQtFlags(a->m_alignment), a->m_text);
        if (m_editable && type->m_editable) {
            // Qt 6 outlines reach one pixel further right and down: width - 1, height - 1.
            auto outline = [painter](const QRect& r, Qt::GlobalColor color) {
                painter->setPen(color);
                painter->drawRect(r.x(), r.y(), r.width() - 1, r.height() - 1);
            };
            outline(a->m_rectDisplay, Qt::lightGray);
            outline(a->anchorRect(), Qt::red);
            for (OSType code : a->grabHandleCodes())
                outline(a->grabHandle(code), Qt::black);
        }
        painter->setPen(pen);
    }
}
