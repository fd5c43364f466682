#pragma once

// What a test needs from the machine: a program, a file, root. When something is missing the
// check cannot run; under CI=true that is a failure that names what is missing, elsewhere a skip
// that says what was not checked. C++ tests use WAYBILL_NEED and WAYBILL_TEST_MAIN; shell tests
// call the `needs` program built from needs_main.cpp, so both share this one policy.

#include <QString>
#include <QStringList>

namespace testsupport {

// True under CI=true: every check must run there.
bool checksMustRun();

// Empty when all are there; otherwise what is missing and how to get it.
QString missingPrograms(const QStringList &names);
QString missingFiles(const QStringList &paths);
// Modules that Debian's /usr/bin/python3 cannot import, named with their Debian packages.
QString missingPythonModules(const QStringList &modules);
QString missingRoot(const QString &why);

// The line printed for a check that cannot run: "FAILED (CI=true): ..." or "SKIPPED: ...".
QString unmetText(const QString &check, const QString &missing);

// Records a skip, so that the test executable exits with kSkipped.
void noteSkip();
bool skipMayBeReported();
void setSkipReportedByMain();
// ctest's SKIP_RETURN_CODE of every test.
constexpr int kSkipped = 77;
// The exit code of a test executable: qExec's failures, or kSkipped when it passed with a skip.
int exitCode(int failures);

} // namespace testsupport

// Fails the current test function (CI=true) or skips it when `missing` is not empty.
#define WAYBILL_NEED(missing, check)                                                                         \
    do {                                                                                                     \
        const QString waybillMissing_ = (missing);                                                           \
        if (!waybillMissing_.isEmpty()) {                                                                    \
            const QString waybillText_ = testsupport::unmetText((check), waybillMissing_);                   \
            if (testsupport::checksMustRun())                                                                \
                QFAIL(qPrintable(waybillText_));                                                             \
            if (!testsupport::skipMayBeReported())                                                           \
                QFAIL("a test that can skip must end with WAYBILL_TEST_MAIN, or ctest counts the skip "      \
                      "as a pass");                                                                          \
            testsupport::noteSkip();                                                                         \
            QSKIP(qPrintable(waybillText_));                                                                 \
        }                                                                                                    \
    } while (false)

// QTEST_MAIN / QTEST_GUILESS_MAIN for a test that can skip: App is QApplication or QCoreApplication.
#define WAYBILL_TEST_MAIN(TestObject, App)                                                                   \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QTEST_QAPP_SETUP(App)                                                                                \
        testsupport::setSkipReportedByMain();                                                                \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return testsupport::exitCode(QTest::qExec(&tc, argc, argv));                                         \
    }
