// Writing XMP_Metadata back to its source: a whole XML file, an HTML head or a media file.
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "MediaFileParts.h"
#include "XmpHtmlPacket.h"
#include "LeftoverRecord.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "SafeSave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAdded = QStringLiteral("added");
const QString kTransient = QStringLiteral("transient");

// Serialised text is written as UTF-8: a declaration naming another encoding would make
// every reader decode it wrongly.
void declareUtf8(QDomDocument& doc)
{
    const QDomNode first = doc.firstChild();
    if (!first.isProcessingInstruction())
        return;
    QDomProcessingInstruction pi = first.toProcessingInstruction();
    if (pi.target() != QLatin1String("xml"))
        return;
    const QString data = pi.data();
    const int at = data.indexOf(QLatin1String("encoding"));
    if (at < 0 || data.mid(at).contains(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        return;
    pi.setData(QStringLiteral("version=\"1.0\" encoding=\"UTF-8\""));
}

bool writeSafely(SafeSave& out, const QByteArray& bytes, int* status, QString* failure)
{
    const bool ok = out.open() && out.write(bytes) && out.commit();
    if (!ok) {
        *status = int(out.error());
        *failure = out.isDiskFull() ? QStringLiteral("the disk is full")
                                    : QStringLiteral("the file could not be written (%1)").arg(out.errorString());
    }
    return ok;
}

bool writeSafely(const QString& path, const QByteArray& bytes, int* status, QString* failure)
{
    SafeSave out(path);
    return writeSafely(out, bytes, status, failure);
}

// The folder a save of `requested` writes in, opened and checked once, and the file's name
// there. A link at the last name is followed only into the library (SafeSave::writeTarget);
// from here on the file is read, written, renamed and removed through the folder's descriptor.
bool openSaveFolder(const QString& requested, const char* where, RegularFile::Folder* folder, QString* name,
                    QString* failure)
{
    QString why;
    const QString path = SafeSave::writeTarget(requested, &why);
    if (path.isEmpty()) {
        *failure = QStringLiteral("the file is %1").arg(why.at(0).toLower() + why.mid(1));
        return false;
    }
    const QFileInfo info(path);
    const QStringList roots = RegularFile::RootsOver(path);
    // A folder that may be written but not listed is held only to write in.
    if (!folder->open(info.absolutePath(), roots, &why)
        && !(folder->openError() == EACCES && folder->open(info.absolutePath(), roots, &why, RegularFile::PathOnly))) {
        RegularFile::LogRefusal(where, path, why);
        *failure = why == RegularFile::OutsideReason() ? QStringLiteral("the file is %1").arg(why)
                                                       : QStringLiteral("the file could not be opened");
        return false;
    }
    *name = info.fileName();
    return true;
}

// A sidecar or page that would not load again is never written: the old one stays.
bool loadsAgain(const QByteArray& bytes, bool htmlPage, QString* failure)
{
    XMP_Metadata probe;
    if (htmlPage ? probe.LoadFromHTMLBytes(bytes) : probe.LoadFromBytes(bytes))
        return true;
    *failure = QStringLiteral("the metadata would no longer load from the file");
    return false;
}

} // namespace

QString XMP_Metadata::serialize(int indent) const
{
    return m_document ? m_document->toString(indent) : QString();
}

// The value of a property element itself (not of a later one with the same name).
QString XMP_Metadata::elementValue(const QDomElement& property) const
{
    for (const QString& lang : {m_language, QStringLiteral("en"), QStringLiteral("x-default")}) {
        const QDomElement value = getContainerValueElement(property, lang);
        if (!value.isNull())
            return value.text();
    }
    return property.text();
}

void XMP_Metadata::StripControlAttributes(const XMP_Metadata* onDisk)
{
    if (!m_document)
        return;
    const QDomNodeList descriptions = m_document->elementsByTagName(QStringLiteral("rdf:Description"));
    QList<QDomElement> list;
    for (int i = 0; i < descriptions.count(); ++i)
        list.append(descriptions.item(i).toElement());
    for (QDomElement& desc : list) {
        QDomElement child = desc.firstChildElement();
        while (!child.isNull()) {
            QDomElement next = child.nextSiblingElement();
            const bool transient = child.hasAttribute(kTransient);
            const bool added = child.hasAttribute(kAdded);
            if (transient) {
                child.removeAttribute(kTransient);
                const QString tag = child.tagName();
                const QString prefix = tag.section(QLatin1Char(':'), 0, 0);
                const QString name = tag.section(QLatin1Char(':'), 1, 1);
                const QDomElement stored = (onDisk && !added) ? onDisk->getPropertyElement(prefix, name) : QDomElement();
                if (!stored.isNull()) {
                    // A display value never replaces what the file holds.
                    QDomNode copy = m_document->importNode(stored, true);
                    desc.replaceChild(copy, child);
                    child = next;
                    continue;
                }
                setPropertyValue(child, QLatin1String(""), QString());
            }
            if (added) {
                child.removeAttribute(kAdded);
                if (transient || elementValue(child).isEmpty())
                    desc.removeChild(child);
            }
            child = next;
        }
    }
}

void XMP_Metadata::TouchModifyDate()
{
    if (!m_document)
        return;
    // The trailing Z promises UTC.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    setPropertyValue(QStringLiteral("xap"), QStringLiteral("ModifyDate"), now, QString());
}

bool XMP_Metadata::Save()
{
    m_saveFailure.clear();
    if (!m_document || !isLoaded()) {
        m_backup.clear();
        m_saveFailure = QStringLiteral("nothing was loaded to save");
        return false;
    }

    // The writers strip and stamp a copy; the document in memory is never touched, so a
    // failure loses no edit and handles taken before the call stay valid.
    // What is not read from outside the data sources is not written there either, whatever
    // the path was pointed at after loading.
    if (RegularFile::RootsOver(QFileInfo(m_filePath).absolutePath()).isEmpty()) {
        RegularFile::LogRefusal("XMP_Metadata::Save", m_filePath, RegularFile::OutsideReason());
        m_saveFailure = QStringLiteral("the file is %1").arg(RegularFile::OutsideReason());
        return false;
    }

    QDomDocument original = *m_document;
    const QMap<QString, QDomElement> originalMap = m_rdfDescriptions;

    bool needsStored = false;
    const QDomNodeList transients = original.elementsByTagName(QStringLiteral("rdf:Description"));
    for (int i = 0; i < transients.count() && !needsStored; ++i)
        for (QDomElement c = transients.item(i).firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.hasAttribute(kTransient) && !c.hasAttribute(kAdded)) {
                needsStored = true;
                break;
            }
    XMP_Metadata stored;
    if (needsStored) {
        if (m_sourceType == kSourceHTML)
            stored.LoadFromHTMLHeader(m_filePath);
        else if (m_sourceType == kSourcePacket)
            stored.LoadFromFile(m_filePath);
        else
            stored.Load(m_filePath);
    }

    *m_document = original.cloneNode(true).toDocument();
    LoadRDFDescriptions();
    StripControlAttributes(stored.isLoaded() ? &stored : nullptr);

    bool ok = false;
    switch (m_sourceType) {
    case kSourceHTML: ok = SaveToHTMLHeader(m_filePath); break;
    case kSourcePacket: ok = SaveToFile(m_filePath); break;
    case kSourceFile: ok = SaveAs(m_filePath); break;
    default: break;
    }

    *m_document = original;
    m_rdfDescriptions = originalMap;
    if (!ok && m_saveFailure.isEmpty())
        m_saveFailure = QStringLiteral("the file could not be written");
    if (ok) {
        m_backup.clear();
        m_modified = false;
    }
    return ok;
}

bool XMP_Metadata::SaveToBytes(QByteArray* bytes)
{
    bytes->clear();
    if (!m_document)
        return false;
    StripControlAttributes();
    TouchModifyDate();
    declareUtf8(*m_document);
    const QString text = serialize(2);
    *bytes = text.toUtf8();
    return !text.isEmpty() && loadsAgain(*bytes, false, &m_saveFailure);
}

bool XMP_Metadata::SaveAs(const QString& path)
{
    int status = 0;
    QByteArray bytes;
    const bool ok = SaveToBytes(&bytes) && writeSafely(path, bytes, &status, &m_saveFailure);
    if (!ok)
        qWarning("XMP_Metadata::SaveAs: Failed : %d %s", status, qUtf8Printable(path));
    return ok;
}

bool XMP_Metadata::SaveToHTMLHeader(const QString& path)
{
    int status = 0;
    bool ok = false;
    if (m_document) {
        StripControlAttributes();
        TouchModifyDate();
        QString text = serialize(3);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        QByteArray page;
        qsizetype begin = 0;
        qsizetype end = 0;
        RegularFile::Folder folder;
        QString name;
        QString why;
        if (text.isEmpty()) {
        } else if (!openSaveFolder(path, "XMP_Metadata::SaveToHTMLHeader", &folder, &name, &m_saveFailure)) {
            status = int(QFileDevice::OpenError);
        } else if (!folder.read(name, RegularFile::kPageMax, &page, &why)) {
            RegularFile::LogRefusal("XMP_Metadata::SaveToHTMLHeader", folder.filePath(name), why);
            status = int(QFileDevice::ReadError);
        } else if (XmpHtmlPacket::locate(page, &begin, &end)) {
            // Only the packet changes: every other byte of the page stays as it was.
            const QByteArray packet =
                XmpHtmlPacket::encode(text, XmpHtmlPacket::isLatin1Page(page), XmpHtmlPacket::lineEnd(page));
            const QByteArray out = page.left(begin) + packet + page.mid(end);
            SafeSave save(folder, name);
            ok = loadsAgain(out, true, &m_saveFailure) && writeSafely(save, out, &status, &m_saveFailure);
        }
    }
    if (!ok)
        qWarning("XMP_Metadata::SaveToHTMLHeader FAILED : %d [%s]", status, qUtf8Printable(path));
    return ok;
}

namespace {

// A copy of the media file beside it, put back when the library leaves a file that no
// longer gives its packet back. It is on record from before it is made until it is gone, so
// that the next save of the file can settle what a save cut short left, and nothing else.
// Made, put back and removed through the checked folder, never by name.
class MediaBackup
{
public:
    MediaBackup(const RegularFile::Folder& folder, const QString& name)
        : m_folder(folder), m_name(name)
    {
        // Read from what was checked: a FIFO in the file's place is refused, never waited on.
        RegularFile::Handle handle;
        QString why;
        QFile src;
        if (!folder.openFile(&handle, name, RegularFile::kMediaMax, &why) || !handle.openFile(src)) {
            RegularFile::LogRefusal("XMP_Metadata::SaveToFile", folder.filePath(name), why);
            return;
        }
        const QString copyName = QLatin1Char('.') + name
                                 + QStringLiteral(".vesk-backup-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_record.begin(LeftoverRecord::Backup, folder.filePath(copyName), folder.filePath(name));
        SafeSave copy(folder, copyName);
        if (!copy.openNew())
            return;
        m_record.made();
        // The copy's permissions are set on what was written, never through its name.
        struct stat st;
        if (::fstat(handle.fd(), &st) == 0)
            copy.setMode(st.st_mode);
        if (!copy.copyFrom(&src) || !copy.commit() || !folder.stat(copyName, &st)) {
            m_diskFull = copy.isDiskFull();
            return;
        }
        m_record.whole();
        m_backup = copyName;
        m_dev = quint64(st.st_dev);
        m_ino = quint64(st.st_ino);
        m_ok = true;
    }
    ~MediaBackup()
    {
        if (!m_backup.isEmpty() && !m_folder.removeFile(m_backup, m_dev, m_ino))
            m_record.keep();
    }
    bool isValid() const { return m_ok; }
    bool isDiskFull() const { return m_diskFull; }
    bool restore()
    {
        if (!m_ok)
            return false;
        struct stat st;
        if (!m_folder.stat(m_backup, &st) || quint64(st.st_dev) != m_dev || quint64(st.st_ino) != m_ino
            || !m_folder.rename(m_backup, m_name))
            return false;
        m_backup.clear();
        return true;
    }

private:
    const RegularFile::Folder& m_folder;
    QString m_name;
    QString m_backup;
    quint64 m_dev = 0;
    quint64 m_ino = 0;
    LeftoverRecord m_record;
    bool m_ok = false;
    bool m_diskFull = false;
};

// The library's own temporary files of a file ("<name>._NN_"), which a write it gives up on
// leaves behind.
bool isToolkitTemp(const QString& entry, const QString& name)
{
    static const QRegularExpression tail(QStringLiteral("^\\._\\d\\d_$"));
    return entry.size() == name.size() + 5 && entry.startsWith(name) && tail.match(entry.mid(name.size())).hasMatch();
}

// The library's temporary files of `name` that are there now, by file identity.
QSet<QPair<quint64, quint64>> toolkitTemps(const RegularFile::Folder& folder, const QString& name,
                                           QStringList* names = nullptr)
{
    QSet<QPair<quint64, quint64>> ids;
    QList<RegularFile::Folder::Entry> entries;
    folder.list(&entries);
    struct stat st;
    for (const RegularFile::Folder::Entry& e : std::as_const(entries)) {
        if (e.kind != RegularFile::Folder::Entry::File || !isToolkitTemp(e.name, name) || !folder.stat(e.name, &st))
            continue;
        ids.insert({quint64(st.st_dev), quint64(st.st_ino)});
        if (names)
            names->append(e.name);
    }
    return ids;
}

// Removes the library's temporary files that this save made: those that were not there before.
void removeToolkitTemps(const RegularFile::Folder& folder, const QString& name,
                        const QSet<QPair<quint64, quint64>>& before)
{
    QStringList names;
    toolkitTemps(folder, name, &names);
    struct stat st;
    for (const QString& n : std::as_const(names))
        if (folder.stat(n, &st) && !before.contains({quint64(st.st_dev), quint64(st.st_ino)})
            && folder.removeFile(n, quint64(st.st_dev), quint64(st.st_ino)))
            qDebug("XMP_Metadata::SaveToFile removed the library's temporary file [%s]", qUtf8Printable(folder.filePath(n)));
}

using UriMap = QMap<QString, QString>;

void addNamespaces(const QDomNode& node, UriMap* uris)
{
    const QDomNamedNodeMap attrs = node.attributes();
    for (int a = 0; a < attrs.count(); ++a) {
        const QString name = attrs.item(a).nodeName();
        if (name.startsWith(QLatin1String("xmlns:")) && !uris->contains(name.mid(6)))
            uris->insert(name.mid(6), attrs.item(a).nodeValue());
    }
}

QString uriKey(const UriMap& uris, const QString& qname)
{
    const QString prefix = qname.section(QLatin1Char(':'), 0, 0);
    return uris.value(prefix, prefix) + QLatin1Char('|') + qname.section(QLatin1Char(':'), 1);
}

bool isFieldAttribute(const QString& name)
{
    return name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1String("xmlns:"))
           && !name.startsWith(QLatin1String("rdf:")) && !name.startsWith(QLatin1String("xml:"));
}

void fieldAttributes(const QDomElement& e, const QString& key, const UriMap& uris, QMap<QString, QString>* values,
                     bool* any = nullptr)
{
    const QDomNamedNodeMap attrs = e.attributes();
    for (int a = 0; a < attrs.count(); ++a) {
        const QString name = attrs.item(a).nodeName();
        if (!isFieldAttribute(name))
            continue;
        values->insert(key + QLatin1Char('/') + uriKey(uris, name), attrs.item(a).nodeValue());
        if (any)
            *any = true;
    }
}

// The values under one property element. A structure's fields are keyed below the
// property whatever form it was written in (field attributes, rdf:parseType="Resource",
// a nested rdf:Description): the library changes one form into another.
void propertyValues(const QDomElement& prop, const QString& key, UriMap uris, QMap<QString, QString>* values)
{
    addNamespaces(prop, &uris);
    bool fields = false;
    fieldAttributes(prop, key, uris, values, &fields);
    const QDomElement first = prop.firstChildElement();
    if (first.isNull()) {
        if (!fields)
            values->insert(key, prop.text());
        return;
    }
    const QString form = first.tagName();
    if (form == QLatin1String("rdf:Alt") || form == QLatin1String("rdf:Bag") || form == QLatin1String("rdf:Seq")) {
        int index = 0;
        for (QDomElement li = first.firstChildElement(QStringLiteral("rdf:li")); !li.isNull();
             li = li.nextSiblingElement(QStringLiteral("rdf:li")), ++index) {
            const QString item = form == QLatin1String("rdf:Alt") ? li.attribute(QStringLiteral("xml:lang"))
                                                                  : QString::number(index);
            propertyValues(li, key + QLatin1Char('[') + item + QLatin1Char(']'), uris, values);
        }
        return;
    }
    QDomElement holder = prop;
    if (form == QLatin1String("rdf:Description")) {
        holder = first;
        addNamespaces(holder, &uris);
        fieldAttributes(holder, key, uris, values);
    }
    for (QDomElement field = holder.firstChildElement(); !field.isNull(); field = field.nextSiblingElement())
        propertyValues(field, key + QLatin1Char('/') + uriKey(uris, field.tagName()), uris, values);
}

// Property values keyed by namespace URI, local name and item, so that a packet the
// library rewrote (other prefixes, attribute form) compares equal when nothing was lost.
QMap<QString, QString> packetValues(const QDomDocument& doc)
{
    QMap<QString, QString> values;
    const QDomNodeList descriptions = doc.elementsByTagName(QStringLiteral("rdf:Description"));
    for (int i = 0; i < descriptions.count(); ++i) {
        const QDomElement desc = descriptions.item(i).toElement();
        if (desc.parentNode().nodeName() != QLatin1String("rdf:RDF"))
            continue;
        UriMap uris;
        for (QDomNode n = desc; !n.isNull(); n = n.parentNode())
            addNamespaces(n, &uris);
        const QDomNamedNodeMap attrs = desc.attributes();
        for (int a = 0; a < attrs.count(); ++a) {
            const QString name = attrs.item(a).nodeName();
            if (isFieldAttribute(name))
                values.insert(uriKey(uris, name), attrs.item(a).nodeValue());
        }
        for (QDomElement prop = desc.firstChildElement(); !prop.isNull(); prop = prop.nextSiblingElement())
            propertyValues(prop, uriKey(uris, prop.tagName()), uris, &values);
    }
    return values;
}

// The first value of the written packet that the packet read back lacks or holds
// otherwise; empty when every value is there.
QString lostValue(const QDomDocument& written, const QDomDocument& reread)
{
    const QMap<QString, QString> mine = packetValues(written);
    const QMap<QString, QString> back = packetValues(reread);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        const auto found = back.constFind(it.key());
        if (found == back.cend() || found.value() != it.value()) {
            qDebug("XMP_Metadata::SaveToFile value lost in the file: %s", qUtf8Printable(it.key()));
            return it.key().section(QLatin1Char('|'), 1);
        }
    }
    return QString();
}

// The segments or chunks of a JPEG or PNG file besides its main packet; nothing for
// other formats, which are checked by their values only.
QList<MediaFileParts::Part> mediaParts(const RegularFile::Handle& handle)
{
    QFile f;
    if (!handle.isOpen() || !handle.openFile(f) || MediaFileParts::formatOf(f.peek(8)) == MediaFileParts::Other)
        return {};
    return MediaFileParts::split(f.readAll());
}

QList<MediaFileParts::Part> mediaParts(const RegularFile::Folder& folder, const QString& name)
{
    RegularFile::Handle handle;
    folder.openFile(&handle, name, RegularFile::kMediaMax);
    return mediaParts(handle);
}

// The library opens the file by name for writing, which waits for whoever holds a lease on
// it to let go (the system's lease break time, 45 s): such a file is refused at once. The
// descriptor, held open while the library works, keeps anyone from taking a lease meanwhile.
int openForUpdate(const RegularFile::Folder& folder, const QString& name, QString* failure)
{
    const int fd = ::openat(folder.fd(), QFile::encodeName(name).constData(),
                            O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *failure = errno == EWOULDBLOCK ? QStringLiteral("the file is in use by another program")
                                         : QStringLiteral("the file could not be opened");
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *failure = QStringLiteral("the file is not a regular file");
        return -1;
    }
    return fd;
}

// Whether `name` in the folder is still the file held open: the library opened it by name.
bool stillHeld(const RegularFile::Folder& folder, const QString& name, int held)
{
    struct stat now, mine;
    return folder.stat(name, &now) && ::fstat(held, &mine) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino;
}

} // namespace

