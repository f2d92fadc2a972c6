#pragma once
// What every decode of a picture delivers: linear working-space RGBA floats
// with the facts of the file and of the decode that later steps need. The
// pixels come from the large-buffer allocator and start unset, as a
// FloatImage's do.

#include "ops/detail/Noise.h"
#include "ops/lens/Distortion.h"
#include "ops/lens/LateralCa.h"
#include "ops/lens/Vignetting.h"
#include "picture/RawMosaic.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "raw/CameraColour.h"
#include "raw/Float3.h"

#include <cstdint>
#include <string>
#include <vector>

// Add each new fact to copyPictureFacts too.
struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 4;
    unset::Buffer<float> pixels;
    unset::Buffer<float> second;
    RawMosaic mosaic;
    float gains[3] = {1, 1, 1}; // red, green, blue
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
    Matrix3 cameraToWorking = identityMatrix();
    bool hasCameraColour = false;
    float balanceTemperature = 0.0f;
    float balanceTint = 0.0f;
    float asShotTemperature = 0.0f;
    float asShotTint = 0.0f;
    const CameraColour *cameraColour = nullptr;
    lens::Distortion distortion;
    lens::Vignetting vignetting;
    lens::LateralCa lateralCa;
    Noise noise[2]; // fine, then coarse
    bool aiDenoised = false;

    DecodedPicture() = default;
    DecodedPicture(DecodedPicture &&) noexcept = default;
    DecodedPicture &operator=(DecodedPicture &&) noexcept = default;
    DecodedPicture(const DecodedPicture &) = delete;
    DecodedPicture &operator=(const DecodedPicture &) = delete;
};

// Copies every fact of the file and of the decode, leaving the size, pixels
// and mosaic to the caller.
void copyPictureFacts(const DecodedPicture &from, DecodedPicture &to);
