#pragma once
// What the clip probe found about the camera and the colour tagging of a clip.
// The log-type guess reads it; every text is UTF-8 as found, empty when absent.

#include <string>

struct ClipTags {
    // An Apple log tag from the file's boxes: "com.apple.rec2020.apple-log"
    // or "com.apple.apple-wide-gamut.apple-log".
    std::string colourTag;
    // A Panasonic or Lumix mark was found in the file's boxes.
    bool panasonicMark = false;
    std::string make;
    std::string model;
    // The camera XML's "CaptureGammaEquation" and "CaptureColorPrimaries" items.
    std::string gammaEquation;
    std::string colourPrimaries;

    bool operator==(const ClipTags &) const = default;
};
