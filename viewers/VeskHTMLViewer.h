#pragma once
#include "RegularFile.h"
#include "TextPageTile.h"
#include "VeskViewer.h"

#include <QMap>
#include <QStringList>
#include <QUrl>

class BookmarkListView;
class FindDialog;
class QLabel;
class QMainWindow;
class QPrinter;
class QSplitter;
class QTreeWidgetItem;
class TextReferenceManager;
class VeskTextBrowser;

// The tile of a text page: a title bar over a splitter with the page's Contents list (its
// anchors) and the page itself. Notes pages can be edited and are saved back into their file
// with everything outside the body kept as it was.
class VeskHTMLViewer : public VeskViewer, public TextPageTile
{
    Q_OBJECT
public:
    static constexpr float kAspectRatio = 1.333f;
    static constexpr const char* kSettingContentsWidth = "ContentsWidth";
    static constexpr const char* kSettingFontFace = "FontFace";
    static constexpr const char* kSettingFontSize = "FontSize";
    static constexpr const char* kSettingAntialias = "Antialias";
    static constexpr const char* kSettingAutoSave = "AutoSave";
    static constexpr const char* kMissingTextRefsLog = "MissingTextRefs.log";

    VeskHTMLViewer(OSType mode, QWidget* parent = nullptr, const char* name = nullptr);
    ~VeskHTMLViewer() override;

    int Load(const QString& url, OSType type, long index) override;
    int Load(const QString& url) override;
    void Unload() override;
    void UpdateSettings() override;
    void ClearMetadata() override;
    void ShowPopupMenu(QPoint point) override;
    float getAspectRatio() override { return kAspectRatio; }
    int LoadThumbnail(const QString& url, OSType type, long index, bool bReadUserData = false) override;
    bool ApplyMetadata() override;

    // Puts the page's title into metadata as dc:description; false only without metadata.
    bool LoadNativeMetadata(const QString& path, XMP_Metadata* metadata, bool unused = false) override;
    // Reads the character set the page's head declares; its Qt name, or empty when the file
    // cannot be opened.
    QString setCharacterEncoding(const QString& path);
    QString characterSet() const { return m_characterSet; }
    // Folders where pictures and pages named by the page are looked up first.
    void setMIMESourcePaths(const QStringList& paths) override;
    void setTextReferenceManager(TextReferenceManager* manager) override { m_textReferenceManager = manager; }
    void setDataPaths(const QStringList& paths) override { m_dataPaths = paths; }
    void setUserDataPath(const QString& folder) override { m_userDataPath = folder; }
    // The folders whose files the page may read: the data sources and the application's own.
    QStringList readableFolders() const;

    void ApplySettings(SettingsMap* settings);
    int getContentsPanelWidth() const;
    void setContentsPanelWidth(int width);

    // Editing and saving notes pages. QuerySaveChanges is false when the edits are still
    // unsaved: Cancel was chosen, or Yes and a failed save was not given up. Save is false
    // when nothing was written.
    bool QuerySaveChanges();
    // Saves; after a failed save asks whether to save again, discard the edits or keep them.
    // False when they are kept unsaved.
    bool SaveOrAsk();
    // The page's edits first (saved with AutoSave, else asked), then the Info.
    bool QueryLeave() override;
    bool Save();
    // What tells the bytes the page would take saved with a markup as the editor's, as Save writes
    // it (-1 when it cannot be told): the page is read here, the markup put in it on any thread.
    std::function<qint64(const QString& html)> savedSize() const;
    bool isEditable() const;
    bool isModified() const;
    void setEditable(bool editable);

    void HighlightSearchTerms(const QStringList& terms) override;

    // Text references.
    void GetTextRefsFromMetadata();
    QString LookupTextRef(const QString& kind, const QString& id) const;
    QString GetAllReferences(bool missingOnly, bool unused = false) const;
    void LogMissingReferences() override;
    void CopyReference();
    void CopyAllReferences();

    // Contents list.
    bool PopulateNavigatorFromAnchors();

    // Lays the page out on the printer and prints every page; false when nothing was printed, the
    // print ended because the page or the viewer went meanwhile, or another print runs.
    bool PrintTo(QPrinter* printer);
    // Number of pages PrintTo gives on this printer; 0 while another print runs.
    int PrintPageCount(QPrinter* printer);

    // A picture or a page in a tool window of its own; null when nothing opened. A picture's
    // title and caption are shown as written once the layout worker has tried them.
    QMainWindow* OpenLinkInPopupWindow(const QString& path, const QString& title, const QString& caption);
    // A web, FTP or PDF link for the desktop's opener; file is the PDF document, else empty.
    void OpenExternalLink(const QUrl& link, const QString& file);

    VeskTextBrowser* browser() const { return m_browser; }
    BookmarkListView* contentsList() const { return m_contentsList; }
    QLabel* titleLabel() const { return m_titleLabel; }
    FindDialog* findDialog() const { return m_findDialog; }
    QSplitter* splitter() const { return m_splitter; }
    // The page menu as a right click at pos (viewport coordinates) would show it.
    QMenu* CreatePageMenu(const QPoint& pos);

    int m_nContentsWidth = 50;
    TextReferenceManager* m_textReferenceManager = nullptr; // not owned
    QMap<QString, QString> m_textReferences;                // kind -> table name
    QStringList m_dataPaths;                                // enabled data sources
    QString m_userDataPath;

public slots:
    void OnNavigatorSelect(QTreeWidgetItem* item);
    void OnBrowserPopupMenu(int id);

protected slots:
    void ActionViewerPopUpMenu(int id);
    void OnBrowserMessage(const QUrl& link);
    void OnBrowserLinkClicked(const QUrl& link);
    void OnBrowserLinkRefused(const QString& link, const QString& reason);
    void OnClicked();
    void print();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // A tool window sized to what its browser shows, within the screen.
    void fitPopupWindow(QMainWindow* window, VeskTextBrowser* browser);
    bool readForSave(RegularFile::Folder* folder, QString* name, QByteArray* page, QString* error) const;
    void EditToggle();
    void DropEdits();
    // Shows the page as it is on disk again.
    void RevertToSaved();
    void Find();
    void ApplyFormat(int id);
    void ShowReferenceBubble(const QString& kind, const QString& id);
    bool settingOn(const char* key, bool def) const;
    void applyContentsPanelWidth();

    QSplitter* m_splitter = nullptr;
    BookmarkListView* m_contentsList = nullptr;
    VeskTextBrowser* m_browser = nullptr;
    FindDialog* m_findDialog = nullptr;
    QLabel* m_titleLabel = nullptr;
    QString m_characterSet;
    bool m_bContentsWidthPending = false; // the list's width waits for the tile's size
    static constexpr int kMinPageWidth = 100;
    // How long the status line shows what a paste left out.
    static constexpr int kPasteMessageMs = 20000;
};
