#pragma once
// The table of a shared test executable, from the list its generated source
// defines as HALVEX_TESTS(X): X(name) for each test, whose main the build
// renames halvex_test_main_<name> (an unmangled name, as main's is): in the
// unit that compiles it with others, or in its own object files.

#include "TestDispatch.h"

#define HALVEX_TEST_DECLARE(name) extern "C" int halvex_test_main_##name(int, char **);
HALVEX_TESTS(HALVEX_TEST_DECLARE)
#undef HALVEX_TEST_DECLARE

#define HALVEX_TEST_ENTRY(name) {#name, halvex_test_main_##name},
const halvextest::Entry halvextest::tests[] = {HALVEX_TESTS(HALVEX_TEST_ENTRY){nullptr, nullptr}};
#undef HALVEX_TEST_ENTRY
