#pragma once
#include <QByteArray>
#include <QString>

// File helpers of the sample generator. Settings and other files a start reads
// are written through a temporary file and renamed; bulk content is written
// straight into the fresh staging folder, every write and close checked.
class SampleFiles
{
public:
    static bool writeAtomic(const QString& path, const QByteArray& bytes, QString* error);
    static bool writePlain(const QString& path, const QByteArray& bytes, QString* error);
    static bool makePath(const QString& dir, QString* error);
    static bool readAll(const QString& path, QByteArray* bytes, QString* error);
};
