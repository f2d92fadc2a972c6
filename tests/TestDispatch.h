#pragma once
// The tests of one folder share one executable; its main runs one of them.

namespace halvextest {

struct Entry {
    const char *name;
    int (*main)(int argc, char **argv);
};

// The executable's tests, ended by an entry without a name (TestTable.h).
extern const Entry tests[];

} // namespace halvextest
