/*
 * Builds the metadata panel and fills it from a template and a list of metadata objects: a tree of
 * rows on top, the notes below it, the buttons at the bottom. A template is loaded and the list
 * filled before LoadProperties, which rebuilds notes and rows. Rows and notes keep an index into
 * m_metadataList that says whose XMP an edit goes to, so LoadProperties has to follow a change of
 * the list. A single text editor is laid over the value cell of the current row; m_editedItem
 * names that row and is reset before the rows are deleted.
 */
#include "MetadataInspector.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "MetadataInspectorItem.h"
#include "MetadataInspectorListView.h"
#include "ShownText.h"
#include "XMP_Metadata.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <QFileInfo>

MetadataInspector::MetadataInspector(QWidget* parent, const QString& name)
    : QFrame(parent)
{
    setObjectName(name);
    buildWidgets();
}

MetadataInspector::~MetadataInspector()
{
    // Only the pointers are dropped; the metadata objects are not deleted here. The template is
    // the panel's own, and the widgets go with their Qt parents.
    m_metadataList.clear();
    delete m_template;
}

void MetadataInspector::buildWidgets()
{
    // Widgets join the splitter in the order they are created: the list is index 0 and the notes
    // panel index 1, which the stretch factors below rely on.
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_listView = new MetadataInspectorListView(m_splitter);

    m_notesPanel = new QFrame(m_splitter);
    auto* notesLayout = new QVBoxLayout(m_notesPanel);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(0);
    m_notesLabel = new QLabel(m_notesPanel);
    ShownText::setPlain(m_notesLabel, tr("My Notes"));
    m_notesLabel->setFrameShape(QFrame::NoFrame);
    m_notesLabel->setMargin(4);
    // Without this the label would not fill itself with the Window colour set below.
    m_notesLabel->setAutoFillBackground(true);
    QPalette pal = m_notesLabel->palette();
    pal.setColor(QPalette::Window, QColor(245, 224, 54));
    m_notesLabel->setPalette(pal);
    m_notesField = new QTextEdit(m_notesPanel);
    // Pasted text arrives without formatting, which would be lost anyway, as the notes are read
    // back with toPlainText().
    m_notesField->setAcceptRichText(false);
    m_notesField->setFrameShape(QFrame::NoFrame);
    notesLayout->addWidget(m_notesLabel);
    notesLayout->addWidget(m_notesField);
    // The properties are what the inspector is for: they get most of a small dock.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter);
    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setContentsMargins(6, 6, 6, 6);
    m_buttonLayout->setSpacing(12);
    m_applyButton = new QPushButton(tr("Apply"), this);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    for (QPushButton* b : {m_applyButton, m_cancelButton}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Both stay disabled until markChanged reports an edit.
        b->setEnabled(false);
    }
    m_buttonLayout->addWidget(m_applyButton);
    m_buttonLayout->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_buttonLayout->addWidget(m_cancelButton);
    m_buttonLayout->addStretch();
    layout->addLayout(m_buttonLayout);
    connect(m_applyButton, &QPushButton::clicked, this, &MetadataInspector::ApplyChanges);
    connect(m_cancelButton, &QPushButton::clicked, this, &MetadataInspector::CancelChanges);

    // A child of the viewport, because visualItemRect() answers in viewport coordinates and
    // PositionEditField uses them unchanged.
    m_valueEditor = new QTextEdit(m_listView->viewport());
    m_valueEditor->setAcceptRichText(false);
    m_valueEditor->setFrameShape(QFrame::NoFrame);
    m_valueEditor->setContentsMargins(0, 0, 0, 0);
    m_valueEditor->document()->setDocumentMargin(1);
    m_valueEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_valueEditor->hide();

    QFont small = font();
    small.setPointSize(11);
    // Reaches nested children too, but only those that exist by now, so it has to run after all
    // widgets are built.
    for (QWidget* w : findChildren<QWidget*>())
        w->setFont(small);
    // Measured with the font just set: a font height of 14 gives a label 19 pixels high.
    m_notesLabel->setFixedHeight(QFontMetrics(small).height() + 5);
    // The caption comes from the template: however long, it does not widen the panel.
    m_notesLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    connect(m_listView, &QTreeWidget::itemCollapsed, this, &MetadataInspector::OnItemCollapsed);
    connect(m_listView, &QTreeWidget::itemExpanded, this, &MetadataInspector::OnItemExpanded);
    connect(m_listView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnItemSelected(current); });
    // Also fires when the program fills the editor; OnPropertyValueChanged ignores that because
    // m_editedItem is not set yet.
    connect(m_valueEditor, &QTextEdit::textChanged, this, &MetadataInspector::OnPropertyValueChanged);
    // The list view alone resizes when the splitter moves: the editor follows its row then too.
    connect(m_listView, &MetadataInspectorListView::rowsLaidOut, this, [this]() {
        // isVisibleTo() leaves the panel's own state out, so the editor follows its row even while
        // the whole panel is hidden.
        if (m_valueEditor->isVisibleTo(this))
            PositionEditField();
    });
}

