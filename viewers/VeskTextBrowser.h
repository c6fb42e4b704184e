#pragma once
#include "LayoutBackstop.h"
#include "PageFileAccess.h"
#include "WorkerPictures.h"

#include <QHash>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>

#include <functional>
#include <memory>

class QMenu;

// The text browser of a page tile. It follows no link by itself (openLinks is off): the tile
// handles anchorClicked and hands what is not its own to setSource, which opens web, FTP and
// "pdf" links with the desktop's opener and follows local pages and anchors. Pages are decoded
// with the character set their head declares; pictures are looked up in the page's folder of
// every data source first, and nothing is ever fetched from the network. A page, its pictures
// and the pages its links open are read only as PageFileAccess allows, and the page's nesting
// is bounded before it is laid out.
class VeskTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    // What a picture's header tells: its size (invalid when it tells none here) and whether it
    // decodes scaled.
    struct PictureHeader {
        QSize size;
        bool scaled = false;
    };
    // Ids of the page menu; the tile's common items keep theirs (105 Info, 106 Remove).
    enum PopupId : int {
        kPrint = 100,
        kCut = 101,
        kCopy = 102,
        kPaste = 103,
        kDelete = 104,
        kInfo = 105,
        kRemove = 106,
        kLargerText = 200,
        kSmallerText = 201,
        kFind = 202,
        kCopyReference = 203,
        kCopyAllReferences = 204,
        kEdit = 205,
        kSave = 206,
        kFormat = 207,
        kPlain = 400,
        kBold = 401,
        kItalic = 402,
        kUnderline = 403,
        kColour = 404
    };

    explicit VeskTextBrowser(QWidget* parent = nullptr, const char* name = nullptr);
    ~VeskTextBrowser() override;

    // Shows a local page (the tile's own Load); links go through setSource instead. False,
    // with nothing shown, when the page may not be read.
    bool ShowPage(const QString& path);
    // The width the browser will have when shown, while it is hidden.
    void setExpectedWidth(int width) { m_expectedWidth = width; }
    // The local file of the page shown, or empty.
    QString sourceFile() const;

    // Folders searched first for pictures and pages named relatively.
    void setMIMESourcePaths(const QStringList& paths) { m_mimeSourcePaths = paths; }
    QStringList mimeSourcePaths() const { return m_mimeSourcePaths; }

    // Folders whose files the page may read; none until set.
    void setReadableFolders(const QStringList& folders) { m_files.setFolders(folders); }
    const PageFileAccess& files() const { return m_files; }

    // Colours every whole-word occurrence of the terms, each searched from the top, with
    // extra selections: the document itself is not changed.
    void HighlightTerms(const QStringList& terms);
    // Shows the reference bubble at a global position; returns it (it deletes itself).
    QWidget* popupDetail(const QString& richText, const QPoint& globalPos);

    // What a trial of a page (by default the one shown) is answered when it names a resource: a
    // picture's size as its header tells it (or its file, for the worker to read), a style sheet as
    // the page reads it.
    QVariant trialResource(int type, const QUrl& name, const QUrl& page = QUrl());

    // The page menu for a point in viewport coordinates; the caller owns it.
    QMenu* createPopupMenu(const QPoint& pos);

    // What tells the bytes the page takes as it would be saved with a markup (-1 when it cannot be
    // told), on any thread: a paste takes no more than a saved page may hold.
    void setSavedSize(std::function<std::function<qint64(const QString& html)>()> savedSize) { m_savedSize = std::move(savedSize); }

    bool m_bNotes = false;
    // The page shown is its plain text: it did not lay out in time. Never edited, so never saved.
    bool shownAsPlainText() const { return m_shownPlain; }
    // The text of the page as written (not only what a plain page keeps of it).
    QString writtenText() const;
    // A long page shows its first part alone once the layout worker has laid that part out,
    // while the worker tries the rest (LayoutBackstop::Trial::firstPart); the view's document
    // holds nothing else, so nothing can lay out more. The whole page is put in when its verdict
    // comes, or its plain text when it was too slow. Until its first part has passed (and for a
    // page without one, until its verdict) the view shows the plain text of its first screen.
    // Roads that need the whole page (finding, scrolling to an anchor, editing, printing) act
    // once it is shown: whenShown calls f then (at once when no trial is pending), while context
    // lives; a later call for the same context replaces the earlier. A new page forgets them.
    bool trialPending() const { return m_trial && !m_retrying; }
    // A view grown narrower, or its text larger, has its page tried again; meanwhile its document
    // keeps the width and font the page was tried at.
    bool retrialPending() const { return m_trial && m_retrying; }
    void whenShown(QObject* context, std::function<void()> f);
    // Pictures the page names that the worker is still to decode (a print waits for them).
    bool picturesPending() const { return m_decoding || !m_pictures.isEmpty(); }
    // What a first part holds: at least so many characters of text, within so much markup.
    static constexpr qsizetype kFirstPartMinText = 2000;
    static constexpr qsizetype kFirstPartMaxMarkup = 256 << 10;
    // The vesk://refn link under the pointer when the page menu was last opened over one.
    QString m_referenceLink;

