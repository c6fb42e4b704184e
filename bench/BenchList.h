#pragma once
// The list the program loads at start on the 20,000-taxon sample: the sample writer's own
// "Taxa_en.xml", 20,514 taxa in four levels, with the branches it opens, layouts and notes.
#include "SampleAppFiles.h"
#include "SampleFiles.h"
#include "SampleTaxa.h"

#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

inline bool writeBenchmarkList(const QString& path)
{
    const SampleTaxa taxa(20000);
    return SampleFiles::writeAtomic(path, SampleAppFiles(QString(), taxa).listFile("en", "Taxa").toUtf8(), nullptr);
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
