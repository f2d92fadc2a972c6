#pragma once
// The script of a scripted run (HALVEX_TEST_KEYS), read with the other test
// switches in TestSwitches.cpp; a header of its own so that the many users
// of TestSwitches.h do not depend on it.

#include <QString>

namespace testswitches {

// Its entries, joined by ",".
QString scriptKeys();

} // namespace testswitches
