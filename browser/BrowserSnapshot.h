#pragma once
#include "OSType.h"

#include <QList>
#include <QString>
#include <QStringList>

class ProgressPump;
class QDomDocument;
namespace RegularFile {
class Folder;
}

// What a browser pane can show again: a title, the layout template and the assets on show.
// Held as a value (histories keep copies); read from and written to ".lxt" snapshot files.
class BrowserSnapshot
{
public:
    BrowserSnapshot();
    ~BrowserSnapshot();

    void appendItem(int id, const QString& url);
    bool SaveAs(const QString& fileName);
    // error, when given, receives the reason of a false result. Only a file that lies inside
    // the roots once links are resolved is read.
    bool Load(const QString& fileName, const QStringList& roots, QString* error = nullptr, ProgressPump* pump = nullptr);
    // The same for a file the user chose, by its name.
    bool LoadChosen(const QString& fileName, QString* error = nullptr, ProgressPump* pump = nullptr);
    // The same for the file `name` of a folder opened and checked already.
    bool Load(const RegularFile::Folder& folder, const QString& name, QString* error = nullptr);
    // Reads snapshot text; error, when given, receives the reason of a false result.
    bool LoadFromData(const QByteArray& data, QString* error = nullptr, ProgressPump* pump = nullptr);
    QByteArray toXml() const;

    // Makes the URLs read from a file absolute against the data paths (the last one first).
    // A URL that leaves them, relative or absolute, is dropped with a log line; absolute
    // URLs below one of extraRoots (the user-data folder) are kept too. Returns the number dropped.
    // A pump keeps the window painting through a long snapshot.
    int ResolveUrls(const QStringList& dataPaths, const QStringList& extraRoots = QStringList(),
                    ProgressPump* pump = nullptr);

    static QString getValueOfFirstNamedElement(QDomDocument* doc, const QString& tagName);

    QString m_title;
    OSType m_template = 0;
    QList<int> m_ids;
    QStringList m_urls;

private:
    bool loadRead(bool read, const QByteArray& data, const QString& why, const QString& fileName, QString* reason,
                  ProgressPump* pump);
};
