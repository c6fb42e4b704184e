/*
 * Keeps an INI file's sections in memory and writes them back with as little change to the file as
 * it can. Bytes pass through decodeText, which settles the encoding, then forEachLine, which hands
 * trimmed lines to the parser in LoadFromBytes. Getters and setters work on the section maps and
 * want m_bLoaded, which LoadFromBytes alone sets. Save reads the target again, lets SaveToBytes
 * lay the values in memory over its lines, and hands the result to SafeSave. GetSettingDirect and
 * GetSettingFromBytes answer one lookup from a file or its bytes without an object.
 */
#include "CIniSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include "CommonUtils.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "SettingsMap.h"

namespace {

using Encoding = CIniSettings::TextEncoding;

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// A file's text, and the lines whose bytes their text would not give back.
struct DecodedText {
    // Utf8 doubles as "no mark found" while decodeText looks at the first bytes.
    Encoding encoding = Encoding::Utf8;
    QString text;
    // Line number -> the line's bytes without the blanks around it.
    QHash<qsizetype, QByteArray> raw;
};

bool isUtf16(Encoding e)
{
    return e == Encoding::Utf16LE || e == Encoding::Utf16BE;
}

// Empty for Utf8 and Latin1, so encodeText can put it in front of any text and decodeText can skip
// its length.
QByteArray markOf(Encoding e)
{
    switch (e) {
    case Encoding::Utf8Bom: return kUtf8Mark;
    case Encoding::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case Encoding::Utf16BE: return QByteArray("\xFE\xFF", 2);
    default: return QByteArray();
    }
}

// Stateless makes a sequence cut off at the end of bytes count as an error instead of waiting for
// more input. ConvertInitialBom keeps a mark found here as a character, so that it is not lost
// from a line: the file's own mark is already cut off by decodeText.
QString decodeStrict(const QByteArray& bytes, QStringConverter::Encoding encoding, bool* ok)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The decoder call only returns a lazy object; making a QString of it runs the conversion, so
    // hasError() means something only after this line.
    QString text = decoder(bytes);
    *ok = !decoder.hasError();
    return text;
}

// The bytes of a line without the ASCII blanks, tabs and CRs around it.
QByteArray trimmedRaw(const QByteArray& line, Encoding e)
{
    // UTF-16 lines are stepped through two bytes at a time, so their length must be even;
    // decodeText cuts them that way.
    const int unit = isUtf16(e) ? 2 : 1;
    const int low = e == Encoding::Utf16BE ? 1 : 0; // where the ASCII byte of a unit sits
    // In UTF-16 a unit is blank only if its other byte is zero: little-endian 20 00 is a space,
    // while 20 04 is a Cyrillic letter and stays.
    auto blank = [&](qsizetype i) {
        if (unit == 2 && line.at(i + 1 - low) != 0)
            return false;
        const char c = line.at(i + low);
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && blank(begin))
        begin += unit;
    while (end > begin && blank(end - unit))
        end -= unit;
    return line.mid(begin, end - begin);
}

