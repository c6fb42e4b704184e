/*
 * Reads list documents in two ways and writes them in one. The readOutline() overloads stream the
 * XML through readInput() into a tree of NavListNode, while parse() builds a DOM once checkDepth()
 * has bounded the nesting. On the way out, write() goes through toBytes() and toText(), where
 * appendNode() lays out the usual documents and the DOM's own writer takes the rest. A failed
 * readOutline() leaves an empty outline, a failed parse() leaves the caller's document as it was.
 */
#include "NavListFile.h"
#include "ProgressPump.h"
#include "RegularFile.h"

#include "SafeSave.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>

#include <iterator>

namespace {

// A streaming pass that keeps no tree, run before the DOM is built, so that neither the DOM nor
// code recursing through it, such as appendNode(), meets unbounded nesting. The root counts as 1:
// exactly MaxDepth levels pass, one more is refused.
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

// Reads the input twice, in checkDepth() and in setContent(), which bytes and text allow. The
// result goes to doc only after both succeed.
template <typename Input>
bool parseInput(const Input& input, QDomDocument& doc, QString* error)
{
    if (!checkDepth(input, error))
        return false;
    QDomDocument parsed;
    QString message;
    int line = 0;
    int column = 0;
    // Without namespace processing the nodes have a null namespace URI, which appendNode()
    // requires.
    if (!parsed.setContent(input, false, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    doc = parsed;
    return true;
}

// A complete branch moved into a list of its own size, leaving the gathering list empty
// (with its capacity) for the next branch at that depth.
std::vector<NavListNode> takeBranch(std::vector<NavListNode>& gathered)
{
    std::vector<NavListNode> branch;
    branch.reserve(gathered.size());
    std::move(gathered.begin(), gathered.end(), std::back_inserter(branch));
    gathered.clear();
    return branch;
}

// One pass without recursion. depth counts the open elements, the root being 1; tlistDepth,
// skipDepth and headDepth hold the depth of the list, the skipped element or the head while inside
// it and are -1 otherwise. Within the list, any element other than a taxon is skipped with all it
// contains, taxa included.
bool readInput(QXmlStreamReader& reader, NavListFile::Scope scope, int firstIndex, NavListFile::Outline& out,
               QString* error, ProgressPump* pump = nullptr)
{
    QIODevice* device = reader.device();
    // Zero tells the pump that the size is unknown, as for a sequential device. A reader made from
    // a string has no device and reports no progress.
    const qint64 total = device && !device->isSequential() ? device->size() : 0;
    const QString kTaxon = QStringLiteral("taxon");
    // The four fields have members of their own; open, layout and any other name are kept as read.
    static const QString kKnown[] = {QStringLiteral("open"), QStringLiteral("layout")};
    out = NavListFile::Outline();
    int index = firstIndex;
    // Names are compared as written, prefix included, and an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int tlistDepth = -1;
    bool tlistDone = false;
    int skipDepth = -1;
    int headDepth = -1;
    bool headDone = false;
    bool titleWaiting = false;
    // levels[k] gathers the children of the taxon open at depth k - 1 (levels[0]: the
    // top level); a branch gets its list once it is complete, so growing lists are reused
    // instead of every branch reallocating as it grows.
    std::vector<std::vector<NavListNode>> levels;
    size_t level = 0; // taxa open
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > NavListFile::MaxDepth) {
                if (error)
                    *error = QStringLiteral("elements nested more than %1 deep").arg(NavListFile::MaxDepth);
                out = NavListFile::Outline();
                return false;
            }
            titleWaiting = false;
            // The reader fetches the device in blocks, so the position runs ahead of the element
            // being handled.
            if (pump && device)
                pump->step(device->pos(), total);
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("vesknav"))
                out.hasRoot = true;
            if (tlistDepth > 0) {
                if (skipDepth > 0)
                    break;
                if (name != kTaxon) {
                    skipDepth = depth;
                    break;
                }
                // Grown before the reference to siblings is taken, since resizing may move the
                // lists.
                if (levels.size() <= level)
                    levels.resize(level + 1);
                std::vector<NavListNode>& siblings = levels[level];
                siblings.emplace_back();
                NavListNode& node = siblings.back();
                bool hasOrder = false;
                const QXmlStreamAttributes attrs = reader.attributes();
                for (const QXmlStreamAttribute& a : attrs) {
                    const QStringView attrName = a.qualifiedName();
                    if (attrName == QLatin1String("title")) {
                        node.title = a.value().toString();
                    } else if (attrName == QLatin1String("path")) {
                        node.path = a.value().toString();
                    } else if (attrName == QLatin1String("order")) {
                        // An order attribute that is present but empty still counts, so no order
                        // is made up for it.
                        node.order = a.value().toString();
                        hasOrder = true;
                    } else if (attrName == QLatin1String("notes")) {
                        node.notes = a.value().toString();
                    } else {
                        // The open attribute sets the flag and is kept in the list as well, which
                        // alternates names and values.
                        if (attrName == QLatin1String("open"))
                            node.open = a.value() == QLatin1String("1");
                        // The usual names share one string each instead of one per taxon.
                        QString shared;
                        for (const QString& known : kKnown)
                            if (attrName == known)
                                shared = known;
                        node.attributes << (shared.isNull() ? attrName.toString() : shared) << a.value().toString();
                    }
                }
                if (!hasOrder)
                    node.order = NavListNode::orderFromIndex(index);
                // Advances for taxa with an order of their own too, so a made-up order reflects
                // the position in the document. With firstIndex 5 and three taxa of which the
                // second has an order, the first gets its order from 5, the third from 7, and
                // nextIndex becomes 8.
                ++index;
                ++out.nodes;
                ++level;
            } else if (!tlistDone && name == QLatin1String("tlist")
                       && (scope == NavListFile::Transfer || depth == 2)) {
                // Only the first list is read. In a list file it must sit directly below the root,
                // at depth 2; in a transfer it may be at any depth, even the root itself. The list
                // element counts as a node too, so nodes is one more than the number of taxa.
                tlistDepth = depth;
                out.hasTlist = true;
                ++out.nodes;
                level = 0;
            } else if (scope == NavListFile::ListFile) {
                // Only the first head at depth 2 is looked at, and a title only as its direct
                // child.
                if (!headDone && headDepth < 0 && depth == 2 && name == QLatin1String("head"))
                    headDepth = depth;
                else if (headDepth > 0 && depth == headDepth + 1 && name == QLatin1String("title"))
                    titleWaiting = true;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            titleWaiting = false;
            if (tlistDepth > 0) {
                // depth is lowered at the end of this case, so here it still equals the value the
                // element's start recorded.
                if (skipDepth == depth) {
                    skipDepth = -1;
                } else if (skipDepth < 0 && depth > tlistDepth) {
                    // After the decrement levels[level] ends with the taxon being closed, and the
                    // next list holds its children. For B inside A: A goes into levels[0] and B
                    // into levels[1], level being 2. B's end lowers level to 1 and finds no
                    // children; A's end lowers it to 0 and moves {B} into A. Emptying the list
                    // here keeps B from turning up under A's next sibling.
                    --level;
                    if (level + 1 < levels.size() && !levels[level + 1].empty())
                        levels[level].back().children = takeBranch(levels[level + 1]);
                } else if (depth == tlistDepth) {
                    tlistDepth = -1;
                    tlistDone = true;
                    if (!levels.empty())
                        out.taxa = takeBranch(levels[0]);
                }
            }
            if (headDepth == depth) {
                headDepth = -1;
                headDone = true;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // The title is the head title's first text; blank text between elements is no node.
            if (titleWaiting && (reader.isCDATA() || !reader.isWhitespace())) {
                out.title = reader.text().toString();
                out.hasTitle = true;
                titleWaiting = false;
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            // A title that starts with a comment, an instruction or an unresolved entity is
            // thereby left unread, even if text follows.
            titleWaiting = false;
            break;
        default:
            break;
        }
    }
    // Malformed XML can show up after many taxa were read; they are dropped, so a caller gets a
    // whole outline or none.
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(reader.errorString())
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber());
        out = NavListFile::Outline();
        return false;
    }
    out.nextIndex = index;
    return true;
}

