#pragma once
// The camera colour table under the name the preview caches include.

#include "raw/CameraColour.h"
