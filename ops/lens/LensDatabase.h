#pragma once
// The lens database: cameras, mount compatibility and lenses with their
// distortion and vignetting measurements, read from a folder of Lensfun XML
// files once per process and shared read-only afterwards.

#include "ops/lens/LensQuery.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lens {

struct DistortionCalibration {
    float focal = 0.0f;
    int32_t model = 0; // 2 poly3, 3 poly5, 4 ptlens
    float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
};

// One "pa" measurement: gain 1 + k1 r^2 + k2 r^4 + k3 r^6.
struct VignettingCalibration {
    float focal = 0.0f;
    float aperture = 0.0f;
    float distance = 0.0f;
    float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
};

struct Vignetting;

struct LensDatabase {
    struct Camera {
        std::vector<std::string> makers;
        std::vector<std::string> models;
        std::string mount;
        float cropFactor = 1.0f;
    };
    struct Lens {
        std::vector<VignettingCalibration> vignetting;
        std::vector<std::string> makers;
        std::vector<std::string> models;
        std::vector<std::string> mounts;
        float cropFactor = 1.0f;
        float aspectRatio = 1.5f;
        bool rectilinear = true;
        bool fixedLens = false;
        std::vector<DistortionCalibration> distortion; // ascending focal length
    };
    using Mount = std::pair<const std::string, std::vector<std::string>>;

    std::vector<Camera> cameras;
    std::vector<Lens> lenses;
    std::map<std::string, std::vector<std::string>> mounts;

    // The database of a folder, read on the first call for that exact text
    // and kept for the process. A missing folder gives an empty database. A
    // malformed element is skipped with one line on standard error.
    static const LensDatabase &load(const std::string &folder);

    const Camera *findCamera(const std::string &maker, const std::string &model) const;
    static float chooseCropFactor(const Camera *camera, float pictureCropFactor);
    static const Lens *lookup(const std::vector<Lens> &lenses, const std::string &mount, float cropFactor,
                              const std::string &name, bool forVignetting);
    const Lens *findLens(const std::string &mount, float cropFactor, const std::string &lensName,
                         std::string &matchedName, bool forVignetting) const;

    static std::vector<std::string> lensesFor(const LensQuery &query, const std::string &folder);
    static Vignetting vignettingFor(const LensQuery &query, const std::string &folder);
};

// Reads one lens file into the database (its cameras and lenses after those
// already there, its mount compatibility merged). A file that cannot be read
// or is not well-formed adds nothing.
void parseLensXml(LensDatabase &database, const std::string &path);

// A name as lower-case tokens, in order.
std::vector<std::string> lensNameTokens(const std::string &name);

} // namespace lens
