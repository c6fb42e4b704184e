/*
 * Stores the values of one hot spot; the data pointer is kept but not freed here.
 */
#include "CHotSpot.h"

CHotSpot::CHotSpot(unsigned long type, long index, unsigned long id, const QRect& rect, const QCursor& cursor,
                   void* data, bool visible)
    : m_type(type)
    , m_index(index)
    , m_rect(rect)
    , m_cursor(cursor)
    , m_id(id)
    , m_bVisible(visible)
    , m_data(data)
{
}

CHotSpot::~CHotSpot() = default;