// Escaped as the DOM escapes: "<" and "&" always, ">" only after "]]"; in attribute values
// also quotes, line breaks and tabs, so that they survive value normalization.
void appendEscaped(QString& out, const QString& text, bool bAttribute)
{
    // start marks the first character not yet copied, so plain runs are appended in one piece. For
    // "a<b" the "<" at 1 appends "a" and the entity and sets start to 2; the last append adds "b".
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        QLatin1StringView entity;
        switch (text.at(i).unicode()) {
        case u'<':
            entity = QLatin1StringView("&lt;");
            break;
        case u'&':
            entity = QLatin1StringView("&amp;");
            break;
        case u'>':
            if (i >= 2 && text.at(i - 1) == u']' && text.at(i - 2) == u']')
                entity = QLatin1StringView("&gt;");
            break;
        case u'"':
            if (bAttribute)
                entity = QLatin1StringView("&quot;");
            break;
        case u'\r':
            // Escaped in text as well as in attributes, because a parser turns a bare carriage
            // return into a line feed.
            entity = QLatin1StringView("&#xd;");
            break;
        case u'\n':
            if (bAttribute)
                entity = QLatin1StringView("&#xa;");
            break;
        case u'\t':
            if (bAttribute)
                entity = QLatin1StringView("&#x9;");
            break;
        default:
            break;
        }
        if (!entity.isEmpty()) {
            out.append(QStringView(text).sliced(start, i - start));
            out.append(entity);
            start = i + 1;
        }
    }
    out.append(QStringView(text).sliced(start));
}

