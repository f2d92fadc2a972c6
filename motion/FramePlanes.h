#pragma once
// Turns a decoded FFmpeg frame (in system memory) into a VideoFrame's planes and
// colour facts. Semi-planar (NV12, P010) and planar YUV of up to 12 bits are
// copied as code values; any other layout goes through libswscale to 10-bit 4:4:4.

#include "motion/VideoFrame.h"

#include <string>

struct AVFrame;
struct SwsContext;

// Fills every field of out but the timing (seconds, pts). The scaler is kept
// and reused by the caller; throws "<file name>: its frames are in a layout
// that cannot be read" when no conversion can be made.
void copyFramePlanes(const AVFrame &frame, VideoFrame &out, SwsContext *&scaler, const std::string &path);

// "BT.601", "BT.2020", "BT.709" or empty for an FFmpeg colour space.
std::string matrixName(int colourSpace);
