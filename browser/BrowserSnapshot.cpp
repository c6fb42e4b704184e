#include "BrowserSnapshot.h"

#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "Prompter.h"
#include "SafeSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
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
    w.writeAttribute(QStringLiteral("version"), QString::asprintf("%04d", 1));
    w.writeStartElement(QStringLiteral("snapshot"));
    w.writeTextElement(QStringLiteral("title"), m_title);
    w.writeTextElement(QStringLiteral("template"), CommonUtils::QStringFromOSType(m_template));
    w.writeStartElement(QStringLiteral("items"));
    for (int i = 0; i < m_urls.size(); ++i) {
        w.writeEmptyElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("url"), m_urls.at(i));
        w.writeAttribute(QStringLiteral("id"), QString::number(i));
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool BrowserSnapshot::SaveAs(const QString& fileName)
{
    QString error;
    if (SafeSave::writeFile(fileName, toXml(), &error)) {
        qWarning("BrowserSnapshot::SaveAs: [%s]", qPrintable(fileName));
        return true;
    }
    qWarning("BrowserSnapshot::SaveAs: **Error** Unable to save file : [%s] %s", qPrintable(fileName),
             qPrintable(error));
    Prompter::instance()->warning(
        nullptr, QCoreApplication::translate("BrowserSnapshot", "Error: Save Snapshot"),
        QCoreApplication::translate("BrowserSnapshot", "Unable to save snapshot:") + "\n\n" + fileName + "\n\n" + error);
    return false;
}

QString BrowserSnapshot::getValueOfFirstNamedElement(QDomDocument* doc, const QString& tagName)
{
    if (!doc)
        return QString();
    const QDomNodeList list = doc->elementsByTagName(tagName);
    if (list.isEmpty())
        return QString();
    return list.item(0).toElement().text();
}

bool BrowserSnapshot::LoadFromData(const QByteArray& data, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QDomDocument doc;
    if (!doc.setContent(data, false))
        return fail(QStringLiteral("Unable to parse file"));
    const QDomNodeList roots = doc.elementsByTagName(QStringLiteral("vesk"));
    if (roots.isEmpty())
        return fail(QStringLiteral("Invalid Vesk Snapshot file!"));
    const QDomElement root = roots.item(0).toElement();
    bool ok = false;
    const uint version = root.attribute(QStringLiteral("version")).toUInt(&ok, 10);
    if (!ok)
        return fail(QStringLiteral("Invalid version"));
    if (version > 1)
        return fail(QStringLiteral("Version too new for this version of Vesk"));

    m_title = getValueOfFirstNamedElement(&doc, QStringLiteral("title"));
    m_template = CommonUtils::OSTypeFromQString(getValueOfFirstNamedElement(&doc, QStringLiteral("template")));
    const QDomNodeList items = doc.elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.item(i).toElement();
        const uint id = item.attribute(QStringLiteral("id")).toUInt(&ok, 10);
        appendItem(ok ? int(id) : 0, item.attribute(QStringLiteral("url")));
    }
    return true;
}

bool BrowserSnapshot::Load(const QString& fileName)
{
    QString error;
    QFile file(fileName);
    bool ok = false;
    if (!file.open(QIODevice::ReadOnly))
        error = QStringLiteral("Unable to open file : %1").arg(file.errorString());
    else
        ok = LoadFromData(file.readAll(), &error);
    if (!ok) {
        qWarning("BrowserSnapshot::Load: **Error** %s : [%s]", qPrintable(error), qPrintable(fileName));
        return false;
    }
    qWarning("BrowserSnapshot::Load: [%s]", qPrintable(fileName));
    return true;
}

int BrowserSnapshot::ResolveUrls(const QStringList& dataPaths, const QStringList& extraRoots)
{
    int dropped = 0;
    for (int i = 0; i < m_urls.size();) {
        const QString url = m_urls.at(i);
        QString resolved;
        if (QDir::isRelativePath(url)) {
            resolved = CAssetListItem::ResolveRelativePath(url, dataPaths);
            // Not found anywhere: kept relative, as a missing asset.
            if (resolved.isNull() && !CAssetListItem::EscapesRoot(url))
                resolved = url;
        } else {
            const QString clean = QDir::cleanPath(url);
            if (CAssetListItem::IsInsideAny(clean, dataPaths) || CAssetListItem::IsInsideAny(clean, extraRoots))
                resolved = clean;
        }
        if (resolved.isNull()) {
            qWarning("BrowserSnapshot::ResolveUrls: **REFUSED** path outside the data sources [%s]", qPrintable(url));
            m_urls.removeAt(i);
            if (i < m_ids.size())
                m_ids.removeAt(i);
            ++dropped;
            continue;
        }
        m_urls[i] = resolved;
        ++i;
    }
    return dropped;
}
