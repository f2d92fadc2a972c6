#pragma once
// Scenes for the DNG fixtures of the decode tests: a scene gives the camera
// RGB (0 to 1 of the white range) at each photosite, which the fixture's
// colour filter then samples.

#include "RealSamples.h"
#include "raw/DngWriter.h"
#include "tools/applecolour/FixtureCamera.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <functional>

namespace fixtures {

using Scene = std::function<std::array<double, 3>(int x, int y)>;

// Camera RGB of a D65 white through the fixture camera's matrix, green 1.
inline std::array<double, 3> d65Neutral()
{
    const auto &m = fixturecamera::kColorMatrix;
    const double X = 0.9504285, Y = 1.0, Z = 1.0889004;
    std::array<double, 3> c{m[0] * X + m[1] * Y + m[2] * Z, m[3] * X + m[4] * Y + m[5] * Z,
                            m[6] * X + m[7] * Y + m[8] * Z};
    return {c[0] / c[1], 1.0, c[2] / c[1]};
}

// A grey of this level (green channel) under D65, possibly varying with x.
inline Scene grey(double level)
{
    const auto n = d65Neutral();
    return [=](int, int) { return std::array<double, 3>{n[0] * level, level, n[2] * level}; };
}

inline Scene greyRamp(double from, double to, int width)
{
    const auto n = d65Neutral();
    return [=](int x, int) {
        const double level = from + (to - from) * double(x) / double(width - 1);
        return std::array<double, 3>{n[0] * level, level, n[2] * level};
    };
}

// A Bayer or X-Trans fixture of the fixture camera sampling the scene, with
// levels, matrix and an as-shot neutral of D65.
inline DngFixture camera(DngFixture f, const Scene &scene, int black = fixturecamera::kBlack,
                         int white = fixturecamera::kWhite)
{
    f.black = {black, black, black, black};
    f.white = white;
    f.colorMatrix = fixturecamera::kColorMatrix;
    const auto n = d65Neutral();
    f.asShotNeutral = std::array<double, 3>{n[0], n[1], n[2]};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int colour = f.cfa[size_t(y % f.cfaSize)][size_t(x % f.cfaSize)];
            const double v = std::clamp(scene(x, y)[size_t(colour)], 0.0, 1.0);
            f.samples[size_t(y) * size_t(f.width) + size_t(x)] =
                uint16_t(std::lround(black + v * (white - black)));
        }
    return f;
}

// Linear RGB fixture (values 0..1 of the range), 16-bit or float.
inline DngFixture linear(int width, int height, const Scene &scene, bool isFloat)
{
    DngFixture f;
    f.kind = isFloat ? DngFixture::Kind::LinearFloat : DngFixture::Kind::LinearU16;
    f.width = width;
    f.height = height;
    f.colorMatrix = fixturecamera::kColorMatrix;
    const auto n = d65Neutral();
    f.asShotNeutral = std::array<double, 3>{n[0], n[1], n[2]};
    f.white = isFloat ? 1.0 : 65535.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = scene(x, y)[size_t(c)];
                if (isFloat)
                    f.floats.push_back(float(v));
                else
                    f.samples.push_back(uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)));
            }
    return f;
}

// A small camera database that names the fixture camera, for the rawspeed road.
inline QString writeCameraDatabase(const QString &folder)
{
    const QString path = folder + "/cameras.xml";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Cameras>\n"
                   "  <Camera make=\"Halvex Labs\" model=\"Testcam 1\" mode=\"dng\">\n"
                   "    <ID make=\"Halvex Labs\" model=\"Testcam 1\">Halvex Labs Testcam 1</ID>\n"
                   "  </Camera>\n</Cameras>\n");
    return path;
}

// The real camera samples' folder, or empty where this machine has none.
inline QString samplesFolder()
{
    return realsamples::folder();
}

} // namespace fixtures
