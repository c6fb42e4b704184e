#pragma once
#include <QList>
#include <QPoint>
#include <QString>

class CAnnotation;
class CAnnotationType;
class QDomElement;
class QPainter;

// The annotations of one picture, in reading order; the list owns them. Reads and writes
// the `ant` children of the asset:annotations property element and scales the boxes from
// base-size pixels to the displayed picture.
class CAnnotations
{
public:
    static constexpr int kDefaultBaseWidth = 640;
    static constexpr int kDefaultBaseHeight = 480;

    CAnnotations() = default;
    virtual ~CAnnotations();
    CAnnotations(const CAnnotations&) = delete;
    CAnnotations& operator=(const CAnnotations&) = delete;

    int count() const { return int(m_list.size()); }
    bool isEmpty() const { return m_list.isEmpty(); }
    CAnnotation* at(int i) const { return m_list.value(i); }
    const QList<CAnnotation*>& annotations() const { return m_list; }
    // Takes ownership.
    void append(CAnnotation* annotation);
    // Deletes the annotation when the list holds it and marks the list modified.
    bool remove(CAnnotation* annotation);
    void clear();

    // False for a null element (the list untouched); else the list is replaced by the
    // element's `ant` elements at any depth, an `ant` inside another `ant` not counted.
    bool LoadFromDomElement(const QDomElement& element);
    // Replaces the element's `ant` elements by the list's; other children and the
    // attributes stay. Clears every modified flag.
    void SaveToDomElement(QDomElement& element);

    void setDisplayBounds(int x, int y, int width, int height);
    QPoint NaturalFromDisplayPoint(const QPoint& p) const;
    // A new box "new" of type 'spec', 120 x 80 at base size, anchored left-top at p; null
    // (nothing added) while the list is scaled to nothing.
    CAnnotation* AddNew(const QPoint& p);
    bool isModified() const;
    QString getAsLineDelimited() const;
    void PaintType(CAnnotationType* type, QPainter* painter) const;

    QPoint m_displayOffset{0, 0};
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    int m_baseWidth = -1;
    int m_baseHeight = -1;
    bool m_modified = false;
    bool m_editable = false;
    bool m_visible = true;

private:
    QList<CAnnotation*> m_list;
};
