#pragma once
// The HDR merge DNG: an exposure bracket decoded afresh, ordered by exposure,
// aligned to its middle frame, gained, merged, optionally cleaned, suggested
// a tone (and optionally baked or tone-mapped), then written as a linear DNG
// with the first picture's camera data.

#include "ops/hdr/AutoTone.h"
#include "ops/hdr/HdrFrame.h"
#include "raw/DecodeKey.h"
#include "raw/DecodeOptions.h"
#include "recipe/DetailRecords.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DecodedPicture;

namespace hdrdng {

struct Options {
    std::int32_t method = 0; // 0 linear DNG, 1 natural, 2 dramatic; else the plain merge
    std::int32_t deghost = 0;
    bool align = true;
    double strength = 0.7;
    double shadowNoise = 0;
    double edges = 0;
    double darkBlend = 0;
    Defringe defringe;
    bool bake = false;
    bool synthetic = false; // test switch: three frames made from the first key's picture
};

using Suggestion = hdr::HdrAutoSettings;

struct Result {
    double dynamicRange = 0;
    Suggestion suggested;
    bool baked = false;
};

// What the merge needs of the engine: its decode, the decode options of a
// key, the progress value the GUI thread reads (may be null) and, when given,
// this program's development of the picture of keys[i] for the preview of a
// merge that is no finished look (a null image: the camera's own preview).
struct Services {
    std::function<DecodedPicture(const DecodeKey &)> decode;
    std::function<DecodeOptions(const DecodeKey &)> decodeOptions;
    std::function<QImage(std::size_t)> shown;
    std::atomic<double> *progress = nullptr;
};

// log2(exposure time x ISO / f-number^2), ISO 100 when not above 0; 0 when
// the time or the f-number is not above 0.
double exposureValueOf(double exposureTime, double iso, double fNumber);

// The middle frame of the exposure order (the brighter middle one for an
// even count); equal values keep their order.
std::size_t referenceFrame(const std::vector<double> &exposureValues);

// Frame i (0..2) of the synthetic bracket made from an RGB picture (3 floats
// per pixel): moved by its shift, scaled by 2^ev, with seeded noise, in 0..1.
hdr::HdrFrame syntheticFrame(const std::vector<float> &rgb, int width, int height, int i);

// Bytes the merge of `frames` frames of width x height holds at its peak.
std::uint64_t mergeBytes(int frames, int width, int height);

// Throws on failure ("no pictures to merge", a size mismatch, a memory
// shortfall, or the decode's, the merge's or the writer's own error); on
// return the DNG exists.
Result writeHdrDng(const Services &services, const std::vector<DecodeKey> &keys, const Options &options,
                   const QString &target);

} // namespace hdrdng