bool XMP_Metadata::settleInterruptedSave(const RegularFile::Folder& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    const QString media = QFileInfo(path).absoluteFilePath();
    bool restored = false;
    for (const LeftoverRecord::Leftover& copy : LeftoverRecord::Proven(LeftoverRecord::Backup)) {
        if (copy.target != media)
            continue;
        XMP_Metadata probe;
        RegularFile::Handle left;
        RegularFile::Handle current;
        // A copy cut off while it was made: the file itself was not yet touched.
        const bool intact = !copy.whole
                            || (folder.openFile(&current, name, RegularFile::kMediaMax)
                                && probe.LoadPacketFromHandle(current, path)
                                && LeftoverRecord::Open(copy, &left, RegularFile::kMediaMax)
                                && MediaFileParts::firstLost(mediaParts(left), mediaParts(current)).isEmpty());
        if (intact) {
            if (LeftoverRecord::Remove(copy))
                qInfo("XMP_Metadata::SaveToFile removed the copy an interrupted save left [%s]", qUtf8Printable(copy.path));
        } else if (LeftoverRecord::PutInPlace(copy, true)) {
            LeftoverRecord::Forget(copy);
            qWarning("XMP_Metadata::SaveToFile restored [%s] from the copy an interrupted save left", qUtf8Printable(path));
            Prompter::instance()->information(
                nullptr, QStringLiteral("Info"),
                QStringLiteral("An earlier save of the Info of<br><br><b>%1</b><br><br>was cut short and left the file "
                               "damaged. The file was put back as it was before that save.")
                    .arg(path.toHtmlEscaped()));
            restored = true;
        } else {
            qWarning("XMP_Metadata::SaveToFile Unable to restore [%s] from [%s]", qUtf8Printable(path), qUtf8Printable(copy.path));
        }
    }
    return restored;
}