// A byte-order mark decides first. A marked UTF-8 file is read line by line, a line that is
// not UTF-8 as Latin-1; an unmarked file that is not valid UTF-8 was written in Latin-1
// (older versions, other editors) and is read so.
DecodedText decodeText(const QByteArray& bytes)
{
    DecodedText out;
    if (bytes.startsWith(kUtf8Mark))
        out.encoding = Encoding::Utf8Bom;
    else if (bytes.startsWith(QByteArray("\xFF\xFE", 2)))
        out.encoding = Encoding::Utf16LE;
    else if (bytes.startsWith(QByteArray("\xFE\xFF", 2)))
        out.encoding = Encoding::Utf16BE;
    // Without a mark the whole file is judged at once, and raw stays empty: valid UTF-8 and
    // Latin-1 both encode back to the same bytes. One bad sequence anywhere turns the whole file
    // into Latin-1.
    if (out.encoding == Encoding::Utf8) {
        bool ok = false;
        out.text = decodeStrict(bytes, QStringConverter::Utf8, &ok);
        if (!ok) {
            out.encoding = Encoding::Latin1;
            out.text = QString::fromLatin1(bytes);
        }
        return out;
    }

    const bool wide = isUtf16(out.encoding);
    QByteArray body = bytes.mid(markOf(out.encoding).size());
    if (wide && body.size() % 2 != 0)
        body.chop(1); // half a character: nothing a line could hold

    const QStringConverter::Encoding codec = out.encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE
        : out.encoding == Encoding::Utf16BE                                    ? QStringConverter::Utf16BE
                                                                               : QStringConverter::Utf8;
    // The line feed as bytes of the encoding, since the body is split before it is decoded. That
    // way one undecodable line does not spoil its neighbours.
    const QByteArray lf = wide ? (out.encoding == Encoding::Utf16LE ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2))
                               : QByteArray("\n");
    qsizetype line = 0;
    // line counts from 0 and goes up at each LF, in step with the lines forEachLine later gives
    // for the same text; SaveToBytes finds the entries of raw by that number.
    for (qsizetype begin = 0;; ++line) {
        qsizetype end = body.indexOf(lf, begin);
        // A match at an odd distance straddles two characters. In little-endian, U+0A41 U+4100 is
        // 41 0A 00 41, which holds 0A 00 at offset 1 without any line feed. begin is always even,
        // so the distance from it is enough to tell.
        while (wide && end >= 0 && (end - begin) % 2 != 0)
            end = body.indexOf(lf, end + 1);
        // A length of -1 takes the rest of the body, for the last line without an LF.
        const QByteArray bytesOfLine = body.mid(begin, end < 0 ? -1 : end - begin);
        bool ok = false;
        QString text = decodeStrict(bytesOfLine, codec, &ok);
        // A narrow line can be read as Latin-1; a UTF-16 line keeps what the decoder made of it.
        // Either way the text no longer encodes to the old bytes, so these are put aside, trimmed
        // because forEachLine trims the text they are matched with.
        if (!ok) {
            if (!wide)
                text = QString::fromLatin1(bytesOfLine);
            out.raw.insert(line, trimmedRaw(bytesOfLine, out.encoding));
        }
        out.text += text;
        if (end < 0)
            break;
        out.text += QLatin1Char('\n');
        begin = end + lf.size();
    }
    return out;
}

// Writes no byte-order mark, as the encoders are made without the flag for it; encodeText adds the
// mark once. Latin1 must be passed only for text that fits it, which SaveToBytes checks first.
QByteArray encodeLine(const QString& text, Encoding e)
{
    switch (e) {
    case Encoding::Latin1: return text.toLatin1();
    case Encoding::Utf16LE: return QStringEncoder(QStringConverter::Utf16LE)(text);
    case Encoding::Utf16BE: return QStringEncoder(QStringConverter::Utf16BE)(text);
    default: return text.toUtf8();
    }
}

// The text in the encoding, its mark first; the lines in raw keep those bytes.
QByteArray encodeText(const QString& text, Encoding e, const QHash<qsizetype, QByteArray>& raw)
{
    // raw is keyed by line number in text, the output, and not by the number the line had in the
    // file read.
    QByteArray out = markOf(e);
    if (raw.isEmpty())
        return out + encodeLine(text, e);
    const QByteArray lf = encodeLine(QStringLiteral("\n"), e);
    // A final LF gives an empty last piece, so joining restores it: "a\nb\n" splits into "a", "b"
    // and "", with two LFs between them.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += lf;
        const auto found = raw.constFind(i);
        out += found != raw.constEnd() ? found.value() : encodeLine(lines.at(i), e);
    }
    return out;
}

// Calls f with each line of text, trimmed, until it returns false. Lines end at LF only; a
// final LF does not start another line. The lines are views into text: nothing is copied.
template <class F>
void forEachLine(const QString& text, F f)
{
    if (text.isEmpty())
        return;
    // Leaves the final LF out of the range: "a\n" gives the one line "a", "a\n\n" gives "a" and an
    // empty line, and "\n" a single empty line.
    const qsizetype size = text.endsWith(QLatin1Char('\n')) ? text.size() - 1 : text.size();
    for (qsizetype begin = 0;;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0 || end > size)
            end = size;
        if (!f(QStringView(text).sliced(begin, end - begin).trimmed()) || end == size)
            return;
        begin = end + 1;
    }
}

