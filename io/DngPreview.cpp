#include "io/DngPreview.h"

#include "io/CannotWrite.h"
#include "io/OutputResize.h"
#include "io/SampleEncoding.h"
#include "platform/Matrix3.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {
// From the DNG's XYZ-to-RGB matrix (row by row) and as-shot white to a
// matrix taking its samples to white-balanced linear sRGB, or nothing when the
// DNG's matrix cannot be inverted.
std::optional<Matrix3> previewMatrix(const MatrixRows<float> &rows, const std::array<float, 3> &v)
{
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            at(m, i, j) = rows[size_t(i * 3 + j)];
    float w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = at(m, i, 0) * 0.95047f + at(m, i, 1) * 1.0f + at(m, i, 2) * 1.08883f;
    const float c = std::max({w[0], w[1], w[2]});
    const float most = std::max({v[0], v[1], v[2]});
    for (float &value : m)
        value /= c;
    const float det = determinant(m);
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    const Matrix3 xyzToSrgb = matrixFromRows({3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
                                              0.041556f, 0.0556434f, -0.2040259f, 1.0572252f});
    Matrix3 q = xyzToSrgb * inverse(m);
    for (int j = 0; j < 3; ++j) {
        const float gain = (w[j] / c) / std::max(0.0001f, v[j] / most);
        for (int i = 0; i < 3; ++i)
            at(q, i, j) *= gain;
    }
    return q;
}
// The linear value of each 8-bit sRGB code.
std::array<float, 256> srgbToLinear()
{
    std::array<float, 256> linear{};
    for (std::size_t i = 0; i < linear.size(); ++i) {
        const float v = float(i) / 255.0f;
        linear[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    return linear;
}

// A picture smaller than longSide enlarged to it (Qt's sides), blended in
// linear light: blending the encoded values would darken every edge.
QImage enlargedInLinearLight(const QImage &rgb, int longSide)
{
    const std::array<float, 256> linear = srgbToLinear();
    QImage wide(rgb.size(), QImage::Format_RGBX64);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *in = rgb.constScanLine(y);
        auto *out = reinterpret_cast<QRgba64 *>(wide.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const auto level = [&](int c) { return quint16(std::lround(linear[in[x * 3 + c]] * 65535.0f)); };
            out[x] = QRgba64::fromRgba64(level(0), level(1), level(2), 65535);
        }
    }
    const QImage large = wide.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBX64);
    QImage enlarged(large.size(), QImage::Format_RGB888);
    for (int y = 0; y < large.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgba64 *>(large.constScanLine(y));
        uchar *out = enlarged.scanLine(y);
        for (int x = 0; x < large.width(); ++x) {
            out[x * 3] = samples::level8(float(in[x].red()) / 65535.0f, samples::Curve::Srgb);
            out[x * 3 + 1] = samples::level8(float(in[x].green()) / 65535.0f, samples::Curve::Srgb);
            out[x * 3 + 2] = samples::level8(float(in[x].blue()) / 65535.0f, samples::Curve::Srgb);
        }
    }
    return enlarged;
}

// An 8-bit sRGB picture brought to longSide in linear light. Made smaller as
// an export is (its sides rounded): an average of the encoded values would
// darken small bright lights (the bulbs of a tree at night by 0.1 EV in a
// thumbnail).
QImage inLinearLight(const QImage &image, int longSide)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QSize size = rgb.size();
    if (std::max(size.width(), size.height()) < longSide)
        return enlargedInLinearLight(rgb, longSide);
    if (std::max(size.width(), size.height()) == longSide)
        return rgb;
    const std::array<float, 256> linear = srgbToLinear();
    const int w = size.width(), h = size.height();
    std::vector<float> pixels(std::size_t(w) * std::size_t(h) * 4);
    workers::forRows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar *line = rgb.constScanLine(y);
            float *out = pixels.data() + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c)
                    out[x * 4 + c] = linear[line[x * 3 + c]];
                out[x * 4 + 3] = 1.0f;
            }
        }
    });
    resizeToLongSide(pixels, size, longSide);
    QImage smaller(size, QImage::Format_RGB888);
    if (smaller.isNull())
        return rgb;
    samples::toRgb8Rows(pixels, size.width(), size.height(), samples::Curve::Srgb, false, smaller.bits(),
                        std::size_t(smaller.bytesPerLine()));
    return smaller;
}

