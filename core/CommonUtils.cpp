/*
 * Converts between stored text and the program's types, loads pictures, copies files and folders,
 * and strips or shortens text. The functions keep no state of their own; pictures are shared
 * through Qt's global QPixmapCache. Both file copies check their source and then meet in copyInto,
 * which writes through SafeSave, and a folder copy walks the tree and hands each file to the copy
 * by path. Failures come back as return values, so callers must test them.
 */
#include "CommonUtils.h"
#include "RegularFile.h"
#include "SafeSave.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Copies one folder and calls itself for its subfolders. The destination must exist already;
// missing folders below it are made here. The first failure stops the whole copy and leaves in
// place what was written so far.
bool copyDirTree(const QString& source, const QString& destination, QSet<QString>& visited)
{
    qDebug("CommonUtils::copyDir [%s] -> [%s]", qPrintable(source), qPrintable(destination));
    QDir dirDest(destination);
    if (!dirDest.exists())
        return false;
    // Folders being copied and folders being written: a link back into either would never end.
    visited.insert(QFileInfo(source).canonicalFilePath());
    // With the destination listed too, copying /a into /a/b skips /a/b when it turns up among the
    // subfolders of /a, instead of copying the copy into itself.
    visited.insert(QFileInfo(destination).canonicalFilePath());

    const QDir dirSource(source);
    const QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase;
    const QFileInfoList subdirs =
        dirSource.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, sort);
    for (const QFileInfo& sub : subdirs) {
        const QString canonical = sub.canonicalFilePath();
        // An empty canonical path means that the folder is gone or its link leads nowhere. A skip
        // is no failure: the copy goes on and can still return true.
        if (canonical.isEmpty() || visited.contains(canonical)) {
            qDebug("CommonUtils::copyDir : skipped, loops back [%s]", qPrintable(sub.filePath()));
            continue;
        }
        const QString target = dirDest.filePath(sub.fileName());
        QFileInfo targetInfo(target);
        // A folder already there is merged into; anything else of that name is a failure. exists()
        // follows links and is false for a broken one, so isSymLink() is asked as well.
        if (!targetInfo.isDir()) {
            if (targetInfo.exists() || targetInfo.isSymLink() || !dirDest.mkdir(sub.fileName()))
                return false;
        }
        if (!copyDirTree(sub.filePath(), target, visited))
            return false;
    }
    const QFileInfoList files = dirSource.entryInfoList(QDir::Files | QDir::Hidden, sort);
    for (const QFileInfo& file : files)
        if (!CommonUtils::copyFile(file.filePath(), dirDest.filePath(file.fileName())))
            return false;
    return true;
}

} // namespace

QString CommonUtils::QStringFromOSType(OSType code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar::fromLatin1(char((code >> shift) & 0xFF));
    return text;
}

OSType CommonUtils::OSTypeFromQString(const QString& text)
{
    QByteArray bytes = text.left(4).toLatin1();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return OSTypeFromCString(bytes.constData());
}

// Once the end is met, bEnd stops further reading of text and the remaining places are filled with
// spaces: "ab" gives 0x61622020, and a null pointer gives 0x20202020.
OSType CommonUtils::OSTypeFromCString(const char* text)
{
    OSType code = 0;
    bool bEnd = (text == nullptr);
    for (int i = 0; i < 4; ++i) {
        if (!bEnd && text[i] == '\0')
            bEnd = true;
        const unsigned char c = bEnd ? ' ' : static_cast<unsigned char>(text[i]);
        code = (code << 8) | c;
    }
    return code;
}

int CommonUtils::OSType2CString(char* buffer, OSType code)
{
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (24 - 8 * i)) & 0xFF);
        buffer[i] = c == '\0' ? ' ' : c;
    }
    buffer[4] = '\0';
    return 4;
}

// The name alone is the cache key, so a changed file goes unseen while its picture stays cached.
// Failures are not cached and are looked up again on the next call.
QPixmap CommonUtils::getPixmap(const QString& name)
{
    QPixmap pixmap;
    if (QPixmapCache::find(name, &pixmap))
        return pixmap;
    if (!name.isEmpty() && !name.contains(QChar(0))) {
        for (const QString& folder : QDir::searchPaths(QStringLiteral("images"))) {
            const QString path = QDir(folder).filePath(name);
            if (!QFileInfo::exists(path))
                continue;
            // The first folder that has the file decides: if it does not load as a picture, later
            // folders are not tried.
            pixmap = pixmapFromFile(path);
            break;
        }
    }
    if (pixmap.isNull()) {
        qDebug("CommonUtils::getPixmap ** FAILED! ** [%s]", qPrintable(name));
        return QPixmap();
    }
    QPixmapCache::insert(name, pixmap);
    return pixmap;
}