QString sectionNameFromHeader(QStringView line)
{
    // The last character goes whatever it is: "[Name" names the section "Nam". A character
    // outside the BMP is two UTF-16 units and goes whole.
    qsizetype end = line.length() - 1;
    // For "[A" followed by a surrogate pair the length is 4 and end starts at 3, on the low half;
    // stepping back to 2 leaves "A" instead of "A" and half a character.
    if (end > 1 && line.at(end).isLowSurrogate() && line.at(end - 1).isHighSurrogate())
        --end;
    return line.length() < 2 ? QString() : line.mid(1, end - 1).toString();
}

// Text that would not read back as written: line breaks anywhere, and keys that the
// reader would take for a header, a comment or no key at all.
bool isWritable(const QString& section, const QString& key, const QString& value)
{
    const QChar lf(QLatin1Char('\n'));
    if (section.contains(lf) || key.contains(lf) || value.contains(lf))
        return false;
    // The reader splits at the first '=', so key "a=b" with value "c" would come back as key "a"
    // with value "b=c". It also trims lines, which would take a leading blank off the key.
    if (key.isEmpty() || key.contains(QLatin1Char('=')) || key.at(0).isSpace()
        || key.at(0) == QLatin1Char('[') || key.at(0) == QLatin1Char(';'))
        return false;
    return true;
}

// Devices and pipes may never end: only regular files are read.
bool openForReading(QFile& file, QString* error)
{
    return RegularFile::Open(file, RegularFile::kSmallFileMax, error);
}

} // namespace

// Replaces the value of a key already there. Keys are compared exactly, case included.
bool CIniSettingsSection::setSetting(const QString& key, const QString& value)
{
    m_mapSettings.insert(key, value);
    return true;
}

// def stands in only for a missing key; a key stored with an empty value gives the empty value.
QString CIniSettingsSection::getSetting(const QString& key, const QString& def) const
{
    auto it = m_mapSettings.constFind(key);
    return it == m_mapSettings.constEnd() ? def : it.value();
}

// True only if the key was there.
bool CIniSettingsSection::removeSetting(const QString& key)
{
    return m_mapSettings.remove(key) > 0;
}

CIniSettings::CIniSettings() = default;

CIniSettings::~CIniSettings()
{
    Clear();
}

// Frees the sections, which this object owns through plain pointers. The file name, the encoding
// and the loaded and modified flags stay, so lookups afterwards find nothing but do not warn.
void CIniSettings::Clear()
{
    qDeleteAll(m_mapSections);
    m_mapSections.clear();
}

