/*
 * Declares a Qt frame that shows and edits metadata objects handed to it one by one, with a
 * template choosing the rows. It keeps plain pointers to those objects, which must stay alive
 * while they are listed, but owns the template. Edits go straight into the objects' documents; the
 * two public slots then save them or bring back the backup.
 */
#pragma once
#include "AssetInspector.h"
#include "InspectorTemplate.h"

#include <QDomElement>
#include <QDomNode>
#include <QFrame>
#include <QList>
#include <QString>

class CSettingsManager;
class MetadataInspectorItem;
class MetadataInspectorListView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTreeWidgetItem;
class XMP_Metadata;

// The metadata inspector: the selected asset's and its taxon's XMP properties as sections,
// property and language rows chosen by a template, a notes field, and Apply and Cancel for
// edits made in place.
class MetadataInspector : public QFrame, public AssetInspector
{
    Q_OBJECT
public:
    explicit MetadataInspector(QWidget* parent = nullptr, const QString& name = QString());
    ~MetadataInspector() override;

    bool LoadTemplate(const QString& path) override;
    bool LoadTemplateFromBytes(const QByteArray& bytes);
    void ClearMetadata() override;
    void AddMetadata(XMP_Metadata* metadata) override;
    bool LoadProperties(bool forceEditable) override;
    void Clear() override;
    void setAssetPath(const QString& path) override { m_strAssetPath = path; }
    // Returns 0, the index of the asset's own metadata, or -1 when the property could not be
    // added.
    int AddPropertyElement(const QString& prefix, const QString& name);
    // Does nothing while no row is current.
    void PositionEditField();

    MetadataInspectorListView* listView() const { return m_listView; }
    QTextEdit* valueEditor() const { return m_valueEditor; }
    QTextEdit* notesField() const { return m_notesField; }
    QLabel* notesLabel() const { return m_notesLabel; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    bool isEditable() const { return m_bEditable; }
    const QList<XMP_Metadata*>& metadataList() const { return m_metadataList; }

    // Sent with ChangesApplied, and named in a save failure when the object has no file path of
    // its own.
    QString m_strAssetPath;
    CSettingsManager* m_pSettings = nullptr;

public slots:
    void ApplyChanges();
    void CancelChanges();

signals:
    // Sent when at least one object was saved, even if others failed.
    void ChangesApplied(const QString& path);

protected:
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void OnItemSelected(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnPropertyValueChanged();
    void OnNotesValueChanged();

private:
    void buildWidgets();
    void loadNotes();
    void loadSections();
    XMP_Metadata* metadataAt(int index) const;
    // Finds the property in the list, adding it when editable rules allow; index or -1.
    int findProperty(const InspectorTemplateProperty& p, bool bAdd, QDomNode* node);
    // The pointer must not be null; callers check it first.
    void markChanged(XMP_Metadata* metadata);
    void hideEditor();
    void updateRowColors();
    void setButtonsEnabled(bool bEnabled);

    MetadataInspectorListView* m_listView = nullptr;
    // Not owned; index 0 is the asset's own metadata.
    QList<XMP_Metadata*> m_metadataList;
    InspectorTemplate* m_template = nullptr;
    QDomElement m_notesTemplate;
    QDomNode m_notesNode;
    // The object in m_metadataList that holds m_notesNode. At -1, text typed into the notes is not
    // stored.
    int m_nNotesMetadataIndex = -1;
    QTextEdit* m_valueEditor = nullptr;
    QSplitter* m_splitter = nullptr;
    QFrame* m_notesPanel = nullptr;
    QLabel* m_notesLabel = nullptr;
    QTextEdit* m_notesField = nullptr;
    // Null while the editor is being filled, which tells a text set by the program from one typed
    // by the user.
    MetadataInspectorItem* m_editedItem = nullptr;
    bool m_bEditable = false;
    QHBoxLayout* m_buttonLayout = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // Kept so that loadNotes can cut just this connection while it fills the field.
    QMetaObject::Connection m_notesConnection;
};
