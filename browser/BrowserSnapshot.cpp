/*
 * Writes and reads snapshots, small XML files holding a title, a template code and a list of asset
 * URLs. The Load variants and LoadChosen differ in how they reach the bytes; all go through
 * loadRead to LoadFromData, which fills the object once the whole file has been accepted. Loaded
 * URLs stand as the file has them until ResolveUrls turns them into paths under the data sources
 * and drops those that lie outside. Ids and URLs are two lists matched by position, which the
 * adding, loading and resolving code keeps in step.
 */
#include "BrowserSnapshot.h"

#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "ProgressPump.h"
#include "Prompter.h"
#include "ShownText.h"
#include "RegularFile.h"
#include "SafeSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtDebug>

BrowserSnapshot::BrowserSnapshot() = default;
BrowserSnapshot::~BrowserSnapshot() = default;

void BrowserSnapshot::appendItem(int id, const QString& url)
{
    m_ids.append(id);
    m_urls.append(url);
}

QByteArray BrowserSnapshot::toXml() const
{
    // Written with a stream writer so that attributes come out in a fixed order.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("vesk"));
    // Written as 0001; LoadFromData reads it in base 10, so the leading zeros do not matter.
    w.writeAttribute(QStringLiteral("version"), QString::asprintf("%04d", 1));
    w.writeStartElement(QStringLiteral("snapshot"));
    w.writeTextElement(QStringLiteral("title"), m_title);
    w.writeTextElement(QStringLiteral("template"), CommonUtils::QStringFromOSType(m_template));
    w.writeStartElement(QStringLiteral("items"));
    for (int i = 0; i < m_urls.size(); ++i) {
        w.writeEmptyElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("url"), m_urls.at(i));
        // The id in the file is the position in the list, 0, 1, 2 and so on, not the value held in
        // m_ids.
        w.writeAttribute(QStringLiteral("id"), QString::number(i));
    }
    // Closes items, snapshot and vesk in that order. The item elements were written as empty ones
    // and need no closing.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool BrowserSnapshot::SaveAs(const QString& fileName)
{
    QString error;
    // The XML is complete in memory before the file is touched. A failure is both logged and shown
    // to the user, and the caller gets false.
    if (SafeSave::writeFile(fileName, toXml(), &error)) {
        qWarning("BrowserSnapshot::SaveAs: [%s]", qPrintable(fileName));
        return true;
    }
    qWarning("BrowserSnapshot::SaveAs: **Error** Unable to save file : [%s] %s", qPrintable(fileName),
             qPrintable(error));
    Prompter::instance()->warning(
        nullptr, QCoreApplication::translate("BrowserSnapshot", "Error: Save Snapshot"),
        ShownText::plainMessage(QCoreApplication::translate("BrowserSnapshot", "Unable to save snapshot:") + "\n\n"
                                + fileName + "\n\n" + error));
    return false;
}

// Takes the first match in document order at any depth, with the text of nested elements included.
// A null document or no match gives a null string.
QString BrowserSnapshot::getValueOfFirstNamedElement(QDomDocument* doc, const QString& tagName)
{
    if (!doc)
        return QString();
    const QDomNodeList list = doc->elementsByTagName(tagName);
    if (list.isEmpty())
        return QString();
    return list.item(0).toElement().text();
}

