/*
 * Keeps a small text record for each file that a running save or import puts beside content, so
 * that a later process can prove what it may finish or remove. A record grows in steps: begin()
 * writes it before the file exists, made() adds the file's identity, whole() its size and
 * setPartner() the copy a sidecar belongs to, each through write(), which replaces the whole text.
 * Proven() reads the records of ended processes back, checks name, folder and identity, and hands
 * out Leftovers; Remove(), PutInPlace() and Open() check the identity again before acting. The
 * folder's path and the set of this process's live records are shared under one mutex.
 */
#include "LeftoverRecord.h"

#include "RegularFile.h"
#include "SafeSave.h"
#include "VeskUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards g_folder and g_active. It is not recursive, so nothing that takes it may be called while
// it is held.
QMutex g_lock;
QString g_folder;
// The records this process keeps now: one with its number that is not here was left by an
// earlier process that had the same number.
QSet<QString> g_active;

// Bounds writing as well as reading: write() refuses a text that Proven() could not read back.
constexpr qint64 kRecordMax = 4096;
constexpr int kRecordsRead = 1000;
const char kMagic[] = "vesk-leftover 1";

// Encoding leaves no space or newline in a path, so it stays one field of one line: "/a b" becomes
// "%2Fa%20b".
QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path).toPercentEncoding();
}

