#pragma once

#include "platform/ThrowError.h"

#include <QString>

// A file that could not be written, named with the reason.
[[noreturn]] inline void cannotWrite(const QString &path, const QString &why)
{
    throwError(QStringLiteral("cannot write %1: %2").arg(path, why));
}
