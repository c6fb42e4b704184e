// The page menu of the text browser, built anew for every right click.
#include "VeskTextBrowser.h"

#include "CommonUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

// Every entry but the Format submenu is made here, so each carries its id as data and reports it
// the same way. A name that yields no pixmap leaves the entry with text alone.
QAction* VeskTextBrowser::addItem(QMenu* menu, const QString& text, int id, const QKeySequence& key, const QString& pixmap)
{
    QAction* a = menu->addAction(text);
    a->setData(id);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (!pixmap.isEmpty()) {
        const QPixmap pm = CommonUtils::getPixmap(pixmap);
        if (!pm.isNull())
            a->setIcon(QIcon(pm));
    }
    // The id is captured by value, so choosing an entry calls the slot directly and whoever shows
    // the menu need not look at the action it returns.
    connect(a, &QAction::triggered, this, [this, id] { OnPopupMenuSelected(id); });
    return a;
}

// Enabled states are worked out once, from the selection, clipboard and document as they stand
// now, so a menu kept for later would show stale ones.
QMenu* VeskTextBrowser::createPopupMenu(const QPoint& pos)
{
    // The parent is only a backstop: a menu its caller does not delete stays until the browser
    // goes.
    auto* menu = new QMenu(this);
    const bool editable = !isReadOnly();
    const bool selected = textCursor().hasSelection();
    const QString file = sourceFile();

    addItem(menu, tr("&Info..."), kInfo, QKeySequence(), QStringLiteral("Info_22.png"));
    QAction* edit = addItem(menu, editable ? tr("Edit Disable") : tr("Edit Enable"), kEdit);
    // The empty name is ruled out before the disk is asked whether the file can be written.
    edit->setEnabled(m_bNotes && !m_shownPlain && !file.isEmpty() && QFileInfo(file).isWritable());
    menu->addSeparator();
    addItem(menu, tr("Cu&t"), kCut, QKeySequence(Qt::CTRL | Qt::Key_X))->setEnabled(selected && editable);
    addItem(menu, tr("&Copy"), kCopy, QKeySequence(Qt::CTRL | Qt::Key_C))->setEnabled(selected);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    // Only plain text on the clipboard enables this; a picture alone leaves it grey.
    addItem(menu, tr("&Paste"), kPaste, QKeySequence(Qt::CTRL | Qt::Key_V))
        ->setEnabled(editable && clip && clip->hasFormat(QStringLiteral("text/plain")));
    addItem(menu, tr("&Delete"), kDelete, QKeySequence(Qt::Key_Delete))->setEnabled(selected && editable);
    if (editable) {
        menu->addSeparator();
        // addMenu does not take ownership, so the parent given here is what deletes the submenu
        // with the menu.
        auto* format = new QMenu(tr("&Format"), menu);
        format->menuAction()->setData(int(kFormat));
        addItem(format, tr("Plain"), kPlain);
        addItem(format, tr("Bold"), kBold, QKeySequence(Qt::CTRL | Qt::Key_B));
        addItem(format, tr("Italic"), kItalic, QKeySequence(Qt::CTRL | Qt::Key_I));
        addItem(format, tr("Underline"), kUnderline, QKeySequence(Qt::CTRL | Qt::Key_U));
        format->addSeparator();
        QPixmap swatch(16, 16);
        swatch.fill(textColor().isValid() ? textColor() : QColor(Qt::black));
        addItem(format, tr("Colour..."), kColour)->setIcon(QIcon(swatch));
        menu->addMenu(format);
    }
    menu->addSeparator();
    addItem(menu, tr("Print..."), kPrint, QKeySequence(), QStringLiteral("Print_22.png"));
    addItem(menu, tr("Remove"), kRemove);
    addItem(menu, tr("Save"), kSave, QKeySequence(Qt::CTRL | Qt::Key_S))->setEnabled(document()->isModified());
    menu->addSeparator();

    const QString anchor = anchorAt(pos);
    const QUrl link(anchor);
    const QStringList parts = anchor.split(QLatin1Char('/'));
    if (!anchor.isEmpty() && link.scheme().compare(QLatin1String("vesk"), Qt::CaseInsensitive) == 0 && parts.size() >= 2
        && parts.at(parts.size() - 2).compare(QLatin1String("refn"), Qt::CaseInsensitive) == 0) {
        // Stored before the menu is shown, so the link is there when Copy Reference is chosen.
        m_referenceLink = QUrl::fromPercentEncoding(anchor.toUtf8());
        addItem(menu, tr("Copy Reference"), kCopyReference);
    }
    addItem(menu, tr("Copy All References"), kCopyAllReferences);
    addItem(menu, tr("Larger Text"), kLargerText, QKeySequence(), QStringLiteral("ZoomIn_22.png"));
    addItem(menu, tr("Smaller Text"), kSmallerText, QKeySequence(), QStringLiteral("ZoomOut_22.png"));
    menu->addSeparator();
    addItem(menu, tr("Find in Text..."), kFind, QKeySequence(), QStringLiteral("Search_22.png"));
    return menu;
}
