#pragma once
#include "AssetInspector.h"

#include <QString>
#include <QWidget>

class CSettingsManager;
class XMP_Metadata;

// The metadata inspector: property rows of the selected assets' XMP metadata with Apply and
// Cancel. The shell the main window docks and wires; its rows come with the inspector itself.
class MetadataInspector : public QWidget, public AssetInspector
{
    Q_OBJECT
public:
    explicit MetadataInspector(QWidget* parent = nullptr, const QString& name = QString());
    ~MetadataInspector() override;

    // What a pane hands over when a tile is selected; the rows come with the inspector itself.
    void Clear() override;
    bool LoadTemplate(const QString& file) override;
    void ClearMetadata() override;
    void AddMetadata(XMP_Metadata* metadata) override;
    void LoadProperties(bool bEditable) override;
    void setAssetPath(const QString& path) override { m_assetPath = path; }
    QString assetPath() const { return m_assetPath; }

    CSettingsManager* m_pSettings = nullptr;

private:
    QString m_templateFile;
    QString m_assetPath;
    QList<XMP_Metadata*> m_metadata; // not owned
    bool m_bEditable = false;

signals:
    void ChangesApplied(const QString& path);
};
