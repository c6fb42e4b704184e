#pragma once
#include <QSet>
#include <QString>

class QRegularExpression;

namespace NavTest {

// The pages pdfinfo counts in a PDF; -1 when it cannot read it.
int pdfPages(const QString& pdf);
// The text pdftotext reads in a PDF.
QString pdfText(const QString& pdf);
// The numbers the first group of numbered captures wherever it matches that text.
QSet<int> printedNumbers(const QString& pdf, const QRegularExpression& numbered);

} // namespace NavTest
