#pragma once
// The GPU decoder fails with short lower-case sentences; the render engine
// catches the runtime error on its own thread and passes the text on.

#include <QString>

namespace rawgpu {

[[noreturn]] void throwError(const QString &message);

} // namespace rawgpu
