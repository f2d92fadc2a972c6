#pragma once
// The enhanced noise remover's options live with the remover.

#include "ai/EnhancedOptions.h"
