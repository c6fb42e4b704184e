/*
 * Builds the annotation dialog in code and moves values between its widgets and a borrowed
 * annotation. The constructor only lays out and wires the widgets; init must then supply the
 * annotation, and until it does, selectType, apply and accept do nothing. The text stays in the
 * editor until apply copies it, while a picked type waits in m_pendingType, where 0 means no pick.
 */
#include "EditAnnotationDialog.h"

#include "CAnnotation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Both arrays share one order, which is also that of the list's rows: row 1 is "Plumage" and
// 'plum'. A new type needs an entry in each, and kTypeCount raised.
const OSType kTypes[] = {'spec', 'plum', 'user'};
const char* const kTypeNames[] = {"Species", "Plumage", "User"};
constexpr int kTypeCount = 3;
} // namespace

EditAnnotationDialog::EditAnnotationDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("dialogAnnotation"));
    setModal(modal);
    setSizeGripEnabled(false);

    groupBox1 = new QGroupBox(this);
    groupBox1->setObjectName(QStringLiteral("groupBox1"));
    TextLabel1 = new QLabel(groupBox1);
    TextLabel1->setObjectName(QStringLiteral("TextLabel1"));
    txtAnnotation = new QTextEdit(groupBox1);
    txtAnnotation->setObjectName(QStringLiteral("txtAnnotation"));
    txtAnnotation->setAcceptRichText(false);
    TextLabel1_2 = new QLabel(groupBox1);
    TextLabel1_2->setObjectName(QStringLiteral("TextLabel1_2"));
    comboType = new QComboBox(groupBox1);
    comboType->setObjectName(QStringLiteral("comboType"));
    comboType->setEditable(false);

    auto* grid = new QGridLayout(groupBox1);
    grid->addWidget(TextLabel1, 0, 0);
    grid->addWidget(txtAnnotation, 1, 0);
    grid->addWidget(TextLabel1_2, 0, 1);
    grid->addWidget(comboType, 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);

    buttonHelp = new QPushButton(this);
    buttonHelp->setObjectName(QStringLiteral("buttonHelp"));
    buttonApply = new QPushButton(this);
    buttonApply->setObjectName(QStringLiteral("buttonApply"));
    buttonOk = new QPushButton(this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonCancel = new QPushButton(this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    for (QPushButton* b : {buttonHelp, buttonApply, buttonOk, buttonCancel})
        b->setAutoDefault(true);
    buttonOk->setDefault(true);

    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("Layout1"));
    row->setSpacing(6);
    row->addWidget(buttonHelp);
    row->addStretch(1);
    row->addWidget(buttonApply);
    row->addWidget(buttonOk);
    row->addWidget(buttonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupBox1);
    layout->addLayout(row);

    // The texts are set before the resize because the minimum size depends on them.
    languageChange();
    resize(minimumSizeHint().expandedTo(QSize(490, 276)));

    connect(buttonOk, &QPushButton::clicked, this, &EditAnnotationDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &EditAnnotationDialog::reject);
    connect(buttonApply, &QPushButton::clicked, this, &EditAnnotationDialog::apply);
    // Unlike currentIndexChanged, activated comes from the user's choice only, so filling the list
    // in init leaves no pending type; it also comes when the row already shown is chosen again.
    connect(comboType, qOverload<int>(&QComboBox::activated), this, &EditAnnotationDialog::selectType);
}

OSType EditAnnotationDialog::typeForIndex(int index)
{
    // Row 2 gives 'user'; -1 or 3 gives 0, which selectType ignores.
    return (index >= 0 && index < kTypeCount) ? kTypes[index] : 0;
}

int EditAnnotationDialog::indexForType(OSType type)
{
    for (int i = 0; i < kTypeCount; ++i) {
        if (kTypes[i] == type)
            return i;
    }
    return -1;
}

void EditAnnotationDialog::languageChange()
{
    setWindowTitle(tr("Edit Annotation"));
    groupBox1->setTitle(tr("Annotation"));
    TextLabel1->setText(tr("Text:"));
    TextLabel1_2->setText(tr("Type:"));
    buttonHelp->setText(tr("&Help"));
    // Set after the text, since setText replaces a button's shortcut with the one its ampersand
    // names.
    buttonHelp->setShortcut(QKeySequence(tr("F1")));
    buttonApply->setText(tr("&Apply"));
    buttonApply->setShortcut(QKeySequence(tr("Alt+A")));
    buttonOk->setText(tr("&OK"));
    buttonCancel->setText(tr("&Cancel"));
}

void EditAnnotationDialog::init(CAnnotation* annotation)
{
    m_annotation = annotation;
    m_pendingType = 0;
    txtAnnotation->setPlainText(annotation ? annotation->m_text : QString());
    comboType->clear();
    for (const char* name : kTypeNames)
        comboType->addItem(QString::fromLatin1(name));
    const int index = annotation ? indexForType(annotation->m_type) : -1;
    // A type not in the list shows as the first row, yet apply leaves it as it is unless the user
    // picks a row.
    comboType->setCurrentIndex(index >= 0 ? index : 0);
}

void EditAnnotationDialog::selectType(int index)
{
    const OSType type = typeForIndex(index);
    if (!m_annotation || !type)
        return;
    m_pendingType = type;
}

void EditAnnotationDialog::apply()
{
    if (!m_annotation)
        return;
    m_annotation->m_text = txtAnnotation->toPlainText();
    // With nothing picked the annotation's own type stays, even one the list can't show.
    if (m_pendingType)
        m_annotation->m_type = m_pendingType;
    m_pendingType = 0;
    m_annotation->m_modified = true;
    // Sent last, so that a receiver finds the annotation already updated and no type pending.
    emit ActionEditAnnotation(long('aply'));
}

void EditAnnotationDialog::accept()
{
    if (!m_annotation)
        return;
    // Goes through apply, so OK also sends the signal, before the dialog closes.
    apply();
    QDialog::accept();
}

void EditAnnotationDialog::reject()
{
    // Escape ends here too. Values applied earlier stay in the annotation.
    m_pendingType = 0;
    QDialog::reject();
}
