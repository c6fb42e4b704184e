#pragma once
#include <QList>
#include <QString>

struct stat;

namespace RegularFile {
class Handle;
}

// What a save or an import leaves beside content while it runs (the copy of a media file, an
// import's hidden halves) lies where anyone who writes the data source may write too, so a
// name proves nothing. Each such file is recorded in the application's own folder before it
// is made, then with the device, inode and owner it was made with and, once whole, its size.
// Only a file that is still exactly the one recorded, left by a process that has ended, is
// ever acted on again; a record that proves nothing is dropped and its file left alone.
// A record proves something only about the names a save or an import gives its leftovers,
// beside their target in one folder inside the data sources; that folder is opened and
// checked for every step, which then goes through its descriptor. The records' own folder is
// never a link.
class LeftoverRecord
{
public:
    enum Kind { Backup, Import };

    struct Leftover {
        Kind kind = Backup;
        // The file left behind, and what it stands for: the media file a backup copies, the
        // name an import's file was to take.
        QString path;
        QString target;
        // Its size as recorded matches: it was made whole.
        bool whole = false;
        // An import's sidecar: the copy whose sidecar it is stands at `partner`, still the
        // very file the import made.
        QString partner;
        bool partnerInPlace = false;
        QString record;
        quint64 dev = 0;
        quint64 ino = 0;
    };

    // The folder the records are kept in. Empty (the default for tools and tests that do not
    // set it), or inside the data sources: nothing is recorded and nothing is ever acted on.
    static void SetFolder(const QString& folder);
    static QString Folder();

    LeftoverRecord() = default;
    // Drops the record unless keep() was called.
    ~LeftoverRecord();
    LeftoverRecord(const LeftoverRecord&) = delete;
    LeftoverRecord& operator=(const LeftoverRecord&) = delete;

    // Records a file about to be made at path. False when no record could be kept; the
    // caller goes on, only a later process cannot act on what it leaves.
    bool begin(Kind kind, const QString& path, const QString& target = QString());
    // The file at path was made by this process: its device, inode and owner.
    bool made();
    // The file is whole: its size as well.
    bool whole();
    // An import's sidecar: the copy made at copyPath will take the name partner.
    bool setPartner(const QString& partner, const QString& copyPath);
    // The same from what the maker saw through its folder's descriptor (fstatat of the name),
    // for a folder whose path may lead elsewhere by now.
    bool made(const struct stat& st);
    bool whole(const struct stat& st);
    bool setPartner(const QString& partner, const struct stat& copy);
    // The file is gone or has taken its name: the record goes.
    void drop();
    // The file stays for a later process to settle.
    void keep() { m_keep = true; }

    // The one rule for every leftover: those of `kind` recorded by processes that have ended,
    // each named as its kind names them beside its target, in a folder inside the content
    // roots, and still a regular file, not a link, with the owner, device and inode recorded.
    static QList<Leftover> Proven(Kind kind);
    // Removes a leftover's record once it was settled.
    static void Forget(const Leftover& leftover);
    // Removes the leftover file itself, when it is still the one proven, and its record.
    static bool Remove(const Leftover& leftover);
    // Gives the leftover, still the one proven, its target's name in its folder: over the file
    // there with `replace`, else only while that name is free. The record stays.
    static bool PutInPlace(const Leftover& leftover, bool replace);
    // Opens the leftover for reading, when it is still the one proven.
    static bool Open(const Leftover& leftover, RegularFile::Handle* file, qint64 maxBytes);
    // Reads a record's text (at most 4 KB are ever read): false for anything not written here.
    static bool Parse(const QByteArray& text, Leftover* leftover);

private:
    bool write();

    QString m_record;
    Kind m_kind = Backup;
    QString m_path;
    QString m_target;
    QString m_partner;
    quint64 m_partnerDev = 0;
    quint64 m_partnerIno = 0;
    bool m_hasId = false;
    quint64 m_dev = 0;
    quint64 m_ino = 0;
    quint64 m_uid = 0;
    qint64 m_size = -1;
    bool m_keep = false;
};
