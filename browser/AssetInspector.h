#pragma once
#include <QString>

class XMP_Metadata;

// What a pane asks of the metadata inspector when a tile is selected; the inspector in the
// program implements it, tests record the calls.
class AssetInspector
{
public:
    virtual ~AssetInspector() = default;

    // Empties the inspector (a new asset list).
    virtual void Clear() = 0;
    // The property template; false when it cannot be read.
    virtual bool LoadTemplate(const QString& file) = 0;
    virtual void ClearMetadata() = 0;
    virtual void AddMetadata(XMP_Metadata* metadata) = 0;
    // False when there is nothing to show (no metadata or no template).
    virtual bool LoadProperties(bool bEditable) = 0;
    // The asset path sent back with ChangesApplied after an edit.
    virtual void setAssetPath(const QString& path) = 0;
};
