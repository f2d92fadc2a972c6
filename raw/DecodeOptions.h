#pragma once
// How one picture is to be decoded: white balance, crop and output size, the
// reconstruction and correction steps, and where the data files are.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DecodeOptions {
    std::string whiteBalance = "film";
    std::string filmLight = "D55";
    float temperature = 5500.0f;
    float tint = 0.0f;
    int32_t previewSize = 0;
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
    float exposureBias = 0.0f;
    std::string cameraColourTable;
    bool cameraRgb = false;
    bool applyOrientation = true;
    bool correctLens = true;
    bool makerDistortion = true;
    std::string lensProfile;
    bool correctLateralCa = false;
    std::string highlights;
    bool plainToneMapper = false;
    std::string demosaic;
    std::string lensDatabase;
    bool removeFalseColour = true;
    bool reduceColourNoise = true;
    bool sharpenCapture = true;
    float colourNoise = 1.0f;
    std::string decoder;
    std::string rawCameraDatabase;
    // Noise removal of a 2 x 2 Bayer mosaic before demosaicing, none when
    // empty: planes holds four w x h planes (red, green beside red, green
    // below red, blue, 0..1 of white), rgb receives (2w) x (2h) x 3 floats.
    // The render engine fills it with the AI remover, which lives above the
    // RAW readers.
    using BayerDenoiser =
        std::function<bool(const std::vector<float> &planes, int w, int h, std::vector<float> &rgb,
                           const std::function<void(double)> &progress, std::string *error)>;
    BayerDenoiser bayerDenoiser;
    std::function<void(double)> progress;
};
