#pragma once
#include <QString>
#include <QWidget>

class CSettingsManager;

// The metadata inspector: property rows of the selected assets' XMP metadata with Apply and
// Cancel. The shell the main window docks and wires; its rows come with the inspector itself.
class MetadataInspector : public QWidget
{
    Q_OBJECT
public:
    explicit MetadataInspector(QWidget* parent = nullptr, const QString& name = QString());
    ~MetadataInspector() override;

    CSettingsManager* m_pSettings = nullptr;

signals:
    void ChangesApplied(const QString& path);
};
