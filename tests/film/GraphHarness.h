#pragma once
// A film graph with small helpers for tests: run one kernel on a picture and
// read it back.

#include "film/gpu/FilmGraph.h"

#include <QFloat16>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The count of a histogram's CHANNEL: 256 little-endian 32-bit bins each.
inline quint64 countOf(const std::vector<std::uint8_t> &bins, int channel)
{
    quint64 total = 0;
    for (int i = 0; i < 256; ++i) {
        quint32 v;
        std::memcpy(&v, bins.data() + (std::size_t(channel) * 256 + std::size_t(i)) * 4, 4);
        total += v;
    }
    return total;
}

// The sRGB transfer curve, written out as the reference the kernels are
// checked against.
inline float srgbEncode(float v)
{
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

// Qt's back ends warn, and may still compute the right values, when a texture
// is written and read within one pass: such a warning fails the test.
inline void failOnHazardWarnings()
{
    QTest::failOnWarning(QRegularExpression("within the same pass"));
}

class GraphHarness : public FilmGraph {
public:
    using FilmGraph::FilmGraph;
    using FilmGraph::image;

    compute::Image *texture(compute::PixelFormat format, QSize pixels, bool storage)
    {
        return image(format, pixels, storage);
    }
    compute::Buffer *uniforms16(const void *record) { return uniforms(record, 16); }
    compute::Buffer *uniforms48(const void *record) { return uniforms(record, 48); }

    // An image of the graph holding the pixels (4 floats each), stored as the format asks.
    compute::Image *picture(const std::vector<float> &pixels, QSize pixelsSize, bool loadStore,
                            compute::PixelFormat format = compute::PixelFormat::RGBA32F)
    {
        compute::Image *t = texture(format, pixelsSize, loadStore);
        if (format == compute::PixelFormat::RGBA16F) {
            std::vector<qfloat16> halves(pixels.begin(), pixels.end());
            upload(t, halves.data(), halves.size() * sizeof(qfloat16));
        } else {
            upload(t, pixels.data(), pixels.size() * sizeof(float));
        }
        return t;
    }

    // Runs the recorded graph and reads the image back as floats.
    std::vector<float> runAndRead(compute::Image *result)
    {
        trim();
        QByteArray readback;
        run({{result, &readback}});
        return readFloats(readback, result);
    }

    compute::Binding image(int binding, compute::Image *t) const
    {
        return compute::imageLoadStore(binding, t);
    }
    static compute::Binding ubuf(int binding, compute::Buffer *b)
    {
        return compute::uniformBuffer(binding, b);
    }
};
