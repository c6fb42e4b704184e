#pragma once
#include <QByteArray>
#include <QString>

// Writes bytes to a file and fails the running test when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes, or "<unreadable>" when it cannot be opened.
QByteArray readFile(const QString& path);

