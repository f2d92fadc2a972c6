#pragma once
// Full-size picture buffers: shared with the image operations.

#include "engine/ops/LargeBuffer.h"
