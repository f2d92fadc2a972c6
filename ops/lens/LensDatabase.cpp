/*
 * Turns the XML files of a folder into one in-memory database and caches it by folder text. load
 * sorts the files and passes them one at a time to parseLensXml, which appends cameras and lenses
 * and merges mount compatibility. cameraOf and lensOf build a record from one element. A bad
 * number in an element's text throws out of them and is caught in parseLensXml, so it costs that
 * element and not the file, whereas a bad number in a calibration attribute reads as 0.
 */
#include "ops/lens/LensDatabase.h"

#include "ops/lens/LensNumbers.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace lens {

namespace {

// Going through u8string makes the path UTF-8 on every platform; a plain narrow string would be
// taken in the native encoding, which on Windows need not be UTF-8.
std::filesystem::path pathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// An element's number text, strictly: a crop factor that is not finite is as
// wrong as one that is not a number.
float elementNumber(const char *text)
{
    const float value = strictFloat(text);
    // strictFloat lets "inf" and "nan" through, since from_chars accepts both.
    if (!std::isfinite(value))
        throw std::runtime_error("stof argument out of range");
    return value;
}

// Long side over short side, whichever way round it is written: "3:2" and "2:3" both give 1.5, and
// 0.75 becomes 1.333. Zero or negative values fall back to 1.5, but text that is not a number
// throws and the lens is dropped.
float aspectRatioOf(const std::string &text)
{
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const float a = elementNumber(text.substr(0, colon).c_str());
        const float b = elementNumber(text.substr(colon + 1).c_str());
        return a > 0.0f && b > 0.0f ? std::max(a, b) / std::min(a, b) : 1.5f;
    }
    const float x = elementNumber(text.c_str());
    return x > 0.0f ? std::max(x, 1.0f / x) : 1.5f;
}

// A missing attribute has an empty value in pugixml, so it reads as 0 just like a malformed one.
float attribute(const pugi::xml_node &node, const char *name)
{
    return attributeFloat(node.attribute(name).value());
}

LensDatabase::Camera cameraOf(const pugi::xml_node &node)
{
    LensDatabase::Camera camera;
    for (const pugi::xml_node maker : node.children("maker"))
        camera.makers.emplace_back(maker.child_value());
    for (const pugi::xml_node model : node.children("model"))
        camera.models.emplace_back(model.child_value());
    camera.mount = node.child("mount").child_value();
    // pugixml returns an empty string for a missing child. The test keeps the default crop factor
    // then, where elementNumber would throw and lose the camera.
    if (const char *crop = node.child("cropfactor").child_value(); *crop)
        camera.cropFactor = elementNumber(crop);
    return camera;
}

LensDatabase::Lens lensOf(const pugi::xml_node &node)
{
    LensDatabase::Lens lens;
    for (const pugi::xml_node maker : node.children("maker"))
        lens.makers.emplace_back(maker.child_value());
    for (const pugi::xml_node model : node.children("model")) {
        lens.models.emplace_back(model.child_value());
        // Marks lenses whose English model name is the placeholder "fixed lens"; lensesFor leaves
        // them out of the choices.
        if (std::string_view(model.attribute("lang").value()) == "en" && lens.models.back() == "fixed lens")
            lens.fixedLens = true;
    }
    for (const pugi::xml_node mount : node.children("mount"))
        lens.mounts.emplace_back(mount.child_value());
    if (const char *crop = node.child("cropfactor").child_value(); *crop)
        lens.cropFactor = elementNumber(crop);
    if (const char *aspect = node.child("aspect-ratio").child_value(); *aspect)
        lens.aspectRatio = aspectRatioOf(aspect);
    // An absent type leaves the lens rectilinear; another type excludes it from the lookups, which
    // all test this flag.
    if (const char *type = node.child("type").child_value(); *type)
        lens.rectilinear = std::string_view(type) == "rectilinear";

    const pugi::xml_node calibration = node.child("calibration");
    for (const pugi::xml_node row : calibration.children("distortion")) {
        const std::string_view model = row.attribute("model").value();
        DistortionCalibration d;
        d.focal = attribute(row, "focal");
        if (model == "poly3") {
            d.model = 2;
            d.p1 = attribute(row, "k1");
        } else if (model == "poly5") {
            d.model = 3;
            d.p1 = attribute(row, "k1");
            d.p2 = attribute(row, "k2");
        } else if (model == "ptlens") {
            d.model = 4;
            d.p1 = attribute(row, "a");
            d.p2 = attribute(row, "b");
            d.p3 = attribute(row, "c");
        } else {
            // Rows of other models are dropped, so a lens may end up with no distortion rows and
            // is then passed over by lookups that want them.
            continue;
        }
        lens.distortion.push_back(d);
    }
    for (const pugi::xml_node row : calibration.children("vignetting")) {
        if (std::string_view(row.attribute("model").value()) != "pa")
            continue;
        VignettingCalibration v;
        v.focal = attribute(row, "focal");
        v.aperture = attribute(row, "aperture");
        v.distance = attribute(row, "distance");
        v.k1 = attribute(row, "k1");
        v.k2 = attribute(row, "k2");
        v.k3 = attribute(row, "k3");
        // Focal length and aperture must be positive; a missing one was read as 0 and drops the
        // row here. The distance is not checked.
        if (v.focal > 0.0f && v.aperture > 0.0f)
            lens.vignetting.push_back(v);
    }
    // Gives the ascending focal lengths that the Lens type promises. The sort is stable, so rows
    // of equal focal length stay in file order.
    std::stable_sort(
        lens.distortion.begin(), lens.distortion.end(),
        [](const DistortionCalibration &a, const DistortionCalibration &b) { return a.focal < b.focal; });
    return lens;
}

