// The CPU decode: a plan becomes the decoded picture in working RGB.

#include "raw/CpuDecodeStages.h"
#include "raw/Decode.h"
#include "raw/LargeBuffer.h"

#include "platform/WorkerPool.h"

#include <utility>

DecodedPicture decodePlan(DecodePlan &&plan)
{
    DecodedPicture result = std::move(plan.picture);
    const DecodeOptions &options = plan.options;
    const int w = plan.width, h = plan.height, p = plan.patternSize;

    std::vector<float3> picture;
    if (p == 2 && plan.demosaiced.empty()) {
        picture = largeVector<float3>(size_t(w) * size_t(h));
        const int pattern[2][2] = {{plan.pattern[0][0], plan.pattern[0][1]},
                                   {plan.pattern[1][0], plan.pattern[1][1]}};
        demosaicMHC(plan.mosaic, w, h, pattern, picture);
    } else if (p == 2) {
        picture = largeVector<float3>(size_t(w) * size_t(h));
        workers::forRows(h, [&](int first, int last) {
            for (size_t i = size_t(first) * size_t(w); i < size_t(last) * size_t(w); ++i)
                picture[i] = {plan.demosaiced[i * 4], plan.demosaiced[i * 4 + 1], plan.demosaiced[i * 4 + 2]};
        });
        std::vector<float>().swap(plan.demosaiced);
    } else if (p != 0) {
        picture = largeVector<float3>(size_t(w) * size_t(h));
        demosaicPattern(plan.mosaic, w, h, plan.pattern, p, picture);
    } else {
        picture = std::move(plan.linear);
    }
    std::vector<float>().swap(plan.mosaic);

    // The colour matrix rides on the highlight rebuild's pass when there is one.
    const Matrix3 m = scaled(plan.matrix, plan.gain);
    const std::string &hl = options.highlights;
    if (p != 0 && !options.cameraRgb && hl != "filmic" && hl != "opposed-film" && hl != "opposed") {
        reconstructHighlights(picture, w, h, {result.gains[0], result.gains[1], result.gains[2]},
                              plan.neutral, &m);
    } else {
        workers::forRows(h, [&](int first, int last) {
            for (size_t i = size_t(first) * size_t(w); i < size_t(last) * size_t(w); ++i)
                picture[i] = m * picture[i];
        });
    }

    if (!options.cameraRgb &&
        (options.removeFalseColour || options.reduceColourNoise || options.sharpenCapture)) {
        estimateNoise(picture, w, h, result.noise[0], result.noise[1]);
        if (options.removeFalseColour || options.reduceColourNoise)
            repairOvershoot(picture, w, h, result.noise[0]);
        if (options.removeFalseColour)
            suppressFalseColour(picture, w, h);
        if (options.reduceColourNoise) {
            reduceColourNoise(picture, w, h, result.noise[1], options.colourNoise, 1);
            reduceColourNoiseAdaptive(picture, w, h, result.noise[1], result.noise[0], options.colourNoise);
        }
        if (options.sharpenCapture)
            sharpenCapture(picture, w, h, result.noise[0], 0.7f, 10);
    }

    correctDistortion(picture, w, h, result.distortion);

    int cw = w, ch = h;
    const int o = plan.orientation;
    if (o == 3 || o == 6 || o == 8) {
        const int tw = plan.turnedWidth, th = plan.turnedHeight;
        std::vector<float3> turned = largeVector<float3>(size_t(tw) * size_t(th));
        workers::forRows(th, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < tw; ++x) {
                    int sx = x, sy = y;
                    if (o == 3)
                        sx = w - 1 - x, sy = h - 1 - y;
                    else if (o == 6)
                        sx = y, sy = h - 1 - x;
                    else
                        sx = w - 1 - y, sy = x;
                    turned[size_t(y) * size_t(tw) + size_t(x)] = picture[size_t(sy) * size_t(w) + size_t(sx)];
                }
        });
        picture.swap(turned);
        cw = tw;
        ch = th;
    }

    if (plan.scale < 1.0) {
        picture = scaleDown(picture, cw, ch, plan.outputWidth, plan.outputHeight, plan.scale);
        cw = plan.outputWidth;
        ch = plan.outputHeight;
    }

    result.width = cw;
    result.height = ch;
    result.channels = 4;
    result.pixels = largeVector<float>(size_t(cw) * size_t(ch) * 4);
    workers::forRows(ch, [&](int first, int last) {
        for (size_t i = size_t(first) * size_t(cw); i < size_t(last) * size_t(cw); ++i) {
            result.pixels[i * 4] = picture[i].r;
            result.pixels[i * 4 + 1] = picture[i].g;
            result.pixels[i * 4 + 2] = picture[i].b;
            result.pixels[i * 4 + 3] = 1.0f;
        }
    });
    return result;
}
