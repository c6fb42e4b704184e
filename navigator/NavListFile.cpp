#include "NavListFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

template <typename Input>
bool checkDepth(const Input& input, QString* error)
{
    QXmlStreamReader reader(input);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > NavListFile::MaxDepth) {
                if (error)
                    *error = QStringLiteral("elements nested more than %1 deep").arg(NavListFile::MaxDepth);
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Syntax errors are reported by the DOM parser itself.
    return true;
}

template <typename Input>
bool parseInput(const Input& input, QDomDocument& doc, QString* error)
{
    if (!checkDepth(input, error))
        return false;
    QDomDocument parsed;
    QString message;
    int line = 0;
    int column = 0;
    if (!parsed.setContent(input, false, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    doc = parsed;
    return true;
}

} // namespace

bool NavListFile::parse(const QByteArray& data, QDomDocument& doc, QString* error)
{
    return parseInput(data, doc, error);
}

bool NavListFile::parse(const QString& text, QDomDocument& doc, QString* error)
{
    return parseInput(text, doc, error);
}

bool NavListFile::read(const QString& path, QDomDocument& doc, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return parse(file.readAll(), doc, error);
}

QByteArray NavListFile::toBytes(const QDomDocument& doc)
{
    return doc.toString(3).toUtf8();
}

bool NavListFile::write(const QString& path, const QDomDocument& doc, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toBytes(doc);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QDomElement NavListFile::createRoot(QDomDocument& doc)
{
    doc = QDomDocument();
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("vesknav"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    return root;
}