bool BrowserSnapshot::LoadFromData(const QByteArray& data, QString* error, ProgressPump* pump)
{
    // Lets each error exit set the message, if the caller wants one, and return false in one
    // statement.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // One pass of a stream reader: the elements are taken where they stand, as the DOM reader
    // took them, but nothing is built, and a file nested deeper than the flat format ever is
    // stops the read at once. Either way the time is bounded by the size of the file.
    constexpr int kMaxDepth = 16;
    // Handed over a piece at a time: the reader decodes what it is given in one go, and a whole
    // large file at once held the window for a third of a second.
    constexpr qsizetype kPiece = 256 * 1024;
    QXmlStreamReader reader;
    // Names are compared as written, prefix included, so x:item is not an item, and a prefix that
    // was never declared is no error.
    reader.setNamespaceProcessing(false);
    qsizetype fed = 0;
    const auto feed = [&] {
        // The last piece is whatever remains: 600 KB is fed as 256, 256 and 88 KB.
        const qsizetype n = qMin(kPiece, data.size() - fed);
        reader.addData(data.mid(fed, n));
        fed += n;
    };
    feed();
    bool rootSeen = false;
    QString version;
    int depth = 0;
    // The depth at which the open title or template began, 0 while outside one. The root element
    // has depth 1, so 0 cannot be mistaken for a real depth.
    int titleDepth = 0;
    int templateDepth = 0;
    bool titleDone = false;
    bool templateDone = false;
    QString title;
    QString templ;
    QList<int> ids;
    QStringList urls;
    for (;;) {
        if (reader.atEnd()) {
            // A premature end with bytes left just means that the reader has used up its piece; it
            // goes on after the next one. Any other error, or a premature end with everything fed,
            // leaves the loop and is caught by hasError below.
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= data.size())
                break;
            feed();
        }
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (pump) {
                pump->step(reader.characterOffset(), data.size());
                if (pump->cancelled())
                    return fail(QStringLiteral("Cancelled"));
            }
            // Counted before the test, so level 16 is still accepted and level 17 stops the read.
            if (++depth > kMaxDepth)
                return fail(QStringLiteral("Unable to parse file"));
            const QStringView name = reader.qualifiedName();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("vesk") && !rootSeen) {
                rootSeen = true;
                version = attributes.value(QLatin1String("version")).toString();
            } else if (name == QLatin1String("title") && !titleDone && !titleDepth) {
                titleDepth = depth;
            } else if (name == QLatin1String("template") && !templateDone && !templateDepth) {
                templateDepth = depth;
            } else if (name == QLatin1String("item")) {
                bool ok = false;
                const uint id = attributes.value(QLatin1String("id")).toUInt(&ok, 10);
                // A missing or unreadable id becomes 0 and a missing URL an empty string. Both are
                // still appended, because skipping one would shift the two lists against each
                // other.
                ids.append(ok ? int(id) : 0);
                urls.append(attributes.value(QLatin1String("url")).toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, as the start was recorded after it was raised. A
            // title at depth 3 is not ended by a nested element closing at 4, but by its own end
            // tag at 3.
            if (depth == titleDepth) {
                titleDepth = 0;
                titleDone = true;
            }
            if (depth == templateDepth) {
                templateDepth = 0;
                templateDone = true;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // The text of an element is all the text inside it, as the DOM gives it: a run of
            // blanks outside CDATA was never kept there.
            if ((titleDepth || templateDepth) && (reader.isCDATA() || !reader.text().trimmed().isEmpty())) {
                // Text can arrive in several parts, split at CDATA sections for one, hence the
                // appending. The two tests are independent because one element may lie inside the
                // other.
                if (titleDepth)
                    title += reader.text();
                if (templateDepth)
                    templ += reader.text();
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail(QStringLiteral("Unable to parse file"));
    if (!rootSeen)
        return fail(QStringLiteral("Invalid Vesk Snapshot file!"));
    bool ok = false;
    // A missing version attribute is an empty string, which fails the conversion and is reported
    // as invalid.
    const uint number = version.toUInt(&ok, 10);
    if (!ok)
        return fail(QStringLiteral("Invalid version"));
    if (number > 1)
        return fail(QStringLiteral("Version too new for this version of Vesk"));

    // Nothing can fail from here on, so a broken or cancelled load leaves the object as it was.
    // Title and template are replaced, while the items are added to those already there.
    m_title = title;
    m_template = CommonUtils::OSTypeFromQString(templ);
    m_ids += ids;
    m_urls += urls;
    return true;
}

bool BrowserSnapshot::Load(const QString& fileName, const QStringList& roots, QString* reason, ProgressPump* pump)
{
    QByteArray data;
    QString why;
    // The size limit applies before any parsing, and the file has to be reached below the given
    // roots.
    const bool read = RegularFile::Read(fileName, RegularFile::kSmallFileMax, &data, &why, roots);
    return loadRead(read, data, why, fileName, reason, pump);
}

bool BrowserSnapshot::LoadChosen(const QString& fileName, QString* reason, ProgressPump* pump)
{
    QByteArray data;
    QString why;
    // For a file the user picked: no roots are passed, while the size limit is the same.
    const bool read = RegularFile::ReadChosen(fileName, RegularFile::kSmallFileMax, &data, &why);
    return loadRead(read, data, why, fileName, reason, pump);
}

bool BrowserSnapshot::Load(const RegularFile::Folder& folder, const QString& name, QString* reason)
{
    QByteArray data;
    QString why;
    // Reads through a folder that is already open; the full path is used just for the log. No
    // progress is reported.
    const bool read = folder.read(name, RegularFile::kSmallFileMax, &data, &why);
    return loadRead(read, data, why, folder.filePath(name), reason, nullptr);
}

bool BrowserSnapshot::loadRead(bool read, const QByteArray& data, const QString& why, const QString& fileName,
                               QString* reason, ProgressPump* pump)
{
    QString error;
    bool ok = false;
    // A failed read skips the parser and gives its own reason. The caller's reason string is
    // written on failure alone.
    if (!read)
        error = QStringLiteral("Unable to open file : %1").arg(why);
    else
        ok = LoadFromData(data, &error, pump);
    if (!ok) {
        qWarning("BrowserSnapshot::Load: **Error** %s : [%s]", qPrintable(error), qPrintable(fileName));
        if (reason)
            *reason = error;
        return false;
    }
    qWarning("BrowserSnapshot::Load: [%s]", qPrintable(fileName));
    return true;
}

// Call after loading. Returns how many URLs were refused; those left out by a cancel are not in
// that number.
int BrowserSnapshot::ResolveUrls(const QStringList& dataPaths, const QStringList& extraRoots, ProgressPump* pump)
{
    // Kept URLs move forward over the dropped ones, so that dropping many stays one pass.
    int dropped = 0;
    qsizetype kept = 0;
    const qsizetype count = m_urls.size();
    QList<int> ids;
    ids.reserve(m_ids.size());
    // Each root is resolved once for all the URLs, not once per URL.
    const QStringList dataRoots = RegularFile::ResolvedRoots(dataPaths);
    const QStringList extraResolved = RegularFile::ResolvedRoots(extraRoots);
    // Kept at the same length as dataPaths, with a null string for an empty path, so that one
    // index fits both lists.
    QStringList alignedData;
    for (const QString& dp : dataPaths)
        alignedData << (dp.isEmpty() ? QString() : RegularFile::ResolvedPath(dp));
    for (qsizetype i = 0; i < count; ++i) {
        if (pump) {
            pump->step(i, count);
            // The rest is left out: a cancelled load shows none of it.
            if (pump->cancelled())
                break;
        }
        const QString url = m_urls.at(i);
        QString resolved;
        if (QDir::isRelativePath(url)) {
            resolved = CAssetListItem::ResolveRelativePath(url, dataPaths, &alignedData);
            // Not found anywhere: kept relative, as a missing asset.
            if (resolved.isNull() && !CAssetListItem::EscapesRoot(url))
                resolved = url;
        } else {
            // Cleaned before the test, so that a path is judged by where it leads: with the root
            // /data, /data/../etc/x becomes /etc/x and is refused. The cleaned form is the one
            // kept.
            const QString clean = QDir::cleanPath(url);
            if (RegularFile::PathIsInside(clean, dataRoots, RegularFile::RootsResolved)
                || RegularFile::PathIsInside(clean, extraResolved, RegularFile::RootsResolved))
                resolved = clean;
        }
        if (resolved.isNull()) {
            qWarning("BrowserSnapshot::ResolveUrls: **REFUSED** path outside the data sources [%s]", qPrintable(url));
            ++dropped;
            continue;
        }
        // kept never passes i, so no URL is overwritten before it is read. If the second and
        // fourth of five are refused, the others land at 0, 1 and 2 and the list is cut to 3.
        m_urls[kept++] = resolved;
        // The id list may be shorter than the URL list; a URL without an id is still kept.
        if (i < m_ids.size())
            ids.append(m_ids.at(i));
    }
    m_urls.resize(kept);
    // Ids beyond the last URL belong to no item looked at here and are carried over behind the
    // others.
    for (qsizetype i = count; i < m_ids.size(); ++i)
        ids.append(m_ids.at(i));
    m_ids = ids;
    return dropped;
}
