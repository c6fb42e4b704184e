#pragma once
// The tests of a folder are linked into one program. Every QTEST_*MAIN registers the file's own
// main under the file's name instead of defining main(); the program runs the test named by its
// first argument, each in a process of its own as before. The names are numbered: a folder's
// test files are compiled several to a unit.
// Included before every test file, with what the tests' precompiled header gave them.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace VeskTestRegistry {
using Main = int (*)(int, char**);
bool add(const char* file, Main main);
}  // namespace VeskTestRegistry

#define VESK_TEST_MAIN_NUMBERED(N, TestObject, ...)                                                \
    static int vesk_test_main_##N(int argc, char* argv[])                                          \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    static const bool vesk_test_registered_##N = VeskTestRegistry::add(__FILE__, &vesk_test_main_##N);
#define VESK_TEST_MAIN_AT(N, TestObject, ...) VESK_TEST_MAIN_NUMBERED(N, TestObject, __VA_ARGS__)
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) VESK_TEST_MAIN_AT(__COUNTER__, TestObject, __VA_ARGS__)
