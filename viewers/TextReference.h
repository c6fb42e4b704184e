#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QIODevice;
class TextReferenceItem;

// One named table of text references. Keys are compared without regard to case; a key that
// occurs twice keeps both entries and a lookup finds the one inserted last.
//
// The ".dat" cache is a Qt 3 QDataStream (big-endian): a 32-bit version (1), then records to
// the end of the file: key, type (32 bits), title, text; strings as a 32-bit byte length
// (0xFFFFFFFF for a null string) and UTF-16BE code units.
class TextReference : public QObject
{
    Q_OBJECT
public:
    static const int kVersion = 1;

    explicit TextReference(QObject* parent = nullptr);
    ~TextReference() override;

    TextReferenceItem* find(const QString& key) const;
    // Takes ownership of item.
    void insert(const QString& key, TextReferenceItem* item);
    void clear();
    int count() const { return m_entries.count(); }
    // Keys in insertion order, as written to the cache.
    QStringList keys() const;

    bool Read(const QString& path);
    bool Write(const QString& path);
    bool LoadFromXML(const QString& path);

    // The same readers over an open device; false for a table that did not read completely.
    bool ReadFrom(QIODevice* device);
    bool WriteTo(QIODevice* device) const;
    bool ParseXML(QIODevice* device);

    int m_version = 0;

private:
    struct Entry {
        QString key;
        TextReferenceItem* item;
    };
    QList<Entry> m_entries;
    QHash<QString, TextReferenceItem*> m_lookup; // folded key -> last inserted
};