bool MetadataInspector::LoadTemplate(const QString& path)
{
    // Made on first use and reused by later loads. Until then m_template is null, which
    // LoadProperties tests for.
    if (!m_template)
        m_template = new InspectorTemplate;
    if (!m_template->Load(path)) {
        qWarning("MetadataInspector::LoadTemplate: Unable to load template : [%s]", qUtf8Printable(path));
        return false;
    }
    return true;
}

bool MetadataInspector::LoadTemplateFromBytes(const QByteArray& bytes)
{
    if (!m_template)
        m_template = new InspectorTemplate;
    return m_template->LoadFromBytes(bytes);
}

// Empties the list only. The rows stay on show with indexes that metadataAt() answers with null,
// so edits to them go nowhere until LoadProperties runs again.
void MetadataInspector::ClearMetadata()
{
    m_metadataList.clear();
}

// The order of calls matters: the first object is taken as the asset's own, and findProperty
// prefers earlier objects to later ones.
void MetadataInspector::AddMetadata(XMP_Metadata* metadata)
{
    if (metadata)
        m_metadataList.append(metadata);
}

void MetadataInspector::Clear()
{
    m_metadataList.clear();
    // Reset before the rows are deleted, so that no signal raised on the way reaches a row that is
    // gone.
    m_editedItem = nullptr;
    m_listView->clear();
    m_notesNode = QDomNode();
    // With the list empty and this at -1, the textChanged raised by clearing the field below finds
    // no metadata to write empty notes into.
    m_nNotesMetadataIndex = -1;
    m_notesField->clear();
    m_valueEditor->hide();
}

// Takes any index: -1 for an unbound row or notes field, or one left over from a longer list,
// gives null.
XMP_Metadata* MetadataInspector::metadataAt(int index) const
{
    return index >= 0 && index < m_metadataList.size() ? m_metadataList.at(index) : nullptr;
}

int MetadataInspector::AddPropertyElement(const QString& prefix, const QString& name)
{
    // Only the asset's own metadata (the first object) takes new properties: the taxon's is
    // shared by all its assets. Its namespace is declared from another object when needed.
    XMP_Metadata* own = metadataAt(0);
    if (!own || !own->m_document)
        return -1;
    if (!own->containsRDFNamespace(prefix)) {
        QString uri;
        for (XMP_Metadata* m : std::as_const(m_metadataList)) {
            if (m && m != own && m->containsRDFNamespace(prefix)) {
                // The namespace address is the value of the declaring attribute; for the prefix dc
                // that is xmlns:dc.
                uri = m->m_rdfDescriptions.value(prefix).attribute(QStringLiteral("xmlns:") + prefix);
                break;
            }
        }
        QDomElement desc = own->m_document->elementsByTagName(QStringLiteral("rdf:Description")).item(0).toElement();
        // With no object to take the address from, or no description to declare it on, the
        // document is left as it was.
        if (uri.isEmpty() || desc.isNull())
            return -1;
        desc.setAttribute(QStringLiteral("xmlns:") + prefix, uri);
        // The attribute was set on the document directly, so the descriptions are loaded again
        // before addPropertyElement works with the prefix.
        own->LoadRDFDescriptions();
    }
    return own->addPropertyElement(prefix, name) ? 0 : -1;
}

