#pragma once
// Label of a step of the video editor's undo history.

#include "motion/MotionLook.h"

#include <string>

// Always in the photographic vocabulary.
std::string motionLookChangeLabel(const MotionLook &before, const MotionLook &after, bool bwFilm);
