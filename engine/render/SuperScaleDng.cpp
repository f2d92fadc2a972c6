// Super Scale: a picture decoded afresh, enlarged twice by a network in
// overlapping tiles, and written as a linear DNG or a 16-bit TIFF.

#include "ai/SuperScale.h"
#include "engine/RenderEngine.h"
#include "engine/model/LookDescription.h"
#include "engine/render/DerivedFile.h"
#include "engine/render/SuperScaleTone.h"
#include "io/ImageFileWriter.h"
#include "io/LinearDng.h"
#include "platform/Matrix3.h"
#include "platform/WorkerPool.h"

#include <QElapsedTimer>

#include <cstdio>
#include <stdexcept>

namespace {

// ITU-R BT.2087: linear Rec.2020 to Rec.709 primaries, rows R, G, B.
constexpr Matrix3 kToRec709 = matrixFromRows<float, float>(
    {1.6605f, -0.5876f, -0.0728f, -0.1246f, 1.1329f, -0.0083f, -0.0182f, -0.1006f, 1.1187f});

int tileSide()
{
    bool ok = false;
    const int side = qEnvironmentVariableIntValue("HALVEX_SR_TILE", &ok);
    return ok ? side : 512;
}

} // namespace

void RenderEngine::writeSuperScaledDng(const DecodeKey &key, int kind, const QString &target,
                                       const SourceLook *shown)
{
    DecodeKey k = key;
    k.previewSize = 0;
    k.cameraProfile.clear();
    k.aiDenoise = 0;
    const bool timing = qEnvironmentVariableIsSet("HALVEX_TIMING");
    QElapsedTimer clock;
    clock.start();
    auto step = [&](const char *name) {
        if (timing)
            std::fprintf(stderr, "superscale %s: %lld ms\n", name, static_cast<long long>(clock.restart()));
    };
    // Developed first, before the job's own pictures take their room; a
    // TIFF carries no preview.
    const bool tiff = target.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive);
    const QImage preview = tiff ? QImage() : derivedPreview(shown);
    step("preview");
    const DecodedPicture p = decode(k);
    step("decode");
    const int w = p.width, h = p.height;
    const std::size_t count = std::size_t(w) * std::size_t(h);

    const SuperScaleTone tone = SuperScaleTone::fit(p.pixels, w, h);
    std::vector<float> input(count * 3);
    workers::forPieces(int(count), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i)
            tone.toNetwork(&p.pixels[i * 4], &input[i * 3]);
    });

    progress.store(0);
    // Below the models folder the Document handed to the AI tools.
    const std::string model = kind == 2 ? "upscale-bsrgan/model_x2.onnx" : "upscale-realplksr/model_x2.onnx";
    std::vector<float> output;
    std::string error;
    const bool ok = aitools::superScale(
        model, tileSide(), 2, 32, input, w, h, output, [this](double fraction) { progress.store(fraction); },
        nullptr, &error);
    progress.store(1);
    step("network");
    if (!ok)
        throw std::runtime_error("Super Scale could not run: " + error);
    input = {};

    const int W = 2 * w, H = 2 * h;
    const std::size_t outCount = std::size_t(W) * std::size_t(H);
    ExifInfo exif = derivedExifInfo(p.mosaic, key.path);
    exif.software = QStringLiteral("Halvex %1 (AI Super Scale)").arg(QString::fromLatin1(kHalvexVersion));

    if (tiff) {
        std::vector<float> pixels(outCount * 4, 1.0f);
        workers::forPieces(int(outCount), workers::poolSize() * 4, 0, [&](int first, int last) {
            for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i) {
                float v[3];
                tone.toLinear(&output[i * 3], v);
                for (int r = 0; r < 3; ++r)
                    pixels[i * 4 + std::size_t(r)] =
                        at(kToRec709, r, 0) * v[0] + at(kToRec709, r, 1) * v[1] + at(kToRec709, r, 2) * v[2];
            }
        });
        writeImageFile(pixels, W, H, target, 0, "sRGB", colorSpaceNamed("sRGB"), exif, 95, false);
        return;
    }

    const DecodeOptions options = decodeOptionsFor(k);
    std::vector<float> rgb(outCount * 3);
    workers::forPieces(int(outCount), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i)
            tone.toLinear(&output[i * 3], &rgb[i * 3]);
    });
    output = {};
    applyColourMatrix(rgb, cameraFromWorking(p, options));
    DngInfo dng = derivedDngInfo(p, options, key.path);
    if (!preview.isNull())
        dng.shown = preview;
    fitToRecordedWhite(rgb, dng, recordedWhiteOf(p, key.path));
    if (dng.cameraModel.isEmpty())
        dng.cameraModel = (exif.make + QLatin1Char(' ') + exif.model).trimmed();
    step("convert");
    writeLinearDng(rgb, W, H, dng, exif, target);
    step("write");
}
