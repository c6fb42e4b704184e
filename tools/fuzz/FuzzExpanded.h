#pragma once
// How the page targets read their inputs, shared with the tests that replay them elsewhere.
#include <QByteArray>

#include <algorithm>

// A small input stands for a large page: after a \x01, the character that follows says how often
// (its code squared) the text up to the next \x01, or the end, is repeated, up to maxSize bytes.
inline QByteArray fuzzExpanded(const QByteArray& input, qsizetype maxSize)
{
    const qsizetype mark = input.indexOf('\x01');
    if (mark < 0 || mark + 1 >= input.size())
        return input;
    const qsizetype times = qsizetype(uchar(input[mark + 1])) * uchar(input[mark + 1]);
    const qsizetype from = mark + 2;
    qsizetype end = input.indexOf('\x01', from);
    const QByteArray tail = end < 0 ? QByteArray() : input.mid(end + 1);
    if (end < 0)
        end = input.size();
    const QByteArray body = input.mid(from, end - from);
    QByteArray page = input.left(mark);
    const qsizetype room = std::max<qsizetype>(0, maxSize - page.size() - tail.size());
    page += body.repeated(int(body.isEmpty() ? 0 : std::min(times, room / body.size())));
    return page + tail;
}
