#pragma once
#include <QtGlobal>

class QDataStream;

// One posting: a document number and the occurrences of a term in it. In the query engine the
// frequency carries a summed score, saturated at the 16-bit limit when it is stored here.
class Document
{
public:
    Document() = default;
    Document(int docNumber, int frequency) : docNumber(qint16(docNumber)), frequency(saturate(frequency)) {}

    // Postings are equal by document; the frequency plays no part.
    bool operator==(const Document& other) const { return docNumber == other.docNumber; }
    bool operator!=(const Document& other) const { return docNumber != other.docNumber; }
    // Ascending order puts the highest frequency first.
    bool operator<(const Document& other) const { return frequency > other.frequency; }

    static qint16 saturate(qint64 value) { return qint16(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); }

    qint16 docNumber = -1;
    qint16 frequency = 0;
};

QDataStream& operator<<(QDataStream& out, const Document& doc);
QDataStream& operator>>(QDataStream& in, Document& doc);