QString decodePath(const QByteArray& field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

// Looks at the name itself: a link is reported as a link, which the callers' test for a regular
// file then refuses.
bool lstatOf(const QString& path, struct stat* st)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// The records' folder, opened without following a link at its own name and kept to its owner:
// a link there would have records read, written and removed wherever it leads.
bool openRecords(const QString& folder, bool make, RegularFile::Folder* records)
{
    if (make) {
        // Only the parents are made with default permissions; the folder itself gets 0700 from the
        // start. Failure needs no test here, since an existing folder is fine and the opening
        // below decides.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    QString why;
    if (records->openOwn(folder, &why, RegularFile::NoFollow)) {
        struct stat st;
        // Owner and mode are taken from the open descriptor, so what is checked is what is used
        // afterwards.
        if (::fstat(records->fd(), &st) == 0 && st.st_uid == ::geteuid()) {
            if ((st.st_mode & 07777) != 0700)
                ::fchmod(records->fd(), 0700);
            // The real path is tested because a link higher up could still lead into the content
            // roots.
            if (!RegularFile::IsInside(records->realPath(), RegularFile::ContentRoots()))
                return true;
            why = RegularFile::OutsideReason();
        } else {
            why = QStringLiteral("not the user's own folder");
        }
        records->close();
    }
    // At most one refusal is logged per process. A folder that is merely missing is tested first,
    // so it does not use up that one message.
    static std::atomic<bool> said{false};
    if (!RegularFile::IsMissing(why) && !said.exchange(true))
        RegularFile::LogRefusal("LeftoverRecord", folder, why + QStringLiteral(": nothing is recorded there"));
    return false;
}

// Removes a record through its folder.
void removeRecord(const QString& record)
{
    RegularFile::Folder records;
    const QFileInfo info(record);
    if (!record.isEmpty() && openRecords(info.absolutePath(), false, &records))
        ::unlinkat(records.fd(), QFile::encodeName(info.fileName()).constData(), 0);
}

// Written whole under a name of its own first: a record is never seen half written.
bool writeRecord(const RegularFile::Folder& records, const QString& name, const QByteArray& text)
{
    // The chain stops at the first failure, and the mode is set before any text is written.
    SafeSave save(records, name);
    return save.open() && save.setMode(0600) && save.write(text) && save.commit();
}

bool usableFolder(QString* folder)
{
    {
        // The path is copied out so that the check against the content roots runs without the
        // lock.
        QMutexLocker lock(&g_lock);
        *folder = g_folder;
    }
    // Inside a data source, the records could be written by whoever writes there.
    return !folder->isEmpty() && !RegularFile::PathIsInside(*folder, RegularFile::ContentRoots());
}

bool processEnded(qint64 pid, const QString& record)
{
    // kill() would take zero or a negative number for a process group, and a larger one does not
    // fit pid_t.
    if (pid <= 0 || pid > INT_MAX)
        return true;
    // Our own number proves nothing by itself, as numbers are reused: the record is live only
    // while it is in g_active.
    if (pid == QCoreApplication::applicationPid()) {
        QMutexLocker lock(&g_lock);
        return !g_active.contains(record);
    }
    // Only ESRCH means that no such process exists. A refusal for lack of permission (EPERM) means
    // that one does, so its record has to wait.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A record as read, before anything in it is proven. Without hasId the process stopped before
// made() was recorded; a size of -1 means whole() was not.
struct Parsed {
    LeftoverRecord::Leftover leftover;
    qint64 pid = 0;
    bool hasId = false;
    quint64 dev = 0, ino = 0, uid = 0;
    qint64 size = -1;
    quint64 partnerDev = 0, partnerIno = 0;
};

// Strict on purpose: an unknown key, a wrong number of fields or a bad number rejects the whole
// record. Kind, a positive pid and an absolute path are required, the rest is optional. On failure
// *out may be partly filled, so callers discard it.
bool parse(const QByteArray& text, Parsed* out)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kMagic)
        return false;
    bool kind = false;
    for (const QByteArray& line : lines.mid(1)) {
        // Splitting at spaces works because paths are encoded: "id 2049 77 1000" gives four
        // fields, read as device 2049, inode 77 and owner 1000.
        const QList<QByteArray> f = line.split(' ');
        const QByteArray key = f.first();
        bool ok = true;
        if (key == "kind" && f.size() == 2 && (f[1] == "backup" || f[1] == "import")) {
            out->leftover.kind = f[1] == "backup" ? LeftoverRecord::Backup : LeftoverRecord::Import;
            kind = true;
        } else if (key == "pid" && f.size() == 2) {
            out->pid = f[1].toLongLong(&ok);
        } else if (key == "path" && f.size() == 2) {
            out->leftover.path = decodePath(f[1]);
        } else if (key == "target" && f.size() == 2) {
            out->leftover.target = decodePath(f[1]);
        } else if (key == "partner" && f.size() == 4) {
            out->leftover.partner = decodePath(f[1]);
            bool a = false, b = false;
            out->partnerDev = f[2].toULongLong(&a);
            out->partnerIno = f[3].toULongLong(&b);
            ok = a && b;
        } else if (key == "id" && f.size() == 4) {
            bool a = false, b = false, c = false;
            out->dev = f[1].toULongLong(&a);
            out->ino = f[2].toULongLong(&b);
            out->uid = f[3].toULongLong(&c);
            ok = out->hasId = a && b && c;
        } else if (key == "size" && f.size() == 2) {
            out->size = f[1].toLongLong(&ok);
        } else if (!line.isEmpty()) {
            // Empty lines pass, as the newline that ends the text leaves one after the split.
            return false;
        }
        if (!ok)
            return false;
    }
    return kind && out->pid > 0 && out->leftover.path.startsWith(QLatin1Char('/'));
}

// The file must match the record and also belong to the current effective user. Callers that hold
// no recorded owner pass st.st_uid, which leaves only that second test of ownership.
bool sameFile(const struct stat& st, quint64 dev, quint64 ino, quint64 uid)
{
    return S_ISREG(st.st_mode) && quint64(st.st_dev) == dev && quint64(st.st_ino) == ino && quint64(st.st_uid) == uid
           && st.st_uid == ::geteuid();
}

// A path's folder and name, cleaned; empty for anything but an absolute path.
bool split(const QString& path, QString* folder, QString* name)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // Cleaning comes first so that folders can be compared as text: "/a/b/../c.jpg" gives "/a" and
    // "c.jpg", while "/" alone has no name and fails.
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    *folder = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    *name = clean.mid(slash + 1);
    return !name->isEmpty() && *name != QLatin1String("..");
}