// When the file cannot be opened it returns before any member is touched, so what was loaded
// earlier remains.
bool CIniSettings::Load(const QString& path, bool bReadOnly)
{
    QFile file(path);
    QString error;
    if (!openForReading(file, &error)) {
        qWarning("CIniSettings::Load: Unable to open file : [%s] %s", qPrintable(path), qPrintable(error));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    m_strFileName = path;
    m_bReadOnly = bReadOnly;
    LoadFromBytes(bytes);
    qDebug("CIniSettings::Load [%s]", qPrintable(m_strFileName));
    return true;
}

// Does not call Clear first: sections already in memory stay unless the bytes name them again.
// Lines before the first header, lines without '=' and lines that start with '=' are passed over.
void CIniSettings::LoadFromBytes(const QByteArray& bytes)
{
    CIniSettingsSection* current = nullptr;
    const DecodedText decoded = decodeText(bytes);
    m_encoding = decoded.encoding;
    forEachLine(decoded.text, [&](QStringView line) {
        if (line.isEmpty())
            return true;
        const QChar first = line.at(0);
        if (first == QLatin1Char('[')) {
            const QString name = sectionNameFromHeader(line);
            // A header met again replaces its section as a whole: after "[A]", "x=1", "[A]", "y=2"
            // only y is left. The old object has to be deleted here, because insert would merely
            // overwrite the pointer.
            delete m_mapSections.value(name, nullptr);
            current = new CIniSettingsSection;
            m_mapSections.insert(name, current);
            return true;
        }
        if (first == QLatin1Char(';'))
            return true;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The key is taken up to '=' as it stands and only the value is trimmed: "Size = 3" is
        // stored as "Size " with the value "3". SaveToBytes cuts keys the same way and so finds it
        // again.
        if (eq > 0 && current)
            current->setSetting(line.left(eq).toString(), line.sliced(eq + 1).trimmed().toString());
        return true;
    });
    m_bLoaded = true;
    m_bModified = false;
}

// Returns false without setting a save error when there is neither a path nor a loaded name. The
// read-only mark is looked at only for an empty path; with an explicit one the settings are
// written there.
bool CIniSettings::Save(const QString& path)
{
    QString target = path;
    if (target.isEmpty()) {
        if (m_strFileName.isEmpty())
            return false;
        if (m_bReadOnly) {
            qWarning("CIniSettings::Save: Settings marked ReadOnly! : [%s]", qPrintable(m_strFileName));
            m_strSaveError = QStringLiteral("The settings are read-only");
            return false;
        }
        target = m_strFileName;
    }

    QByteArray existing;
    // With no file at the target everything is written afresh from memory.
    const bool merge = QFileInfo(target).isFile();
    if (merge) {
        // A target that exists but cannot be read ends the save: going on without its content
        // would drop its comments and order.
        if (!RegularFile::ReadOwn(target, RegularFile::kSmallFileMax, &existing, &m_strSaveError)) {
            qWarning("CIniSettings::Save: Unable to open file : [%s] %s", qPrintable(target), qPrintable(m_strSaveError));
            return false;
        }
    }
    // Starts as the loaded encoding; SaveToBytes replaces it with the one it really used.
    TextEncoding encoding = m_encoding;
    const QByteArray bytes = SaveToBytes(merge ? &existing : nullptr, &encoding);
    if (!SafeSave::writeFile(target, bytes, &m_strSaveError)) {
        qWarning("CIniSettings::Save: Unable to write file : [%s] %s", qPrintable(target), qPrintable(m_strSaveError));
        return false;
    }
    // A copy saved elsewhere may follow that file's encoding, which must not become the encoding
    // of the loaded file.
    if (target == m_strFileName)
        m_encoding = encoding;
    qDebug("CIniSettings::Save [%s]", qPrintable(target));
    m_bModified = false;
    return true;
}

// Works in two passes. The first walks the lines of existing, copies headers, comments and blank
// lines, and writes each known key with its value from memory. The second appends the sections
// whose header it never met. Without existing only the second runs.
QByteArray CIniSettings::SaveToBytes(const QByteArray* existing, TextEncoding* written) const
{
    QStringList sectionsToWrite = m_mapSections.keys();
    QString text;
    TextEncoding encoding = m_encoding;
    // Lines written as they were read keep their bytes where their text would not give them.
    QHash<qsizetype, QByteArray> rawOut;
    // Number of lines ended in text so far, so outLine - 1 is the line just written. Each LF added
    // during the merge must count here, or rawOut would put old bytes on the wrong line.
    qsizetype outLine = 0;
    // Null while bInSection is true means the file has a header that memory does not know.
    CIniSettingsSection* current = nullptr;
    bool bInSection = false;
    // Keys of the current section not yet met in the file; flushSection adds them at its end.
    QMap<QString, QString> keysToWrite;

    auto writeKey = [&](const QString& key, const QString& value) {
        text += key;
        text += QLatin1Char('=');
        text += value;
        text += QLatin1Char('\n');
        ++outLine;
    };
    // Called where a section ends in the file: at a blank line, at the next header and at the end
    // of the text. New keys thus land inside their section, above the blank line that closes it.
    auto flushSection = [&]() {
        if (!bInSection)
            return;
        for (auto it = keysToWrite.constBegin(); it != keysToWrite.constEnd(); ++it)
            writeKey(it.key(), it.value());
        keysToWrite.clear();
    };

    if (existing) {
        const DecodedText old = decodeText(*existing);
        // The target's encoding wins over the one loaded, since its untouched lines are to keep
        // their bytes.
        encoding = old.encoding;
        text.reserve(old.text.size() + old.text.size() / 4 + 64);
        qsizetype inLine = -1;
        // The line just written from text position start: its old bytes when it is unchanged.
        auto keepBytes = [&](QStringView line, qsizetype start) {
            // chopped(1) takes off the LF just written. A header or comment always matches; a key
            // line matches only if its value is unchanged and it had no blanks after '='. "k= v"
            // is rewritten as "k=v", so its old bytes are not used.
            const auto found = old.raw.constFind(inLine);
            if (found != old.raw.constEnd() && QStringView(text).sliced(start).chopped(1) == line)
                rawOut.insert(outLine - 1, found.value());
        };
        forEachLine(old.text, [&](QStringView line) {
            ++inLine;
            // For the merge a blank line ends the section, though for LoadFromBytes it does not.
            // With "[A]", "x=1", a blank and "y=2", flushSection writes y above the blank, and the
            // old y line below is then skipped because bInSection is false.
            if (line.isEmpty()) {
                flushSection();
                bInSection = false;
                current = nullptr;
                text += QLatin1Char('\n');
                ++outLine;
                return true;
            }
            const QChar first = line.at(0);
            if (first == QLatin1Char('[')) {
                flushSection();
                const QString name = sectionNameFromHeader(line);
                bInSection = true;
                current = m_mapSections.value(name, nullptr);
                const qsizetype start = text.size();
                text += line;
                text += QLatin1Char('\n');
                ++outLine;
                keepBytes(line, start);
                // Struck off, so that the second pass does not write the section again.
                sectionsToWrite.removeAll(name);
                // A copy, because keys are taken out of it as they are met while the section
                // itself must stay whole.
                keysToWrite = current ? current->settings() : QMap<QString, QString>();
                return true;
            }
            if (first == QLatin1Char(';')) {
                const qsizetype start = text.size();
                text += line;
                text += QLatin1Char('\n');
                ++outLine;
                keepBytes(line, start);
                return true;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // A key that memory no longer holds is not written, which is how RemoveSetting reaches
            // the file.
            if (eq > 0 && bInSection) {
                const QString key = line.left(eq).toString();
                if (current && current->hasSetting(key)) {
                    const qsizetype start = text.size();
                    writeKey(key, current->getSetting(key));
                    keepBytes(line, start);
                }
                // Already written in its old place; left in, it would be written a second time by
                // flushSection.
                keysToWrite.remove(key);
            }
            return true;
        });
    }
    // The last section may end with the text, without a blank line or header to flush it.
    flushSection();

    for (const QString& name : std::as_const(sectionsToWrite)) {
        // One blank line sets an added section apart: "[A]\nx=1\n" with a new section B holding
        // y=2 becomes "[A]\nx=1\n\n[B]\ny=2\n".
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        // Headers and blank lines are not counted in outLine from here on; rawOut has all its
        // entries by now.
        text += QLatin1Char('[') + name + QLatin1String("]\n");
        const QMap<QString, QString>& settings = m_mapSections.value(name)->settings();
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            writeKey(it.key(), it.value());
    }

    // Written back in the encoding it was read in, mark included, so lines never touched keep
    // their bytes; a value Latin-1 cannot hold turns the file into UTF-8 rather than losing it.
    // Latin-1 bytes that happen to be valid UTF-8 would be read back as UTF-8: written as
    // UTF-8 they keep their text.
    if (encoding == TextEncoding::Latin1) {
        const QByteArray bytes = text.toLatin1();
        // Characters outside Latin-1 do not survive the way there and back, so a difference shows
        // that one was lost.
        if (QString::fromLatin1(bytes) != text) {
            qWarning("CIniSettings::Save: a value needs UTF-8, file no longer Latin-1 : [%s]",
                     qPrintable(m_strFileName));
            encoding = TextEncoding::Utf8;
        } else {
            // The text "Ã©" is C3 A9 in Latin-1, which decodeText would take for a UTF-8 "é"; as
            // UTF-8 it becomes C3 83 C2 A9 and reads back as it was. Plain ASCII is the same in
            // both and needs no change.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString asUtf8 = decoder(bytes);
            if (!decoder.hasError() && asUtf8 != text)
                encoding = TextEncoding::Utf8;
        }
    }
    if (written)
        *written = encoding;
    return encodeText(text, encoding, rawOut);
}

bool CIniSettings::SectionExists(const QString& section)
{
    return m_bLoaded && m_mapSections.contains(section);
}

bool CIniSettings::SettingExists(const QString& section, const QString& key)
{
    if (!m_bLoaded)
        return false;
    const CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    return s && s->hasSetting(key);
}

// def is returned when nothing is loaded, or when the section or the key is missing.
QString CIniSettings::GetSetting(const QString& section, const QString& key, const QString& def)
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::GetSetting: not loaded : [%s]", qPrintable(m_strFileName));
        return def;
    }
    const CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    return s ? s->getSetting(key, def) : def;
}