bool XMP_Metadata::SaveToFile(const QString& requested)
{
    bool ok = false;
    bool touched = false;
    QString text;
    if (m_document) {
        StripControlAttributes();
        TouchModifyDate();
        text = serialize(3);
    }
    // The library takes a name: it is given the file's name below the checked folder's
    // descriptor, so its temporary file, renames and removal all land in that very folder.
    RegularFile::Folder folder;
    QString name;
    if (text.isEmpty())
        m_saveFailure = QStringLiteral("there is no packet to write");
    else if (!openSaveFolder(requested, "XMP_Metadata::SaveToFile", &folder, &name, &m_saveFailure))
        folder.close();
    const QString path = folder.isOpen() ? folder.filePath(name) : QString();
    const QString anchored = folder.anchoredPath(name);
    int held = -1;
    if (folder.isOpen()) {
        settleInterruptedSave(folder, name);
        held = openForUpdate(folder, name, &m_saveFailure);
        if (held < 0)
            qDebug("XMP_Metadata::SaveToFile Unable to open file [%s]\n", qUtf8Printable(path));
    }
    if (held >= 0) {
        const QSet<QPair<quint64, quint64>> tempsBefore = toolkitTemps(folder, name);
        const QList<MediaFileParts::Part> partsBefore = mediaParts(folder, name);
        MediaBackup backup(folder, name);
        XmpFiles file;
        try {
            m_saveFailure = backup.isDiskFull() ? QStringLiteral("the disk is full")
                                                : QStringLiteral("the file could not be opened");
            if (!backup.isValid()) {
                qDebug("XMP_Metadata::SaveToFile Unable to open file [%s]\n", qUtf8Printable(path));
            } else if (!file.OpenFile(anchored.toUtf8(), XmpFiles::kUnknownFormat,
                                      XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP)
                       || !stillHeld(folder, name, held)) {
                if (file.lastError() != 0)
                    qDebug("XMP_Metadata::SaveToFile XMP_Error #%d : %s\n", file.lastError(),
                           qUtf8Printable(XmpFiles::errorMessage(file.lastError())));
                qDebug("XMP_Metadata::SaveToFile Unable to open file [%s]\n", qUtf8Printable(path));
            } else {
                const QByteArray packet = text.toUtf8();
                m_saveFailure = QStringLiteral("the file cannot take this packet");
                if (file.CanPutXMP(packet)) {
                    touched = true;
                    ok = file.PutXMP(packet);
                }
                if (file.lastError() != 0)
                    qDebug("XMP_Metadata::SaveToFile XMP_Error #%d : %s\n", file.lastError(),
                           qUtf8Printable(XmpFiles::errorMessage(file.lastError())));
                // A close that fails to write is a failed save.
                if (!file.CloseFile(ok))
                    ok = false;
            }
        } catch (...) {
            qDebug("XMP_Metadata::SaveToFile PutXMP failed\n");
            ok = false;
        }
        if (file.isOpen())
            file.CloseFile(false);

        if (ok) {
            // Some formats come back from the library unreadable; check before keeping it.
            XMP_Metadata check;
            RegularFile::Handle written;
            QString lost;
            if (!folder.openFile(&written, name, RegularFile::kMediaMax) || !check.LoadPacketFromHandle(written, path))
                m_saveFailure = QStringLiteral("the file would lose its XMP packet");
            else if (!(lost = lostValue(*m_document, *check.m_document)).isEmpty())
                m_saveFailure = QStringLiteral("the file would lose the value of %1").arg(lost);
            else if (!(lost = MediaFileParts::firstLost(partsBefore, mediaParts(written))).isEmpty())
                m_saveFailure = QStringLiteral("the file would lose %1").arg(lost);
            else
                m_saveFailure.clear();
            if (!m_saveFailure.isEmpty()) {
                qDebug("XMP_Metadata::SaveToFile %s, restoring [%s]\n", qUtf8Printable(m_saveFailure),
                       qUtf8Printable(path));
                ok = false;
            }
        } else if (touched) {
            m_saveFailure = QStringLiteral("the file could not be written");
        }
        if (!ok && touched && !backup.restore())
            qWarning("XMP_Metadata::SaveToFile Unable to restore [%s]", qUtf8Printable(path));
        removeToolkitTemps(folder, name, tempsBefore);
        ::close(held);
    }
    if (!ok)
        qWarning("XMP_Metadata::SaveToFile FAILED [%s]", qUtf8Printable(requested));
    return ok;
}
