/*
 * Estimates how much a lens darkens the picture towards its corners and divides that falloff out
 * of the pixels. vignettingFor() finds the lens, blends its measured rows by their closeness to
 * the shot, and returns polynomial coefficients with a radius scale; correctVignetting() evaluates
 * them at each pixel. A result with `found` unset leaves the pixels as they are, so it can be
 * passed on unchecked.
 */
#include "ops/lens/Vignetting.h"

#include "ops/lens/LensDatabase.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lens {

Vignetting LensDatabase::vignettingFor(const LensQuery &query, const std::string &folder)
{
    Vignetting result;
    if (!(query.focal > 0.0f) || !(query.aperture > 0.0f) ||
        (query.profile.empty() && query.lensName.empty()))
        return result;
    const LensDatabase &database = load(folder);
    const Camera *camera = database.findCamera(query.maker, query.model);
    const std::string mount = camera ? camera->mount : std::string();
    const float c = chooseCropFactor(camera, query.cropFactor);

    const Lens *lens = nullptr;
    std::string name;
    if (!query.profile.empty()) {
        lens = lookup(database.lenses, mount, c, query.profile, true);
        name = query.profile;
    } else {
        lens = database.findLens(mount, c, query.lensName, name, true);
    }
    if (!lens)
        return result;

    float fmin = lens->vignetting.front().focal, fmax = fmin;
    for (const VignettingCalibration &row : lens->vignetting) {
        fmin = std::min(fmin, row.focal);
        fmax = std::max(fmax, row.focal);
    }
    // A focal length outside the measured range counts as the nearest end: 80 mm on rows from 24
    // to 70 is treated as 70.
    const float F = std::clamp(query.focal, fmin, fmax);
    double weights = 0.0, k1 = 0.0, k2 = 0.0, k3 = 0.0, nearest = INFINITY;
    for (const VignettingCalibration &row : lens->vignetting) {
        const float span = fmax - fmin;
        const float focalTerm = span > 0.0f ? (row.focal - fmin) / span - (F - fmin) / span : 0.0f;
        // Stops are compared by reciprocal: f/2 against f/4 differs by 1, f/8 against f/16 by only
        // 0.25. The distance term is zero for a row measured at 1000 and grows for nearer ones, so
        // far measurements weigh more.
        const float apertureTerm = 4.0f / row.aperture - 4.0f / query.aperture;
        const auto distanceTerm =
            float(0.1 / std::max(double(0.01f), double(row.distance)) - double(0.0001f));
        const double d = std::sqrt(double(distanceTerm) * distanceTerm + double(focalTerm) * focalTerm +
                                   double(apertureTerm) * apertureTerm);
        // The floor keeps an exact match from dividing by zero; its weight of about 1e14 then
        // drowns the other rows.
        const double w = 1.0 / std::pow(std::max(0.0001, d), 3.5);
        weights += w;
        k1 += w * row.k1;
        k2 += w * row.k2;
        k3 += w * row.k3;
        nearest = std::min(nearest, d);
    }
    // With no row within distance 1 the blend would be a guess: an f/2 shot with only f/8 rows is
    // 1.5 away and is refused.
    if (!(weights > 0.0) || nearest > 1.0)
        return result;
    result.found = true;
    result.k1 = float(k1 / weights);
    result.k2 = float(k2 / weights);
    result.k3 = float(k3 / weights);
    // A lens measured at crop 1 on a crop 1.5 camera gives 0.667, as the picture's corner reaches
    // only that far into the measured circle.
    result.radiusScale = std::min(1.0f, lens->cropFactor / c);
    // Written without the process locale: the decimal point stays a point.
    char focal[64], aperture[64];
    const auto f =
        std::to_chars(focal, focal + sizeof focal, double(query.focal), std::chars_format::fixed, 0);
    const auto a = std::to_chars(aperture, aperture + sizeof aperture, double(query.aperture),
                                 std::chars_format::fixed, 1);
    result.description =
        "Lensfun: " + name + " at " + std::string(focal, f.ptr) + " mm f/" + std::string(aperture, a.ptr);
    return result;
}

void correctVignetting(float *pixels, uint32_t width, int32_t height, const Vignetting &v, double strength,
                       int32_t column, int32_t row, int32_t fullWidth, int32_t fullHeight)
{
    if (height <= 0 || int32_t(width) <= 0 || !(strength > 0.0) || !v.found)
        return;
    const bool full = fullWidth >= 1 && fullHeight >= 1;
    const double W = full ? fullWidth : double(width), H = full ? fullHeight : double(height);
    // Dividing by half the diagonal puts the full picture's corners at radius 1 for any aspect
    // ratio, so a span gets the same gains as the whole picture would.
    const double h = std::sqrt(W * W + H * H) / 2.0, cx = W / 2.0, cy = H / 2.0;
    const auto s = float(strength);
    for (int32_t i = 0; i < height; ++i) {
        const double dy = (double(int64_t(row) + i) + 0.5 - cy) / h;
        float *p = pixels + size_t(i) * size_t(width) * 4;
        for (uint32_t j = 0; j < width; ++j, p += 4) {
            const double dx = (double(int64_t(column) + j) + 0.5 - cx) / h;
            const float r = float(std::sqrt(dx * dx + dy * dy)) * v.radiusScale;
            const float R = r * r;
            const float g = 1.0f + R * (v.k1 + R * (v.k2 + R * v.k3));
            // Branch-free, so that the compiler runs the row four pixels at a time.
            const float gain = g > 1.0f ? 1.0f : 1.0f + s * (1.0f / std::max(0.2f, g) - 1.0f);
            p[0] *= gain;
            p[1] *= gain;
            p[2] *= gain;
        }
    }
}

} // namespace lens
