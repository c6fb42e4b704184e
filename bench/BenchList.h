#pragma once
// The list the program loads at start on the 20,000-taxon sample: the sample writer's own
// "Taxa_en.xml", 20,514 taxa in four levels, with the branches it opens, layouts and notes.
// Other counts give lists of the same shape (195,120 taxa: 200,009 entries).
#include "SampleAppFiles.h"
#include "SampleFiles.h"
#include "SampleTaxa.h"

#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

inline bool writeBenchmarkList(const QString& path, int taxonCount = 20000)
{
    const SampleTaxa taxa(taxonCount);
    return SampleFiles::writeAtomic(path, SampleAppFiles(QString(), taxa).listFile("en", "Taxa").toUtf8(), nullptr);
}

// One open taxon holding count taxa, each marked open, as a list saved with its branches open.
inline bool writeOpenBranchList(const QString& path, int count)
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <head>\n"
                               "      <title>Open</title>\n   </head>\n   <tlist>\n"
                               "      <taxon title=\"All taxa\" path=\"Taxa\" order=\"000000\" open=\"1\">\n");
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("         <taxon title=\"Taxon %1\" path=\"Taxa/T%1\" order=\"%1\" open=\"1\"/>\n")
                 .arg(i, 6, 10, QLatin1Char('0'));
    s += QStringLiteral("      </taxon>\n   </tlist>\n</vesknav>\n");
    return SampleFiles::writeAtomic(path, s.toUtf8(), nullptr);
}

// The program loads its list once, into memory it has never used: gives what earlier runs
// freed back to the system, so that a run pays for fresh pages as that load does instead
// of reusing a heap the runs before it have warmed.
inline void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Pages this process has been given so far (minor faults).
inline long pagesTouched()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
