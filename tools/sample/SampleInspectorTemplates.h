#pragma once
#include <QString>

// The metadata inspector's templates of the sample: one per language (en, de and the
// scientific naming language sc), each covering the properties of every asset kind
// (pictures, clips, sounds, text pages) and of taxa. Sections whose properties an asset
// lacks stay hidden in the inspector.
class SampleInspectorTemplates
{
public:
    static QString text(const QString& language);
    static bool write(const QString& templatesDir, QString* error);
};
