/*
 * Runs the command-line tools pdfinfo and pdftotext on a PDF and picks page counts, text and
 * numbers out of their output.
 */
#include "testutil_pdf.h"

#include <QProcess>
#include <QRegularExpression>

namespace NavTest {

namespace {
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // A program that doesn't start, runs beyond 120 seconds or exits with an error gives an empty
    // string, just as one that prints nothing.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

int pdfPages(const QString& pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfText(const QString& pdf)
{
    return run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
}

QSet<int> printedNumbers(const QString& pdf, const QRegularExpression& numbered)
{
    QSet<int> seen;
    for (auto m = numbered.globalMatch(pdfText(pdf)); m.hasNext();)
        seen.insert(m.next().captured(1).toInt());
    return seen;
}

} // namespace NavTest
