#pragma once
#include "OSType.h"

#include <QCursor>
#include <QRect>

// A rectangle of an owner widget that stands for something: an image button, or an
// annotation's anchor, handle or box. The owner keeps its own coordinates.
class CHotSpot
{
public:
    CHotSpot(unsigned long type, long index, unsigned long id, const QRect& rect, const QCursor& cursor,
             void* data, bool visible);
    // Lists delete their hot spots through this base, whatever the derived class.
    virtual ~CHotSpot();

    CHotSpot(const CHotSpot&) = delete;
    CHotSpot& operator=(const CHotSpot&) = delete;

    unsigned long m_type; // 'butn', 'anch', 'anno', 'grLT' ...
    long m_index;
    QRect m_rect;
    QCursor m_cursor;
    unsigned long m_id;
    bool m_bVisible;
    void* m_data; // not owned
};
