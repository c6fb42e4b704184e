// main() of a folder's test program: `<program> <test> [QtTest arguments]`.
#include "TestRegistry.h"

#include <cstdio>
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
    return it->second(argc - 1, argv + 1);
}
