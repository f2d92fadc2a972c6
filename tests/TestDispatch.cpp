// The main of a shared test executable: "halvex_tests_raw tst_cpudecode
// [Qt Test arguments]" runs tst_cpudecode as if it were its own program.

#include "TestDispatch.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The variable that tells a child this executable starts again (a test
// that runs itself in a fresh process) which test it is.
constexpr const char *runningTest = "HALVEX_TEST_PROGRAM";

const halvextest::Entry *find(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const halvextest::Entry *test = halvextest::tests; test->name != nullptr; ++test)
        if (std::strcmp(test->name, name) == 0)
            return test;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const halvextest::Entry *test = argc > 1 ? find(argv[1]) : nullptr;
    if (test != nullptr) {
        // The test sees its own arguments, after the program's path.
        argv[1] = argv[0];
        --argc;
        ++argv;
    } else {
        test = find(std::getenv(runningTest));
    }
    if (test == nullptr) {
        std::fprintf(stderr, "usage: %s TEST [arguments]\nTESTS:", argv[0]);
        for (const halvextest::Entry *t = halvextest::tests; t->name != nullptr; ++t)
            std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    setenv(runningTest, test->name, 1);
    // As when each test was a program of its own: settings and standard
    // folders are named after the test.
    QCoreApplication::setApplicationName(QString::fromLatin1(test->name));
    return test->main(argc, argv);
}
