/*
 * Holds the dialog's widgets and the two managers it works on. The constructor takes neither
 * manager, so both pointers stay null until init hands them over, and init has to come before any
 * slot that needs them. Closing with OK runs accept, which may refuse and leave its reason in
 * refusal().
 */
#pragma once
#include "OSType.h"

#include <QDialog>

// Forward declarations are enough because only pointers to these types appear below; code that
// uses the widgets includes their headers itself.
class CSettingsManager;
class DataSourcesManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The modal Preferences dialog: general flags, viewer options, data sources and user folders,
// and the text viewer's font. Writes back only on OK.
class PrefsDialog : public QDialog
{
    Q_OBJECT
public:
    // exec() runs a QDialog modally whatever modal says; with show() the default of false leaves
    // other windows usable.
    explicit PrefsDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~PrefsDialog() override;

    virtual OSType GetNextFreeDataSourceID();
    virtual bool dataSourcesHaveChanged();

    // Why OK was refused last, empty when it was not.
    QString refusal() const { return m_refusal; }

    // These pointers have no initialiser, so they are indeterminate until the constructor assigns
    // them.
    QTabWidget* tabWidget;
    QToolButton* btnFullScreenBkgndColour;
    QCheckBox* cbSaveState;
    QCheckBox* cbSaveNavBrowserState;
    QCheckBox* cbAutoSaveEditableDocs;
    QCheckBox* cbMoviesAutoPlay;
    QCheckBox* cbMoviesLoop;
    QLabel* lblPaths1;
    QTreeWidget* lvDataSources;
    QPushButton* btnSelectDataPath;
    QPushButton* btnDeleteDataPath;
    QPushButton* btnAddDataPath;
    QLineEdit* lineEditUserDataPath;
    QPushButton* btnSelectUserDataPath;
    QLineEdit* lineEditSnapshotsPath;
    QPushButton* btnSelectSnapshotsPath;
    QLineEdit* lineEditListsPath;
    QPushButton* btnSelectListsPath;
    QComboBox* comboBoxHTMLFont;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

public slots:
    void accept() override;
    // QDialog also calls this for Esc, not just for a Cancel button.
    void reject() override;
    virtual void init(CSettingsManager* settings, DataSourcesManager* sources);
    virtual void OnFullScreenBkgndColourSelected();
    virtual void OnSelectDataPath();
    virtual void OnDeleteSelectedDataPath();
    virtual void OnAddDataPath();
    virtual void PromptForPath(const QString& name, QLineEdit* edit);
    virtual void OnSelectUserDataPath();
    virtual void OnSelectSnapshotsPath();
    virtual void OnSelectListsPath();

protected slots:
    virtual void languageChange();

private:
    QTreeWidgetItem* appendDataSourceRow(QTreeWidgetItem* after, const QString& path, bool enabled, const QString& id);
    QString chooseFolder(const QString& start, const QString& caption, const QString& name);
    QString checkRows() const;
    QColor buttonColour() const;
    void setButtonColour(const QColor& colour);
    bool writeMapFlags();

    CSettingsManager* m_settingsManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    bool m_bDataSourcesChanged = false;
    // A default QColor is invalid, so isValid() is false until a colour is assigned.
    QColor m_colour;
    QString m_refusal;
    QLabel* textLabel2_2;
    QLabel* lblPaths2;
    QLabel* textLabel2_3;
    QLabel* textLabel3;
    QLabel* textLabel2;
};
