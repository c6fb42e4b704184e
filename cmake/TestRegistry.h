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

// The sanitized build's programs spend several times the processor time and memory of the
// program's own.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_SANITIZED 1
#endif
#endif

// A count of a page's parts that costs the sanitized build's layout worker about what count costs
// the program's: a quarter of it there. A page a test needs laid out in time, or past its time,
// is as far within or past the deadline in both builds.
inline int sameWorkerTime(int count)
{
#ifdef VESK_TEST_SANITIZED
    return count / 4;
#else
    return count;
#endif
}

// A QTRY wait ends as soon as its condition holds: its limit only says when a failing test gives
// up. Qt's 5 s is less than a sanitized test may need on a busy two-core machine, so every wait
// that names no limit of its own, and those that do, get one far beyond it.
#define VESK_TEST_WAIT_MS 120000
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, VESK_TEST_WAIT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, VESK_TEST_WAIT_MS)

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
