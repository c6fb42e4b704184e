/*
 * Cuts the head out of a page or a file and reads the declared character set and the title from
 * it. The constructor does all the parsing in one go: the declared name gives the codec, and the
 * codec then decodes the title, so that order matters. The readHead overloads only collect bytes,
 * stopping after the closing head tag; the caller hands these to the constructor. The searches
 * share one case-blind finder that works on raw bytes.
 */
#include "HtmlPageHead.h"

#include "RegularFile.h"

#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Found from a character of the needle that has no case (each needle here has one), with
// memchr: no comparison of every byte.
qsizetype indexOfCi(const QByteArray& hay, const char* needle, qsizetype from = 0)
{
    const qsizetype n = qsizetype(qstrlen(needle));
    // k is the place of the first non-letter in the needle: 0 for "</head>", 7 for "charset=".
    qsizetype k = 0;
    while (k < n - 1 && QChar::isLetter(uchar(needle[k])))
        ++k;
    Q_ASSERT(!QChar::isLetter(uchar(needle[k])));
    const char* data = hay.constData();
    const qsizetype last = hay.size() - n; // the last place a match can start
    for (qsizetype i = qMax<qsizetype>(0, from); i <= last;) {
        // The length covers just the places where needle[k] can stand in a match that still fits,
        // so neither this nor the comparison below reads past the end.
        const void* at = memchr(data + i + k, needle[k], size_t(last - i + 1));
        if (!at)
            return -1;
        // Back from the found character to the start of the match: in "<meta charset=x" the "=" is
        // at 13, so i is 6.
        i = static_cast<const char*>(at) - data - k;
        if (qstrnicmp(data + i, needle, n) == 0)
            return i;
        ++i;
    }
    return -1;
}

bool endsName(char c)
{
    return c == '"' || c == '\'' || c == ';' || c == '>' || c == '/' || c == '<' || c == ' ' || c == '\t' || c == '\r'
        || c == '\n' || c == '\f';
}

} // namespace

qsizetype HtmlPageHead::headLength(const QByteArray& page)
{
    const qsizetype at = indexOfCi(page, "</head>");
    return at < 0 ? page.size() : at + 7;
}

// On failure the head is left empty, and the reason goes to error when the caller gave one.
bool HtmlPageHead::readHead(const QString& path, QByteArray* head, QString* error)
{
    RegularFile::Handle file;
    QString why;
    if (!file.open(path, RegularFile::kPageMax, RegularFile::RootsOver(path), &why)) {
        head->clear();
        if (error)
            *error = why;
        return false;
    }
    return readHead(file, head, error);
}

bool HtmlPageHead::readHead(const RegularFile::Handle& file, QByteArray* head, QString* error)
{
    head->clear();
    if (!file.isOpen()) {
        if (error)
            *error = QStringLiteral("unreadable");
        return false;
    }
    // Read in blocks; keep a few bytes of overlap so a tag split over two blocks is found.
    constexpr qsizetype kBlock = 64 * 1024;
    // The offset is passed to each read, so the descriptor's own position is neither used nor
    // moved. A short read is fine: the next one goes on from the bytes held so far.
    while (head->size() <= file.limit()) {
        // Seven bytes are the whole tag, so a split one is covered: with "</he" ending the first
        // 65536 bytes, the search resumes at 65529 and the tag starts at 65532.
        const qsizetype from = qMax<qsizetype>(0, head->size() - 7);
        const qsizetype done = head->size();
        head->resize(done + kBlock);
        const ssize_t n = ::pread(file.fd(), head->data() + done, size_t(kBlock), off_t(done));
        if (n < 0 && errno == EINTR) {
            // Drops the room just added, so the retry reads at the same offset.
            head->truncate(done);
            continue;
        }
        if (n < 0) {
            head->clear();
            if (error)
                *error = QStringLiteral("unreadable");
            return false;
        }
        head->truncate(done + n);
        // The end of the file without a closing tag is no error: the head is then the whole file.
        if (n == 0)
            break;
        const qsizetype at = indexOfCi(*head, "</head>", from);
        if (at >= 0) {
            head->truncate(at + 7);
            break;
        }
    }
    return true;
}

QTextCodec* HtmlPageHead::codecForDeclared(const QByteArray& name)
{
    if (name.isEmpty())
        return nullptr;
    return QTextCodec::codecForName(name);
}

HtmlPageHead::HtmlPageHead(const QByteArray& page)
{
    // The head within the page, not a copy of it.
    const QByteArray head = QByteArray::fromRawData(page.constData(), headLength(page));

    const qsizetype at = indexOfCi(head, "charset=");
    if (at >= 0) {
        // Past an opening quote, so the offset marks the name alone and a caller can replace it
        // with the quotes left in place.
        qsizetype begin = at + 8;
        if (begin < head.size() && (head[begin] == '"' || head[begin] == '\''))
            ++begin;
        qsizetype end = begin;
        while (end < head.size() && !endsName(head[end]))
            ++end;
        m_declared = head.mid(begin, end - begin);
        // An empty name, as in charset="", counts as none: the offset stays -1.
        if (!m_declared.isEmpty())
            m_charsetOffset = begin;
    }
    m_codec = codecForDeclared(m_declared);
    m_known = m_codec != nullptr;
    // From here the codec is UTF-8 for a missing or unknown name, while m_known still tells that
    // the declaration was not used.
    if (!m_codec)
        m_codec = QTextCodec::codecForName("UTF-8");

    const qsizetype open = indexOfCi(head, "<title");
    // The character after the name must end it, so "<titles>" is not read as a title.
    if (open >= 0 && open + 6 < head.size() && (head[open + 6] == '>' || QChar::isSpace(uchar(head[open + 6])))) {
        const qsizetype gt = head.indexOf('>', open);
        const qsizetype close = gt < 0 ? -1 : indexOfCi(head, "</title>", gt + 1);
        // References are resolved before trimming, so an &nbsp; at either end is trimmed as well.
        if (close >= 0)
            m_title = decodeEntities(m_codec->toUnicode(head.mid(gt + 1, close - gt - 1))).trimmed();
    }
}

QByteArray HtmlPageHead::codecName() const
{
    return m_codec ? m_codec->name() : QByteArray("UTF-8");
}

QString HtmlPageHead::decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const qsizetype semi = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        // At most nine characters may stand between "&" and ";", enough for "#x10FFFF"; otherwise
        // the "&" is plain text.
        if (semi < 0 || semi - i > 10) {
            out += c;
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        char32_t code = 0;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint v = (name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X')))
                ? name.mid(2).toUInt(&ok, 16)
                : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and values past Unicode's last code point leave code at 0, so the
            // reference stays as written.
            if (ok && v > 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
                code = v;
        } else if (name == QLatin1String("amp")) {
            code = '&';
        } else if (name == QLatin1String("lt")) {
            code = '<';
        } else if (name == QLatin1String("gt")) {
            code = '>';
        } else if (name == QLatin1String("quot")) {
            code = '"';
        } else if (name == QLatin1String("apos")) {
            code = '\'';
        } else if (name == QLatin1String("nbsp")) {
            code = 0xA0;
        }
        // Only the "&" is copied here; the rest of an unknown reference follows as ordinary text.
        if (!code) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        // Goes on after the ";", so a result is not decoded twice: "&amp;lt;" gives "&lt;".
        i = semi;
    }
    return out;
}
