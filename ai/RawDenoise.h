#pragma once
// Noise removal on the sensor data before demosaicing: a 2 x 2 Bayer mosaic
// is packed into four half-size planes, the Bayer network turns them into
// full-size camera RGB (0 = black level, 1 = white level, not white-balanced),
// and the result is turned by the file's orientation. The standard road mixes
// the network's picture with a bilinear rendering of the planes; the enhanced
// road finishes it against the photosites themselves.

#include "ai/EnhancedOptions.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct RawMosaic;

namespace rawdenoise {

// A 2 x 2 Bayer mosaic with samples and a white level: the raw road applies.
bool supports(const RawMosaic &mosaic);

// Column and row (0 or 1) of the red photosite in the 2 x 2 block at the
// crop's corner; false (nothing written) for any other layout.
bool bayerRedOffset(const RawMosaic &mosaic, int &redColumn, int &redRow);

// rgb is replaced by width x height x 3 floats on success; amount 1 keeps the
// network's picture, 0 gives the bilinear rendering of the packed planes.
bool denoise(const RawMosaic &mosaic, float amount, std::vector<float> &rgb, int &width, int &height,
             const std::function<void(double)> &progress, const std::atomic<bool> *cancel,
             std::string *error);

// The enhanced remover (options as the settings give them).
bool denoiseEnhanced(const RawMosaic &mosaic, const Enhanced &options, std::vector<float> &rgb, int &width,
                     int &height, const std::function<void(double)> &progress,
                     const std::atomic<bool> *cancel, std::string *error);

// Sets an RGB picture upright by its Exif orientation (1 to 8; other codes
// leave it as it is).
void applyOrientation(std::vector<float> &rgb, int &width, int &height, int orientation);

// The measured planes of a Bayer mosaic: four planes of (usable size / 2),
// red, green beside red, green below red, blue, each value in 0..1 from the
// black level of its photosite's parity to the white level.
struct PackedPlanes {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};
// False when the usable area is below minimum photosites either way.
bool packPlanes(const RawMosaic &mosaic, int redColumn, int redRow, int minimum, PackedPlanes &planes);

} // namespace rawdenoise
