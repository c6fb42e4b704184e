#pragma once
#include "LayoutBackstop.h"
#include "WorkerPictures.h"

#include <QObject>

// A picture asked of the layout worker, the events but input taken until it is answered.
inline LayoutBackstop::DecodedPicture fuzzDecodedPicture(const LayoutBackstop::PictureRequest& request)
{
    QObject context;
    LayoutBackstop::DecodedPicture out;
    bool done = false;
    LayoutBackstop::requestPicture(request, &context, [&](const LayoutBackstop::DecodedPicture& d) {
        out = d;
        done = true;
    });
    LayoutBackstop::takeEventsUntil([&] { return done; });
    return out;
}
