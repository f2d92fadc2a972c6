#pragma once
// What the lens lookups are told about one picture.

#include <cstdint>
#include <string>

namespace lens {

struct LensQuery {
    std::string maker;       // camera maker, as the file gives it (UTF-8)
    std::string model;       // camera model
    std::string lensName;    // empty when the file names no lens
    float focal = 0.0f;      // mm; 0 or less when unknown
    float cropFactor = 0.0f; // 0 or less when unknown
    int32_t frameWidth = 0;  // the raw frame; 0 when unknown
    int32_t frameHeight = 0;
    int32_t cropLeft = 0; // the decoded picture's top-left pixel in the raw frame
    int32_t cropTop = 0;
    float aperture = 0.0f; // f-number; 0 or less when unknown
    std::string profile;   // the chosen lens profile; empty for Automatic
};

} // namespace lens
