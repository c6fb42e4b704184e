/*
 * Collects an INI file as a list of lines in call order and joins them when the bytes are asked
 * for. A key line carries no section of its own and belongs to the header added last, so section()
 * has to come before its keys.
 */
#include "SampleIni.h"

void SampleIni::comment(const QString& text)
{
    m_lines << QStringLiteral("; ") + text;
}

void SampleIni::blank()
{
    m_lines << QString();
}

void SampleIni::section(const QString& name)
{
    // Leaves one blank line before a header, but none at the top of the file or after an explicit
    // blank().
    if (!m_lines.isEmpty() && !m_lines.last().isEmpty())
        m_lines << QString();
    m_lines << QStringLiteral("[") + name + QStringLiteral("]");
    m_sections << name;
}

void SampleIni::key(const QString& name, const QString& value)
{
    m_lines << name + QStringLiteral("=") + value;
}

void SampleIni::key(const QString& name, int value)
{
    key(name, QString::number(value));
}

void SampleIni::key(const QString& name, const QMap<QString, QString>& map)
{
    key(name, mapText(map));
}

QByteArray SampleIni::text() const
{
    return (m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString SampleIni::mapText(const QMap<QString, QString>& map)
{
    // QMap iterates its keys in ascending order, the order the map text uses.
    QString text = QStringLiteral("<map");
    // An empty map gives just the bare element. Keys are not escaped, so they must be usable as
    // attribute names as they stand.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        text += QStringLiteral(" ") + it.key() + QStringLiteral("=\"") + escape(it.value()) + QStringLiteral("\"");
    return text + QStringLiteral("/>");
}

QString SampleIni::escape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        // A raw line break would split the key's line in the INI file.
        case '\n': out += QStringLiteral("&#10;"); break;
        case '\r': out += QStringLiteral("&#13;"); break;
        case '\t': out += QStringLiteral("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}