// The JPEG preview of an RGB888 image and its thumbnail.
DngPreview encodedPreview(const QImage &image, const QString &path)
{
    DngPreview out;
    out.image = image;
    QBuffer buffer(&out.jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(88);
    if (!writer.write(out.image))
        cannotWrite(path, writer.errorString());
    buffer.close();
    jpegSampling(out.jpeg, out.samplingH, out.samplingV);

    const QImage thumb = inLinearLight(out.image, 256);
    out.thumbWidth = thumb.width();
    out.thumbHeight = thumb.height();
    for (int y = 0; y < thumb.height(); ++y)
        out.thumbnail.append(reinterpret_cast<const char *>(thumb.constScanLine(y)),
                             qsizetype(thumb.width()) * 3);
    return out;
}

} // namespace

unsigned char previewByte(float sample)
{
    const float x = std::isfinite(sample) ? std::max(sample, 0.0f) / 0.18f : 0.0f;
    float y = std::pow(x, 1.35f);
    y = y / (y + 4.5555553f);
    const float e = std::max(y, 0.0f);
    const float encoded = maths::srgbEncode(e);
    if (encoded > 1.0f)
        return 255;
    return static_cast<unsigned char>(std::max(encoded, 0.0f) * 255.0f + 0.5f);
}

void jpegSampling(const QByteArray &jpeg, int &h, int &v)
{
    h = 2;
    v = 2;
    const qsizetype size = jpeg.size();
    if (size < 15)
        return;
    auto at = [&](qsizetype i) { return static_cast<quint8>(jpeg[i]); };
    qsizetype p = 2;
    while (p + 12 < size) {
        if (at(p) != 0xFF)
            return;
        const quint8 marker = at(p + 1);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            h = at(p + 11) >> 4;
            v = at(p + 11) & 0x0F;
            return;
        }
        p += 2 + ((qsizetype(at(p + 2)) << 8) | at(p + 3));
    }
}

DngPreview dngPreview(const std::vector<float> &rgb, int width, int height,
                      const MatrixRows<float> &colorMatrix, const std::array<float, 3> &asShotNeutral,
                      const QString &path, float gain)
{
    std::optional<Matrix3> matrix = previewMatrix(colorMatrix, asShotNeutral);
    if (matrix)
        *matrix = scaled(*matrix, gain);
    if (!matrix || !std::all_of(matrix->begin(), matrix->end(), [](float v) { return std::isfinite(v); }))
        cannotWrite(path, QStringLiteral("its colour matrix cannot be inverted"));
    const Matrix3 &q = *matrix;

    int k = std::max(width, height) / 1280;
    if (k <= 1)
        k = 1;
    const int pw = std::max(1, width / k);
    const int ph = std::max(1, height / k);
    std::vector<float> reduced(size_t(pw) * size_t(ph) * 4);
    workers::forPieces(ph, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            // Blocks stay inside the picture, also for a short side below k.
            const int y0 = y * k;
            const int y1 = std::min(y0 + k, height);
            for (int x = 0; x < pw; ++x) {
                const int x0 = x * k;
                const int x1 = std::min(x0 + k, width);
                float sum[3] = {};
                for (int sy = y0; sy < y1; ++sy) {
                    const float *row = rgb.data() + (size_t(sy) * size_t(width) + size_t(x0)) * 3;
                    for (int sx = 0; sx < x1 - x0; ++sx)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += row[size_t(sx) * 3 + c];
                }
                const float scale = 1.0f / float((y1 - y0) * (x1 - x0));
                float *out = reduced.data() + (size_t(y) * size_t(pw) + size_t(x)) * 4;
                const float mean[3] = {sum[0] * scale, sum[1] * scale, sum[2] * scale};
                for (int i = 0; i < 3; ++i)
                    out[i] = at(q, i, 0) * mean[0] + at(q, i, 1) * mean[1] + at(q, i, 2) * mean[2];
                out[3] = 1.0f;
            }
        }
    });

    QSize size(pw, ph);
    resizeToLongSide(reduced, size, 1280);

    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = image.scanLine(y);
        const float *src = reduced.data() + size_t(y) * size_t(size.width()) * 4;
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < 3; ++c)
                line[x * 3 + c] = previewByte(src[size_t(x) * 4 + c]);
    }
    return encodedPreview(image, path);
}

DngPreview dngPreviewOf(const QImage &shown, const QString &path)
{
    if (shown.isNull())
        cannotWrite(path, QStringLiteral("its preview is empty"));
    return encodedPreview(inLinearLight(shown, 1280), path);
}

