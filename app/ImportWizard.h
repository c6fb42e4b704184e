#pragma once
#include "OSType.h"

#include <QStringList>
#include <QWizard>
#include <memory>

class CAssetList;
class CPresenter;
class CSettingsManager;
class CTaxon;
class QLabel;
class QTableWidget;
class QTextEdit;
class QWizardPage;

// Three pages: where the files go, a table to tick them and set their type and extra fields,
// and the report of the import that AssetImportEngine carries out.
class ImportWizard : public QWizard
{
    Q_OBJECT
public:
    enum { PageConfirm, PageConfigure, PageDone };

    explicit ImportWizard(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~ImportWizard() override;

    // Makes, runs and deletes a wizard for the files, parented to the pane.
    static void Run(const QStringList& files, const QString& taxonName, const QString& taxonPath, CPresenter* pane);

    QWizardPage* m_pageConfirm;
    QWizardPage* m_pageConfigure;
    QWizardPage* m_pageDone;
    QLabel* m_label1;
    QLabel* m_label2;
    QLabel* m_label3;
    QTableWidget* m_assetTable;
    QTextEdit* m_textResults;

    QString taxonFolder() const { return m_taxonFolder; }
    QString destFolder() const { return m_destFolder; }
    const CAssetList* assetList() const { return m_assetList.get(); }
    int importedCount() const { return m_imported; }

public slots:
    virtual void init(const QStringList& files, const QString& taxonName, const QString& taxonPath, CPresenter* pane);
    virtual void LoadAssetTable();
    virtual void ImportSelectedAssets();
    virtual void OnValueChanged(int row, int col);

protected slots:
    virtual void languageChange();

private:
    void showPage(int id);
    void prepareConfirm();
    void prepareConfigure();
    void prepareDone();
    void setTypeIcon(int row, OSType type, bool hasViewer);

    CPresenter* m_presenter = nullptr;
    CSettingsManager* m_settingsManager = nullptr;
    QStringList m_files;
    QString m_taxonName;
    QString m_taxonFolder;
    OSType m_destDataSource = 'user';
    QString m_destFolder;
    std::unique_ptr<CTaxon> m_taxon;
    QStringList m_columnHeads;
    QStringList m_columnTags;
    bool m_bShowThumbnails = true;
    std::unique_ptr<CAssetList> m_assetList;
    bool m_bError = false;
    int m_imported = 0;
};
