#pragma once
// The values of the options a scripted run reads (the window's edits, views
// and outputs), checked before the run starts: each problem is one line
// naming the option, the value given and what the option takes.

#include <QStringList>

#include <optional>

struct CommandLine;

namespace optionchecks {

// Every value of the scripted run's options that it cannot take.
QStringList scriptProblems(const CommandLine &commandLine);

// --white-balance: the mode a name, label or id stands for, in any letter
// case; none for any other text.
std::optional<int> whiteBalanceNamed(const QString &text);

} // namespace optionchecks
