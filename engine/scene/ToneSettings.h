#pragma once
// The settings of the dynamic-range step as the scene compares and keys them:
// the tone operations' own record.

#include "ops/tone/DynRange.h"

using ToneSettings = dynrange::Settings;
