/*
 * Raises a std::runtime_error whose what() text is the message in UTF-8.
 */
#include "platform/ThrowError.h"

#include <stdexcept>

void throwError(const QString &message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}
