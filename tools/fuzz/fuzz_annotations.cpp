// Annotation XML: read an asset:annotations element, scale, edit, write and read back.
#include "CAnnotation.h"
#include "CAnnotations.h"

#include <QDomDocument>
#include <QGuiApplication>

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    QDomDocument doc;
    if (!doc.setContent(fuzzBytes(data, size), false))
        return 0;
    QDomElement element = doc.documentElement();
    CAnnotations list;
    if (!list.LoadFromDomElement(element))
        return 0;
    list.setDisplayBounds(3, 4, 320, 240);
    for (CAnnotation* a : list.annotations()) {
        bool changed = false;
        a->changeAlignmentFromPoint(a->m_rectDisplay.center(), &changed);
        a->calculateNewSizeFromNewCorner(a->m_rectDisplay.bottomRight() + QPoint(5, 5), list.m_displayOffset);
        a->calculateRectsFromNewAnchorPoint(QPoint(10, 10));
    }
    list.AddNew(QPoint(7, 7));
    list.getAsLineDelimited();
    const int count = list.count();
    list.SaveToDomElement(element);

    // What was written reads back as the same boxes.
    QDomDocument again;
    if (!again.setContent(doc.toString(), false))
        __builtin_trap();
    CAnnotations back;
    if (!back.LoadFromDomElement(again.documentElement()) || back.count() != count)
        __builtin_trap();
    for (int i = 0; i < count; ++i) {
        const CAnnotation* a = list.at(i);
        const CAnnotation* b = back.at(i);
        if (b->m_type != a->m_type || b->m_text != a->m_text)
            __builtin_trap();
        // Stored coordinates are 16-bit: boxes moved past that range read back cut to it.
        const QRect& r = a->m_rectNatural;
        const bool inRange = qMax(qAbs(r.left()), qAbs(r.top())) < 16000 && qMax(qAbs(r.width()), qAbs(r.height())) < 16000;
        if (inRange && b->m_rectNatural != r)
            __builtin_trap();
    }
    return 0;
}