// Creates the section when needed. For settings without a file, LoadFromBytes must have run first,
// if only with empty bytes, or this refuses. The modified flag is set even if the value is the
// same as before.
bool CIniSettings::SetSetting(const QString& section, const QString& key, const QString& value)
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::SetSetting: not loaded : [%s]", qPrintable(m_strFileName));
        return false;
    }
    if (!isWritable(section, key, value)) {
        qWarning("CIniSettings::SetSetting: refused, would not read back : [%s] [%s] [%s]", qPrintable(section),
                 qPrintable(key), qPrintable(m_strFileName));
        return false;
    }
    CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    if (!s) {
        s = new CIniSettingsSection;
        m_mapSections.insert(section, s);
    }
    s->setSetting(key, value);
    m_bModified = true;
    return true;
}

// The result tells whether the key was there, but the modified flag is set once the section is
// found, key or no key. A section emptied this way stays and is saved as a bare header.
bool CIniSettings::RemoveSetting(const QString& section, const QString& key)
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::RemoveSetting: not loaded : [%s]", qPrintable(m_strFileName));
        return false;
    }
    CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    if (!s)
        return false;
    m_bModified = true;
    return s->removeSetting(key);
}

QStringList CIniSettings::GetSettingNames(const QString& section)
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::GetSettingNames: not loaded : [%s]", qPrintable(m_strFileName));
        return {};
    }
    const CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    return s ? s->settings().keys() : QStringList();
}

