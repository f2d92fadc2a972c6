// Matched camera colour: a rendering and a "camera JPEG" made from it with a
// known tone curve, saturation and hue turn (q95); the fits recover them,
// align a JPEG shifted by two grid cells and refuse unrelated or small ones.
#include "ops/colour/CameraJpeg.h"
#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"
#include "ops/colour/Oklab.h"

#include <QBuffer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// These sizes belong together: on the 128 x 96 grid that the tests expect, a cell is 8 x 8 pixels
// and the picture shows 16 x 12 blocks. Changing one means changing the cell indices and recorded
// bits below.
constexpr int kPictureWidth = 1024, kPictureHeight = 768, kBlock = 64; // blocks of 8 x 8 grid cells

// Blocks of seeded Oklab colours: L 0.35..0.85, chroma 0.02..0.08, any hue.
std::vector<float> rendering(std::uint32_t seed)
{
    // Seed, ranges and order of draws fix every colour. The recorded bits in
    // preparedPictureKeepsBits and hueFitKeepsBits hold only while these stay as they are.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> lightness(0.35f, 0.85f), chroma(0.02f, 0.08f), hue(0, 6.2831853f);
    // 18 x 14 blocks, two more each way than the picture shows. The extra ones also take draws, so
    // these counts decide which colour lands where.
    const int bx = kPictureWidth / kBlock + 2, by = kPictureHeight / kBlock + 2;
    std::vector<std::array<float, 3>> blocks;
    for (int i = 0; i < bx * by; ++i) {
        // The three draws are separate initialisers and so run left to right. As arguments of one
        // call their order would be unspecified.
        const float L = lightness(random), C = chroma(random), h = hue(random);
        std::array<float, 3> rgb;
        oklabToRec2020(L, C * std::cos(h), C * std::sin(h), rgb[0], rgb[1], rgb[2]);
        // A colour outside BT.2020 would have a channel below 0; it is held at 0.
        for (float &v : rgb)
            v = std::max(v, 0.0f);
        blocks.push_back(rgb);
    }
    // Filling with 1 sets alpha, since the loops below write only the first three channels.
    std::vector<float> p(std::size_t(kPictureWidth) * kPictureHeight * 4, 1.0f);
    // Pixel (70, 130) lies in block column 1, row 2, which is entry 2 * 18 + 1 = 37. The row
    // stride is bx, not the 16 visible blocks.
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            for (int c = 0; c < 3; ++c)
                p[(std::size_t(y) * kPictureWidth + std::size_t(x)) * 4 + std::size_t(c)] =
                    blocks[std::size_t((y / kBlock) * bx + x / kBlock)][std::size_t(c)];
    return p;
}

} // namespace