signals:
    void PopupMenuSelected(int id);
    // A drop on the page, for the tile to handle as a drop on itself.
    void PageDropped(QDropEvent* e);
    // A clicked link to a page that may not be read; the page shown stays.
    void LinkRefused(const QString& link, const QString& reason);
    // A paste that did not go in whole as it came, in words for the status line.
    void PasteReported(const QString& text);
    // The page is now shown as its plain text, its trial having ended too slow.
    void ShownPlain();
    // The page's first part is now shown, where its plain first screen was.
    void ShownPart();
    // The whole page is now shown, where only its first part (or plain first screen) was.
    void ShownWhole();

public slots:
    void OnPopupMenuSelected(int id);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type = QTextDocument::UnknownResource) override;
    QVariant loadResource(int type, const QUrl& name) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QAction* addItem(QMenu* menu, const QString& text, int id, const QKeySequence& key = QKeySequence(),
                     const QString& pixmap = QString());
    QString localFileFor(const QUrl& name) const;
    // Opens a page about to be shown; the engine's request for it reads what was checked.
    QString openPage(const QString& file);
    void showChecked(const QUrl& url, QTextDocument::ResourceType type);
    QVariant loadFile(int type, const QUrl& name, const QString& file);
    // Read from the first kHeaderBytes of a picture.
    PictureHeader readHeader(const QByteArray& bytes);
    // The header of a file the page names, read once per file (device and inode) per page.
    PictureHeader fileHeader(const RegularFile::Handle& file);
    // A picture the page names (its file's device and inode, when it has one): a stand-in at the
    // size the trial laid it out at, which the picture decoded by the layout worker replaces as
    // it comes, at the size the page shows it and within the page's budget of pixels; past its
    // time it stays a placeholder of its size.
    QVariant decodePicture(RegularFile::Handle file, const QByteArray& bytes, const PictureHeader& header, const QUrl& name,
                           const QPair<quint64, quint64>& id);
    struct PendingPicture {
        QPair<quint64, quint64> id;
        QList<QUrl> names; // each address the page names it by
        PictureHeader header;
        QByteArray bytes;
        std::shared_ptr<RegularFile::Handle> file;
    };
    // The next picture asked of the worker, the page's budgets as they stand then.
    void decodeNext();
    void pictureDecoded(const PendingPicture& p, const LayoutBackstop::PictureRequest& request,
                        LayoutBackstop::DecodedPicture decoded);
    // The pictures of the page shown before: no longer asked for, nor shown.
    void dropPictures();
    // The page as the engine is to get it: itself, or its plain text when its layout does not end
    // in time (LayoutBackstop) at the width and text size the view lays it out at, or when it is
    // large (past what is laid out of a page).
    QString backstopped(const QString& page, const QUrl& name, bool large);
    // Asks for a trial of the page (again: of the page shown, at a costlier view), reading its
    // sheets and picture sizes as the engine will; a verdict not decided at once is told to
    // decided when it comes, the first part shown when it passes before. What it waited is
    // counted once it is decided.
    LayoutBackstop::Verdict ask(const LayoutBackstop::Trial& trial, bool again,
                                std::function<void(LayoutBackstop::Verdict)> decided);
    void awaitVerdict(std::function<void(LayoutBackstop::Verdict)> decided);
    // The page as its verdict says, written or plain; then the roads waiting on it.
    void verdictShown(bool written);
    // Editable again when it was held read-only while tried, and editable is true.
    void editableAgain(bool editable);
    // A pending trial whose page is no longer to be shown.
    void dropTrial();
    // The page tried last, as its plain text; its first part; or whole.
    void showPlain();
    void showPart();
    void showWhole();
    // The page tried last as its plain text, under the notice.
    QString plainOf(const QString& notice = LayoutBackstop::plainNotice()) const;
    // The characters of text about a screen holds.
    qsizetype screenText() const;
    // The plain text of the page's first screen, without a notice.
    QString firstScreen(const QString& page) const;
    // Where the first part of a page ends, shown while the rest is tried; 0 for none.
    int firstPartOf(const QString& page) const;
    // How a page is tried in the layout worker at this width and font.
    LayoutBackstop::Trial pageTrial(const QString& page, const QUrl& name, qreal width, const QFont& font) const;
    // Counts what a trial waited on the worker against the page's wait.
    void countWait(const LayoutBackstop::Report& report);
    // The text width the view lays its page out at now: a scroll bar it does not show yet is
    // taken as shown.
    qreal layoutWidth() const;
    // How far down the view's first screen reaches, at any height it is given on its screen.
    qreal viewHeight() const;

    // A view that has grown narrower, or its text larger, than its page was tried at asks for it
    // to be tried again, its document held meanwhile at the width and font it was tried at. At
    // the verdict it takes the view's own, or shows the plain page (an editable page keeps what
    // it was laid out at: its larger text refused, its width held).
    void tryAgainIfCostlier();
    void retried(LayoutBackstop::Verdict verdict, qreal width, const QFont& tried);
    bool costlier() const;
    bool largerFont() const;
    void holdAsTried(bool on);
    // What a trial is answered for a picture: its own size, read without decoding it; its file
    // (LayoutBackstop::PictureFile) when its header does not tell it; the placeholder's size when
    // it cannot be read.
    QVariant pictureSize(const QUrl& name);
    // The sizes the page shows its pictures at, by address without query or fragment.
    void scanShownSizes();

    QStringList m_mimeSourcePaths;
    PageFileAccess m_files;
    RegularFile::Handle m_checkedFile;
    bool m_shownPlain = false;
    quint64 m_trial = 0;        // the pending trial of the page shown
    bool m_retrying = false;    // of the page shown already, at a costlier view
    bool m_partShown = false;   // its first part is shown
    bool m_editableAfter = false; // held read-only while it is tried
    qreal m_heldWidth = 0;      // the document is held at the width (and font) it was tried at
    Qt::TextInteractionFlags m_editableFlags;
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> f;
    };
    QList<Waiter> m_waiters;    // roads that act once the page is shown
    QStringList m_terms;        // coloured on the page
    QList<PendingPicture> m_pictures; // to be decoded, in turn
    bool m_decoding = false;    // the first of them is with the worker
    std::unique_ptr<QObject> m_pageContext = std::make_unique<QObject>(); // answers for this page only
    QList<QUrl> m_added;        // addresses given their decoded pictures
    std::function<std::function<qint64(const QString& html)>()> m_savedSize;
    int m_expectedWidth = 0;
    // The page as written and what it was last tried at; a null page when there is none to try.
    struct Tried {
        QString page;
        QUrl name;
        qreal width = 0;
        QFont font;
        qreal viewHeight = 0;
        int firstPart = 0;
        qreal refusedWidth = 0; // an editable page did not lay out in time at it
    } m_tried;

