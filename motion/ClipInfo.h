#pragma once
// What a clip is, read once when it is opened.

#include "motion/ClipTags.h"

#include <string>

struct ClipInfo {
    std::string path;
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    double duration = 0.0;
    // Clockwise quarter turns that show the picture upright.
    int quarterTurns = 0;
    std::string codecName;
    int bitDepth = 0;
    // 0 4:2:0, 1 4:2:2, 2 4:4:4.
    int chromaLayout = 0;
    bool fullRange = false;
    bool rangeKnown = false;
    // "BT.601", "BT.2020", "BT.709" or empty.
    std::string matrix;
    ClipTags tags;
    bool hasSound = false;
    // Bits per second of the video stream, 0 when unknown.
    double bitRate = 0.0;

    // One line for the status bar, e.g.
    // "3840×2160 · 23.976 fps · HEVC 10-bit · 4:2:0 · video range · BT.2020".
    std::string description() const;
};

// Probes the clip at a UTF-8 path. Throws std::runtime_error
// "<file name>: <reason>" when it cannot be read or has no video track.
ClipInfo probeClip(const std::string &path);
