// The raw roads of noise removal on the stand-in Bayer network (a nearest 2x
// of red, mean green and blue): packing from any Bayer phase and crop, the
// mix with the bilinear rendering, the turn, and the enhanced remover's
// geometry, curve, mirrored second run, progress and failures.

#include "ai/RawDenoise.h"
#include "ai/Runtime.h"
#include "picture/RawMosaic.h"

#include <QTest>

#include "ai/TestModels.h"
#include <cmath>
#include <functional>

using namespace rawdenoise;

namespace {

// Colour codes of the 2 x 2 layouts at the sensor's corner.
using Layout = std::array<int, 4>;
// Read row by row from the corner, with 0 for red, 1 for green and 2 for blue.
const Layout RGGB{0, 1, 1, 2}, GRBG{1, 0, 2, 1}, GBRG{1, 2, 0, 1}, BGGR{2, 1, 1, 0};

// A mosaic whose photosite (x, y) of colour c holds level(x, y, c) of the
// range from black 0 to white 1000.
RawMosaic mosaicOf(int w, int h, Layout layout, const std::function<float(int, int, int)> &level)
{
    // Black levels, crop and orientation keep their defaults; tests that need others set them
    // afterwards.
    RawMosaic m;
    m.width = w;
    m.height = h;
    m.patternSize = 2;
    m.pattern[0][0] = layout[0];
    m.pattern[0][1] = layout[1];
    m.pattern[1][0] = layout[2];
    m.pattern[1][1] = layout[3];
    m.white = 1000;
    m.samples.resize(size_t(w) * h);
    // level is called once per photosite, row by row, which matters to a caller whose function
    // carries state. Samples are whole numbers, so a level is kept to one part in 1000: 0.3
    // becomes 300.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.samples[size_t(y) * w + x] = uint16_t(std::lround(1000 * level(x, y, m.pattern[y % 2][x % 2])));
    return m;
}

float flatLevel(int, int, int c)
{
    // These levels are whole multiples of 1/1000, so they survive the rounding in mosaicOf
    // unchanged.
    return c == 0 ? 0.3f : c == 1 ? 0.5f : 0.2f;
}

// Takes one colour out of interleaved RGB, so that entry i of the result belongs to pixel i.
std::vector<float> channel(const std::vector<float> &rgb, int c)
{
    std::vector<float> v;
    for (size_t i = size_t(c); i < rgb.size(); i += 3)
        v.push_back(rgb[i]);
    return v;
}

// expected is given the index of the value, from which the callers work out the pixel's column.
// The negated comparison makes a NaN fail.
bool allNear(const std::vector<float> &values, const std::function<float(size_t)> &expected, float tolerance,
             QString *where)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (!(std::abs(values[i] - expected(i)) <= tolerance)) {
            *where = QString("value %1: %2 against %3").arg(i).arg(values[i]).arg(expected(i));
            return false;
        }
    return true;
}

// Options under which the finishing passes leave a noise-free picture alone.
Enhanced quiet()
{
    // Strength 0.4 is the setting at which the network's curve has a gain of 1, as named in the
    // rows of enhancedKeepsACleanFlatPicture.
    Enhanced e;
    e.strength = 0.4f;
    e.detail = 0.6f;
    e.sharpness = 0;
    e.color = 0;
    return e;
}

} // namespace

