/*
 * Carries pictures from host memory into GPU textures and back, so that a test can hold a kernel's
 * output against one worked out on the CPU. The test creates and uploads its inputs, records its
 * steps on the same decoder, and the read-back then runs them and fetches the output. Samples lie
 * interleaved, row by row and without padding, so both directions are plain byte copies. A failed
 * read-back yields a 0 x 0 picture, which the comparison then rejects by its size.
 */
#pragma once
// Small pictures for the GPU decode tests: RGBA or single-plane float images,
// running one kernel through the decoder's own resource calls, and comparing
// results with a tolerance that names the first pixel that differs.

#include "raw/gpu/GpuDecoder.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

struct Image {
    int w = 0, h = 0, channels = 4;
    std::vector<float> v;

    Image() = default;
    Image(int width, int height, int ch = 4)
        : w(width), h(height), channels(ch), v(size_t(width * height * ch))
    {
    }
    // No range check: x, y and c must lie inside the picture. With w = 10 and 4 channels, (2, 1)
    // channel 3 is element (1 * 10 + 2) * 4 + 3 = 51.
    float &at(int x, int y, int c = 0) { return v[size_t((y * w + x) * channels + c)]; }
    float at(int x, int y, int c = 0) const { return v[size_t((y * w + x) * channels + c)]; }
    // Clamped to the picture.
    float clamped(int x, int y, int c = 0) const
    {
        // Needs a picture that is not empty, since std::clamp requires its upper bound not to be
        // below the lower one.
        return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), c);
    }
    QSize size() const { return QSize(w, h); }
};

// The seed fixes the content, so a failure can be repeated. Alpha of a four-channel picture is 1
// and draws no number from the generator.
inline Image randomImage(int w, int h, int channels, float lo, float hi, unsigned seed)
{
    Image img(w, h, channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < channels; ++c)
            img.v[size_t(i * channels + c)] = (channels == 4 && c == 3) ? 1.0f : dist(rng);
    return img;
}

inline GpuDecoder::Format formatOf(const Image &img)
{
    // Anything but one channel becomes four floats a pixel, so pictures meant for upload have 1 or
    // 4 channels.
    return img.channels == 1 ? GpuDecoder::Format::R32f : GpuDecoder::Format::Rgba32f;
}

// An input texture holding the image.
inline compute::Image *input(GpuDecoder &gpu, const Image &img, bool storage = false)
{
    compute::Image *t = gpu.texture(formatOf(img), img.size(), storage);
    gpu.upload(t, img.v.data(), int64_t(img.v.size() * sizeof(float)));
    return t;
}

// Runs the recorded steps and reads `texture` back as an image of `channels`.
inline Image readBack(GpuDecoder &gpu, compute::Image *texture, int channels = 4)
{
    QByteArray result;
    gpu.run({{texture, &result}});
    const QSize s = texture->size();
    Image img(s.width(), s.height(), channels);
    const qsizetype bytes = qsizetype(img.v.size() * sizeof(float));
    // `channels` must fit the texture's format: an 8 x 8 RGBA texture gives 8 * 8 * 4 * 4 = 1024
    // bytes. The check has to come before the copy, which takes its length from the picture and
    // not from the result.
    if (result.size() != bytes) {
        qWarning("readback of %lld bytes, expected %lld", qlonglong(result.size()), qlonglong(bytes));
        return Image();
    }
    std::memcpy(img.v.data(), result.constData(), size_t(bytes));
    return img;
}

inline int groupsOf(int extent)
{
    // Rounds up so that a partly filled group at the edge still runs: 16 gives 1, 17 gives 2.
    return (extent + 15) / 16;
}

// Compares the first `compared` channels; the message names the first miss.
inline bool closeTo(const Image &got, const Image &want, float tolerance, int compared = 3,
                    QString *why = nullptr)
{
    if (got.w != want.w || got.h != want.h) {
        if (why)
            *why = QString("size %1x%2, expected %3x%4").arg(got.w).arg(got.h).arg(want.w).arg(want.h);
        return false;
    }
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            for (int c = 0; c < compared; ++c) {
                const float g = got.at(x, y, c), e = want.at(x, y, c);
                // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.01
                // allows 0.01 around 0.5 but 0.04 around 4. The negated form makes a NaN on either
                // side a miss. Both pictures need at least `compared` channels.
                if (!(std::fabs(g - e) <= tolerance * std::max(1.0f, std::fabs(e)))) {
                    if (why)
                        *why = QString("(%1, %2) channel %3: %4, expected %5")
                                   .arg(x)
                                   .arg(y)
                                   .arg(c)
                                   .arg(g)
                                   .arg(e);
                    return false;
                }
            }
    return true;
}

// A macro because QFAIL returns from the function it stands in, which must be the test function
// itself for the test to stop.
#define COMPARE_IMAGES(got, want, tolerance, compared)                                                       \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!closeTo((got), (want), (tolerance), (compared), &why_))                                         \
            QFAIL(qPrintable(why_));                                                                         \
    } while (false)