// Values in ascending order of their keys, so entry i belongs to entry i of GetSettingNames.
QStringList CIniSettings::GetSettingList(const QString& section)
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::GetSettingList: not loaded : [%s]", qPrintable(m_strFileName));
        return {};
    }
    const CIniSettingsSection* s = m_mapSections.value(section, nullptr);
    return s ? QStringList(s->settings().values()) : QStringList();
}

QStringList CIniSettings::GetSectionNames()
{
    if (!m_bLoaded) {
        qWarning("CIniSettings::GetSectionNames: not loaded : [%s]", qPrintable(m_strFileName));
        return {};
    }
    return m_mapSections.keys();
}

// The default takes the same way as a stored value, as "1" or "0" through BoolFromQString.
bool CIniSettings::GetSettingBool(const QString& section, const QString& key, bool def)
{
    return CommonUtils::BoolFromQString(GetSetting(section, key, def ? QStringLiteral("1") : QStringLiteral("0")));
}

// def serves only for a missing key; text that is no number gives 0, so "abc" with a default of 5
// returns 0.
int CIniSettings::GetSettingInt(const QString& section, const QString& key, int def)
{
    return GetSetting(section, key, QString::number(def)).trimmed().toInt();
}

bool CIniSettings::SetSettingInt(const QString& section, const QString& key, int value)
{
    return SetSetting(section, key, QString::number(value));
}