class TestRawDenoise : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so a folder chosen by one
    // row does not carry over to the next.
    void init() { aitools::setModelsFolder(testModels()); }

    // The offset is counted from the crop's corner, not the sensor's. With RGGB and a crop at 3,5,
    // one step right and one down lands on sensor position 4,6, where both numbers are even and
    // red lies.
    void redOffsetOfEachLayout_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("cropLeft");
        QTest::addColumn<int>("cropTop");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("RGGB") << RGGB << 0 << 0 << true << 0 << 0;
        QTest::newRow("GRBG") << GRBG << 0 << 0 << true << 1 << 0;
        QTest::newRow("GBRG") << GBRG << 0 << 0 << true << 0 << 1;
        QTest::newRow("BGGR") << BGGR << 0 << 0 << true << 1 << 1;
        QTest::newRow("RGGB seen from an odd crop") << RGGB << 1 << 0 << true << 1 << 0;
        QTest::newRow("RGGB seen from an odd row and column") << RGGB << 3 << 5 << true << 1 << 1;
        // A layout needs exactly one red, two greens and one blue; with two reds there is no
        // single photosite to start from.
        QTest::newRow("two reds") << Layout{0, 0, 1, 2} << 0 << 0 << false << 0 << 0;
    }
    void redOffsetOfEachLayout()
    {
        QFETCH(Layout, layout);
        QFETCH(int, cropLeft);
        QFETCH(int, cropTop);
        QFETCH(bool, found);
        QFETCH(int, column);
        QFETCH(int, row);
        RawMosaic m = mosaicOf(8, 8, layout, flatLevel);
        m.crop[0] = cropLeft;
        m.crop[1] = cropTop;
        // -7 is no possible offset, so it shows whether a refused layout left both outputs
        // untouched.
        int c = -7, r = -7;
        QCOMPARE(bayerRedOffset(m, c, r), found);
        QCOMPARE(c, found ? column : -7);
        QCOMPARE(r, found ? row : -7);
    }

    // Kinds 0 to 3 are no Bayer data at all; kinds 4 and 5 are Bayer data with too little usable
    // area, and get the other text.
    void refusedMosaics_data()
    {
        QTest::addColumn<int>("kind"); // what is wrong with an otherwise fine 80 x 80 mosaic
        QTest::addColumn<QString>("error");
        QTest::newRow("linear RGB data") << 0 << "not a Bayer mosaic";
        QTest::newRow("6 x 6 pattern") << 1 << "not a Bayer mosaic";
        QTest::newRow("no samples") << 2 << "not a Bayer mosaic";
        QTest::newRow("white level 0") << 3 << "not a Bayer mosaic";
        QTest::newRow("usable 3 x 100") << 4 << "the mosaic is too small";
        QTest::newRow("crop beyond the sensor") << 5 << "the mosaic is too small";
    }
    void refusedMosaics()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        RawMosaic m = mosaicOf(80, 100, RGGB, flatLevel);
        if (kind == 0)
            m.linear.assign(size_t(80) * 100 * 3, 0.5f);
        else if (kind == 1)
            m.patternSize = 6;
        else if (kind == 2)
            m.samples.clear();
        else if (kind == 3)
            m.white = 0;
        else if (kind == 4)
            m.crop[2] = 3;
        else
            m.crop[0] = 78;
        // supports() judges the kind of data and not its size, so it accepts kinds 4 and 5 even
        // though both removers then refuse them.
        QCOMPARE(supports(m), kind >= 4);
        // Values that no result would have, so that a refusal which touched the picture or its
        // size is noticed.
        std::vector<float> rgb{7.0f};
        int w = -1, h = -1;
        std::string text;
        QVERIFY(!denoise(m, 1.0f, rgb, w, h, {}, nullptr, &text));
        QCOMPARE(QString::fromStdString(text), error);
        QVERIFY(rgb == std::vector<float>{7.0f} && w == -1 && h == -1);
        QVERIFY(!denoise(m, 1.0f, rgb, w, h, {}, nullptr, nullptr));
        text.clear();
        // The enhanced remover answers with the same texts. For it the test holds just the size to
        // be unchanged, not the picture.
        QVERIFY(!denoiseEnhanced(m, Enhanced{}, rgb, w, h, {}, nullptr, &text));
        QCOMPARE(QString::fromStdString(text), error);
        QVERIFY(w == -1 && h == -1);
    }

    // The result is as wide as the photosites from the first red one to the end of the crop or
    // sensor, rounded down to even. For GRBG 6000 wide, red is one column in: 5999 remain and 5998
    // come out. A crop width of 0 means the rest of the sensor. For BGGR, 21 - 4 - 1 gives 16.
    void packsFromTheRedPhotosite_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("cropLeft");
        QTest::addColumn<int>("cropWidth");
        QTest::addColumn<int>("sensorWidth");
        QTest::addColumn<int>("resultWidth");
        QTest::newRow("RGGB, 7 wide") << RGGB << 0 << 7 << 20 << 6;
        QTest::newRow("GRBG, 6000 wide") << GRBG << 2 << 6000 << 6010 << 5998;
        QTest::newRow("GRBG, no crop width") << GRBG << 0 << 0 << 40 << 38;
        QTest::newRow("BGGR, the sensor ends first") << BGGR << 4 << 100 << 21 << 16;
    }
    void packsFromTheRedPhotosite()
    {
        // The network's picture alone (amount 1): red of each 2 x 2 block is
        // the red photosite's level, green the mean of the two greens, blue
        // the blue one's, with blacks differing by parity.
        QFETCH(Layout, layout);
        QFETCH(int, cropLeft);
        QFETCH(int, cropWidth);
        QFETCH(int, sensorWidth);
        QFETCH(int, resultWidth);
        // The small term differs between neighbouring photosites, so a block taken from the wrong
        // place gives a wrong level. The largest level is 0.596, well under white.
        auto level = [](int x, int y, int c) {
            return 0.1f + 0.2f * c + 0.001f * float((x * 3 + y * 5) % 97);
        };
        RawMosaic m = mosaicOf(sensorWidth, 9, layout, level);
        m.black[0][0] = 10;
        m.black[0][1] = 20;
        m.black[1][0] = 30;
        m.black[1][1] = 40;
        m.crop[0] = cropLeft;
        m.crop[2] = cropWidth;
        int rx = 0, ry = 0;
        QVERIFY(bayerRedOffset(m, rx, ry));
        // The offset is relative to the crop, so the crop's left edge is added; the top crop keeps
        // its default, so the row offset stands alone.
        const int x0 = cropLeft + rx, y0 = ry;
        // Works out the level anew: the sample less the black of its own parity, over the range
        // from that black to white. A sample of 300 over a black of 10 gives 290 / 990, about
        // 0.293.
        auto measured = [&](int x, int y) {
            const float b = m.black[y % 2][x % 2];
            return std::clamp((float(m.samples[size_t(y) * sensorWidth + x]) - b) / (1000 - b), 0.0f, 1.0f);
        };
        std::vector<float> rgb;
        int w = 0, h = 0;
        std::string error;
        QVERIFY2(denoise(m, 1.0f, rgb, w, h, {}, nullptr, &error), error.c_str());
        QCOMPARE(w, resultWidth);
        // Nine rows give eight for each layout here: with red in row 0 the ninth is dropped, and
        // with BGGR the first one is skipped.
        QCOMPARE(h, 8);
        for (int Y = 0; Y < h; ++Y)
            for (int X = 0; X < w; ++X) {
                // Halving and doubling in whole numbers goes back to the start of the 2 x 2 block,
                // so result columns 4 and 5 both read from x0 + 4.
                const int x = x0 + X / 2 * 2, y = y0 + Y / 2 * 2;
                const float expected[3] = {measured(x, y), 0.5f * (measured(x + 1, y) + measured(x, y + 1)),
                                           measured(x + 1, y + 1)};
                for (int c = 0; c < 3; ++c)
                    if (std::abs(rgb[(size_t(Y) * w + X) * 3 + c] - expected[c]) > 2e-5f)
                        QFAIL(qPrintable(QString("pixel %1,%2 channel %3").arg(X).arg(Y).arg(c)));
            }
    }

    void levelsClampToBlackAndWhite()
    {
        RawMosaic m = mosaicOf(8, 8, RGGB, flatLevel);
        m.black[0][0] = 100;
        // Visits the red photosites of RGGB, which lie at even columns and rows, and gives them
        // 4000 and 50 in turn.
        for (int y = 0; y < 8; y += 2)
            for (int x = 0; x < 8; x += 2)
                m.samples[size_t(y) * 8 + x] = (x / 2) % 2 ? 50 : 4000; // below black, beyond white
        std::vector<float> rgb;
        int w = 0, h = 0;
        QVERIFY(denoise(m, 1.0f, rgb, w, h, {}, nullptr, nullptr));
        const std::vector<float> red = channel(rgb, 0);
        QCOMPARE(red[0], 1.0f);
        // Result columns 2 and 3 belong to the second red photosite, whose 50 lies below the black
        // of 100 and must come out as 0, not negative.
        QCOMPARE(red[2], 0.0f);
        // A white level under one unit above black divides by one.
        RawMosaic tight = mosaicOf(8, 8, RGGB, [](int, int, int) { return 0.001f; }); // samples of 1
        tight.black[0][0] = 0.25f;
        tight.white = 0.5f;
        QVERIFY(denoise(tight, 1.0f, rgb, w, h, {}, nullptr, nullptr));
        // (1 - 0.25) / 1 is 0.75. Dividing by the real range of 0.25 would give 3, which would be
        // clamped to 1.
        QCOMPARE(channel(rgb, 0)[0], 0.75f);
    }

    // Amounts outside 0 to 1 must act like the nearer end, so -2 gives the plain bilinear picture
    // and 3 the network's alone.
    void amountMixesWithBilinear_data()
    {
        QTest::addColumn<float>("amount");
        QTest::newRow("none") << 0.0f;
        QTest::newRow("below none") << -2.0f;
        QTest::newRow("half") << 0.5f;
        QTest::newRow("full") << 1.0f;
        QTest::newRow("beyond full") << 3.0f;
    }
    void amountMixesWithBilinear()
    {
        // Planes that rise along the row: the bilinear rendering of a ramp is
        // the ramp at the clamped position.
        QFETCH(float, amount);
        const int pw = 6;
        // u is a position in a colour plane, which has half the mosaic's columns. Beyond the first
        // and last column the edge value continues.
        auto ramp = [](float u) { return 0.1f + 0.1f * std::clamp(u, 0.0f, float(pw - 1)); };
        RawMosaic m =
            mosaicOf(2 * pw, 8, RGGB, [&](int x, int, int c) { return c == 2 ? 0.5f : ramp(float(x / 2)); });
        std::vector<float> rgb;
        int w = 0, h = 0;
        QVERIFY(denoise(m, amount, rgb, w, h, {}, nullptr, nullptr));
        const float a = std::clamp(amount, 0.0f, 1.0f);
        QString where;
        // Red lies at even columns, so result column X is plane position X / 2. At X = 3 the
        // bilinear value is ramp(1.5) = 0.25 and the network's nearest one is ramp(1) = 0.2, so an
        // amount of 0.5 gives 0.225.
        QVERIFY2(allNear(
                     channel(rgb, 0),
                     [&](size_t i) {
                         const int X = int(i) % w;
                         return ramp(X / 2.0f) + a * (ramp(float(X / 2)) - ramp(X / 2.0f));
                     },
                     1e-5f, &where),
                 qPrintable(where));
        // The two greens of a block lie in different columns, so their planes are read half a
        // position apart and averaged. At X = 3 that is the mean of ramp(1) = 0.2 and ramp(1.5) =
        // 0.25, or 0.225 before the mix. At X = 0 the first position is -0.5 and is clamped to the
        // edge.
        QVERIFY2(allNear(
                     channel(rgb, 1),
                     [&](size_t i) {
                         const int X = int(i) % w;
                         const float base = 0.5f * (ramp((X - 1) / 2.0f) + ramp(X / 2.0f));
                         return base + a * (ramp(float(X / 2)) - base);
                     },
                     1e-5f, &where),
                 qPrintable(where));
    }

    // The source is numbered 0 1 2 in its first row and 3 4 5 in its second. For code 6 the first
    // target row is 3, 0: the lower left pixel moves to the upper left. Codes 5 to 8 swap width
    // and height, and a code outside the known ones leaves the picture as it is.
    void orientationTurns_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("order"); // source pixel of each target pixel, 3 x 2 source
        QTest::newRow("as stored") << 1 << 3 << 2 << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("unknown code") << 9 << 3 << 2 << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("mirrored left to right") << 2 << 3 << 2 << QList<int>{2, 1, 0, 5, 4, 3};
        QTest::newRow("mirrored top to bottom") << 4 << 3 << 2 << QList<int>{3, 4, 5, 0, 1, 2};
        QTest::newRow("mirrored across the diagonal") << 5 << 2 << 3 << QList<int>{0, 3, 1, 4, 2, 5};
        QTest::newRow("mirrored across the other diagonal") << 7 << 2 << 3 << QList<int>{5, 2, 4, 1, 3, 0};
        QTest::newRow("half turn") << 3 << 3 << 2 << QList<int>{5, 4, 3, 2, 1, 0};
        QTest::newRow("clockwise") << 6 << 2 << 3 << QList<int>{3, 0, 4, 1, 5, 2};
        QTest::newRow("anticlockwise") << 8 << 2 << 3 << QList<int>{2, 5, 1, 4, 0, 3};
    }
    void orientationTurns()
    {
        QFETCH(int, orientation);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<int>, order);
        std::vector<float> rgb;
        // The three channels of a pixel differ by a quarter, so pixels moved value by value
        // instead of in threes would show in the green value checked below.
        for (int i = 0; i < 6; ++i)
            rgb.insert(rgb.end(), {float(i), float(i) + 0.25f, float(i) + 0.5f});
        // Both sides go in as the source's and come back as the target's.
        int w = 3, h = 2;
        applyOrientation(rgb, w, h, orientation);
        QCOMPARE(w, width);
        QCOMPARE(h, height);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(rgb[size_t(i) * 3 + 1], float(order[i]) + 0.25f);
    }

    void networkFailuresLeaveResultAlone_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled before the first tile") << "" << true << "";
        QTest::newRow("no model")
            << "no_such_folder" << false
            << "the model rawdenoise-nind/model_bayer.onnx has not been downloaded: put the "
               "file rawdenoise-nind/model_bayer.onnx (31,056,425 bytes, model \"denoise\") "
               "in the AI models folder " +
                   QString::fromStdString(testModels("no_such_folder"));
        QTest::newRow("wrong output size") << "wrong_size" << false << "the denoiser gave 12 values";
    }
    void networkFailuresLeaveResultAlone()
    {
        QFETCH(QString, variant);
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        // Replaces the folder that init() has just set; the next row gets the usual one back.
        aitools::setModelsFolder(testModels(variant.toLatin1().constData()));
        // 70 x 70 is above the enhanced remover's lower limit of 64, so neither call is refused
        // for its size and both get as far as the network.
        const RawMosaic m = mosaicOf(70, 70, RGGB, flatLevel);
        std::atomic<bool> cancel{cancelled};
        // Both removers run the same network, so one expected text serves for both.
        for (const bool enhanced : {false, true}) {
            std::vector<float> rgb{7.0f};
            int w = -1, h = -1;
            std::string text;
            const bool ok = enhanced ? denoiseEnhanced(m, Enhanced{}, rgb, w, h, {}, &cancel, &text)
                                     : denoise(m, 1.0f, rgb, w, h, {}, &cancel, &text);
            QVERIFY(!ok);
            QCOMPARE(QString::fromStdString(text), error);
            QVERIFY(w == -1 && h == -1);
            // Only the plain remover is held to leave the picture untouched on failure; for the
            // enhanced one the test checks the size alone.
            if (!enhanced)
                QVERIFY(rgb == std::vector<float>{7.0f});
        }
    }

    // The limit is 64 usable photosites each way, counted from the first red one. Larger odd sides
    // are rounded down to even: 65 x 67 gives 64 x 66.
    void enhancedSizeLimits_data()
    {
        QTest::addColumn<int>("usableWidth");
        QTest::addColumn<int>("usableHeight");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("64 x 64") << 64 << 64 << true;
        QTest::newRow("63 wide") << 63 << 64 << false;
        QTest::newRow("63 high") << 64 << 63 << false;
        QTest::newRow("odd sides lose a column and a row") << 65 << 67 << true;
    }
    void enhancedSizeLimits()
    {
        QFETCH(int, usableWidth);
        QFETCH(int, usableHeight);
        QFETCH(bool, accepted);
        // GRBG from column 0: the usable width is the sensor's less one.
        const RawMosaic m = mosaicOf(usableWidth + 1, usableHeight, GRBG, flatLevel);
        std::vector<float> rgb;
        int w = 0, h = 0;
        std::string text;
        QCOMPARE(denoiseEnhanced(m, Enhanced{}, rgb, w, h, {}, nullptr, &text), accepted);
        if (accepted) {
            QCOMPARE(w, usableWidth / 2 * 2);
            QCOMPARE(h, usableHeight / 2 * 2);
            QCOMPARE(rgb.size(), size_t(w) * h * 3);
        } else {
            QCOMPARE(QString::fromStdString(text), QString("the mosaic is too small"));
        }
    }

    // The two gains named in the rows are the strength divided by 0.4: 0.4 gives 1 and 1.0 gives
    // 2.5. The other rows go beyond both ends and add the second run.
    void enhancedKeepsACleanFlatPicture_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<bool>("twoPass");
        QTest::addColumn<int>("orientation");
        QTest::newRow("curve gain 1") << 0.4f << false << 1;
        QTest::newRow("curve gain 2.5, turned") << 1.0f << false << 6;
        QTest::newRow("beyond 1 acts as 1, two runs") << 7.0f << true << 8;
        QTest::newRow("below 0 lets noise back") << -1.0f << true << 3;
    }
    void enhancedKeepsACleanFlatPicture()
    {
        // No noise to find: the network's curve is undone exactly and every
        // pass, whatever its strength, leaves the colours as measured.
        QFETCH(float, strength);
        QFETCH(bool, twoPass);
        QFETCH(int, orientation);
        RawMosaic m = mosaicOf(100, 70, BGGR, flatLevel);
        m.orientation = orientation;
        Enhanced options;
        options.strength = strength;
        options.twoPass = twoPass;
        // Shadows and grain are switched on deliberately: with no noise in the picture they must
        // find nothing to change.
        options.shadows = 1;
        options.grain = 1;
        std::vector<float> rgb;
        int w = 0, h = 0;
        std::string error;
        QVERIFY2(denoiseEnhanced(m, options, rgb, w, h, {}, nullptr, &error), error.c_str());
        // Codes 6 and 8 are quarter turns and swap the sides; code 3 is a half turn and keeps
        // them.
        const bool quarter = orientation == 6 || orientation == 8;
        // BGGR: red at column 1, row 1, so 99 x 69 usable photosites.
        QCOMPARE(w, quarter ? 68 : 98);
        QCOMPARE(h, quarter ? 98 : 68);
        QString where;
        // The picture is flat, so one level per colour holds for each pixel, however it was
        // turned.
        for (int c = 0; c < 3; ++c)
            QVERIFY2(allNear(
                         channel(rgb, c), [&](size_t) { return flatLevel(0, 0, c); }, 2e-4f, &where),
                     qPrintable(where));
    }

    void secondRunAveragesTheMirror()
    {
        // Red rising along the row, green and blue flatLevel (so no noise is
        // measured and the passes change nothing). The mirrored run sees the
        // red photosite on the other side of each odd column: two runs give
        // the mean of the two neighbouring reds there, and the first and last
        // columns keep the first run's values.
        const int pw = 40;
        auto red = [](int j) { return 0.1f + 0.01f * float(j); };
        // 80 x 64 photosites with red at the corner: the height is the smallest that the enhanced
        // remover accepts.
        const RawMosaic m = mosaicOf(
            2 * pw, 64, RGGB, [&](int x, int, int c) { return c == 0 ? red(x / 2) : flatLevel(0, 0, c); });
        std::vector<float> one, two;
        int w = 0, h = 0;
        // With sharpening and colour work off, what comes back is the network's picture, close
        // enough for a tolerance of 1e-5.
        Enhanced options = quiet();
        QVERIFY(denoiseEnhanced(m, options, one, w, h, {}, nullptr, nullptr));
        options.twoPass = true;
        QVERIFY(denoiseEnhanced(m, options, two, w, h, {}, nullptr, nullptr));
        QString where;
        // A single run is the nearest picture: columns 2 and 3 both show red(1) = 0.11.
        QVERIFY2(allNear(
                     channel(one, 0), [&](size_t i) { return red(int(i % size_t(w)) / 2); }, 1e-5f, &where),
                 qPrintable(where));
        QVERIFY2(allNear(
                     channel(two, 0),
                     [&](size_t i) {
                         const int X = int(i % size_t(w));
                         // Even columns lie on a red photosite and agree in both runs; the last
                         // column has no red to its right.
                         if (X % 2 == 0 || X == w - 1)
                             return red(X / 2);
                         // At X = 3 the first run gives red(1) = 0.11 and the mirrored one red(2)
                         // = 0.12, so the mean is 0.115.
                         return 0.5f * (red((X - 1) / 2) + red((X + 1) / 2));
                     },
                     1e-5f, &where),
                 qPrintable(where));
    }

    // The network takes the first 0.8 of the progress with one run or two; the five reports after
    // it belong to the finishing passes and differ slightly between the two.
    void enhancedProgress_data()
    {
        QTest::addColumn<bool>("twoPass");
        QTest::addColumn<QList<double>>("after"); // the reports after the network
        QTest::addColumn<double>("networkEnd");
        QTest::newRow("one run") << false << QList<double>{0.84, 0.88, 0.92, 0.95, 1.0} << 0.8;
        QTest::newRow("two runs") << true << QList<double>{0.82, 0.86, 0.90, 0.95, 1.0} << 0.8;
    }
    void enhancedProgress()
    {
        QFETCH(bool, twoPass);
        QFETCH(QList<double>, after);
        QFETCH(double, networkEnd);
        // 1100 photosites make planes 550 wide, and (550 + 319) / 416 gives 2 tiles, so the
        // network reports more than once per run.
        const RawMosaic m = mosaicOf(1100, 66, RGGB, flatLevel); // two tiles across
        Enhanced options;
        options.twoPass = twoPass;
        QList<double> steps;
        std::vector<float> rgb;
        int w = 0, h = 0;
        QVERIFY(denoiseEnhanced(
            m, options, rgb, w, h, [&](double p) { steps << p; }, nullptr, nullptr));
        QCOMPARE(steps.mid(steps.size() - 5), after);
        // Whatever comes before the last five reports came from the network. It must never go
        // back, and its first report must already be above 0.
        const QList<double> network = steps.mid(0, steps.size() - 5);
        QVERIFY(std::is_sorted(network.begin(), network.end()));
        QVERIFY(network.front() > 0);
        QCOMPARE(network.back(), networkEnd);
        if (twoPass)
            QVERIFY(network.contains(0.4));
        // An empty progress function is never called.
        QVERIFY(denoiseEnhanced(m, options, rgb, w, h, {}, nullptr, nullptr));
    }

    void enhancedLeavesNothingNegative()
    {
        // A dark noisy mosaic: the network's nearest picture keeps the noise,
        // the passes work on it, and no value comes back below 0.
        uint32_t state = 12345;
        auto noise = [&](int, int, int c) {
            state = state * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which the division maps to 0 up to just under 1.
            // Red thus lies between 0 and 0.02 and blue between 0.02 and 0.04, so dark that a pass
            // which overshoots would easily fall below 0.
            return std::max(0.0f, 0.01f * float(c + 1) + 0.02f * (float(state >> 8) / 16777216.0f - 0.5f));
        };
        const RawMosaic m = mosaicOf(128, 96, GBRG, noise);
        Enhanced options;
        // Strength, sharpness, colour and shadows are all set to 1, so that the passes change the
        // noisy picture as strongly as these tests ask for.
        options.strength = 1;
        options.sharpness = 1;
        options.color = 1;
        options.shadows = 1;
        std::vector<float> rgb;
        int w = 0, h = 0;
        QVERIFY(denoiseEnhanced(m, options, rgb, w, h, {}, nullptr, nullptr));
        // A NaN fails the comparison with 0, and isfinite also turns away infinity.
        QVERIFY(std::all_of(rgb.begin(), rgb.end(), [](float v) { return v >= 0 && std::isfinite(v); }));
    }
};

QTEST_GUILESS_MAIN(TestRawDenoise)
#include "tst_rawdenoise.moc"
