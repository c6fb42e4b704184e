/*
 * Keeps settings as key and value strings in a sorted map and carries them to and from text as the
 * attributes of one XML element. Parsing and SetSetting put both halves of a pair through
 * isValidKey and isValidValue, so that what is stored can be read back. The typed getters and
 * setters are thin layers that convert to or from that text. The modified flag is raised by a
 * SetSetting that changes something and lowered by a successful parse, while writing the text out
 * leaves it alone.
 */
#include "SettingsMap.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>

#include "CommonUtils.h"
#include "XmlChars.h"

namespace {

// False does not make a key invalid, it only sends isValidKey on to the parser: "a1" passes here,
// "1a" and "x:y" do not.
bool isSimpleNameChar(QChar c, bool bFirst)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_')
        return true;
    return !bFirst && ((u >= '0' && u <= '9') || u == '-' || u == '.');
}

// Works character by character, so the ampersand of an entity just written is not escaped again:
// a<b becomes a&lt;b, and a line feed becomes &#10;.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            // A parser turns raw line feeds and tabs in attribute values into blanks.
            if (c.unicode() < 0x20)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
        }
    }
    return out;
}

} // namespace

SettingsMap::SettingsMap(const QString& text)
{
    if (!text.isEmpty())
        fromXMLString(text);
    // Text that does not parse leaves the map empty, without an error.
    modified = false;
}

SettingsMap::~SettingsMap() = default;

// All or nothing: pairs are gathered aside, so one refused attribute leaves the old content and
// the modified flag untouched. The root element's name is not checked, and its children are
// ignored.
bool SettingsMap::fromXMLString(const QString& text)
{
    // The parser lets some characters through that XML forbids (a zero in a name, &#1;);
    // such text is no XML and would not be written back as read.
    if (!isValidValue(text))
        return false;
    QDomDocument doc;
    if (!doc.setContent(text, false))
        return false;
    QMap<QString, QString> pairs;
    const QDomNamedNodeMap attributes = doc.documentElement().attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attr = attributes.item(i).toAttr();
        if (!isValidKey(attr.name()) || !isValidValue(attr.value()))
            return false;
        pairs.insert(attr.name(), attr.value());
    }
    QMap<QString, QString>::operator=(pairs);
    modified = false;
    return true;
}

// Keys come out in sorted order, so equal maps give equal text; an empty one gives <map/>.
QString SettingsMap::toXMLString() const
{
    QString text = QStringLiteral("<map");
    for (auto it = constBegin(); it != constEnd(); ++it) {
        if (!isValidKey(it.key())) {
            qWarning("SettingsMap::toXMLString : key is no XML name, left out [%s]", qPrintable(it.key()));
            continue;
        }
        text += QLatin1Char(' ') + it.key() + QLatin1String("=\"") + escapeValue(it.value()) + QLatin1Char('"');
    }
    text += QLatin1String("/>");
    return text;
}

bool SettingsMap::isValidKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    bool bSimple = true;
    for (int i = 0; i < key.size() && bSimple; ++i)
        bSimple = isSimpleNameChar(key.at(i), i == 0);
    if (bSimple)
        return true;
    // Anything beyond plain ASCII names: ask the parser that reads the text back.
    if (!isValidValue(key) || key.contains(QLatin1Char('<')) || key.contains(QLatin1Char('>')))
        return false;
    QDomDocument doc;
    if (!doc.setContent(QLatin1String("<map ") + key + QLatin1String("=\"\"/>"), false))
        return false;
    const QDomNamedNodeMap attributes = doc.documentElement().attributes();
    // Text that parses may still not be one name: a="" b would yield two attributes, and a leading
    // blank would be dropped from the name.
    return attributes.count() == 1 && attributes.item(0).toAttr().name() == key;
}

bool SettingsMap::isValidValue(const QString& value)
{
    // A length of zero marks a forbidden character; it must end the loop, as i would no longer
    // advance.
    for (qsizetype i = 0, w; i < value.size(); i += w)
        if ((w = xmlCharLengthAt(value, i)) == 0)
            return false;
    return true;
}

QString SettingsMap::GetSetting(const QString& key, const QString& def) const
{
    auto it = constFind(key);
    return it == constEnd() ? def : it.value();
}

// True means the map now holds the value, even if it already did; modified is raised only by a
// real change.
bool SettingsMap::SetSetting(const QString& key, const QString& value)
{
    if (!isValidKey(key) || !isValidValue(value)) {
        qWarning("SettingsMap::SetSetting : refused, would not read back [%s]", qPrintable(key));
        return false;
    }
    auto it = find(key);
    if (it != end() && it.value() == value)
        return true;
    insert(key, value);
    modified = true;
    return true;
}

// The default stands in for a missing key only; longer values are cut to four characters.
OSType SettingsMap::GetSettingOSType(const QString& key, OSType def) const
{
    auto it = constFind(key);
    if (it == constEnd())
        return def;
    return CommonUtils::OSTypeFromQString(it.value().left(4));
}

int SettingsMap::GetSettingInt(const QString& key, int def) const
{
    auto it = constFind(key);
    if (it == constEnd())
        return def;
    bool bOk = false;
    const int n = it.value().trimmed().toInt(&bOk);
    // Blank, non-numeric or out-of-range text gives the default: " 42 " reads as 42, "4x" as def.
    return bOk ? n : def;
}

bool SettingsMap::GetSettingBool(const QString& key, bool def) const
{
    return CommonUtils::BoolFromQString(GetSetting(key, def ? QStringLiteral("1") : QStringLiteral("0")));
}

bool SettingsMap::SetSettingOSType(const QString& key, OSType value)
{
    // XML cannot carry a zero character; a blank reads back as the same code.
    QString text = CommonUtils::QStringFromOSType(value);
    text.replace(QChar(0), QLatin1Char(' '));
    return SetSetting(key, text);
}

bool SettingsMap::SetSettingInt(const QString& key, int value)
{
    return SetSetting(key, QString::number(value));
}

bool SettingsMap::SetSettingBool(const QString& key, bool value)
{
    return SetSetting(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