void skipped(const char *what, const std::string &path, const char *reason)
{
    std::fprintf(stderr, "lens database: a %s in %s is skipped: %s\n", what, path.c_str(), reason);
}

} // namespace

void parseLensXml(LensDatabase &database, const std::string &path)
{
    pugi::xml_document document;
    if (!document.load_file(pathOf(path).c_str()))
        return;
    const pugi::xml_node root = document.child("lensdatabase");
    if (!root)
        return;
    for (const pugi::xml_node mount : root.children("mount")) {
        // Checked before the map is indexed, because operator[] would create an empty entry for a
        // mount without compatible ones.
        if (!mount.child("compat"))
            continue;
        // The same mount name in several files shares one entry, and the names are appended, not
        // replaced.
        std::vector<std::string> &compatible = database.mounts[mount.child("name").child_value()];
        for (const pugi::xml_node compat : mount.children("compat"))
            compatible.emplace_back(compat.child_value());
    }
    for (const pugi::xml_node node : root.children("camera")) {
        try {
            LensDatabase::Camera camera = cameraOf(node);
            // Guarantees at least one maker and one model per stored record; for lenses, lensesFor
            // relies on it when it takes models.front().
            if (!camera.makers.empty() && !camera.models.empty())
                database.cameras.push_back(std::move(camera));
        } catch (const std::runtime_error &error) {
            skipped("camera", path, error.what());
        }
    }
    for (const pugi::xml_node node : root.children("lens")) {
        try {
            LensDatabase::Lens lens = lensOf(node);
            if (!lens.makers.empty() && !lens.models.empty())
                database.lenses.push_back(std::move(lens));
        } catch (const std::runtime_error &error) {
            skipped("lens", path, error.what());
        }
    }
}

const LensDatabase &LensDatabase::load(const std::string &folder)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<LensDatabase>> cache;
    // Held until the files are parsed, so a second thread asking meanwhile waits and does not see
    // a half-filled database. Entries are not removed from the cache, which keeps the returned
    // references valid.
    const std::lock_guard guard(lock);
    std::unique_ptr<LensDatabase> &entry = cache[folder];
    if (entry)
        return *entry;
    // Stored before the folder is opened, so a folder that cannot be read is remembered as empty
    // and not tried again.
    entry = std::make_unique<LensDatabase>();

    // Files in byte order of their names: the lookups keep the first of equal
    // candidates, so the order must not depend on the file system.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    std::error_code error;
    std::filesystem::directory_iterator it(pathOf(folder), error);
    if (error)
        return *entry;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        const std::filesystem::path &path = it->path();
        // The comparison is case-sensitive: "a.XML" is not picked up.
        if (path.extension() == ".xml")
            files.emplace_back(path.filename().string(), path);
    }
    // A listing error is reported but not fatal; the files found before it are still sorted and
    // read.
    if (error)
        std::fprintf(stderr, "lens database: listing %s stopped: %s\n", folder.c_str(),
                     error.message().c_str());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        // Back to UTF-8 text, the form pathOf expects inside parseLensXml.
        const std::u8string name = file.second.u8string();
        parseLensXml(*entry, std::string(name.begin(), name.end()));
    }
    return *entry;
}

} // namespace lens
