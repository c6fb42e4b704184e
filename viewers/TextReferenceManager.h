#pragma once
#include <QHash>
#include <QObject>
#include <QString>

class TextReference;

// The named tables of text references shared by every text-page tile; created once by the
// main window. A table is read on first use from TextRefs/<name>.dat in the application
// folder, or from TextRefs/<name>.xml when the cache is missing, stale or unreadable.
class TextReferenceManager : public QObject
{
    Q_OBJECT
public:
    explicit TextReferenceManager(QObject* parent = nullptr);
    ~TextReferenceManager() override;

    // Null when the table can be loaded from neither file, or for a name that is no plain
    // file name (empty, or holding a separator or "..").
    TextReference* find(const QString& name);

    static bool isValidTableName(const QString& name);

private:
    QHash<QString, TextReference*> m_references; // owned
};
