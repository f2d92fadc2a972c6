#pragma once
// Working buffers of the tone operations: floats left unset until the stage
// that fills them writes them (see platform/UnsetBuffer.h).

#include "platform/UnsetBuffer.h"

namespace tonebuffers {

template <class T> using Buffer = unset::Buffer<T>;

} // namespace tonebuffers