// The names a save and an import give what they leave (".<name>.vesk-backup-<pid>-<8 hex>";
// ".vesk-import-<pid>-<base 36>", a sidecar's with ".xmp"), each beside its target: a record
// naming anything else, or another folder, proves nothing about it.
bool namedAsMade(LeftoverRecord::Kind kind, qint64 pid, const LeftoverRecord::Leftover& left)
{
    QString folder;
    QString name;
    QString targetFolder;
    QString target;
    if (!split(left.path, &folder, &name))
        return false;
    // Comparing the folders ties the leftover to its target; a later rename can then stay within
    // one open folder.
    if (!left.target.isEmpty() && (!split(left.target, &targetFolder, &target) || targetFolder != folder))
        return false;
    const QString number = QString::number(pid);
    if (kind == LeftoverRecord::Backup) {
        static const QRegularExpression random(QStringLiteral("^[0-9a-f]{8}$"));
        // For pid 42 and target "a.jpg" the stem is ".a.jpg.vesk-backup-42-", and exactly eight
        // hex digits must follow it.
        const QString stem = QLatin1Char('.') + target + QStringLiteral(".vesk-backup-") + number + QLatin1Char('-');
        return !target.isEmpty() && left.partner.isEmpty() && name.startsWith(stem) && random.match(name.mid(stem.size())).hasMatch();
    }
    static const QRegularExpression made(QStringLiteral("^\\.vesk-import-([0-9]+)-[0-9a-z]+(\\.xmp)?$"));
    const QRegularExpressionMatch m = made.match(name);
    // The number in the name must be the record's pid, so a record cannot claim a file named for
    // another process.
    if (!m.hasMatch() || m.captured(1) != number)
        return false;
    // Only a sidecar waits for a name: its copy's sidecar name, in the same folder.
    const bool sidecar = !m.captured(2).isEmpty();
    if (!sidecar)
        return target.isEmpty() && left.partner.isEmpty();
    // The target is a name the sidecar will be given, so hidden names and anything but ".xmp" are
    // refused.
    if (target.isEmpty() || target.startsWith(QLatin1Char('.')) || !target.endsWith(QLatin1String(".xmp")))
        return false;
    // A partner is optional: a sidecar may be recorded with its target alone.
    if (left.partner.isEmpty())
        return true;
    QString partnerFolder;
    QString partner;
    // The partner must lie in the same folder, and the sidecar name worked out from it must be the
    // very target recorded.
    return split(left.partner, &partnerFolder, &partner) && partnerFolder == folder && partner != target
           && QFileInfo(VeskUtils::GetExternalMetadataFileName(QDir::cleanPath(left.partner))).fileName() == target;
}

// The folder a proven leftover lies in, opened and checked inside the content roots.
bool openBeside(const LeftoverRecord::Leftover& left, RegularFile::Folder* folder, QString* name)
{
    QString path;
    // Callers go on with the opened folder and the bare name, so the path is not walked again
    // between their check and their action.
    return split(left.path, &path, name) && folder->open(path, RegularFile::RootsOver(path));
}

// The last component in the file system's own bytes, as the calls relative to a folder's
// descriptor need it.
QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(QFileInfo(QDir::cleanPath(path)).fileName());
}

} // namespace

void LeftoverRecord::SetFolder(const QString& folder)
{
    QMutexLocker lock(&g_lock);
    // Affects only records begun later: one already begun keeps its full path in m_record and is
    // rewritten there.
    g_folder = folder;
}

QString LeftoverRecord::Folder()
{
    QMutexLocker lock(&g_lock);
    return g_folder;
}

LeftoverRecord::~LeftoverRecord()
{
    // drop() takes g_lock itself, so it has to run before the lock below.
    if (!m_keep)
        drop();
    QMutexLocker lock(&g_lock);
    // A kept record leaves the live set here, so from now on even Proven() in this same process
    // may settle its file.
    g_active.remove(m_record);
}

bool LeftoverRecord::begin(Kind kind, const QString& path, const QString& target)
{
    // One object follows one file at a time: starting again removes the previous record, even one
    // marked by keep().
    drop();
    m_keep = false;
    m_kind = kind;
    // Paths are made absolute because parse() refuses others and a later process may run in
    // another directory.
    m_path = QFileInfo(path).absoluteFilePath();
    m_target = target.isEmpty() ? QString() : QFileInfo(target).absoluteFilePath();
    m_partner.clear();
    m_hasId = false;
    m_size = -1;
    QString folder;
    RegularFile::Folder records;
    if (!usableFolder(&folder) || !openRecords(folder, true, &records))
        return false;
    // The random part keeps records of one process apart: pid 42 with the value 255 gives
    // "42-00000000000000ff.rec".
    m_record = folder + QStringLiteral("/%1-%2.rec")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    {
        QMutexLocker lock(&g_lock);
        // Entered before the record is written: otherwise Proven() on another thread could find a
        // record with our pid that is not in the set and take it for an earlier process's.
        g_active.insert(m_record);
    }
    if (write())
        return true;
    // This also clears m_record, so later calls to made(), whole() and setPartner() return false
    // without writing.
    drop();
    return false;
}

bool LeftoverRecord::made()
{
    struct stat st;
    return lstatOf(m_path, &st) && made(st);
}

