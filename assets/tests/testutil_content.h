#pragma once
#include <QByteArray>
#include <QString>

namespace testutil {

// Writes bytes to path, creating its folders.
bool writeFile(const QString& path, const QByteArray& bytes);
// A sidecar packet with the given asset:type, dc:description and dc:title (empty ones left out).
QByteArray assetPacket(const QString& type, const QString& description, const QString& title);
// A taxon packet with taxon:type and a taxon:name in English and German.
QByteArray taxonPacket(const QString& type, const QString& nameEn, const QString& nameDe);

} // namespace testutil
