#include "LeftoverRecord.h"

#include "RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_lock;
QString g_folder;
// The records this process keeps now: one with its number that is not here was left by an
// earlier process that had the same number.
QSet<QString> g_active;

constexpr qint64 kRecordMax = 4096;
constexpr int kRecordsRead = 1000;
const char kMagic[] = "vesk-leftover 1";

QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path).toPercentEncoding();
}

QString decodePath(const QByteArray& field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

bool lstatOf(const QString& path, struct stat* st)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

bool usableFolder(QString* folder)
{
    {
        QMutexLocker lock(&g_lock);
        *folder = g_folder;
    }
    // Inside a data source, the records could be written by whoever writes there.
    return !folder->isEmpty() && !RegularFile::PathIsInside(*folder, RegularFile::ContentRoots());
}

bool processEnded(qint64 pid, const QString& record)
{
    if (pid <= 0 || pid > INT_MAX)
        return true;
    if (pid == QCoreApplication::applicationPid()) {
        QMutexLocker lock(&g_lock);
        return !g_active.contains(record);
    }
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

struct Parsed {
    LeftoverRecord::Leftover leftover;
    qint64 pid = 0;
    bool hasId = false;
    quint64 dev = 0, ino = 0, uid = 0;
    qint64 size = -1;
    quint64 partnerDev = 0, partnerIno = 0;
};

bool parse(const QByteArray& text, Parsed* out)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kMagic)
        return false;
    bool kind = false;
    for (const QByteArray& line : lines.mid(1)) {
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
            return false;
        }
        if (!ok)
            return false;
    }
    return kind && out->pid > 0 && out->leftover.path.startsWith(QLatin1Char('/'));
}

bool sameFile(const struct stat& st, quint64 dev, quint64 ino, quint64 uid)
{
    return S_ISREG(st.st_mode) && quint64(st.st_dev) == dev && quint64(st.st_ino) == ino && quint64(st.st_uid) == uid
           && st.st_uid == ::geteuid();
}

} // namespace

void LeftoverRecord::SetFolder(const QString& folder)
{
    QMutexLocker lock(&g_lock);
    g_folder = folder;
}

QString LeftoverRecord::Folder()
{
    QMutexLocker lock(&g_lock);
    return g_folder;
}

LeftoverRecord::~LeftoverRecord()
{
    if (!m_keep)
        drop();
    QMutexLocker lock(&g_lock);
    g_active.remove(m_record);
}

bool LeftoverRecord::begin(Kind kind, const QString& path, const QString& target)
{
    drop();
    m_keep = false;
    m_kind = kind;
    m_path = QFileInfo(path).absoluteFilePath();
    m_target = target.isEmpty() ? QString() : QFileInfo(target).absoluteFilePath();
    m_partner.clear();
    m_hasId = false;
    m_size = -1;
    QString folder;
    if (!usableFolder(&folder))
        return false;
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_record = folder + QStringLiteral("/%1-%2.rec")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    {
        QMutexLocker lock(&g_lock);
        g_active.insert(m_record);
    }
    if (write())
        return true;
    drop();
    return false;
}

bool LeftoverRecord::made()
{
    struct stat st;
    if (m_record.isEmpty() || !lstatOf(m_path, &st) || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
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
    if (m_record.isEmpty() || !m_hasId || !lstatOf(m_path, &st) || !sameFile(st, m_dev, m_ino, m_uid))
        return false;
    m_size = st.st_size;
    return write();
}

bool LeftoverRecord::setPartner(const QString& partner, const QString& copyPath)
{
    struct stat st;
    if (m_record.isEmpty() || !lstatOf(copyPath, &st) || !S_ISREG(st.st_mode))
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
    QFile::remove(m_record);
    QMutexLocker lock(&g_lock);
    g_active.remove(m_record);
    m_record.clear();
}

// Written whole under its own name: a record is never seen half written.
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
    if (text.size() > kRecordMax)
        return false;
    QSaveFile out(m_record);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

QList<LeftoverRecord::Leftover> LeftoverRecord::Proven(Kind kind)
{
    QList<Leftover> proven;
    QString folder;
    if (!usableFolder(&folder))
        return proven;
    QStringList names = QDir(folder).entryList({QStringLiteral("*.rec")}, QDir::Files | QDir::Hidden | QDir::System);
    if (names.size() > kRecordsRead)
        names = names.mid(0, kRecordsRead);
    for (const QString& name : std::as_const(names)) {
        const QString record = folder + QLatin1Char('/') + name;
        RegularFile::Handle file;
        QByteArray text;
        Parsed p;
        if (!file.open(record, kRecordMax, QStringList(), nullptr, RegularFile::NoFollow) || !file.readAll(&text)
            || !parse(text, &p)) {
            // Records are written whole under their name: this one is nobody's.
            qWarning("LeftoverRecord : removed a record that does not read [%s]", qUtf8Printable(record));
            QFile::remove(record);
            continue;
        }
        if (p.leftover.kind != kind || !processEnded(p.pid, record))
            continue;
        p.leftover.record = record;
        struct stat st;
        if (!p.hasId || !lstatOf(p.leftover.path, &st) || !sameFile(st, p.dev, p.ino, p.uid)) {
            qDebug("LeftoverRecord : [%s] is not what was recorded, left alone", qUtf8Printable(p.leftover.path));
            Forget(p.leftover);
            continue;
        }
        p.leftover.dev = st.st_dev;
        p.leftover.ino = st.st_ino;
        p.leftover.whole = p.size >= 0 && st.st_size == p.size;
        struct stat partner;
        p.leftover.partnerInPlace = !p.leftover.partner.isEmpty() && lstatOf(p.leftover.partner, &partner)
                                    && S_ISREG(partner.st_mode) && quint64(partner.st_dev) == p.partnerDev
                                    && quint64(partner.st_ino) == p.partnerIno && partner.st_uid == ::geteuid();
        proven.append(p.leftover);
    }
    return proven;
}

void LeftoverRecord::Forget(const Leftover& leftover)
{
    if (!leftover.record.isEmpty())
        QFile::remove(leftover.record);
}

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
    struct stat st;
    if (lstatOf(leftover.path, &st)) {
        if (!sameFile(st, leftover.dev, leftover.ino, st.st_uid) || !QFile::remove(leftover.path))
            return false;
    }
    Forget(leftover);
    return true;
}
