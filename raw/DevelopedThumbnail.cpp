/*
 * Develops a RAW file at reduced size, then turns its linear working-space pixels into an 8-bit
 * sRGB image. A first pass converts each pixel and notes its largest channel; the gain comes from
 * those maxima, so encoding to bytes has to wait for a second pass. A size below 1, a standard
 * exception from the decode or an empty picture gives a null image.
 */
#include "raw/DevelopedThumbnail.h"

#include "raw/Decode.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace rawthumbs {

namespace {

// Linear BT.2020 (the working space) to linear sRGB, both with a D65 white.
constexpr float kToSrgb[3][3] = {
    {1.6605f, -0.5876f, -0.0728f}, {-0.1246f, 1.1329f, -0.0083f}, {-0.0182f, -0.1006f, 1.1187f}};

float srgbEncoded(float v)
{
    // The gain lifts the brightest pixels past 1, and the clamp keeps them within a byte.
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

} // namespace

QImage developedThumbnail(const QString &path, int maxSize, const QString &camerasXml,
                          const QString &cameraColourTable)
{
    if (maxSize < 1)
        return {};
    DecodeOptions options;
    options.whiteBalance = "as-shot";
    options.highlights = "opposed";
    options.previewSize = maxSize;
    options.rawCameraDatabase = camerasXml.toStdString();
    options.cameraColourTable = cameraColourTable.toStdString();
    // A thumbnail: none of the slow corrections.
    options.correctLens = false;
    options.makerDistortion = false;
    options.removeFalseColour = false;
    options.reduceColourNoise = false;
    options.sharpenCapture = false;
    DecodedPicture picture;
    try {
        picture = decodePlan(planDecode(QFile::encodeName(path).toStdString(), options));
    } catch (const std::exception &) {
        return {};
    }
    const int w = picture.width, h = picture.height, channels = picture.channels;
    if (w < 1 || h < 1 || channels < 3)
        return {};
    const std::size_t count = std::size_t(w) * std::size_t(h);
    std::vector<float> rgb(count * 3);
    std::vector<float> brightest(count);
    const float *pixels = picture.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        const float *p = pixels + i * std::size_t(channels);
        float most = 0;
        for (int c = 0; c < 3; ++c) {
            const float v = kToSrgb[c][0] * p[0] + kToSrgb[c][1] * p[1] + kToSrgb[c][2] * p[2];
            // Colours outside sRGB come out negative and are cut to 0. NaN must go as well, since
            // it would break the ordering that nth_element relies on.
            rgb[i * 3 + std::size_t(c)] = std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
            most = std::max(most, rgb[i * 3 + std::size_t(c)]);
        }
        brightest[i] = most;
    }
    // The brightest 1 % reach white; a dark picture is lifted at most 3 stops.
    const std::size_t at = count - 1 - count / 100;
    // Of 1000 pixels, at is 989, which leaves ten above it; under 100 pixels it is simply the
    // maximum.
    std::nth_element(brightest.begin(), brightest.begin() + std::ptrdiff_t(at), brightest.end());
    const float top = brightest[at];
    // A top of 0.5 gives a gain of 2 and one of 0.05 is held at 8, while a top above 1 darkens the
    // picture. An all-black picture keeps 1 instead of dividing by zero.
    const float gain = top > 0 ? std::min(1.0f / top, 8.0f) : 1.0f;
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // QImage pads its rows to four bytes, so each row start has to come from scanLine.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            line[x] = uchar(std::lround(
                srgbEncoded(rgb[std::size_t(y) * std::size_t(w) * 3 + std::size_t(x)] * gain) * 255.0f));
    }
    return image;
}

} // namespace rawthumbs
