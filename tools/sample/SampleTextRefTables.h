#pragma once
#include <QString>

// Text-reference tables beyond the References and Glossary the pages link to: "Cases"
// (a few hundred entries holding every form the reader meets) and, for a library of 20,000
// taxa or more, "Bench50k" with 50,000 entries for the load benchmarks.
class SampleTextRefTables
{
public:
    static const int kCaseEntries = 300;
    static const int kBenchEntries = 50000;
    static const int kBenchTaxa = 20000;

    static bool write(const QString& root, int taxa, QString* error);
    static QByteArray casesXml();
    static QByteArray benchXml();
};
