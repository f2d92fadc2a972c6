// Where a picture's distortion comes from: the file's own data, else the lens
// database.

#include "ops/lens/Distortion.h"
#include "ops/lens/LensDatabase.h"
#include "ops/lens/RawDistortionData.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lens {

namespace {

// The calibrations interpolated at the focal length F (Hermite over the
// coefficients times their focal lengths).
void interpolate(const std::vector<DistortionCalibration> &rows, float F, Distortion &d)
{
    const auto take = [&](const DistortionCalibration &row) {
        d.model = row.model;
        d.k1 = row.p1;
        d.k2 = row.p2;
        d.k3 = row.p3;
    };
    // The rows must not be empty and must be in rising order of focal length. Outside their range
    // the nearest end row is taken as it is, without extrapolation.
    if (F <= rows.front().focal)
        return take(rows.front());
    if (F >= rows.back().focal)
        return take(rows.back());
    size_t j = 0;
    // This stops inside the table because F is below the last focal length, and j is at least 1
    // because F is above the first.
    while (rows[j].focal <= F)
        ++j;
    const size_t i = j - 1;
    if (F == rows[i].focal)
        return take(rows[i]);
    d.model = rows[i].model;
    const float t = (F - rows[i].focal) / (rows[j].focal - rows[i].focal);
    const float t2 = t * t, t3 = t2 * t;
    const auto coefficient = [&](float DistortionCalibration::*p) {
        // The curve runs through coefficient times focal length, and the division by F at the end
        // undoes the product. With 0.02 at 20 mm and 0.01 at 40 mm both products are 0.4, so 30 mm
        // gives 0.4 / 30 = 0.0133.
        const auto y = [&](size_t k) { return rows[k].*p * rows[k].focal; };
        // An end interval has no outer neighbour, so its slope there is the plain difference
        // across the interval.
        const float slopeI = i > 0 ? (y(j) - y(i - 1)) / 2.0f : y(j) - y(i);
        const float slopeJ = j + 1 < rows.size() ? (y(j + 1) - y(i)) / 2.0f : y(j) - y(i);
        return ((2 * t3 - 3 * t2 + 1) * y(i) + (t3 - 2 * t2 + t) * slopeI + (-2 * t3 + 3 * t2) * y(j) +
                (t3 - t2) * slopeJ) /
               F;
    };
    d.k1 = coefficient(&DistortionCalibration::p1);
    d.k2 = coefficient(&DistortionCalibration::p2);
    d.k3 = coefficient(&DistortionCalibration::p3);
}

// The built-in lens of a compact camera the database knows.
const LensDatabase::Lens *fixedLensOf(const LensDatabase &database, const std::string &mount, float c)
{
    const LensDatabase::Lens *kept = nullptr;
    for (const LensDatabase::Lens &lens : database.lenses) {
        // A lens calibrated on a smaller sensor does not cover this frame, so its crop factor may
        // exceed the camera's by 1% at most: for c = 2.7 the limit is 2.727.
        if (!lens.rectilinear || !lens.fixedLens || lens.distortion.empty() ||
            !(lens.cropFactor <= 1.01f * c))
            continue;
        if (std::find(lens.mounts.begin(), lens.mounts.end(), mount) == lens.mounts.end())
            continue;
        std::string name = lens.models.front();
        for (char &ch : name)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Entries that describe the lens with an attachment would otherwise compete with the bare
        // lens.
        if (name.find(" + ") != std::string::npos || name.find("with ") != std::string::npos ||
            name.find("converter") != std::string::npos)
            continue;
        // The largest crop factor left is the one closest to the camera's from below, give or take
        // the 1%; on a tie the first entry stays.
        if (!kept || lens.cropFactor > kept->cropFactor)
            kept = &lens;
    }
    return kept;
}

} // namespace

Distortion lensDistortionFor(const std::string &path, const LensQuery &query, int width, int height,
                             const std::string &lensFolder, bool useFileData)
{
    Distortion result;
    const LensDatabase &database = LensDatabase::load(lensFolder);
    const LensDatabase::Camera *camera = database.findCamera(query.maker, query.model);
    const float c = LensDatabase::chooseCropFactor(camera, query.cropFactor);
    const double h = 0.5 * std::hypot(double(width) + 1.0, double(height) + 1.0);

    if (useFileData && query.profile.empty()) {
        const tiff::FileSource source(path);
        const Tiff tiff(source, 0);
        bool found = false;
        if (!tiff.ifds.empty()) {
            // The order of the readers is their priority: the first that succeeds ends the search.
            // Each starts from a fresh record, so values left by a reader that failed cannot leak
            // into the result.
            for (const FileDataReader reader : kFileDataReaders) {
                Distortion d;
                if (reader(tiff, query, width, height, h, c, d)) {
                    result = std::move(d);
                    found = true;
                    break;
                }
            }
        } else {
            Distortion d;
            if (readFujifilm(source, h, d)) {
                result = std::move(d);
                found = true;
            }
        }
        if (found) {
            // autoScale sees no curve in model 6, whose warp planes radialFactor ignores, so its
            // zoom stays 1. Fujifilm's data may also give a zoom below 1; for the other sources 1
            // is the least.
            const float fit = result.model == 6 ? 1.0f : autoScale(result, width, height);
            result.scale =
                result.source == "Fujifilm's data" || result.model == 6 ? fit : std::max(fit, 1.0f);
            return result;
        }
    }

    // The calibrations are looked up by focal length, so a zero, negative or NaN value ends here
    // with the default record.
    if (!(query.focal > 0.0f))
        return result;
    const std::string mount = camera ? camera->mount : std::string();
    const LensDatabase::Lens *lens = nullptr;
    std::string name;
    // A chosen profile that is not found does not fall back to the lens name or the built-in lens.
    if (!query.profile.empty()) {
        lens = LensDatabase::lookup(database.lenses, mount, c, query.profile, false);
        name = query.profile;
    } else {
        if (!query.lensName.empty())
            lens = database.findLens(mount, c, query.lensName, name, false);
        if (!lens && camera) {
            lens = fixedLensOf(database, mount, c);
            if (lens)
                name = lens->models.front();
        }
    }
    if (!lens)
        return result;
    interpolate(lens->distortion, query.focal, result);
    // Converts the half diagonal to the lens's calibration frame, then to that frame's half short
    // side for an aspect ratio of at least 1. With h = 3606, c = 1.5, a lens crop factor of 1 and
    // aspect 1.5 this is 3606 * 1.5 / 1.803, about 3000 pixels. It must be set before autoScale,
    // which reads it.
    result.radius =
        float(h * (double(c) / double(lens->cropFactor)) / std::hypot(1.0, double(lens->aspectRatio)));
    result.scale = autoScale(result, width, height);
    result.source = "Lensfun: " + name;
    return result;
}

} // namespace lens
