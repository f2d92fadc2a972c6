// The colour mixer: band geometry, the exact mix's cases, the table against
// the exact mix, weights, names, hostile values and worker counts.
#include "ColourScene.h"
#include "ops/colour/ColorMixer.h"

#include <QtTest>

#include "NonFinite.h"
#include <limits>

namespace {

using Bands = std::array<double, 8>;

// A colour whose encoded hue is h degrees at full encoded saturation.
std::array<float, 3> atHue(float h)
{
    // The second strongest channel rises and falls linearly over each 120 degrees. For 330, h / 60
    // is 5.5, the remainder 1.5 and x = 0.5, so sector 5 gives {1, 0, 0.5}. The hue must not be
    // negative.
    const float x = 1 - std::fabs(std::fmod(h / 60, 2.0f) - 1);
    std::array<float, 3> c;
    switch (int(h / 60) % 6) {
    case 0:
        c = {1, x, 0};
        break;
    case 1:
        c = {x, 1, 0};
        break;
    case 2:
        c = {0, 1, x};
        break;
    case 3:
        c = {0, x, 1};
        break;
    case 4:
        c = {x, 0, 1};
        break;
    default:
        c = {1, 0, x};
        break;
    }
    // The hue is defined on encoded values while the mixer takes linear ones, so each channel is
    // decoded with the power 2.2. The 0.5 of hue 330 becomes about 0.218.
    for (float &v : c)
        v = std::pow(v, 2.2f);
    return c;
}

// The weights sum to 1, so a grey's luminance equals its channel value.
float luminance(const std::array<float, 3> &c)
{
    return 0.2627f * c[0] + 0.678f * c[1] + 0.0593f * c[2];
}

// applyExact changes its three arguments in place. Taking the colour by value leaves the caller's
// original available for comparison.
std::array<float, 3> exact(const ColorMixer &m, std::array<float, 3> c)
{
    m.applyExact(c[0], c[1], c[2]);
    return c;
}

} // namespace

class ColorMixerTest : public QObject {
    Q_OBJECT

private slots:
    void inactiveChangesNothing()
    {
        // With no shifts no table is built, and apply must then return the pixels unread: the
        // negative channel survives here, whereas an active mixer clamps it.
        const ColorMixer m = buildColorMixerLut({}, {}, {});
        QVERIFY(!m.active && !m.lut);
        std::vector<float> p = {0.5f, -0.2f, kNan, 1};
        m.apply(p.data(), 4, 1);
        QCOMPARE(p[1], -0.2f);
    }

    void shiftsAreClamped()
    {
        // Sliders are limited to -100..100 before scaling, so 150 gives 30 degrees of hue, -150
        // gives -1 of saturation and -1e300 gives -1.2 stops. NaN counts as 0, and bands left out
        // of a list stay 0.
        const ColorMixer m = buildColorMixerLut({150, -150, std::numeric_limits<double>::quiet_NaN()},
                                                {-150, 1e300}, {0, 0, 0, 0, 0, 0, 0, -1e300});
        QVERIFY(m.active && m.lut && m.lut->size() == 594441u);
        QCOMPARE(m.hueShift[0], 30.0f);
        QCOMPARE(m.hueShift[1], -30.0f);
        QCOMPARE(m.hueShift[2], 0.0f);
        QCOMPARE(m.saturationShift[0], -1.0f);
        QCOMPARE(m.saturationShift[1], 1.0f);
        QCOMPARE(m.luminanceShift[7], -1.2f);
    }

    // A saturated colour at a band centre takes that band's shifts alone; at
    // 330 degrees, half of Magenta's and half of Red's.
    void bandsAndShifts()
    {
        // A slider of 100 is 1.2 stops, so the luminance must grow by 2^1.2, about 2.30 times.
        Bands lum{};
        lum[3] = 100; // Green +1.2 stops
        ColorMixer m = buildColorMixerLut({}, {}, lum);
        const auto green = atHue(120);
        auto out = exact(m, green);
        QVERIFY(std::fabs(luminance(out) / luminance(green) - std::exp2(1.2f)) < 1e-4f);
        QCOMPARE(exact(m, atHue(0)), atHue(0)); // red owes nothing to Green

        Bands hue{};
        hue[7] = 100; // Magenta +30 degrees
        m = buildColorMixerLut(hue, {}, {});
        out = exact(m, atHue(330)); // turns by 15 degrees, keeps its luminance
        const auto expected = atHue(345);
        // Turning the hue alone would change the luminance, from about 0.2756 at 330 degrees to
        // 0.2655 at 345, so the expected colour is scaled by about 1.038 to match the mixer's
        // output.
        const float scale = luminance(atHue(330)) / luminance(expected);
        for (std::size_t c = 0; c < 3; ++c)
            QVERIFY(std::fabs(out[c] - expected[c] * scale) < 1e-4f);
    }

