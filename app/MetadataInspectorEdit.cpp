/*
 * Turns what the user does in the panel into changes of the metadata. Selecting an editable row
 * opens the editor over its value, and each change of text goes at once into the object's
 * document, after a backup has been taken. Apply saves the objects marked as modified; Cancel
 * restores them and rebuilds the rows.
 */
#include "MetadataInspector.h"
#include "ConfinedRichText.h"
#include "MetadataInspectorItem.h"
#include "MetadataInspectorListView.h"
#include "Prompter.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTextEdit>

void MetadataInspector::OnItemSelected(QTreeWidgetItem* item)
{
    if (!item)
        return;
    hideEditor();
    auto* row = static_cast<MetadataInspectorItem*>(item);
    if (!m_bEditable || !row->isEditable())
        return;
    PositionEditField();
    ConfinedRichText::setEditorText(m_valueEditor, row->getValue(), true);
    m_valueEditor->show();
    m_valueEditor->setFocus();
    // Set last: filling the editor raises textChanged, and with a row already set, merely
    // selecting it would mark the metadata as modified.
    m_editedItem = row;
}

void MetadataInspector::PositionEditField()
{
    QTreeWidgetItem* current = m_listView ? m_listView->currentItem() : nullptr;
    if (!m_valueEditor || !current)
        return;
    QRect r = m_listView->visualItemRect(current);
    r.setLeft(m_listView->header()->sectionPosition(1));
    // Set after the left edge, which moves without changing the right one. A column 200 wide gives
    // an editor of 199.
    r.setWidth(m_listView->header()->sectionSize(1) - 1);
    m_valueEditor->setGeometry(r);
}

void MetadataInspector::markChanged(XMP_Metadata* metadata)
{
    metadata->m_modified = true;
    setButtonsEnabled(true);
}

void MetadataInspector::OnPropertyValueChanged()
{
    if (!m_editedItem)
        return;
    XMP_Metadata* m = metadataAt(m_editedItem->m_nMetadataIndex);
    if (!m)
        return;
    // Only the first edit takes a backup; a later one would overwrite the original state with
    // edited text.
    if (m->m_backup.isEmpty())
        m->SaveToBackup();
    const QString text = m_valueEditor->toPlainText();
    // An element without text has no node to hold the value, so an empty one is added first.
    if (m_editedItem->m_node.isElement() && !m_editedItem->hasChildTextNode()) {
        QDomNode textNode = m->createTextNode(QString());
        m_editedItem->appendChildNode(textNode);
    }
    m_editedItem->setValue(text);
    // The property row above may show the same entry, so the reload starts there.
    if (m_editedItem->m_nKind == MetadataInspectorItem::kLanguage && m_editedItem->parent())
        static_cast<MetadataInspectorItem*>(m_editedItem->parent())->DeepReload();
    else
        m_editedItem->DeepReload();
    // The reload re-flows the rows: the edited one may have moved or changed its height.
    PositionEditField();
    markChanged(m);
}

void MetadataInspector::OnNotesValueChanged()
{
    XMP_Metadata* m = metadataAt(m_nNotesMetadataIndex);
    if (!m)
        return;
    if (m->m_backup.isEmpty())
        m->SaveToBackup();
    if (m_notesNode.isNull())
        return;
    m->setPropertyValue(m_notesNode.toElement(), m_notesField->toPlainText(), QString());
    markChanged(m);
}

void MetadataInspector::ApplyChanges()
{
    QStringList failures;
    int saved = 0;
    for (XMP_Metadata* m : std::as_const(m_metadataList)) {
        if (!m || !m->m_modified)
            continue;
        // A refused save keeps its mark and backup, so Apply or Cancel can still act on it.
        if (m->Save())
            ++saved;
        else
            failures.append(QDir::toNativeSeparators(m->m_filePath.isEmpty() ? m_strAssetPath : m->m_filePath)
                            + QStringLiteral(": ") + m->saveFailure());
    }
    hideEditor();
    // With the editor gone, the row must be chosen again to edit it again.
    m_listView->setCurrentItem(nullptr);
    setButtonsEnabled(!failures.isEmpty());
    if (!failures.isEmpty())
        Prompter::instance()->warning(this, tr("Info"),
                                      tr("These changes could not be saved:\n%1").arg(failures.join(QLatin1Char('\n'))));
    else if (saved == 0)
        // The edits went elsewhere meanwhile (a tile saved or dropped them): say so rather than look saved.
        Prompter::instance()->information(this, tr("Info"), tr("There was nothing to save: no metadata shown here holds unsaved changes."));
    if (saved > 0)
        emit ChangesApplied(m_strAssetPath);
}

void MetadataInspector::CancelChanges()
{
    for (XMP_Metadata* m : std::as_const(m_metadataList)) {
        if (m && m->m_modified && m->RestoreFromBackup())
            m->m_modified = false;
    }
    // Rows and notes refer to nodes from before the restore, so they are built anew.
    LoadProperties(m_bEditable);
    // LoadProperties leaves the buttons alone when it returns early, as with an empty list.
    setButtonsEnabled(false);
}