bool LeftoverRecord::made(const struct stat& st)
{
    // Without a record from begin() there is nothing to add to, and only a regular file of our own
    // can be proven later.
    if (m_record.isEmpty() || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    m_hasId = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_uid = st.st_uid;
    return write();
}

bool LeftoverRecord::whole()
{
    struct stat st;
    return lstatOf(m_path, &st) && whole(st);
}

bool LeftoverRecord::whole(const struct stat& st)
{
    // Needs made() first, and the same file still: if another took its name meanwhile, no size is
    // recorded and the leftover never counts as whole.
    if (m_record.isEmpty() || !m_hasId || !sameFile(st, m_dev, m_ino, m_uid))
        return false;
    m_size = st.st_size;
    return write();
}

// The identity is read at copyPath while the name recorded is the one the copy will take. A rename
// keeps device and inode, so Proven() can later tell whether the copy got there.
bool LeftoverRecord::setPartner(const QString& partner, const QString& copyPath)
{
    struct stat st;
    return lstatOf(copyPath, &st) && setPartner(partner, st);
}

bool LeftoverRecord::setPartner(const QString& partner, const struct stat& st)
{
    if (m_record.isEmpty() || !S_ISREG(st.st_mode))
        return false;
    m_partner = QFileInfo(partner).absoluteFilePath();
    m_partnerDev = st.st_dev;
    m_partnerIno = st.st_ino;
    return write();
}

void LeftoverRecord::drop()
{
    if (m_record.isEmpty())
        return;
    // The record goes before its entry in g_active: the other way round, Proven() could see it in
    // between as left by an earlier process.
    removeRecord(m_record);
    QMutexLocker lock(&g_lock);
    g_active.remove(m_record);
    // An empty m_record makes a second call, such as the destructor's, do nothing.
    m_record.clear();
}

// Rebuilds the whole text from the fields at each step. Lines for a target, partner, id or size
// not known yet are left out, and parse() then keeps its defaults.
bool LeftoverRecord::write()
{
    QByteArray text = QByteArray(kMagic) + '\n';
    text += "kind " + QByteArray(m_kind == Backup ? "backup" : "import") + '\n';
    text += "pid " + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    text += "path " + encodePath(m_path) + '\n';
    if (!m_target.isEmpty())
        text += "target " + encodePath(m_target) + '\n';
    if (!m_partner.isEmpty())
        text += "partner " + encodePath(m_partner) + ' ' + QByteArray::number(m_partnerDev) + ' '
                + QByteArray::number(m_partnerIno) + '\n';
    if (m_hasId)
        text += "id " + QByteArray::number(m_dev) + ' ' + QByteArray::number(m_ino) + ' ' + QByteArray::number(m_uid) + '\n';
    if (m_size >= 0)
        text += "size " + QByteArray::number(m_size) + '\n';
    // Encoding can triple a path's length, so a long one may not fit; the step then fails and the
    // record on disk stays as it was.
    if (text.size() > kRecordMax)
        return false;
    RegularFile::Folder records;
    const QFileInfo info(m_record);
    // The folder is opened anew and not created: if it has vanished since begin(), the step fails.
    return openRecords(info.absolutePath(), false, &records)
           && writeRecord(records, info.fileName(), text);
}

QList<LeftoverRecord::Leftover> LeftoverRecord::Proven(Kind kind)
{
    QList<Leftover> proven;
    QString folder;
    RegularFile::Folder records;
    QList<RegularFile::Folder::Entry> entries;
    if (!usableFolder(&folder) || !openRecords(folder, false, &records) || !records.list(&entries))
        return proven;
    // A fixed order makes the limit on records pick the same ones from the same folder.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.nativeName < b.nativeName; });
    int read = 0;
    for (const RegularFile::Folder::Entry& entry : std::as_const(entries)) {
        if (!entry.nativeName.endsWith(".rec") || entry.kind == RegularFile::Folder::Entry::SubFolder)
            continue;
        // Each ".rec" entry counts, also those of the other kind or of running processes; other
        // names were skipped before.
        if (++read > kRecordsRead)
            break;
        const QString record = records.filePath(entry.name);
        QByteArray text;
        Parsed p;
        if (!records.read(entry.name, kRecordMax, &text) || !parse(text, &p)) {
            // Records are written whole under their name: this one is nobody's.
            qWarning("LeftoverRecord : removed a record that does not read [%s]", qUtf8Printable(record));
            ::unlinkat(records.fd(), entry.nativeName.constData(), 0);
            continue;
        }
        // Such a record stays on disk, for a call with its own kind or for when its process has
        // ended.
        if (p.leftover.kind != kind || !processEnded(p.pid, record))
            continue;
        p.leftover.record = record;
        RegularFile::Folder beside;
        QString name;
        struct stat st;
        if (!namedAsMade(kind, p.pid, p.leftover) || !openBeside(p.leftover, &beside, &name)) {
            qWarning("LeftoverRecord : [%s] is not a leftover's name beside its target in the data sources, left alone",
                     qUtf8Printable(p.leftover.path));
            // Only the record goes. The file it names is not touched, since nothing shows that it
            // was made here.
            Forget(p.leftover);
            continue;
        }
        // Without an id the process stopped between begin() and made(), so whatever now has the
        // name cannot be proven.
        if (!p.hasId || !beside.stat(name, &st) || !sameFile(st, p.dev, p.ino, p.uid)) {
            qDebug("LeftoverRecord : [%s] is not what was recorded, left alone", qUtf8Printable(p.leftover.path));
            Forget(p.leftover);
            continue;
        }
        // Handed to the caller so that Remove(), PutInPlace() and Open() can recognise the same
        // file later.
        p.leftover.dev = st.st_dev;
        p.leftover.ino = st.st_ino;
        // A recorded size of 5000 with 4096 bytes on disk gives false: the leftover is still
        // proven, but not complete.
        p.leftover.whole = p.size >= 0 && st.st_size == p.size;
        struct stat partner;
        // The partner is looked up by name in the leftover's open folder, which is its own folder
        // too, as namedAsMade() has checked.
        p.leftover.partnerInPlace = !p.leftover.partner.isEmpty()
                                    && beside.stat(QFileInfo(QDir::cleanPath(p.leftover.partner)).fileName(), &partner)
                                    && S_ISREG(partner.st_mode) && quint64(partner.st_dev) == p.partnerDev
                                    && quint64(partner.st_ino) == p.partnerIno && partner.st_uid == ::geteuid();
        proven.append(p.leftover);
    }
    return proven;
}

void LeftoverRecord::Forget(const Leftover& leftover)
{
    removeRecord(leftover.record);
}

// Checks the text alone, not names, folders or identity, and leaves *leftover unchanged on
// failure.
bool LeftoverRecord::Parse(const QByteArray& text, Leftover* leftover)
{
    Parsed p;
    if (text.size() > kRecordMax || !parse(text, &p))
        return false;
    *leftover = p.leftover;
    return true;
}

bool LeftoverRecord::Remove(const Leftover& leftover)
{
    RegularFile::Folder folder;
    QString name;
    if (!openBeside(leftover, &folder, &name))
        return false;
    struct stat st;
    // A file that can no longer be found counts as settled: its record goes and the result is
    // true. If another file has the name, or removal fails, the record stays.
    if (folder.stat(name, &st)) {
        if (!sameFile(st, leftover.dev, leftover.ino, st.st_uid)
            || !folder.remove(name))
            return false;
    }
    Forget(leftover);
    return true;
}

bool LeftoverRecord::PutInPlace(const Leftover& leftover, bool replace)
{
    RegularFile::Folder folder;
    QString name;
    struct stat st;
    if (leftover.target.isEmpty() || !openBeside(leftover, &folder, &name) || !folder.stat(name, &st)
        || !sameFile(st, leftover.dev, leftover.ino, st.st_uid))
        return false;
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = nameOf(leftover.target);
    // Both names are resolved in the one open folder. Without replace, the kernel checks that the
    // target is free and renames in one step, so no file can appear in between and be overwritten.
    if (::renameat2(folder.fd(), from.constData(), folder.fd(), to.constData(), replace ? 0 : RENAME_NOREPLACE) == 0)
        return true;
    // Only "not supported" leads on to the fallback; a taken name (EEXIST) ends here, as does any
    // failed replacing rename.
    if (replace || (errno != EINVAL && errno != ENOSYS))
        return false;
    // File systems without that rename: a hard link fails on a taken name just the same.
    if (::linkat(folder.fd(), from.constData(), folder.fd(), to.constData(), 0) != 0)
        return false;
    ::unlinkat(folder.fd(), from.constData(), 0);
    return true;
}

bool LeftoverRecord::Open(const Leftover& leftover, RegularFile::Handle* file, qint64 maxBytes)
{
    RegularFile::Folder folder;
    QString name;
    struct stat st;
    if (!openBeside(leftover, &folder, &name) || !folder.openFile(file, name, maxBytes))
        return false;
    // The identity is compared on the opened descriptor, not on the name beforehand, so a file
    // swapped in before the opening is noticed and closed again.
    if (::fstat(file->fd(), &st) == 0 && quint64(st.st_dev) == leftover.dev && quint64(st.st_ino) == leftover.ino)
        return true;
    file->close();
    return false;
}