    void saturationKeepsLuminance()
    {
        Bands sat{};
        // Each band gets the same shift so that hues between band centres, such as 100 and 280,
        // lose saturation as well.
        sat.fill(-60);
        const ColorMixer m = buildColorMixerLut({}, sat, {});
        for (float h : {10.0f, 100.0f, 200.0f, 280.0f}) {
            auto c = atHue(h);
            // Brings the channels into 0.05..0.35, so that no channel starts at 0.
            for (float &v : c)
                v = 0.3f * v + 0.05f;
            const auto out = exact(m, c);
            QVERIFY(std::fabs(luminance(out) - luminance(c)) < 1e-5f);
            // The luminance check alone would also pass for an unchanged colour. The smaller
            // spread between the strongest and weakest channel shows that saturation really fell.
            QVERIFY(std::max({out[0], out[1], out[2]}) - std::min({out[0], out[1], out[2]}) <
                    std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
        }
    }

    // Black, neutral and non-finite pixels stay as they are on both paths; a
    // negative channel takes the exact path from the clamped colour.
    void pixelsLeftAlone()
    {
        Bands all{};
        all.fill(80);
        const ColorMixer m = buildColorMixerLut(all, all, all);
        // Five RGBA pixels: black, a grey, a red too dark to mix, one with NaN and one with
        // infinity. Every band is shifted, so none of them is spared for lack of a setting.
        std::vector<float> p = {0,
                                0,
                                0,
                                1,
                                0.4f,
                                0.4f,
                                0.4f,
                                1,
                                1e-9f,
                                0,
                                0,
                                1,
                                kNan,
                                0.5f,
                                0.2f,
                                1,
                                std::numeric_limits<float>::infinity(),
                                1,
                                0,
                                1};
        const std::vector<float> before = p;
        m.apply(p.data(), 4, 5);
        // Bytes are compared because NaN is not equal to itself, so == would fail on a pixel that
        // was left alone.
        for (std::size_t i = 0; i < p.size(); ++i)
            QVERIFY(std::memcmp(&p[i], &before[i], sizeof(float)) == 0);
        std::vector<float> negative = {0.5f, -0.1f, 0.1f, 1};
        m.apply(negative.data(), 4, 1);
        const auto expected = exact(m, {0.5f, 0, 0.1f});
        QCOMPARE(negative[0], expected[0]);
        QCOMPARE(negative[1], expected[1]);
        QCOMPARE(negative[2], expected[2]);
        QCOMPARE(negative[3], 1.0f);
    }

    // The table matches the exact mix over a scene of every hue and level.
    void tableMatchesExact()
    {
        // Neighbouring bands get clearly different shifts: hue runs -70, 0, 70 and repeats,
        // saturation falls from 60 to -80, and luminance alternates between 40 and -50. This makes
        // table errors between bands visible.
        Bands hue{}, sat{}, lum{};
        for (std::size_t k = 0; k < 8; ++k)
            hue[k] = (int(k) % 3 - 1) * 70.0, sat[k] = 60.0 - 20.0 * double(k),
            lum[k] = (int(k) % 2 ? -50 : 40);
        const ColorMixer m = buildColorMixerLut(hue, sat, lum);
        std::vector<float> table = colourtest::scene(360, 60, 11);
        // The scene's noise can push channels below 0, and those pixels would take the exact path
        // instead of the table. They are clamped first so that the table is what gets measured;
        // alpha is skipped.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (i % 4 != 3)
                table[i] = std::max(table[i], 0.0f);
        std::vector<float> exactPixels = table;
        m.apply(table.data(), 4, 360 * 60);
        for (std::size_t i = 0; i < exactPixels.size(); i += 4)
            m.applyExact(exactPixels[i], exactPixels[i + 1], exactPixels[i + 2]);
        double worst = 0;
        for (std::size_t i = 0; i < table.size(); i += 4) {
            // The error is taken relative to the pixel's strongest exact channel, with a floor of
            // 1e-3 so that tiny differences in near-black pixels do not dominate. The limit of
            // 0.01 below is thus one percent.
            const double top = std::max({exactPixels[i], exactPixels[i + 1], exactPixels[i + 2], 1e-3f});
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(table[i + c] - exactPixels[i + c]) / top);
        }
        QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
    }

