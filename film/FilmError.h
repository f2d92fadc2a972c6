#pragma once
// The film side fails with short sentences: the engine's caller catches the
// runtime error and shows its text.

#include <QString>

[[noreturn]] void throwError(const QString &message);
