#pragma once
// Engines fail with a short sentence: the caller, or the thread that runs the
// work, catches the runtime error and passes its text on.

#include <QString>

[[noreturn]] void throwError(const QString &message);
