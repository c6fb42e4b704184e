#pragma once
#include "OSType.h"

#include <QDialog>

class CAnnotation;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;

// Edits the text and type of one annotation. A type picked in the list is held until Apply
// or OK, which write text and type, mark the annotation modified and signal 'aply'; Cancel
// drops what was not applied.
class EditAnnotationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit EditAnnotationDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = Qt::WindowFlags());

    // Types of the list, in its order.
    static OSType typeForIndex(int index);
    static int indexForType(OSType type);

    virtual void init(CAnnotation* annotation);
    CAnnotation* annotation() const { return m_annotation; }
    OSType pendingType() const { return m_pendingType; }

    QTextEdit* txtAnnotation = nullptr;
    QComboBox* comboType = nullptr;
    QPushButton* buttonHelp = nullptr;
    QPushButton* buttonApply = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;

public slots:
    void accept() override;
    void apply();
    void selectType(int index);

signals:
    void ActionEditAnnotation(long code);

protected slots:
    virtual void languageChange();
    void reject() override;

private:
    QGroupBox* groupBox1 = nullptr;
    QLabel* TextLabel1 = nullptr;
    QLabel* TextLabel1_2 = nullptr;
    CAnnotation* m_annotation = nullptr; // not owned
    OSType m_pendingType = 0;            // picked in the list, not yet applied
};
