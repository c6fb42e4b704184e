// vesk-ftcorpus OUTDIR MEGABYTES [SEED]: writes the benchmark corpus (see CorpusGenerator).
#include "CorpusGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: vesk-ftcorpus OUTDIR MEGABYTES [SEED]\n");
        return 2;
    }
    // atof gives 0 for text that is no number, so the size check turns that away too. Fractions
    // work: 0.5 becomes 524288 bytes.
    const double mb = atof(argv[2]);
    if (mb <= 0) {
        fprintf(stderr, "vesk-ftcorpus: size must be a positive number of megabytes\n");
        return 2;
    }
    CorpusGenerator generator(argv[1], uint64_t(mb * 1024 * 1024), argc > 3 ? strtoull(argv[3], nullptr, 10) : 1);
    std::string error;
    // Status 1 means the run failed, 2 a wrong command line.
    if (!generator.run(&error)) {
        fprintf(stderr, "vesk-ftcorpus: %s\n", error.c_str());
        return 1;
    }
    printf("# corpus pages %d\n", generator.pages());
    return 0;
}