QPixmap CommonUtils::pixmapFromFile(const QString& path)
{
    QByteArray bytes;
    QString why;
    QPixmap pixmap;
    if (!RegularFile::ReadOwn(path, RegularFile::kPageMax, &bytes, &why))
        RegularFile::LogRefusal("CommonUtils::pixmapFromFile", path, why);
    else
        pixmap.loadFromData(bytes);
    return pixmap;
}

namespace {

// Fills a save from the open source; false with a log line naming both ends.
bool copyInto(SafeSave& out, bool replace, QFile& in, const QString& source, QString* why)
{
    if (!(replace ? out.open() : out.openNew())) {
        qWarning("CommonUtils::copyFile : unable to write [%s] %s", qPrintable(out.fileName()),
                 qPrintable(out.errorString()));
    } else if (!out.copyFrom(&in) || !out.commit()) {
        qWarning("CommonUtils::copyFile : copy failed [%s] -> [%s] %s", qPrintable(source), qPrintable(out.fileName()),
                 qPrintable(out.errorString()));
    } else {
        return true;
    }
    if (why)
        *why = out.errorString();
    return false;
}

} // namespace

bool CommonUtils::copyFile(QString source, QString destination)
{
    if (source == destination)
        return true;
    // Read from what was checked: a FIFO or a device in the source's place is refused, never
    // waited on.
    RegularFile::Handle handle;
    QString why;
    QFile in;
    if (!handle.openChosen(source, std::numeric_limits<qint64>::max(), &why) || !handle.openFile(in)) {
        RegularFile::LogRefusal("CommonUtils::copyFile", source, why);
        return false;
    }
    // Two spellings of one file: copying would empty it.
    if (handle.realPath() == QFileInfo(destination).canonicalFilePath())
        return true;

    SafeSave out(destination);
    return copyInto(out, true, in, source, nullptr);
}

bool CommonUtils::copyFile(const RegularFile::Handle& source, const RegularFile::Folder& folder, const QString& name,
                           bool replace, QString* why)
{
    QFile in;
    if (!source.isOpen() || !folder.isOpen() || !source.openFile(in)) {
        // With either side not open, openFile() was never reached and errno could hold an
        // unrelated error, so EBADF is used. Otherwise openFile() failed and errno gives the
        // reason.
        if (why)
            *why = QString::fromLocal8Bit(::strerror(source.isOpen() && folder.isOpen() ? errno : EBADF));
        return false;
    }
    // The file onto itself: nothing to copy.
    struct stat there;
    struct stat mine;
    // Device and inode together identify a file, so a hard link or another spelling of the name is
    // caught. Without replace the test is left out: a taken name fails even if it is the same
    // file.
    if (replace && folder.stat(name, &there) && ::fstat(source.fd(), &mine) == 0 && there.st_dev == mine.st_dev
        && there.st_ino == mine.st_ino)
        return true;
    SafeSave out(folder, name);
    return copyInto(out, replace, in, source.realPath(), why);
}

bool CommonUtils::copyDir(const QString& source, const QString& destination)
{
    QSet<QString> visited;
    return copyDirTree(source, destination, visited);
}

// Makes missing folders from the top down, since mkdir creates one level at a time. "/a/b" splits
// into "", "a" and "b", so the loop tests "/a" and then "/a/b".
bool CommonUtils::mkdirEx(const QString& path)
{
    QString clean = path;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qDebug("CommonUtils::CreateDirectory : [%s]", qPrintable(clean));
    const QStringList pieces = clean.split(QLatin1Char('/'));
    QString built = pieces.first();
    QDir dir;
    for (int i = 1; i < pieces.size(); ++i) {
        built += QLatin1Char('/') + pieces.at(i);
        if (QFileInfo::exists(built))
            continue;
        qDebug("CommonUtils::CreateDirectory : mkdir [%s]", qPrintable(built));
        if (!dir.mkdir(built)) {
            qDebug("CommonUtils::CreateDirectory ** FAILED! ** [%s]", qPrintable(built));
            break;
        }
    }
    // Asked of the path with "/": with backslashes the path as passed would never exist.
    return QFileInfo::exists(clean);
}

