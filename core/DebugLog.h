#pragma once
#include <QLoggingCategory>

// The category plain qDebug lines go to. A line written on a hot path as
// qCDebug(defaultLog, ...) is the same line, its arguments made only while debug lines are kept.
inline const QLoggingCategory& defaultLog()
{
    return *QLoggingCategory::defaultCategory();
}
