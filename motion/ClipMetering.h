#pragma once
// Two measurements on decoded frames, on the CPU with the grade pass's
// arithmetic: the camera's R'G'B' codes of one pixel, and how bright a
// clip's highlights are (for the automatic exposure).

#include "motion/FramePipeline.h"

#include <atomic>
#include <optional>
#include <string>

// R'G'B' as 10-bit code values; inside false for a position off the frame.
struct PixelCodes {
    double r = 0, g = 0, b = 0;
    bool inside = false;
};

PixelCodes probePixel(const VideoFrame &frame, const FrameCoding &coding, int x, int y);

// The clip's highlight luminance (scene-linear, Rec.2020 weights) from
// `count` sample frames; none when no frame gave a measurement. Throws the
// clip reader's failures, and "metering cancelled" when *cancel is raised.
std::optional<double> meterClip(const std::string &path, int levels, int matrix, video::LogType logType,
                                int count, const std::atomic<bool> *cancel = nullptr);

// The exposure correction in EV: only ever lowered, by at most 2 stops.
double autoExposureEV(double highlight, double exposureRange);