// Writes the DOM's own layout for what list documents hold: elements, attributes and text
// without namespaces, and processing instructions. False for any other node: the caller
// then lets the DOM write the document.
bool appendNode(QString& out, const QDomNode& node, int depth)
{
    constexpr int kIndent = 3;
    if (node.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        out += QLatin1String("<?") + pi.target() + QLatin1Char(' ') + pi.data() + QLatin1String("?>\n");
        return true;
    }
    // A CDATA section also answers true to isText(). Excluded here, it fails the element test
    // below and goes to the DOM's writer.
    if (node.isText() && !node.isCDATASection()) {
        appendEscaped(out, node.nodeValue(), false);
        return true;
    }
    if (!node.isElement() || !node.namespaceURI().isNull())
        return false;
    const QDomElement e = node.toElement();
    // Indentation and line breaks are added only where no text node adjoins, since blanks next to
    // text would become part of it. A child t of a root r at depth 0 gets three blanks and its own
    // line, while text in r would stay right against the tags.
    if (!e.previousSibling().isText())
        out.resize(out.size() + depth * kIndent, QLatin1Char(' '));
    out += QLatin1Char('<') + e.tagName();
    // In the order the DOM keeps them, which is the order it writes.
    const QDomNamedNodeMap attributes = e.attributes();
    for (int i = 0, n = attributes.count(); i < n; ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        // Part of the element is already in out by now; after false the caller must discard the
        // whole string, as toText() does.
        if (!a.namespaceURI().isNull())
            return false;
        out += QLatin1Char(' ') + a.name() + QLatin1String("=\"");
        appendEscaped(out, a.value(), true);
        out += QLatin1Char('"');
    }
    const QDomNode first = e.firstChild();
    if (first.isNull()) {
        out += QLatin1String("/>");
    } else {
        out += QLatin1Char('>');
        if (!first.isText())
            out += QLatin1Char('\n');
        // Recurses one call per nesting level, so the depth of the document bounds the stack used.
        for (QDomNode child = first; !child.isNull(); child = child.nextSibling())
            if (!appendNode(out, child, depth + 1))
                return false;
        if (!e.lastChild().isText())
            out.resize(out.size() + depth * kIndent, QLatin1Char(' '));
        out += QLatin1String("</") + e.tagName() + QLatin1Char('>');
    }
    if (!e.nextSibling().isText())
        out += QLatin1Char('\n');
    return true;
}

} // namespace

bool NavListFile::readOutline(QIODevice* device, Scope scope, int firstIndex, Outline& out, QString* error,
                              ProgressPump* pump)
{
    // The device must already be open for reading and is read from its current position.
    QXmlStreamReader reader(device);
    return readInput(reader, scope, firstIndex, out, error, pump);
}

bool NavListFile::readOutline(const QByteArray& data, Scope scope, int firstIndex, Outline& out, QString* error)
{
    // Read through a device, the bytes are decoded a block at a time; given the bytes
    // themselves, the reader would decode the whole file into one string first.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readOutline(&buffer, scope, firstIndex, out, error);
}

bool NavListFile::readOutline(const QString& text, Scope scope, int firstIndex, Outline& out, QString* error)
{
    QXmlStreamReader reader(text);
    return readInput(reader, scope, firstIndex, out, error);
}

bool NavListFile::parse(const QByteArray& data, QDomDocument& doc, QString* error)
{
    return parseInput(data, doc, error);
}

bool NavListFile::parse(const QString& text, QDomDocument& doc, QString* error)
{
    return parseInput(text, doc, error);
}

QString NavListFile::toText(const QDomDocument& doc)
{
    // The DOM's own writer compiles a regular expression on every call, which costs more
    // than writing a small list.
    QString out;
    // A document type is not something appendNode() writes, so such documents go straight to the
    // DOM's writer. Elsewhere a single refused node is enough to drop the text gathered so far and
    // start over with that writer, at the same indent of 3.
    if (doc.doctype().name().isEmpty()) {
        for (QDomNode n = doc.firstChild(); !n.isNull(); n = n.nextSibling())
            if (!appendNode(out, n, 0))
                return doc.toString(3);
        return out;
    }
    return doc.toString(3);
}

QByteArray NavListFile::toBytes(const QDomDocument& doc)
{
    // Matches the encoding that createRoot() declares.
    return toText(doc).toUtf8();
}

bool NavListFile::write(const QString& path, const QDomDocument& doc, QString* error)
{
    return SafeSave::writeFile(path, toBytes(doc), error);
}

QDomElement NavListFile::createRoot(QDomDocument& doc)
{
    // Assigns a new document instead of emptying the old one: DOM handles share their data, so
    // other handles to the old document keep its content.
    doc = QDomDocument();
    // Appended before the root, because an XML declaration has to come first in the text.
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("vesknav"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    return root;
}
