#pragma once
// The tests of a folder are linked into one program. Every QTEST_*MAIN registers the file's own
// main under the file's name instead of defining main(); the program runs the test named by its
// first argument, each in a process of its own as before.
#include <QtTest>

namespace VeskTestRegistry {
using Main = int (*)(int, char**);
bool add(const char* file, Main main);
}  // namespace VeskTestRegistry

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                       \
    static int vesk_test_main(int argc, char* argv[])                                              \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    static const bool vesk_test_registered = VeskTestRegistry::add(__FILE__, &vesk_test_main);