int MetadataInspector::findProperty(const InspectorTemplateProperty& p, bool bAdd, QDomNode* node)
{
    // The first object holding the property wins, so an asset's own value hides one of the same
    // name further down the list.
    for (int i = 0; i < m_metadataList.size(); ++i) {
        XMP_Metadata* m = m_metadataList.at(i);
        if (!m)
            continue;
        const QDomNode n = m->getPropertyNode(p.prefix, p.name);
        if (!n.isNull()) {
            *node = n;
            return i;
        }
    }
    if (!bAdd)
        return -1;
    const int index = AddPropertyElement(p.prefix, p.name);
    if (index < 0)
        return -1;
    *node = m_metadataList.at(index)->getPropertyNode(p.prefix, p.name);
    // The node is looked up again after adding, and the caller may use it only when the index is
    // not -1.
    return node->isNull() ? -1 : index;
}

bool MetadataInspector::LoadProperties(bool forceEditable)
{
    if (m_metadataList.isEmpty()) {
        qWarning("MetadataInspector::LoadProperties: Empty m_metadataList");
        return false;
    }
    if (!m_template) {
        qWarning("MetadataInspector::LoadProperties: NULL template");
        return false;
    }
    if (m_template->root().isNull()) {
        qWarning("MetadataInspector::LoadProperties: Missing template root");
        return false;
    }
    // The rows are about to be deleted, so the pointer to the edited one must go first.
    m_editedItem = nullptr;
    m_valueEditor->hide();
    m_listView->clear();
    // forceEditable overrides the stored setting. CancelChanges passes the current state, so an
    // editable panel stays editable after its reload. Without settings m_bEditable is left as it
    // is.
    if (m_pSettings)
        m_bEditable = forceEditable
            || m_pSettings->GetSettingBool(QStringLiteral("MetadataInspector"), QStringLiteral("Editable"), false);
    m_applyButton->setVisible(m_bEditable);
    m_cancelButton->setVisible(m_bEditable);

    loadNotes();
    loadSections();
    // Nothing has been edited in the new rows yet.
    setButtonsEnabled(false);
    return !m_template->sections().isEmpty();
}

void MetadataInspector::loadNotes()
{
    // Cut while the field is filled: otherwise loading the text would count as typing, and would
    // back up and mark the metadata. The connection is made again at the end, whether or not the
    // template has notes.
    disconnect(m_notesConnection);
    m_notesField->clear();
    m_notesTemplate = QDomElement();
    m_notesNode = QDomNode();
    m_nNotesMetadataIndex = -1;
    const InspectorTemplateProperty notes = m_template->notes();
    if (!notes.element.isNull()) {
        m_notesTemplate = notes.element;
        ShownText::setPlain(m_notesLabel, notes.caption);
        const bool editable = m_bEditable && notes.editable;
        m_notesField->setReadOnly(!editable);
        if (!notes.prefix.isNull()) {
            QDomNode node;
            // In editable mode a missing notes property is created here, at load time, so that
            // typing has a node to go to.
            const int index = findProperty(notes, m_bEditable, &node);
            if (index >= 0) {
                m_notesNode = node;
                m_nNotesMetadataIndex = index;
                // The property may be stored as an element or as an attribute, and the text is
                // read differently from each.
                if (node.isElement())
                    ConfinedRichText::setEditorText(m_notesField, node.toElement().text(), editable);
                else if (node.isAttr())
                    ConfinedRichText::setEditorText(m_notesField, node.toAttr().value(), editable);
            }
        }
    }
    m_notesConnection = connect(m_notesField, &QTextEdit::textChanged, this, &MetadataInspector::OnNotesValueChanged);
}

