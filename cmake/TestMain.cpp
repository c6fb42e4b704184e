// main() of a folder's test program: `<program> <test> [QtTest arguments]`.
#include "TestRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace VeskTestRegistry {

static std::map<std::string, Main>& tests()
{
    static std::map<std::string, Main> all;
    return all;
}

bool add(const char* file, Main main)
{
    std::string name(file);
    name.erase(0, name.find_last_of('/') + 1);
    name.erase(name.find_last_of('.'));
    tests()[name] = main;
    return true;
}

}  // namespace VeskTestRegistry

// Defined where the program reads files through roots (TestRoots.cpp).
extern "C" void veskTestRoots() __attribute__((weak));

int main(int argc, char* argv[])
{
    if (veskTestRoots)
        veskTestRoots();
    const auto& all = VeskTestRegistry::tests();
    const auto it = argc > 1 ? all.find(argv[1]) : all.end();
    if (it == all.end()) {
        std::fprintf(stderr, "usage: %s TEST [arguments]\nTEST is one of:\n", argv[0]);
        for (const auto& t : all)
            std::fprintf(stderr, "  %s\n", t.first.c_str());
        return 2;
    }
    argv[1] = argv[0];
    // Temporary files go to a folder of the run's own, removed by their bytes at the end: a
    // temporary folder holding a name that is not UTF-8 cannot remove itself.
    const char* tmp = std::getenv("TMPDIR");
    std::string own = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-test-XXXXXX";
    const bool owned = mkdtemp(own.data()) != nullptr;
    if (owned)
        setenv("TMPDIR", own.c_str(), 1);
    const int rc = it->second(argc - 1, argv + 1);
    if (owned) {
        std::error_code ec;
        std::filesystem::remove_all(own, ec);
    }
    return rc;
}
