// The records of what saves and imports leave behind: anything that reads as one names a
// process and an absolute path, whatever else the text holds.
#include "LeftoverRecord.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LeftoverRecord::Leftover left;
    if (LeftoverRecord::Parse(fuzzBytes(data, size), &left) && !left.path.startsWith(QLatin1Char('/')))
        __builtin_trap();
    return 0;
}