// A "<" with no ">" after it is kept as text: "a<b>c" gives "ac", while "1 < 2" stays whole.
QString CommonUtils::stripTags(const QString& text)
{
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('<')) {
            const int close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

namespace {

// Start and end of the text between the markers, or false when there is none.
bool findBetween(const QString& text, const QString& open, const QString& close, int* start, int* end)
{
    // At least one character must lie between the markers: with "<b>" at 0 the text would start at
    // 3, so a closing marker at 3 counts as nothing found.
    const int o = text.indexOf(open);
    const int c = text.indexOf(close);
    if (o < 0 || c < 0 || c <= o + open.length())
        return false;
    *start = o + open.length();
    *end = c;
    return true;
}

} // namespace

QString CommonUtils::getStringBetweenTags(const QString& text, const QString& open, const QString& close)
{
    int start = 0, end = 0;
    if (!findBetween(text, open, close, &start, &end))
        return QString();
    return text.mid(start, end - start);
}

// Both markers stay in the result. When nothing is found between them the result is a null string,
// not the unchanged text, so check it before storing it.
QString CommonUtils::replaceStringBetweenTags(const QString& text, const QString& open, const QString& close,
                                              const QString& replacement)
{
    int start = 0, end = 0;
    if (!findBetween(text, open, close, &start, &end))
        return QString();
    return text.left(start) + replacement + text.mid(end);
}

// Adds characters until the text no longer fits beside the dots, measuring the whole candidate
// each time because kerning can make a string's width differ from the sum of its characters. Right
// alignment keeps the end of the text, the others its start.
QString CommonUtils::qEllipsisText(const QString& text, const QFontMetrics& fm, int width, int alignment, bool bMarkup)
{
    if (fm.horizontalAdvance(text) < width)
        return text;
    const int reserve = fm.horizontalAdvance(QStringLiteral("... "));
    QString kept;
    if (alignment & Qt::AlignRight) {
        for (int i = text.size() - 1; i >= 0; --i) {
            const QString candidate = text.at(i) + kept;
            if (reserve + fm.horizontalAdvance(candidate) >= width)
                break;
            kept = candidate;
        }
        if (kept.isEmpty())
            return text.right(1);
        return QStringLiteral("...") + kept;
    }

    bool bInTag = false;
    int tagStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A "<" starts a tag only before a letter or digit, or as the last character, so the one
        // in "a < b" is plain text.
        bool bOpensTag = false;
        if (bMarkup && !bInTag && c == QLatin1Char('<'))
            bOpensTag = (i + 1 == text.size()) || text.at(i + 1).isLetterOrNumber();
        const QString candidate = kept + c;
        if (reserve + fm.horizontalAdvance(candidate) >= width)
            break;
        if (bOpensTag) {
            bInTag = true;
            tagStart = kept.size();
        } else if (bInTag && c == QLatin1Char('>')) {
            bInTag = false;
        }
        kept = candidate;
    }
    // The cut fell inside a tag, so the text goes back to before its "<" and no half tag is left:
    // "ab<i>cd" cut after "<i" gives "ab...".
    if (bInTag)
        kept.truncate(tagStart);
    if (kept.isEmpty())
        return text.left(1);
    return kept + QStringLiteral("...");
}

bool CommonUtils::BoolFromQString(const QString& text)
{
    const QString lower = text.toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("on") || lower == QLatin1String("true");
}

// Spaces around the numbers are allowed and pieces after the second are ignored: "640, 480" and
// "640,480,1" both give 640 by 480. If either number is bad, def is returned whole.
QSize CommonUtils::QSizeFromQString(const QString& text, const QSize& def)
{
    const QStringList pieces = text.split(QLatin1Char(','));
    if (pieces.size() < 2)
        return def;
    bool bOkW = false, bOkH = false;
    const int w = pieces.at(0).trimmed().toInt(&bOkW);
    const int h = pieces.at(1).trimmed().toInt(&bOkH);
    return (bOkW && bOkH) ? QSize(w, h) : def;
}

// A Rect's right and bottom lie one past the last pixel, while a QRect's are the last pixel. Left
// 10 and right 20 become a QRect from 10 to 19, still 10 wide.
QRect CommonUtils::QRectFromMacRect(Rect r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Adds back the 1 that QRectFromMacRect takes off. A default QRect, whose right and bottom are -1,
// becomes an all-zero Rect. Coordinates must fit in 16 bits to survive.
Rect CommonUtils::MacRectFromQRect(QRect q)
{
    Rect r;
    r.top = static_cast<int16_t>(q.top());
    r.left = static_cast<int16_t>(q.left());
    r.bottom = static_cast<int16_t>(q.bottom() + 1);
    r.right = static_cast<int16_t>(q.right() + 1);
    return r;
}

void CommonUtils::QuickTimeIndependent_MacSetRect(Rect* r, short left, short top, short right, short bottom)
{
    if (!r)
        return;
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void CommonUtils::QuickTimeIndependent_MacOffsetRect(Rect* r, short dh, short dv)
{
    if (!r)
        return;
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right + dh);
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom + dv);
}
