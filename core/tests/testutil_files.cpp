/*
 * Writes and reads whole files; after a failed check writeFile itself returns, and the calling
 * test runs on.
 */
#include "testutil_files.h"

#include <QFile>
#include <QtTest>

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
