// The frame and page menus of a text tile, their commands, and the Contents list.
#include "VeskHTMLViewer.h"

#include "BookmarkListView.h"
#include "BookmarkListViewItem.h"
#include "FindDialog.h"
#include "Prompter.h"
#include "VeskTextBrowser.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTextBlock>

void VeskHTMLViewer::ShowPopupMenu(QPoint point)
{
    // There may be no menu to show. popup() returns at once, and the chosen command arrives later
    // through its own signal.
    if (QMenu* menu = PopupMenu())
        menu->popup(point);
}

QMenu* VeskHTMLViewer::CreatePageMenu(const QPoint& pos)
{
    return m_browser->createPopupMenu(pos);
}

// Carries out a page menu command by its id. Ids the page does not know go on to
// OnViewerPopupMenu, so the tile's own commands work from this menu too.
void VeskHTMLViewer::OnBrowserPopupMenu(int id)
{
    if (!m_browser)
        return;
    switch (id) {
    case VeskTextBrowser::kPrint:
        print();
        break;
    case VeskTextBrowser::kCut:
        m_browser->cut();
        break;
    case VeskTextBrowser::kCopy:
        m_browser->copy();
        break;
    case VeskTextBrowser::kPaste:
        m_browser->paste();
        break;
    case VeskTextBrowser::kDelete:
        // textCursor() returns a copy, but it edits the same document, so it need not be set back.
        // Without a selection nothing is removed.
        m_browser->textCursor().removeSelectedText();
        break;
    case VeskTextBrowser::kLargerText:
        m_browser->zoomIn();
        break;
    case VeskTextBrowser::kSmallerText:
        m_browser->zoomOut();
        break;
    case VeskTextBrowser::kFind:
        Find();
        break;
    case VeskTextBrowser::kCopyReference:
        CopyReference();
        break;
    case VeskTextBrowser::kCopyAllReferences:
        CopyAllReferences();
        break;
    case VeskTextBrowser::kEdit:
        EditToggle();
        break;
    case VeskTextBrowser::kSave:
        // Ctrl+S lands here on every page: only an edited notes page is written.
        if (isEditable() && isModified())
            Save();
        break;
    case VeskTextBrowser::kPlain:
    case VeskTextBrowser::kBold:
    case VeskTextBrowser::kItalic:
    case VeskTextBrowser::kUnderline:
    case VeskTextBrowser::kColour:
        if (isEditable())
            ApplyFormat(id);
        break;
    default:
        OnViewerPopupMenu(id);
        break;
    }
}

// Changes the selected text, or what is typed next when nothing is selected. It does not check
// that the page is editable; the caller does.
void VeskHTMLViewer::ApplyFormat(int id)
{
    switch (id) {
    case VeskTextBrowser::kPlain:
        // Plain resets weight, italic and underline, but leaves the text colour as it is.
        m_browser->setFontWeight(QFont::Normal);
        m_browser->setFontItalic(false);
        m_browser->setFontUnderline(false);
        break;
    case VeskTextBrowser::kBold:
        // The font at the cursor decides for the whole selection, so mixed text ends up uniform. A
        // weight between normal and bold counts as bold and goes back to normal.
        m_browser->setFontWeight(m_browser->currentFont().weight() <= QFont::Normal ? QFont::Bold : QFont::Normal);
        break;
    case VeskTextBrowser::kItalic:
        m_browser->setFontItalic(!m_browser->currentFont().italic());
        break;
    case VeskTextBrowser::kUnderline:
        m_browser->setFontUnderline(!m_browser->currentFont().underline());
        break;
    case VeskTextBrowser::kColour: {
        const QColor c = Prompter::instance()->getColor(this, m_browser->textColor());
        // An invalid colour means none was chosen, and the text keeps the one it has.
        if (c.isValid())
            m_browser->setTextColor(c);
        break;
    }
    default:
        break;
    }
}

void VeskHTMLViewer::EditToggle()
{
    if (!isEditable()) {
        // Editing starts only on a notes page with a writable file that is not shown as plain
        // text; otherwise the command does nothing.
        if (m_browser->m_bNotes && !m_url.isEmpty() && QFileInfo(m_url).isWritable() && !m_browser->shownAsPlainText())
            setEditable(true);
        return;
    }
    // With AutoSave, which is on by default, unchanged pages settle at once and changed ones are
    // saved, with a question only after a failure. Without it the user is asked first. Discarded
    // edits count as settled too.
    const bool settled = settingOn(kSettingAutoSave, true) ? (!isModified() || SaveOrAsk()) : QuerySaveChanges();
    // A page whose save failed stays editable, so its edits are not lost.
    if (!settled)
        return;
    setEditable(false);
}

void VeskHTMLViewer::Find()
{
    // The dialog is made on first use and kept, so later searches reopen the same one. The old
    // term is selected so that typing replaces it.
    if (!m_findDialog)
        m_findDialog = new FindDialog(this, nullptr, false);
    m_findDialog->setBrowser(m_browser);
    m_findDialog->comboFind->setFocus();
    if (QLineEdit* edit = m_findDialog->comboFind->lineEdit())
        edit->selectAll();
    m_findDialog->show();
}

bool VeskHTMLViewer::PopulateNavigatorFromAnchors()
{
    // Filling the list must not select a row and scroll the page.
    const QSignalBlocker quiet(m_contentsList);
    m_contentsList->clear();
    // The anchors the editor keeps, in page order: what it writes out as <a name="...">.
    bool any = false;
    // Anchor names sit in the character format of text fragments, and one fragment can hold
    // several: names a and b on the same text give two rows. Adding each after the last item keeps
    // page order.
    for (QTextBlock block = m_browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames()) {
                new BookmarkListViewItem(m_contentsList, m_contentsList->lastItem(), name);
                any = true;
            }
        }
    }
    m_contentsList->setCurrentItem(nullptr);
    m_contentsList->viewportResizeEvent(nullptr);
    return any;
}

void VeskHTMLViewer::OnNavigatorSelect(QTreeWidgetItem* item)
{
    // A cleared selection arrives as a null item, and a row without a name has no anchor to go to.
    if (!item || item->text(0).isEmpty())
        return;
    // Laid out as far as the anchor: once the page is shown whole.
    m_browser->whenShown(this, [this, anchor = item->text(0)] { m_browser->scrollToAnchor(anchor); });
}
