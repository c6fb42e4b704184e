/*
 * Loads tables on demand and keeps each loaded one for the manager's lifetime, so a later find
 * returns the same pointer without looking at the files again. The caller borrows the table. A
 * failed load is not remembered, and the next find for that name tries the files anew.
 */
#include "TextReferenceManager.h"

#include "TextReference.h"
#include "VeskUtils.h"
#include "WaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

TextReferenceManager::TextReferenceManager(QObject* parent)
    : QObject(parent)
{
}

TextReferenceManager::~TextReferenceManager()
{
    qDeleteAll(m_references);
}

bool TextReferenceManager::isValidTableName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String(".."));
}

TextReference* TextReferenceManager::find(const QString& name)
{
    if (!isValidTableName(name))
        return nullptr;
    if (TextReference* table = m_references.value(name, nullptr))
        return table;

    auto* table = new TextReference();
    WaitCursor wait;
    QElapsedTimer timer;
    timer.start();

    const QString base = VeskUtils::getAppDirPath() + QLatin1String("/TextRefs/") + name;
    const QFileInfo dat(base + QLatin1String(".dat"));
    const QFileInfo xml(base + QLatin1String(".xml"));
    // A cache older than its source is stale and is built again.
    const bool datCurrent = dat.exists() && !(xml.exists() && xml.lastModified() > dat.lastModified());
    // Equal file times count as current. A cache that fails to read leaves the table empty, and
    // the XML load then fills the same object.
    bool ok = datCurrent && table->Read(dat.filePath());
    if (!ok)
        ok = table->LoadFromXML(xml.filePath());

    qWarning("TextReferenceManager::find (ms) : %d", int(timer.elapsed()));
    if (!ok) {
        delete table;
        return nullptr;
    }
    m_references.insert(name, table);
    return table;
}
