// The pieces of composed renders and exports that need no device: the blends
// and the recipes a render splits into, the engine's passes, the 64-pixel box
// rule, the export's memory plan and the look description.
#include "engine/model/LookDescription.h"
#include "engine/render/Composition.h"
#include "engine/render/ExportPlan.h"
#include "engine/render/Passes.h"
#include "engine/render/PrintBoxes.h"
#include "film/FilmPack.h"
#include "platform/ScalarMaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

using namespace composition;

namespace {

// Builds a picture one pixel high whose width is the number of colours given, so x alone addresses
// a pixel in the tests below. RGB32 is also the format the blend tests expect back.
QImage imageOf(std::initializer_list<QRgb> pixels)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (QRgb p : pixels)
        image.setPixel(x++, 0, p);
    return image;
}

} // namespace

// QtTest runs the private slots one by one, and they share no members. What they do share is the
// process environment, where the export tests set and clear a variable that forces tiles.
class RenderComposeTest : public QObject {
    Q_OBJECT

private slots:
    void blendLookAmountMixesInLinearLight()
    {
        // Red and green run in opposite directions and blue is equal in both. An amount of 1.5
        // therefore drives red to 1.5 and green to -0.5 in linear light, testing the clamp at both
        // ends, while blue must stay 128 at every amount.
        const QImage full = imageOf({qRgb(255, 0, 128)});
        const QImage neutral = imageOf({qRgb(0, 255, 128)});
        struct Case {
            double amount;
            QRgb expected;
        };
        // 0.5 in linear light is sRGB 187.5 (rounded up); 1.5 overshoots and clamps.
        for (const Case c : {Case{0.0, qRgb(0, 255, 128)}, Case{1.0, qRgb(255, 0, 128)},
                             Case{0.5, qRgb(188, 188, 128)}, Case{1.5, qRgb(255, 0, 128)}}) {
            const QImage out = blendLookAmount(full, neutral, c.amount);
            QCOMPARE(out.format(), QImage::Format_RGB32);
            // QColor built from a QRgb drops the alpha, so this compares the three colour channels
            // alone.
            QCOMPARE(QColor(out.pixel(0, 0)), QColor(c.expected));
        }
        // Sizes that differ leave the full look as it is.
        const QImage wide = imageOf({qRgb(0, 255, 128), qRgb(0, 0, 0)});
        QCOMPARE(blendLookAmount(full, wide, 0.5), full);
        // A null image has size 0 x 0, so it takes the same way out as a neutral of another size.
        QCOMPARE(blendLookAmount(full, QImage(), 0.5), full);
    }