public:
    // Decoded pixels one page's pictures and backgrounds may take together, and the least one
    // picture past that budget is still decoded at.
    static constexpr qint64 kPagePixels = 32ll << 20;
    static constexpr qint64 kLeastPixels = 4096;
    // What of a picture's file is read for its size. The window parses only formats whose size
    // stands in their first bytes; the others get it from the worker as they are decoded.
    static constexpr qint64 kHeaderBytes = 64 << 10;
    // What the window waits on the worker for one page in all, its trials and its pictures (or
    // for one paste): of the worker's processor time, and of the wall clock with the load
    // allowance.
    static constexpr int kPageWaitMs = 2 * LayoutBackstop::kDeadlineMs;

    // What the page shown has read: each style sheet and picture once per file (device and
    // inode), whatever the address that named it.
    struct PageResources {
        struct Shown {
            qreal width = -1; // the widest a use asks for; -1 when none gives a width
            qreal height = -1;
            bool natural = false; // a use gives neither: the picture's own size
        };
        QHash<QPair<quint64, quint64>, bool> sheets;
        QHash<QUrl, QVariant> sheetTexts; // by address: what the trial and the engine get
        QHash<QPair<quint64, quint64>, QPixmap> pictures;
        QHash<QString, Shown> shown;
        bool scanned = false;
        qint64 pixels = 0; // decoded so far
        qint64 naturalPixels = 0; // read so far: every picture's own size
        int pastNaturalSize = 0;  // pictures not decoded for their own size
        qint64 sheetBytes = 0;  // linked sheets read, within a page's text
        int filesRead = 0;
        int decoded = 0;   // by the worker
        int headersRead = 0;
        int notInTime = 0; // pictures shown as a placeholder: the worker's deadline ended them
        int noWorker = 0;  // or no worker was ready to decode them
        int ended = 0;     // of those not in time, the ones the worker was ended on
        qint64 workerMs = 0; // the worker's time on the page so far: its trials and pictures
        qint64 waitedMs = 0; // waiting on it
        QHash<QPair<quint64, quint64>, PictureHeader> headers;
    };
    const PageResources& pageResources() const { return m_page; }

private:
    PageResources m_page;
};