// The slots share one rendering, made when the object is constructed. They only read it, and a
// test that needs bad pixels takes a copy, so their order does not matter.
class MatchedColourTest : public QObject {
    Q_OBJECT
    std::vector<float> scene = rendering(42);

private slots:
    // Qt Test runs this slot first and skips the others if it fails, so they can count on
    // cameraJpeg giving a picture.
    void initTestCase() { QVERIFY(!cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0).isNull()); }

    void quantiles()
    {
        const std::vector<float> v = {1, 2, 4, 8};
        QCOMPARE(sortedQuantile(v, 0), 1.0f);
        // Position 0.5 * 3 = 1.5 lies halfway between 2 and 4, hence 3. Fractions outside 0..1
        // take the nearest end, and an empty list gives 0.
        QCOMPARE(sortedQuantile(v, 0.5), 3.0f);
        QCOMPARE(sortedQuantile(v, 7), 8.0f);
        QCOMPARE(sortedQuantile(v, -1), 1.0f);
        QCOMPARE(sortedQuantile({}, 0.5), 0.0f);
        // Factor 0 turns each output into luminance, so entries 0 and 4 are the red and green
        // weights. Factor 1 is the identity.
        const SaturationMatrix grey = saturationMatrix(0);
        QCOMPARE(grey[0], 0.2627f);
        QCOMPARE(grey[4], 0.678f);
        QCOMPARE(saturationMatrix(1), (SaturationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }

    // The fitted curve follows the camera's v^0.8 (in gamma encoding too)
    // over the rendering's range, starts at 0 and never falls.
    void curveRecovered()
    {
        // Saturation 1 and hue turn 0 leave the tone curve as the only change the camera makes.
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight,
                                                   cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0));
        QVERIFY(curve.valid);
        QCOMPARE(curve.scale, 1.0f);
        QCOMPARE(curve.points[0], 0.0f);
        for (std::size_t i = 1; i < 19; ++i)
            QVERIFY(curve.points[i] >= curve.points[i - 1]);
        // Point i stands for x = i / 18, so these cover 0.33 to 0.72. At i = 9, x is 0.5 and the
        // curve must be within 0.03 of 0.574.
        for (int i = 6; i <= 13; ++i) {
            const float x = float(i) / 18;
            QVERIFY2(std::fabs(curve.points[std::size_t(i)] - std::pow(x, 0.8f)) < 0.03f,
                     qPrintable(QStringLiteral("%1: %2 vs %3")
                                    .arg(i)
                                    .arg(curve.points[std::size_t(i)])
                                    .arg(std::pow(x, 0.8f))));
        }
    }

    void saturationRecovered()
    {
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1.3f, 0);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg);
        // The matrix fit takes the fitted curve, so the curve has to come first.
        const SaturationMatrix m = fitMatchedMatrix(scene.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        // Solves the matrix's first entry, 0.2627 + 0.7373 * s, for the factor s. A factor of 1.3
        // gives 1.2212 there.
        const float s = (m[0] - 0.2627f) / 0.7373f;
        QVERIFY2(std::fabs(s - 1.3f) < 0.05f, qPrintable(QString::number(s)));
        QVERIFY(jpegChromaTarget(jpeg) >
                jpegChromaTarget(cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0)));
        // A grey JPEG drives the factor to its floor.
        QImage grey(400, 300, QImage::Format_RGB888);
        grey.fill(QColor(128, 128, 128));
        // The floor is 0.8: even a JPEG without any colour does not take the factor lower.
        QCOMPARE(fitMatchedMatrix(scene.data(), kPictureWidth, kPictureHeight, grey, curve),
                 saturationMatrix(0.8f));
    }

    void hueTurnsRecovered()
    {
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0.2f);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg);
        const MatchedColor color = fitMatchedHues(scene.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        QVERIFY(color.valid);
        // 1024 / 8 and 768 / 8.
        QCOMPARE(color.gridWidth, 128);
        QCOMPARE(color.gridHeight, 96);
        int near = 0;
        // The table has 16 hue bins per chroma row, so 48 entries are three rows. The fourth row's
        // level of 0.20 is far above the scene's largest chroma, 0.08, and is not held to the
        // turn.
        for (std::size_t i = 0; i < 48; ++i) // chroma rows 0..2
            near += std::fabs(color.table[i].hueShift - 0.2f) < 0.05f;
        // Up to four of the 48 bins may miss, as a random scene need not fill each hue equally.
        QVERIFY2(near >= 44, qPrintable(QString::number(near)));
        // The limits hold for the whole table, including the bins that had little to go on.
        for (const HueCorrection &c : color.table)
            QVERIFY(c.hueShift <= 0.5f && c.lightnessGain >= 0.85f && c.lightnessGain <= 1.2f);
    }

    // A JPEG showing the scene two cells (16 pixels) further left lines up.
    void alignsTwoCellShift()
    {
        const QImage jpeg =
            cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0.2f, 2 * kPictureWidth / 128);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg);
        const MatchedColor color = fitMatchedHues(scene.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        QVERIFY(color.valid);
        std::vector<float> grid;
        // The JPEG's own grid, without alignment, serves as the reference.
        oklabGrid(jpeg, double(kPictureWidth) / kPictureHeight, 128, 96, grid);
        // Row 40, columns 60 and 58. The JPEG shows the scene two cells further left, so the
        // aligned jpegLab at column 60 must hold the JPEG's column 58.
        const std::size_t cell = 40 * 128 + 60, shifted = 40 * 128 + 58;
        for (std::size_t k = 0; k < 3; ++k)
            QCOMPARE(color.jpegLab[cell * 3 + k], grid[shifted * 3 + k]);
    }

    void refusesUnrelatedAndSmall()
    {
        // Another seed gives a picture of the same size and layout but with other colours, so size
        // alone cannot cause the refusal.
        const std::vector<float> other = rendering(7);
        const QImage unrelated = cameraJpeg(other, kPictureWidth, kPictureHeight, 1, 0);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, unrelated);
        const MatchedColor color =
            fitMatchedHues(scene.data(), kPictureWidth, kPictureHeight, unrelated, curve);
        QVERIFY(!color.valid);
        // A refused fit hands back no weights and a default table.
        QVERIFY(color.weights.empty());
        QCOMPARE(color.table[5], HueCorrection{});

        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0);
        // One side at a time falls just short of 160 x 120, which itself is accepted.
        // QImage::scaled ignores the aspect ratio by default, so the sizes come out exactly as
        // given.
        QVERIFY(!fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg.scaled(159, 1000)).valid);
        QVERIFY(!fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg.scaled(1000, 119)).valid);
        QVERIFY(fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg.scaled(160, 120)).valid);
        // The rendering has a smallest size as well: 63 is refused here for the width and below
        // for the height.
        QVERIFY(!fitMatchedCurve(scene.data(), 63, kPictureHeight, jpeg).valid);
        QVERIFY(!fitMatchedCurve(nullptr, kPictureWidth, kPictureHeight, jpeg).valid);
        QVERIFY(!fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, QImage()).valid);
        QCOMPARE(jpegChromaTarget(QImage()), 0.0);
        QVERIFY(!fitMatchedHues(scene.data(), kPictureWidth, 63, jpeg, curve).valid);
    }

    // A refinement round against a display that already looks like the
    // camera moves little; another aspect cannot run.
    void refinement()
    {
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0.2f);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg);
        MatchedColor color = fitMatchedHues(scene.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        QVERIFY(color.valid);
        const HueTable before = color.table;
        // 4:1 against 4:3. The answer -1 means that the round did not run, and the table must be
        // left as it was.
        QCOMPARE(
            refineMatchedHues(color, jpeg.scaled(400, 100), double(kPictureWidth) / kPictureHeight, true),
            -1.0);
        QVERIFY(color.table == before);
        // The JPEG itself plays the display, so there is little left to correct. A result of 0 or
        // more tells a round that ran from the refusal value.
        const double move = refineMatchedHues(color, jpeg, double(kPictureWidth) / kPictureHeight, true);
        QVERIFY2(move >= 0 && move < 0.05, qPrintable(QString::number(move)));
        MatchedColor empty;
        QCOMPARE(refineMatchedHues(empty, jpeg, 1.0, false), -1.0);
    }

    // Tables keep their clamps and output chroma rises with input chroma.
    void constrainedTables()
    {
        MatchedColor color;
        // The fields are chroma gain, hue shift and lightness gain. Output chroma starts at 0.02 *
        // 2.2 = 0.044 in row 0 and drops to 0.07 * 0.1 = 0.007 in row 1, so the constraint has to
        // act, and the other two fields lie outside their limits.
        for (std::size_t i = 0; i < 64; ++i)
            color.table[i] = {i < 16 ? 2.2f : 0.1f, 3, 0};
        constrainHueTable(color);
        // The input chroma that each of the four rows stands for. Level times gain is the output
        // chroma, which must rise strictly from row to row.
        const double levels[4] = {0.02, 0.07, 0.13, 0.20};
        for (std::size_t bin = 0; bin < 16; ++bin) {
            for (std::size_t row = 0; row + 1 < 4; ++row)
                QVERIFY(levels[row + 1] * color.table[(row + 1) * 16 + bin].chromaGain >
                        levels[row] * color.table[row * 16 + bin].chromaGain);
            QCOMPARE(color.table[bin].hueShift, 0.5f);
            QCOMPARE(color.table[bin].lightnessGain, 0.85f);
        }
    }

    // A camera picture prepared once (here from the RGB32 that a scaled
    // development gives) serves the curve, the matrix and the chroma target
    // again and again with the bits that the fits made from the picture
    // itself before the preparation existed.
    void preparedPictureKeepsBits()
    {
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1.3f, 0.1f)
                                .convertToFormat(QImage::Format_RGB32);
        // Hexadecimal literals name the exact binary values, so memcmp below can compare every
        // bit.
        const std::array<float, 19> points = {0x0p+0f,        0x1.2f51cp-4f,  0x1.2f51cp-3f,  0x1.c6faap-3f,
                                              0x1.2b6f26p-2f, 0x1.6b4094p-2f, 0x1.a625p-2f,   0x1.df0204p-2f,
                                              0x1.0a97f2p-1f, 0x1.24b918p-1f, 0x1.3e8a94p-1f, 0x1.57caf4p-1f,
                                              0x1.704b5cp-1f, 0x1.892922p-1f, 0x1.a21938p-1f, 0x1.b9f60cp-1f,
                                              0x1.d1485ep-1f, 0x1.e8a42ep-1f, 0x1p+0f};
        // The first entry, about 1.186, corresponds to a saturation factor of about 1.25.
        const SaturationMatrix matrix = {0x1.2fa084p+0f,  -0x1.5e5f1ep-3f, -0x1.ea5042p-7f,
                                         -0x1.0f831ap-4f, 0x1.14ccd2p+0f,  -0x1.ea5042p-7f,
                                         -0x1.0f831ap-4f, -0x1.5e5f1ep-3f, 0x1.3cc416p+0f};
        const PreparedCameraJpeg prepared = prepareCameraJpeg(jpeg);
        QCOMPARE(prepared.chromaTarget, 0x1.d2d1dap-3);
        QCOMPARE(prepared.chromaTarget, jpegChromaTarget(jpeg));
        // The second pass shows that the fits leave the prepared picture unchanged.
        for (int pass = 0; pass < 2; ++pass) {
            const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, prepared);
            QVERIFY(curve.valid);
            QCOMPARE(curve.scale, 1.0f);
            QVERIFY(std::memcmp(curve.points.data(), points.data(), sizeof points) == 0);
            const SaturationMatrix m =
                fitMatchedMatrix(scene.data(), kPictureWidth, kPictureHeight, prepared, curve);
            QVERIFY(std::memcmp(m.data(), matrix.data(), sizeof matrix) == 0);
        }
        // The overload that takes the picture itself must agree with the prepared path.
        QVERIFY(fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg).points == points);
    }

    // The hue fit's grids, alignment and table keep the bits that one
    // thread gave them, whatever the pool's size (FNV-1a of their floats).
    void hueFitKeepsBits()
    {
        // A shift of 3 pixels is less than one 8-pixel cell, so the grids do not line up exactly.
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1, 0.2f, 3);
        const MatchedCurve curve = fitMatchedCurve(scene.data(), kPictureWidth, kPictureHeight, jpeg);
        const MatchedColor color = fitMatchedHues(scene.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        QVERIFY(color.valid);
        // Each byte is mixed in by XOR and then a multiplication that wraps modulo 2^64, so the
        // order of the bytes counts as well as their values.
        const auto hash = [](const void *data, std::size_t size) {
            std::uint64_t h = 14695981039346656037ull;
            for (std::size_t i = 0; i < size; ++i)
                h = (h ^ static_cast<const unsigned char *>(data)[i]) * 1099511628211ull;
            return h;
        };
        // The table is a fixed array, so sizeof spans all its entries; the vectors below need
        // size() * 4. A new field in HueCorrection would change this hash.
        QCOMPARE(hash(color.table.data(), sizeof color.table), 0x3f02160c823afc3ull);
        QCOMPARE(hash(color.renderLab.data(), color.renderLab.size() * 4), 0xc00489d8b1855925ull);
        QCOMPARE(hash(color.jpegLab.data(), color.jpegLab.size() * 4), 0xf628e3b651988b3ull);
        QCOMPARE(hash(color.weights.data(), color.weights.size() * 4), 0xd61932532d987545ull);
    }

    void hostilePixels()
    {
        std::vector<float> p = scene;
        // 97 is odd, so the steps visit all four channels in turn. Odd indices are green and alpha
        // and get NaN; even ones are red and blue and get infinity.
        for (std::size_t i = 0; i < p.size(); i += 97)
            p[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        // The JPEG comes from the undamaged scene, so only the rendering's side of the fits meets
        // bad values.
        const QImage jpeg = cameraJpeg(scene, kPictureWidth, kPictureHeight, 1.3f, 0.1f);
        const MatchedCurve curve = fitMatchedCurve(p.data(), kPictureWidth, kPictureHeight, jpeg);
        QVERIFY(curve.valid);
        for (float v : curve.points)
            QVERIFY(std::isfinite(v));
        const SaturationMatrix m = fitMatchedMatrix(p.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        for (float v : m)
            QVERIFY(std::isfinite(v));
        // Whether the fit is valid is not asked: accepted or refused, the table must be finite.
        const MatchedColor color = fitMatchedHues(p.data(), kPictureWidth, kPictureHeight, jpeg, curve);
        for (const HueCorrection &c : color.table)
            QVERIFY(std::isfinite(c.chromaGain) && std::isfinite(c.hueShift) &&
                    std::isfinite(c.lightnessGain));
    }
};

// Unlike QTEST_APPLESS_MAIN, this creates an application object before the slots run.
QTEST_MAIN(MatchedColourTest)
#include "tst_matched_colour.moc"