    void blendThroughMaskFollowsItsWeights()
    {
        QImage base = imageOf({qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)});
        const QImage layer =
            imageOf({qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255)});
        // One weight per pixel. White at 0.002 in linear light would encode to 12.92 * 0.002 * 255
        // = 6.6, code 7, so the 0 expected below shows that a weight this small is skipped. 0.5
        // gives 188 as in the look blend, and 2.0 counts as 1.
        blendThroughMask(base, layer, {0.0f, 0.002f, 0.5f, 2.0f});
        QCOMPARE(base.format(), QImage::Format_RGB32);
        QCOMPARE(qRed(base.pixel(0, 0)), 0);
        QCOMPARE(qRed(base.pixel(1, 0)), 0);
        QCOMPARE(qRed(base.pixel(2, 0)), 188);
        QCOMPARE(qRed(base.pixel(3, 0)), 255);
        // A plane of the wrong length changes nothing.
        QImage untouched = imageOf({qRgb(1, 2, 3)});
        // One pixel against two weights: the base must be left alone rather than blended with the
        // first weight.
        blendThroughMask(untouched, imageOf({qRgb(255, 255, 255)}), {1.0f, 1.0f});
        QCOMPARE(QColor(untouched.pixel(0, 0)), QColor(qRgb(1, 2, 3)));
    }

    // Every pair of codes blended at a few amounts lands on the code the
    // sRGB curve rounds to, on many rows at once.
    void blendsRoundEveryPairAsTheCurveDoes()
    {
        // Red takes x from one picture and y from the other, so the 65,536 pixels hold every pair
        // of codes once. Green holds the same pairs with the roles swapped, and blue adds one
        // falling against one rising ramp.
        QImage full(256, 256, QImage::Format_RGB32), neutral(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                full.setPixel(x, y, qRgb(x, y, 255 - x));
                neutral.setPixel(x, y, qRgb(y, x, x / 2));
            }
        const auto &T = srgbToLinearTable();
        const auto code = [](double linear) {
            // The inner clamp keeps the curve's input in range; the outer one keeps a result a
            // hair above 1 from rounding outside 0..255.
            const double v = std::clamp(maths::srgbEncode(std::clamp(linear, 0.0, 1.0)), 0.0, 1.0);
            return int(std::lround(v * 255.0));
        };
        // 0.25 and 0.5 are exact in binary and 0.731 is not, so the last amount also tests
        // rounding of the weight itself.
        for (const double amount : {0.25, 0.5, 0.731}) {
            const QImage out = blendLookAmount(full, neutral, amount);
            int wrong = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const QRgb f = full.pixel(x, y), n = neutral.pixel(x, y), o = out.pixel(x, y);
                    const auto mixed = [&](int a, int b) {
                        return code(T[std::size_t(b)] + (T[std::size_t(a)] - T[std::size_t(b)]) * float(amount));
                    };
                    // The whole || chain adds 0 or 1, so a pixel counts once however many of its
                    // channels are off. Counting first leaves one check per amount instead of one
                    // per pixel.
                    wrong += qRed(o) != mixed(qRed(f), qRed(n)) || qGreen(o) != mixed(qGreen(f), qGreen(n)) ||
                             qBlue(o) != mixed(qBlue(f), qBlue(n));
                }
            QCOMPARE(wrong, 0);
        }
    }

    void neutralLooks()
    {
        QVERIFY(isNeutral(MaskLook{}));
        struct Case {
            const char *name;
            void (*change)(MaskLook &);
            bool neutral;
        };
        // Neutral means that the look changes nothing, not that its fields are untouched: a hue
        // without saturation, a balance alone or an effects block with everything off still counts
        // as neutral. A wrong "true" here would drop a visible edit.
        const Case cases[] = {
            {"clarity", [](MaskLook &l) { l.clarity = 1; }, false},
            {"mix luminance", [](MaskLook &l) { l.colorMix.luminance[7] = -3; }, false},
            {"grade hue only", [](MaskLook &l) { l.colorGrade.midtones.hue = 120; }, true},
            {"grade balance only", [](MaskLook &l) { l.colorGrade.balance = 40; }, true},
            {"grade saturation", [](MaskLook &l) { l.colorGrade.shadows.saturation = 10; }, false},
            {"shadows tint", [](MaskLook &l) { l.calibration.shadowsTint = 5; }, false},
            {"effects with bloom", [](MaskLook &l) { l.effects = GlowLook{}; }, false},
            {"effects all off",
             [](MaskLook &l) {
                 l.effects = GlowLook{};
                 // Bloom is the one effect that keeps a default GlowLook from being neutral, as
                 // the case above shows; with it off, the block is present but idle.
                 l.effects->bloom.enabled = false;
             },
             true},
            {"whites range", [](MaskLook &l) { l.basic.whitesRange = 60; }, false},
            {"straight curves", [](MaskLook &l) { l.curves = PrintCurves{}; }, true},
            {"bent curve",
             [](MaskLook &l) {
                 l.curves = PrintCurves{{{0, 0}, {0.5, 0.6}, {1, 1}}};
             },
             false},
            {"purple fringe only", [](MaskLook &l) { l.edges.purpleAmount = 30; }, true},
            {"edge halo", [](MaskLook &l) { l.edges.edgeHalo = 1; }, false},
        };
        for (const Case &c : cases) {
            // A fresh look for each case, so that changes do not add up.
            MaskLook look;
            c.change(look);
            QVERIFY2(isNeutral(look) == c.neutral, c.name);
        }
        // A layer has its own look when three things hold: the look is not neutral, no effect is
        // named and the layer is enabled. The steps below break one condition at a time, which is
        // why the effect is cleared before the layer is disabled.
        LocalMask layer;
        layer.look.clarity = 10;
        QVERIFY(layerHasOwnLook(layer));
        layer.effect = "highlights";
        QVERIFY(!layerHasOwnLook(layer));
        layer.effect.clear();
        layer.enabled = false;
        QVERIFY(!layerHasOwnLook(layer));
    }

    void layerAndNeutralRecipes()
    {
        Recipe base;
        base.clarity = 80;
        base.filmBasic.whitesRange = 30;
        base.filmBasic.highlightsIntensity = 40;
        base.colorGrade.balance = 25;
        LocalMask layer;
        layer.look.clarity = 50;
        layer.look.basic.contrast = 20;
        layer.look.basic.highlightsIntensity = 10;
        layer.look.colorGrade.midtones.hue = 200; // hue alone does not take over the grade
        // Clarity adds up and is capped: 80 + 50 = 130 becomes 100. Contrast lands in the film
        // settings and leaves the digital ones at 0. The highlights intensity is not summed: the
        // base's 40 stays, not 50 or the layer's 10.
        const Recipe r = layerRecipe(base, layer);
        QCOMPARE(r.clarity, 100.0);
        QCOMPARE(r.filmBasic.contrast, 20.0);
        QCOMPARE(r.digital.contrast, 0.0);
        QCOMPARE(r.filmBasic.whitesRange, 30.0);
        QCOMPARE(r.filmBasic.highlightsIntensity, 40.0);
        QCOMPARE(r.colorGrade.balance, 25.0);
        QCOMPARE(r.layerPass, 1);
        // A luminance makes the layer's grade count, and it then replaces the base's grade as a
        // whole, so the base's balance of 25 is gone too.
        layer.look.colorGrade.midtones.luminance = 5;
        QCOMPARE(layerRecipe(base, layer).colorGrade, layer.look.colorGrade);

        Recipe film;
        film.filmStock = "kodak_gold_200";
        film.exposureEV = 1.5;
        film.frameGeometry.quarterTurns = 1;
        film.border.style = Recipe::Border::Thin;
        film.outputColorSpace = "Display P3";
        film.spots.push_back(Spot{});
        // The neutral recipe sheds the look but keeps what decides the picture's shape and
        // content: turns, border, colour space and spots. A turn or border lost here could give a
        // picture of another size, which blendLookAmount refuses to mix.
        const Recipe n = neutralRecipeFor(film);
        QVERIFY(n.noFilm);
        QCOMPARE(n.exposureEV, Recipe{}.exposureEV);
        QCOMPARE(n.filmStock, Recipe{}.filmStock);
        QCOMPARE(n.frameGeometry, film.frameGeometry);
        QCOMPARE(n.border, film.border);
        QCOMPARE(n.outputColorSpace, film.outputColorSpace);
        QCOMPARE(n.spots.size(), std::size_t(1));
    }

    void luminanceGainIsClamped()
    {
        std::vector<float> rgba{0.1f, 0.1f, 0.1f, 0.7f, 0, 0, 0, 1, 0.2f, 0.2f, 0.2f, 1};
        const std::vector<float> before{0.1f, 0.0f, 0.2f};
        const std::vector<float> asked{10.0f, 5.0f, 0.1f};
        // The gain is asked / before, at most 20, applied to the colour channels and not to alpha.
        // The second pixel has a luminance of 0: an infinite gain on its zeros would give NaN, so
        // it must come out as 0. The third gets 0.1 / 0.2 = 0.5.
        passes::luminanceGainPass(rgba.data(), 3, before.data(), asked.data());
        QCOMPARE(rgba[0], 2.0f); // 100 times asked, 20 given
        QCOMPARE(rgba[3], 0.7f);
        QCOMPARE(rgba[4], 0.0f); // black stays black
        QCOMPARE(rgba[8], 0.1f);
    }

    void quickLocalContrastPasses()
    {
        // The factor rises in whole steps with the side, and 2450 already takes 4 where 2100 takes
        // 3.
        for (const auto &[side, factor] :
             std::vector<std::pair<int, int>>{{1000, 2}, {1400, 2}, {2100, 3}, {2450, 4}})
            QCOMPARE(passes::reductionFactor(side, 10), factor);

        // Columns 0..8 hold their index: the odd last column joins no block.
        const int w = 9, h = 4;
        std::vector<float> rgba(std::size_t(w * h * 4));
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 4; ++c)
                rgba[std::size_t(i * 4 + c)] = float(i % w);
        std::vector<float> reduced(4 * 2 * 4);
        // Nine columns at factor 2 give four blocks. The last averages columns 6 and 7 to 6.5; had
        // column 8 joined it, the mean would be 7.
        passes::blockMeanPass(rgba.data(), w, h, 2, reduced.data(), 4, 2);
        QCOMPARE(reduced[0], 0.5f);
        QCOMPARE(reduced[3 * 4], 6.5f);
        // Second row, last block, fourth channel: alpha is averaged like the colours.
        QCOMPARE(reduced[(4 + 3) * 4 + 3], 6.5f);

        // A picture narrower than the factor keeps its blocks inside.
        std::vector<float> narrow{1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7};
        std::vector<float> one(4 * 2);
        // The blocks shrink to one column: rows 1 and 3 average to 2, rows 5 and 7 to 6. Reading a
        // second column would pull in values from the next row.
        passes::blockMeanPass(narrow.data(), 1, 4, 2, one.data(), 1, 2);
        QCOMPARE(one[0], 2.0f);
        QCOMPARE(one[4], 6.0f);

        // Gains 1 2 / 3 4 spread bilinearly, clamped at the edges.
        std::vector<float> ones(4 * 4 * 4, 1.0f);
        const std::vector<float> gains{1, 2, 3, 4};
        // Pixel centres map to (x + 0.5) / 2 - 0.5 in the gain grid. Column 0 falls at -0.25 and
        // is clamped to the first gain, column 1 at 0.25 gives 1.25, and the far corner is clamped
        // to 4.
        passes::gainSpreadPass(ones.data(), 4, 4, 2, gains.data(), 2, 2);
        QCOMPARE(ones[0], 1.0f);
        QCOMPARE(ones[3], 1.0f); // alpha untouched
        QCOMPARE(ones[1 * 4], 1.25f);
        QCOMPARE(ones[(3 * 4 + 3) * 4], 4.0f);
    }

    void mixedPassAndFetcher()
    {
        std::vector<float> rgba{0.2f, 0.3f, 0.4f, 1.0f, 0.5f, 0.6f, 0.7f, 1.0f};
        const std::vector<float> copy = rgba;
        const ColorMixer idle = buildColorMixerLut({}, {}, {});
        // With no plane and a mixer built from defaults the pass must return its input exactly,
        // not merely closely.
        passes::mixedPass(rgba.data(), 2, 1, nullptr, 0, &idle);
        QCOMPARE(rgba, copy);
        float out[8] = {};
        // The same eight floats are now read as a picture one pixel wide, so row 1 is the second
        // pixel.
        passes::sceneFetcher(rgba.data(), 1)(0, 1, 1, out);
        QCOMPARE(out[0], 0.5f);
        // A count of 0 writes nothing, so the zero from the initialiser stays.
        passes::sceneFetcher(rgba.data(), 1)(0, 0, 0, out + 4);
        QCOMPARE(out[4], 0.0f);
    }

    void boxRule()
    {
        using printboxes::alignedBox;
        // The arguments after the window are the margin, the largest side and the picture's size.
        // 512 plus 10 on both sides is 532, rounded up to 576, and a further 64 gives 640.
        QCOMPARE(alignedBox(QRect(0, 0, 512, 512), 10, 2048, 6000, 4000), QRect(0, 0, 640, 640));
        // 220 becomes 256 + 64 = 320. The box is pushed back inside the picture, ending at 6000
        // and 4000, so its origin is no multiple of 64 here.
        QCOMPARE(alignedBox(QRect(5800, 3800, 200, 200), 10, 2048, 6000, 4000), QRect(5680, 3680, 320, 320));
        // Wider than the largest side minus 128: centred, the window rounded up plus 128, no margin.
        const QRect wide = alignedBox(QRect(1000, 0, 2000, 100), 300, 2048, 6000, 4000);
        // 2000 rounds up to 2048, plus 128 is 2176, which exceeds the largest side of 2048:
        // covering the window comes first. The left edge is 912 / 64 rounded down, 14 * 64 = 896.
        QCOMPARE(wide.width(), 2176);
        QCOMPARE(wide.x(), 64 * int(std::floor((2000 - 1088) / 64.0)));
        QVERIFY(wide.contains(QRect(1000, 0, 2000, 100)));
        // As large as the picture: the picture's extent from 0.
        QCOMPARE(alignedBox(QRect(10, 10, 300, 100), 40, 2048, 380, 4000).x(), 0);
        QCOMPARE(alignedBox(QRect(10, 10, 300, 100), 40, 2048, 380, 4000).width(), 380);
    }

    void exportPlan()
    {
        const Recipe plain;
        // The variable forces tiles, so a value inherited from the shell would upset the cases
        // below.
        qunsetenv("HALVEX_EXPORT_TILES");
        // 24 million pixels at 124 bytes each.
        QCOMPARE(exportplan::needFor(plain, 6000, 4000, 6000, 4000), std::int64_t(2'976'000'000));
        struct Case {
            std::int64_t free;
            int box, tile;
            bool tiles;
        };
        // The box limits match the square root of free / 500, rounded down: 1 GiB gives 1465. The
        // tile sides match half of that, rounded down to a multiple of 256: 732 becomes 512. Free
        // memory of -1 means unknown and gets the largest sizes without tiles.
        for (const Case c : {Case{1LL << 30, 1465, 512, true}, Case{2LL << 30, 2072, 1024, true},
                             Case{4LL << 30, 2930, 1280, false}, Case{8'388'608'000LL, 4096, 2048, false},
                             Case{-1, 4096, 2048, false}}) {
            const exportplan::Plan p = exportplan::planFor(plain, 6000, 4000, 6000, 4000, c.free, 0);
            QCOMPARE(p.boxLimit, c.box);
            QCOMPARE(p.tileSide, c.tile);
            QCOMPARE(p.tiles, c.tiles);
        }
        // Small enough to be printed whole with unknown memory, so the variable alone brings the
        // tiles.
        qputenv("HALVEX_EXPORT_TILES", "1");
        QVERIFY(exportplan::planFor(plain, 600, 400, 600, 400, -1, 0).tiles);
        qunsetenv("HALVEX_EXPORT_TILES");
        // Wider than a texture may be: tiles whatever the memory.
        QVERIFY(exportplan::planFor(plain, 17000, 400, 17000, 400, -1, 16384).tiles);
        // The last argument is the texture limit: 16000 fits in 16384 and 17000 does not. The 0
        // passed earlier sets no limit.
        QVERIFY(!exportplan::planFor(plain, 16000, 400, 16000, 400, -1, 16384).tiles);
    }

    void exportMemoryOnTheCpuRoad()
    {
        constexpr std::int64_t GiB = std::int64_t(1) << 30;
        struct Case {
            const char *name;
            bool cpuRoad;
            std::int64_t device;
            // Unknown is written differently on the two sides: 0 for the system's memory, which is
            // unsigned, and -1 for the device and the result.
            quint64 available;
            std::int64_t free;
        };
        const Case cases[] = {
            {"the GPU answers for itself", false, 3 * GiB, 16 * GiB, 3 * GiB},
            {"a GPU that cannot say stays unknown", false, -1, 16 * GiB, -1},
            {"a budget given on the CPU road", true, 2 * GiB, 16 * GiB, 2 * GiB},
            {"a large machine: the cap", true, -1, 16 * GiB, 2 * GiB},
            {"a small machine: a quarter", true, -1, 4 * GiB, GiB},
            {"unknown memory: the cap", true, -1, 0, 2 * GiB},
        };
        for (const Case &c : cases)
            QVERIFY2(exportplan::freeMemoryFor(c.cpuRoad, c.device,
                                               memstatus::SystemMemory{c.available, 0}) == c.free,
                     c.name);
        // A 24-megapixel export on the CPU road, whose bands need about 960 MB:
        // whole on a large machine, in 512-pixel tiles where a quarter of the
        // memory is 1 GiB; the GPU's need would tile it on both.
        qunsetenv("HALVEX_EXPORT_TILES");
        // 40 bytes a pixel, against 124 in exportPlan.
        QCOMPARE(exportplan::cpuNeedFor(6000, 4000, 6000, 4000), std::int64_t(960'000'000));
        // Memory is worked out as on the CPU road in both cases; cpuRoad here switches just the
        // need it is weighed against.
        auto planOn = [&](quint64 available, bool cpuRoad) {
            return exportplan::planFor(
                Recipe{}, 6000, 4000, 6000, 4000,
                exportplan::freeMemoryFor(true, -1, memstatus::SystemMemory{available, 0}), 0, cpuRoad);
        };
        QVERIFY(!planOn(16 * quint64(GiB), true).tiles);
        // 960,000,000 bytes are less than 1 GiB (1,073,741,824), yet the export is tiled: the need
        // has to leave headroom, not merely fit. At 89 percent of the free memory it does not; in
        // exportPlan 2,976,000,000 of 4 GiB, 69 percent, does.
        QVERIFY(planOn(4 * quint64(GiB), true).tiles);
        QCOMPARE(planOn(4 * quint64(GiB), true).tileSide, 512);
        QVERIFY(planOn(16 * quint64(GiB), false).tiles);
        QCOMPARE(planOn(16 * quint64(GiB), false).tileSide, 1024);
    }

    void lookDescriptions()
    {
        // The pack is read from a folder beside the test program and supplies the display names.
        // An identifier it does not hold is printed as it stands, as the "missing" cases expect.
        FilmPack pack(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs")));
        struct Case {
            const char *name;
            void (*change)(Recipe &);
            const char *description;
        };
        const Case cases[] = {
            {"negative on its paper", [](Recipe &) {},
             "Film: Kodak Portra 400 (modelled); paper: Kodak Portra Endura (modelled)"},
            {"slide on a light table", [](Recipe &r) { r.filmStock = "kodak_ektachrome_100"; },
             "Film: Kodak Ektachrome 100 (modelled); viewed on a light table"},
            {"slide printed",
             [](Recipe &r) {
                 r.filmStock = "kodak_ektachrome_100";
                 // Left alone, the choice follows the film: a slide goes to the light table, a
                 // negative to paper. Setting scanFilm overrides that in either direction.
                 r.scanFilm = false;
             },
             "Film: Kodak Ektachrome 100 (modelled); paper: Kodak Portra Endura (modelled)"},
            {"slide scanned",
             [](Recipe &r) {
                 r.filmStock = "kodak_ektachrome_100";
                 r.slideScanner = "coolscan";
             },
             "Film: Kodak Ektachrome 100 (modelled); slide scan: Nikon Super Coolscan 5000 ED"},
            {"instant at 35 C",
             [](Recipe &r) {
                 r.filmStock = "instant_color";
                 // 35 * 9 / 5 + 32 = 95: the recipe holds Celsius and the text gives Fahrenheit.
                 r.processingTemperature = 35;
             },
             "Film: Instant color (modelled); instant print, processed at 95 F"},
            {"lab scan",
             [](Recipe &r) {
                 r.labScan = "frontier_sp3000";
                 // A paper is set as well to show that a lab scan takes its place in the text.
                 r.printStock = "fujifilm_crystal_archive_typeii";
             },
             "Film: Kodak Portra 400 (modelled); lab scan: Fujifilm Frontier SP-3000"},
            {"camera filter", [](Recipe &r) { r.lensFilter = "80a"; },
             "Film: Kodak Portra 400 (modelled); camera filter: Cooling 80A, Wratten 80A; paper: Kodak "
             "Portra "
             "Endura (modelled)"},
            {"missing film", [](Recipe &r) { r.filmStock = "no_such_film"; },
             "Film: no_such_film; paper: Kodak Portra Endura (modelled)"},
            {"missing film scanned",
             [](Recipe &r) {
                 r.filmStock = "no_such_film";
                 // A film the pack does not know is treated like a negative, so the light table
                 // has to be asked for.
                 r.scanFilm = true;
             },
             "Film: no_such_film; viewed on a light table"},
            {"missing paper", [](Recipe &r) { r.printStock = "no_such_paper"; },
             "Film: Kodak Portra 400 (modelled); paper: no_such_paper"},
            {"RAW Edit names no film", [](Recipe &r) { r.noFilm = true; },
             "Digital development (RAW Edit); no film simulated"},
        };
        for (const Case &c : cases) {
            Recipe r;
            c.change(r);
            const auto [software, description] = lookDescription(r, pack, QStringLiteral("0.11.8"));
            QCOMPARE(software, QStringLiteral("Halvex 0.11.8"));
            QVERIFY2(description == QString::fromUtf8(c.description),
                     qPrintable(QString::fromUtf8(c.name) + ": " + description));
        }
        // Without a version the name stands alone, with no trailing space.
        QCOMPARE(lookDescription(Recipe{}, pack, QString()).first, QStringLiteral("Halvex"));
    }
};

// The macro creates the application object that applicationDirPath relies on. The .moc include
// after it is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(RenderComposeTest)
#include "tst_rendercompose.moc"
