/*
 * Carries a QString message as UTF-8 text inside a std::runtime_error.
 */
#include "raw/gpu/GpuError.h"

#include <stdexcept>

namespace rawgpu {

void throwError(const QString &message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

} // namespace rawgpu
