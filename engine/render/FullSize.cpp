// The full-size picture kept in half floats for zoomed views and the loupe,
// and the row sources over it (vignetting and perspective applied on the fly).
#include "engine/RenderEngine.h"

#include "film/gpu/FilmRenderer.h"
#include "ops/geometry/Perspective.h"
#include "ops/geometry/PerspectiveWarp.h"
#include "platform/WorkerPool.h"

#include <QFileInfo>

#include <atomic>

// Takes the picture over: its float buffers are emptied here, so the caller must not read its
// pixels afterwards. The stored copy has three channels unless some alpha differs from 1.
void RenderEngine::keepFullSize(DecodedPicture &&picture, const QString &picturePath)
{
    const std::size_t n = std::size_t(std::max(0, picture.width)) * std::size_t(std::max(0, picture.height));
    const int given = std::max(1, int(picture.channels));
    const int w = picture.width, h = picture.height;
    // A 24-megapixel picture is a hundred million values: both passes run
    // over bands of rows on the workers.
    std::atomic<bool> translucent{false};
    if (given == 4)
        workers::forRows(h, [&](int first, int last) {
            const float *p = picture.pixels.data();
            for (std::size_t i = std::size_t(first) * std::size_t(w); i < std::size_t(last) * std::size_t(w);
                 ++i)
                if (!(p[i * 4 + 3] == 1.0f)) {
                    // The return ends this band only; other bands may set the flag too, hence the
                    // atomic. The negated test also counts a NaN alpha as translucent.
                    translucent = true;
                    return;
                }
        });
    const int channels = translucent ? 4 : 3;
    // With the sizes at zero before the new buffer is allocated, an allocation that throws leaves
    // an empty picture and not old sizes over missing pixels.
    fullWidth = fullHeight = fullChannels = 0;
    // The picture held before goes first, so both are never held at once.
    fullPixels = {};
    std::vector<qfloat16> half(n * std::size_t(channels));
    if (channels == 4) {
        workers::forRows(h, [&](int first, int last) {
            // Four stored channels imply four given ones, so one offset serves both buffers.
            const std::size_t at = std::size_t(first) * std::size_t(w) * 4;
            qFloatToFloat16(half.data() + at, picture.pixels.data() + at,
                            qsizetype(std::size_t(last - first) * std::size_t(w) * 4));
        });
    } else {
        workers::forRows(h, [&](int first, int last) {
            std::vector<float> row(std::size_t(std::max(0, w)) * 3);
            for (int y = first; y < last; ++y) {
                const float *in =
                    picture.pixels.data() + std::size_t(y) * std::size_t(w) * std::size_t(given);
                // Missing channels repeat the last one given: a grey picture fills all three, and
                // two channels give 0, 1, 1. A fourth is skipped.
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        row[std::size_t(x) * 3 + std::size_t(c)] =
                            in[std::size_t(x) * std::size_t(given) + std::size_t(std::min(c, given - 1))];
                qFloatToFloat16(half.data() + std::size_t(y) * std::size_t(w) * 3, row.data(),
                                qsizetype(row.size()));
            }
        });
    }
    picture.pixels = {};
    picture.second = {};
    installFullSize(std::move(half), w, h, channels, picturePath);
}

void PrinterCaches::installFullSize(std::vector<qfloat16> &&pixels, int width, int height, int channels,
                                    const QString &picturePath)
{
    fullPixels = std::move(pixels);
    fullChannels = channels;
    fullWidth = width;
    fullHeight = height;
    // Only the file name is kept, without its directory.
    fullName = QFileInfo(picturePath).fileName().toStdString();
    // The uploaded box, the kept boxes and the masks belong to the picture held before, so they go
    // with it; keptBytes must return to zero together with keptBoxes.
    printCache.uploadedBox = QRect();
    printCache.keptBoxes.clear();
    printCache.keptBytes = 0;
    printCache.masks.reset();
}

void RenderEngine::dropFullSize()
{
    forgetFullSize();
}

// The returned rows function reads fullPixels through a raw pointer, so it must not be called once
// the held picture is replaced or dropped. It writes n RGBA pixels from (x, y) and checks no
// bounds: out needs room for 4 * n floats, and the run must lie inside the picture.
RenderEngine::FrameSource RenderEngine::fullSource(double amount) const
{
    FrameSource source;
    source.size = QSize(fullWidth, fullHeight);
    const qfloat16 *pixels = fullPixels.data();
    const int w = fullWidth, h = fullHeight, channels = fullChannels;
    auto plain = [pixels, w, channels](int x, int y, int n, float *out) {
        const qfloat16 *start =
            pixels + std::size_t(channels) * (std::size_t(y) * std::size_t(w) + std::size_t(x));
        if (channels == 4) {
            qFloatFromFloat16(out, start, qsizetype(n) * 4);
            return;
        }
        qFloatFromFloat16(out, start, qsizetype(n) * 3);
        // Widens RGB to RGBA in place, from the last pixel back and blue before red, so nothing is
        // overwritten before it is read. With n = 2, pixel 1 moves from floats 3 to 5 to floats 4
        // to 6, and only then does pixel 0's alpha land on float 3.
        for (int i = n - 1; i >= 0; --i) {
            out[i * 4 + 2] = out[i * 3 + 2];
            out[i * 4 + 1] = out[i * 3 + 1];
            out[i * 4] = out[i * 3];
            out[i * 4 + 3] = 1.0f;
        }
    };
    if (amount > 0 && vignettingPresent) {
        const lens::Vignetting profile = vignetting;
        source.rows = [plain, profile, amount, w, h](int x, int y, int n, float *out) {
            plain(x, y, n, out);
            lens::correctVignetting(out, std::uint32_t(n), 1, profile, amount, x, y, w, h);
        };
    } else {
        source.rows = plain;
    }
    return source;
}

// An inactive transform falls back to the plain row source, which spares the per-pixel fetch.
// Otherwise the same lifetime rule holds, since the fetch keeps the raw pointer too.
RenderEngine::FrameSource RenderEngine::fullSource(double amount, const FrameGeometry &geometry) const
{
    const geometry::Homography transform =
        geometry::perspectiveTransform(geometry, fullWidth, fullHeight, focal35);
    if (!transform.active)
        return fullSource(amount);
    FrameSource source;
    source.size = QSize(fullWidth, fullHeight);
    const qfloat16 *pixels = fullPixels.data();
    const int w = fullWidth, h = fullHeight, channels = fullChannels;
    // Reads one stored pixel and fills four floats in either layout, with alpha 1 for three
    // channels. It does not clamp, so px and py must lie inside the picture.
    const geometry::PixelFetch point = [pixels, w, channels](int px, int py, float *out) {
        const qfloat16 *p =
            pixels + std::size_t(channels) * (std::size_t(py) * std::size_t(w) + std::size_t(px));
        qFloatFromFloat16(out, p, channels);
        if (channels == 3)
            out[3] = 1.0f;
    };
    const bool vignette = amount > 0 && vignettingPresent;
    const lens::Vignetting profile = vignetting;
    source.rows = [transform, point, vignette, profile, amount, w, h](int x, int y, int n, float *out) {
        geometry::warpPerspectiveRows(transform, x, y, n, out, w, h, point);
        if (vignette)
            lens::correctVignetting(out, std::uint32_t(n), 1, profile, amount, x, y, w, h);
    };
    return source;
}