    void tableIndependentOfWorkers()
    {
        Bands hue{};
        hue[2] = 40;
        // The pool size outlasts the call, so it is set before each build and set to 0 before the
        // check, since a failing QVERIFY leaves the function at once.
        workers::setPoolSize(1);
        const ColorMixer one = buildColorMixerLut(hue, hue, hue);
        workers::setPoolSize(16);
        const ColorMixer many = buildColorMixerLut(hue, hue, hue);
        workers::setPoolSize(0);
        QVERIFY(*one.lut == *many.lut);
    }

    // Run a second time with HALVEX_MIX_EXACT set (see CMakeLists.txt).
    void exactSwitch()
    {
        // Only the variable's presence counts, not its value. Without it QSKIP ends the test here,
        // because apply would use the table and could not match bit for bit.
        if (!qEnvironmentVariableIsSet("HALVEX_MIX_EXACT"))
            QSKIP("HALVEX_MIX_EXACT is not set");
        Bands hue{};
        hue.fill(45);
        const ColorMixer m = buildColorMixerLut(hue, hue, hue);
        std::vector<float> mixed = colourtest::scene(90, 20, 3), exactPixels = mixed;
        m.apply(mixed.data(), 4, 90 * 20);
        for (std::size_t i = 0; i < exactPixels.size(); i += 4)
            m.applyExact(exactPixels[i], exactPixels[i + 1], exactPixels[i + 2]);
        QVERIFY(std::memcmp(mixed.data(), exactPixels.data(), mixed.size() * sizeof(float)) == 0);
    }

    void weights()
    {
        auto w = colorMixerWeights(1, 0, 0);
        QCOMPARE(w[0], 1.0f);
        for (std::size_t k = 1; k < 8; ++k)
            QCOMPARE(w[k], 0.0f);
        // A grey has no hue, so its weights are all 0 and do not sum to 1. The extra parentheses
        // keep the comma in std::array<float, 8> from splitting the macro's argument.
        QVERIFY((colorMixerWeights(0.3f, 0.3f, 0.3f) == std::array<float, 8>{}));
        QVERIFY((colorMixerWeights(kNan, 1, 0) == std::array<float, 8>{}));
        const auto c = atHue(330);
        w = colorMixerWeights(c[0], c[1], c[2]);
        // 330 lies halfway between Magenta at 300 and Red at 360, so the last and first bands
        // share it equally. This covers the wrap around the circle.
        QVERIFY(std::fabs(w[7] - 0.5f) < 1e-4f && std::fabs(w[0] - 0.5f) < 1e-4f);
    }

    void namesAndHues()
    {
        // Indices are clamped to 0..7 and not wrapped: 12 gives the last band, where wrapping by 8
        // would give 4, Aqua.
        QCOMPARE(colorMixerBandName(-3), "Red");
        QCOMPARE(colorMixerBandName(12), "Magenta");
        QCOMPARE(colorMixerBandName(4), "Aqua");
        // The band centres are not evenly spaced, with index 3 at 120 degrees and index 7 at 300,
        // so a hue cannot be computed by multiplying the index.
        QCOMPARE(colorMixerBandHue(7), 300.0);
        QCOMPARE(colorMixerBandHue(3), 120.0);
    }

    void gammaEncodes()
    {
        QCOMPARE(gammaEncode(0), 0.0f);
        QCOMPARE(gammaEncode(1), 1.0f);
        // Input outside 0..1 is clamped, so 7 encodes as 1 and -1 as 0.
        QCOMPARE(gammaEncode(7), 1.0f);
        QCOMPARE(gammaEncode(-1), 0.0f);
        // Inside the range the result may differ from the power 1 / 2.2 by less than 2e-5; 0.5,
        // for example, must come out near 0.7297.
        for (float x : {0.01f, 0.02f, 0.2f, 0.5f, 0.93f})
            QVERIFY(std::fabs(gammaEncode(x) - std::pow(x, 1 / 2.2f)) < 2e-5f);
    }
};

QTEST_APPLESS_MAIN(ColorMixerTest)
#include "tst_color_mixer.moc"