bool CIniSettings::GetSettingsMap(const QString& section, const QString& key, SettingsMap* map)
{
    if (!map)
        return false;
    return map->fromXMLString(GetSetting(section, key, QString()));
}

bool CIniSettings::SetSettingsMap(const QString& section, const QString& key, SettingsMap* map)
{
    if (!map)
        return false;
    return SetSetting(section, key, map->toXMLString());
}

// Adds the section's pairs to map and leaves its other keys alone. False for a section that is
// missing or empty.
bool CIniSettings::GetSettingsMap(const QString& section, SettingsMap* map)
{
    if (!map)
        return false;
    const CIniSettingsSection* s = m_bLoaded ? m_mapSections.value(section, nullptr) : nullptr;
    if (!s)
        return false;
    // Straight into the map: a section may hold keys that are no XML names, and the map
    // only refuses those when it is to be written as one value.
    const QMap<QString, QString>& settings = s->settings();
    // Only a new key or a different value marks the map as modified, so reading the same section
    // twice does not.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        auto found = map->constFind(it.key());
        if (found == map->constEnd() || found.value() != it.value()) {
            map->insert(it.key(), it.value());
            map->modified = true;
        }
    }
    return !settings.isEmpty();
}

// Takes over values only for keys dst already has; no key is added.
void CIniSettings::UpdateSettingsMap(SettingsMap* dst, SettingsMap* src)
{
    if (!dst || !src)
        return;
    for (auto it = src->constBegin(); it != src->constEnd(); ++it)
        if (dst->contains(it.key()))
            dst->SetSetting(it.key(), it.value());
}

// With dst {a=1} and src {a=2, b=3} the result is {a=1, b=3}, or {a=2, b=3} with bReplace. The
// same map on both sides is turned away, as it would be changed while it is walked.
void CIniSettings::MergeSettingsMaps(SettingsMap* dst, SettingsMap* src, bool bReplace)
{
    if (!dst || !src || dst == src)
        return;
    for (auto it = src->constBegin(); it != src->constEnd(); ++it)
        if (bReplace || !dst->contains(it.key()))
            dst->insert(it.key(), it.value());
}

QString CIniSettings::GetSettingDirect(const QString& path, const QString& section, const QString& key,
                                       const QString& def)
{
    QFile file(path);
    QString error;
    if (!openForReading(file, &error)) {
        qWarning("CIniSettings::GetSettingDirect: Unable to open file : [%s] : %s", qPrintable(path),
                 qPrintable(error));
        return def;
    }
    return GetSettingFromBytes(file.readAll(), section, key, def);
}

// Unlike GetSetting it ignores case in section and key, and it takes the first match in the first
// section of that name, where LoadFromBytes lets later ones win.
QString CIniSettings::GetSettingFromBytes(const QByteArray& bytes, const QString& section, const QString& key,
                                          const QString& def)
{
    const QString header = QLatin1Char('[') + section.toLower() + QLatin1Char(']');
    const QString keyLower = key.toLower();
    QString found = def;
    bool bInSection = false;
    forEachLine(decodeText(bytes).text, [&](QStringView line) {
        if (!bInSection) {
            // Only the start of the line is compared, so text after the closing bracket does no
            // harm.
            bInSection = line.startsWith(header, Qt::CaseInsensitive);
            return true;
        }
        // The next header ends the search, even one that repeats the section's name; blank lines
        // do not.
        if (line.startsWith(QLatin1Char('[')))
            return false;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // startsWith is a cheap first test on the view, before any string is built. The full
        // comparison then tells "Size2=1" from "size", and its trim lets "Size = 3" match.
        if (eq > 0 && line.startsWith(keyLower, Qt::CaseInsensitive)
            && line.left(eq).trimmed().toString().toLower() == keyLower) {
            found = line.sliced(eq + 1).trimmed().toString();
            return false;
        }
        return true;
    });
    return found;
}
