#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class DataSourcesManager;
class FullTextIndex;

// Writes bytes to a file (folders made as needed) and fails the running test when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
QByteArray fromHex(const char* spaced);

// A data-sources manager without settings: sources are "id=path" or "id=path=off".
std::unique_ptr<DataSourcesManager> makeSources(const QStringList& sources);

// An index over the given manager with its files at dir/id.dict and dir/id.docs.
std::unique_ptr<FullTextIndex> makeIndex(DataSourcesManager* sources, const QString& dir, const QString& id = "text",
                                         const QString& filter = QString());

// A small XMP sidecar whose dc:description holds text (in an "x-default" alternative).
QByteArray sidecar(const QString& description, const QString& about = QString(), const QString& title = QString());

// The paths of the index's document lists, volume after volume.
QStringList docPaths(const FullTextIndex& index);
