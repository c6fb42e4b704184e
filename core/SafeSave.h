#pragma once
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QIODevice;
class QSaveFile;

// Replaces a file's content whole or not at all. The new content goes to a temporary file
// beside the target, written straight through: QSaveFile::commit() loses the write errors of
// whatever still sits in its buffer (a full disk then gives a cut-off file and success).
// Every write is checked, and any failure cancels the save: the old file stays as it was and
// errorString() says why. Where no temporary file can be made (a read-only folder) the save
// is refused: writing over the old file in place could leave it cut off.
class SafeSave
{
public:
    explicit SafeSave(const QString& path);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Starts a replacing save. A device (/dev/null, a terminal) is written in place, as it
    // cannot be replaced by a rename; a pipe or socket is refused.
    bool open();
    // Makes the file itself, which must not exist yet; a failed save removes it again.
    bool openNew();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Everything left to read in the source.
    bool copyFrom(QIODevice* source);
    // Puts the new content in place once it is on the disk.
    bool commit();
    void cancel();

    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }
    QFileDevice::FileError error() const { return m_status; }
    // The save failed because the disk (or the user's quota) is full.
    bool isDiskFull() const { return m_diskFull; }

    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

    // Where a save at `path` lands: the path itself, or, when it is a symbolic link (dangling
    // or not), the file it resolves to if that lies inside the content roots or the writable
    // roots (RegularFile). Empty, with the reason in *why and a log line, for a link leading
    // anywhere else: content must not make the program write outside the library.
    static QString writeTarget(const QString& path, QString* why = nullptr);

private:
    enum class Mode { Closed, Replace, InPlace, New };

    bool start(Mode mode);
    bool notOpen();
    bool failWith(QFileDevice::FileError status, const QString& text);
    bool failFrom(const QFileDevice& device, int err);

    QString m_path;
    // m_path with a permitted link resolved: the name that is actually replaced.
    QString m_target;
    std::unique_ptr<QSaveFile> m_saveFile;
    std::unique_ptr<QFile> m_file;
    QFileDevice* m_out = nullptr;
    Mode m_mode = Mode::Closed;
    QString m_error;
    QFileDevice::FileError m_status = QFileDevice::NoError;
    bool m_diskFull = false;
};
