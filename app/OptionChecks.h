#pragma once
// The command line's values checked before any work starts: each problem is
// one line naming the option, the value given and what the option takes.
// A run with any problem does nothing and ends with exit code 2.

#include <QStringList>

struct CommandLine;

namespace optionchecks {

// Every problem of the --export-options list: unknown keys, entries without
// a value and values out of range, each named.
QStringList exportOptionsProblems(const QString &value);

// --denoise-dng: an amount 0 to 100, "s:" with a level 0 to 100, or "e:"
// with up to six amounts 0 to 100 and a seventh 0 or 1 (empty parts keep
// their defaults).
QString denoiseProblem(const QString &value);

// Everything the command line asks for, checked against what each option
// takes and against the files given with it.
QStringList problems(const CommandLine &commandLine);

} // namespace optionchecks