void MetadataInspector::loadSections()
{
    MetadataInspectorItem* lastSection = nullptr;
    for (const InspectorTemplateSection& s : m_template->sections()) {
        auto* section = new MetadataInspectorItem(m_listView, lastSection, s.name, s.element, QDomNode(),
                                                  MetadataInspectorItem::kSection);
        lastSection = section;
        section->setFlags(Qt::ItemIsEnabled);
        section->setExpanded(true);
        section->setIcon(0, CommonUtils::getPixmap(QStringLiteral("Arrow16D.png")));
        // Hidden until a property row lands in it, so a section with no property to show does not
        // appear.
        section->setHidden(true);
        MetadataInspectorItem* lastProperty = section;
        for (const InspectorTemplateProperty& p : s.properties) {
            QDomNode node;
            // A missing property is created only if both the panel and the property are editable;
            // otherwise it gets no row.
            const int index = findProperty(p, m_bEditable && p.editable, &node);
            if (index < 0)
                continue;
            XMP_Metadata* m = m_metadataList.at(index);
            // The row shows the entry for the template's language, while node stays the property
            // as a whole, whose entries are listed below.
            const QDomNode shown = m->getPropertyLocalizedNode(p.prefix, p.name, p.lang);
            auto* row = new MetadataInspectorItem(section, lastProperty, p.caption, p.element, shown,
                                                  MetadataInspectorItem::kProperty);
            lastProperty = row;
            row->setFlags(Qt::ItemIsEnabled);
            row->m_nMetadataIndex = index;
            section->setHidden(false);
            if (!node.isElement())
                continue;
            const QDomNodeList entries = m->getContainerOptions(node.toElement());
            // A single entry is already shown by the property row; language rows are added from
            // two entries on.
            if (entries.count() <= 1)
                continue;
            MetadataInspectorItem* lastEntry = row;
            for (int i = 0; i < entries.count(); ++i) {
                const QDomElement entry = entries.item(i).toElement();
                auto* lang = new MetadataInspectorItem(row, lastEntry, entry.attribute(QStringLiteral("xml:lang")),
                                                       p.element, entry, MetadataInspectorItem::kLanguage);
                lastEntry = lang;
                lang->setFlags(Qt::ItemIsEnabled);
                // Language rows carry the index of their property row, so an edit to either goes
                // to the same object.
                lang->m_nMetadataIndex = index;
            }
            row->setExpanded(true);
        }
    }
    // Colours depend on the order of the finished tree, so they are set once all rows exist.
    updateRowColors();
    m_listView->relayoutRows();
}

void MetadataInspector::updateRowColors()
{
    bool light = true;
    // Walks every item, hidden and collapsed ones included, so folding a branch calls for no new
    // colours.
    QTreeWidgetItemIterator it(m_listView);
    while (*it) {
        auto* row = static_cast<MetadataInspectorItem*>(*it);
        row->m_rowColor = light ? QColor(250, 248, 235) : QColor(255, 255, 255);
        light = !light;
        // Taken from the row after m_rowColor is set, so that the row has the last word on its
        // background.
        const QBrush brush(row->backgroundColor());
        row->setBackground(0, brush);
        row->setBackground(1, brush);
        ++it;
    }
}

void MetadataInspector::setButtonsEnabled(bool bEnabled)
{
    m_applyButton->setEnabled(bEnabled);
    m_cancelButton->setEnabled(bEnabled);
}

// Nothing is committed here: OnPropertyValueChanged has already written each change of the text to
// its row.
void MetadataInspector::hideEditor()
{
    m_valueEditor->hide();
    m_editedItem = nullptr;
}

void MetadataInspector::OnItemExpanded(QTreeWidgetItem* item)
{
    auto* row = static_cast<MetadataInspectorItem*>(item);
    if (row && row->m_nKind == MetadataInspectorItem::kSection)
        row->setIcon(0, CommonUtils::getPixmap(QStringLiteral("Arrow16D.png")));
}

void MetadataInspector::OnItemCollapsed(QTreeWidgetItem* item)
{
    auto* row = static_cast<MetadataInspectorItem*>(item);
    if (!row)
        return;
    if (row->m_nKind == MetadataInspectorItem::kSection)
        row->setIcon(0, CommonUtils::getPixmap(QStringLiteral("Arrow16U.png")));
    // The editor belongs to the viewport, not to its row, so it would stay in view after the row
    // is folded away.
    if (m_editedItem && m_editedItem->parent() == row)
        hideEditor();
}

void MetadataInspector::resizeEvent(QResizeEvent* e)
{
    // A hidden editor needs no placing; OnItemSelected positions it again before showing it.
    if (m_valueEditor && m_valueEditor->isVisible())
        PositionEditField();
    QFrame::resizeEvent(e);
}
