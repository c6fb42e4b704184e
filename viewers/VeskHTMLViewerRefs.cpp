// Text references of a page: table names from its metadata, lookups, copying and the log of
// references no table knows.
#include "VeskHTMLViewer.h"

#include "CitedReferences.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "TextReference.h"
#include "TextReferenceItem.h"
#include "TextReferenceManager.h"
#include "VeskTextBrowser.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QClipboard>
#include <QGuiApplication>

// Resolves the text references of a page. The page metadata names a table for each kind of
// reference, a lookup goes from kind to table to item, and the copy and log methods build on that
// lookup. The names have to be read from the metadata before a lookup can succeed. A lookup that
// fails at any step gives an empty string.
void VeskHTMLViewer::GetTextRefsFromMetadata()
{
    if (!m_metadata)
        return;
    const QStringList items = m_metadata->getContainerPropertyOptionsAsList(QStringLiteral("asset"), QStringLiteral("textrefs"));
    for (const QString& item : items) {
        const QStringList parts = item.split(QLatin1Char('='));
        // An item "refn=notes" maps refn to notes, and an item without "=" maps to an empty table
        // name. Of "a=b=c" only a and b are used.
        m_textReferences.insert(parts.at(0), parts.size() > 1 ? parts.at(1) : QString());
    }
}

QString VeskHTMLViewer::LookupTextRef(const QString& kind, const QString& id) const
{
    if (!m_textReferenceManager)
        return QString();
    if (!m_textReferences.contains(kind)) {
        qDebug("VeskHTMLViewer::LookupTextRef **ERROR** TextRef ID not found [%s]", qUtf8Printable(kind));
        return QString();
    }
    const QString table = m_textReferences.value(kind);
    TextReference* ref = m_textReferenceManager->find(table);
    if (!ref) {
        qDebug("VeskHTMLViewer::LookupTextRef **ERROR** TextRef not found [%s]", qUtf8Printable(table));
        return QString();
    }
    const TextReferenceItem* item = ref->find(id);
    if (!item) {
        qDebug("VeskHTMLViewer::LookupTextRef **ERROR** Term [%s] not found in TextRef: [%s]", qUtf8Printable(id),
               qUtf8Printable(table));
        return QString();
    }
    return item->m_text;
}

QString VeskHTMLViewer::GetAllReferences(bool missingOnly, bool) const
{
    const auto lookup = [this](const QString& kind, const QString& id) { return LookupTextRef(kind, id); };
    return CitedReferences::format(CitedReferences::collect(m_browser->toHtml(), lookup), missingOnly);
}

void VeskHTMLViewer::LogMissingReferences()
{
    // The result is split at newlines below, so each line becomes one entry of the log block. An
    // empty result leaves the log file untouched.
    const QString ids = GetAllReferences(true);
    if (ids.isEmpty())
        return;
    RegularFile::Append(VeskUtils::getAppDirPath() + QLatin1Char('/') + QLatin1String(kMissingTextRefsLog),
                        CitedReferences::logBlock(m_url, m_textReferences.value(QStringLiteral("refn")), ids.split(QLatin1Char('\n')))
                            .toUtf8());
}

void VeskHTMLViewer::CopyReference()
{
    const QString link = m_browser->m_referenceLink;
    if (link.isEmpty())
        return;
    // The link is used up before the lookup, so a second call without a new link does nothing,
    // even when this one fails. The local copy keeps the text for the steps below.
    m_browser->m_referenceLink.clear();
    const QStringList parts = link.split(QLatin1Char('/'));
    // Only the last two segments count: "x/refn/12" gives the kind refn and the id 12. Without a
    // slash the kind is empty and the whole link is the id.
    const QString kind = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
    const QString text = CitedReferences::plainText(LookupTextRef(kind, parts.last()));
    // Nothing to copy leaves the clipboard as it was.
    if (text.isEmpty()) {
        Prompter::instance()->beep();
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

void VeskHTMLViewer::CopyAllReferences()
{
    const QString text = GetAllReferences(false);
    if (text.isEmpty()) {
        Prompter::instance()->beep();
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}
