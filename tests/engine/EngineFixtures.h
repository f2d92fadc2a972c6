#pragma once
// Shared pieces of the engine tests: an engine on the shipped folders, and
// in-memory and file pictures made by our own code.

#include "engine/RenderEngine.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace enginetest {

// Points the caches and settings at a temporary folder.
inline void isolate(const QString &folder)
{
    qputenv("HALVEX_DATA_FOLDER", folder.toUtf8() + "/data");
    qputenv("XDG_CONFIG_HOME", folder.toUtf8() + "/config");
    QStandardPaths::setTestModeEnabled(true);
}

inline AppData shippedFolders()
{
    return makeAppData();
}

// A decoded picture of w x h pixels whose colour at (x, y) the function gives.
inline DecodedPicture pictureOf(int w, int h, const std::function<std::array<float, 3>(int, int)> &colour)
{
    DecodedPicture p;
    p.width = w;
    p.height = h;
    p.channels = 4;
    p.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            float *q = p.pixels.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            q[0] = c[0];
            q[1] = c[1];
            q[2] = c[2];
            q[3] = 1;
        }
    return p;
}

inline DecodedPicture greyPicture(int w, int h, float level)
{
    return pictureOf(w, h, [level](int, int) { return std::array<float, 3>{level, level, level}; });
}

// A picture with detail, so that stage keys and phases have something to do.
inline DecodedPicture rampPicture(int w, int h)
{
    return pictureOf(w, h, [w, h](int x, int y) {
        const float v = 0.02f + 0.8f * float(x) / float(w);
        return std::array<float, 3>{v, v * (0.5f + 0.5f * float(y) / float(h)), v * 0.7f};
    });
}

// An 8-bit sRGB image file of one grey level.
inline bool writeGreyImage(const QString &path, int w, int h, int level, const char *format = nullptr)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return image.save(path, format);
}

// The mean of each channel of an 8-bit RGBA display over its middle half.
inline std::array<double, 3> centreMean8(const std::vector<std::uint8_t> &rgba, int w, int h)
{
    std::array<double, 3> sum{};
    long long n = 0;
    for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] +=
                    rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)];
    for (double &s : sum)
        s /= double(std::max(1LL, n));
    return sum;
}

} // namespace enginetest
