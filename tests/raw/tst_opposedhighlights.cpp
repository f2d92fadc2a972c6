// Opposed highlight reconstruction on synthetic mosaics of known colour:
// clipped photosites come back near the truth, unclipped ones stay bit for
// bit, broken samples stay where they are, and odd sizes are safe.
#include "raw/OpposedHighlights.h"
#include "raw/OpposedState.h"

#include "raw/SyntheticMosaic.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <unistd.h>

namespace {

// Saturation the histogram finds when clipped raw values sit at exactly 1.0:
// the top of bin floor(1.0 / 1.25 * 4096) = 3276.
constexpr float kSaturation = 3277.0f / 4096.0f * 1.25f;

struct SpotScene {
    int width = 0, height = 0;
    synth::Pattern pattern = synth::bayer("RGGB");
    float gains[3] = {2.0f, 1.0f, 1.6f};
    float light[3] = {0.5f, 1.0f, 0.625f};
    std::vector<float> truth;  // unclipped, mosaic units
    std::vector<float> mosaic; // raw clipped at 1.0, times the gains
};

// A bright Gaussian spot of constant colour on a dim ground, with a small
// fully clipped white patch in a corner standing for a specular highlight.
// The colour is (0.9, 1, 0.8) after white balance (in light scale); green
// reaches `peak` times its raw white level.
SpotScene colouredSpot(int width, int height, float peak, const char *order = "RGGB")
{
    SpotScene s;
    s.width = width;
    s.height = height;
    s.pattern = synth::bayer(order);
    const float colour[3] = {0.9f * s.light[0], 1.0f * s.light[1], 0.8f * s.light[2]};
    const float cy = height / 2.0f, cx = width / 2.0f, sigma = 22.0f;
    const auto raw = synth::sample(
        [&](int y, int x) {
            const float r2 = (y - cy) * (y - cy) + (x - cx) * (x - cx);
            const float v = 0.05f + peak * std::exp(-r2 / (2 * sigma * sigma));
            const bool patch = y >= 4 && y < 10 && x >= 4 && x < 10;
            return std::array<float, 3>{patch ? 2.0f : colour[0] * v, patch ? 2.0f : colour[1] * v,
                                        patch ? 2.0f : colour[2] * v};
        },
        s.pattern, width, height);
    s.truth.resize(raw.size());
    s.mosaic.resize(raw.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const float g = s.gains[s.pattern.cells[y % 2][x % 2]];
            s.truth[i] = raw[i] * g;
            s.mosaic[i] = std::min(raw[i], 1.0f) * g;
        }
    return s;
}

void run(SpotScene &s, bool coloured, int patternSize = 2)
{
    reconstructOpposed(s.mosaic.data(), s.width, s.height, s.pattern.cells, patternSize, s.gains, s.light,
                       coloured);
}

// The raw mosaic of a Bayer scene times each photosite's gain.
void applyGains(SpotScene &s)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.mosaic[std::size_t(y) * s.width + x] *= s.gains[s.pattern.cells[y % 2][x % 2]];
}

// Captures what the calls in between write to standard error.
class StderrCapture {
public:
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
    }
    QByteArray finish()
    {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        file.seek(0);
        return file.readAll();
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

} // namespace

class OpposedHighlightsTest : public QObject {
    Q_OBJECT
private slots:
    void laneMeansMatchOneByOne();
    void leftAloneWhenItCannotWork_data();
    void leftAloneWhenItCannotWork();
    void nothingClippedIsBitIdentical();
    void rebuildsClippedSpotNearItsColour_data();
    void rebuildsClippedSpotNearItsColour();
    void plainModeTurnsFullyClippedAreasNeutral();
    void clippedPastTheLastWholeBlockIsRebuilt();
    void brokenSamplesDoNotSpread_data();
    void brokenSamplesDoNotSpread();
    void oddSizesAreSafe_data();
    void oddSizesAreSafe();
    void logLines();
    void greenSaturationLevel_data();
    void greenSaturationLevel();
    void scatteredPileUpIsRebuilt_data();
    void scatteredPileUpIsRebuilt();
};

void OpposedHighlightsTest::leftAloneWhenItCannotWork_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("patternSize");
    QTest::addColumn<int>("badColour");
    QTest::newRow("8 wide") << 8 << 100 << 2 << 1;
    QTest::newRow("8 tall") << 100 << 8 << 2 << 1;
    QTest::newRow("1 x 1") << 1 << 1 << 2 << 1;
    QTest::newRow("pattern size 0") << 60 << 60 << 0 << 1;
    QTest::newRow("pattern size 7") << 60 << 60 << 7 << 1;
    QTest::newRow("colour index 3") << 60 << 60 << 2 << 3;
}

void OpposedHighlightsTest::leftAloneWhenItCannotWork()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, patternSize);
    QFETCH(int, badColour);
    SpotScene s = colouredSpot(std::max(width, 9), std::max(height, 9), 1.3f);
    s.width = width;
    s.height = height;
    s.pattern.cells[1][1] = badColour == 1 ? s.pattern.cells[1][1] : badColour;
    const auto before = s.mosaic;
    run(s, true, patternSize);
    QVERIFY(std::memcmp(before.data(), s.mosaic.data(), before.size() * sizeof(float)) == 0);
}

void OpposedHighlightsTest::nothingClippedIsBitIdentical()
{
    // Raw values up to 0.5: the histogram cannot take that for saturation, so
    // the level stays 1.0 and nothing is clipped.
    SpotScene s = colouredSpot(120, 100, 0.4f);
    for (std::size_t i = 0; i < s.mosaic.size(); ++i)
        if (s.mosaic[i] > 1.5f) // the white patch
            s.mosaic[i] = 0.3f;
    const auto before = s.mosaic;
    for (const bool coloured : {false, true}) {
        run(s, coloured);
        QVERIFY(std::memcmp(before.data(), s.mosaic.data(), before.size() * sizeof(float)) == 0);
    }
}

void OpposedHighlightsTest::rebuildsClippedSpotNearItsColour_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("coloured");
    for (const char *order : {"RGGB", "BGGR", "GRBG", "GBRG"})
        for (const bool coloured : {true, false})
            QTest::addRow("%s %s", order, coloured ? "coloured" : "plain") << QString(order) << coloured;
}

void OpposedHighlightsTest::rebuildsClippedSpotNearItsColour()
{
    QFETCH(QString, order);
    QFETCH(bool, coloured);
    // Green clips first, then blue (from a green of 1.97); red stays below its
    // clip level. The ratios measured just below the clip level around the spot
    // carry its colour into the clipped part.
    SpotScene s = colouredSpot(140, 140, 2.1f, order.toLatin1().constData());
    const auto clipped = s.mosaic;
    run(s, coloured);

    double sumError = 0, sumClippedError = 0;
    float worst = 0;
    int rebuilt = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::size_t i = std::size_t(y) * s.width + x;
            const float g = s.gains[s.pattern.cells[y % 2][x % 2]];
            // The method takes 98.7 % of the measured saturation as clipped.
            const float raw = clipped[i] / g;
            if (std::abs(raw - 0.987f * kSaturation) < 1e-4f)
                continue; // too close to the line to say which side it falls
            if (raw < 0.987f * kSaturation) {
                QCOMPARE(s.mosaic[i], clipped[i]); // untouched, bit for bit
                continue;
            }
            QVERIFY(std::isfinite(s.mosaic[i]));
            if (y < 12 && x < 12)
                continue;                                 // the white patch has no true colour to reach
            QVERIFY(s.mosaic[i] >= clipped[i] * 0.9999f); // never below its own value
            const float error = std::abs(s.mosaic[i] - s.truth[i]) / s.truth[i];
            sumError += error;
            sumClippedError += std::abs(clipped[i] - s.truth[i]) / s.truth[i];
            worst = std::max(worst, error);
            ++rebuilt;
        }
    QVERIFY(rebuilt > 500);
    // Clipping alone leaves errors up to 52 % here (1.0 for 2.1), 28 % on
    // average. Coloured mode follows the measured ratios closely; plain mode
    // leans toward neutral as the reference channel nears its own clip.
    QVERIFY(sumClippedError / rebuilt > 0.25);
    const double meanLimit = coloured ? 0.01 : 0.1;
    const float worstLimit = coloured ? 0.03f : 0.2f;
    QVERIFY2(sumError / rebuilt < meanLimit, qPrintable(QString::number(sumError / rebuilt)));
    QVERIFY2(worst < worstLimit, qPrintable(QString::number(worst)));
}

void OpposedHighlightsTest::plainModeTurnsFullyClippedAreasNeutral()
{
    // A disc clipped in all three channels: in plain mode every photosite of a
    // block with all three flags becomes the neutral ceiling, the largest of
    // saturation / light, times its own gain and light.
    SpotScene s;
    s.width = 96;
    s.height = 90;
    s.light[0] = 0.5f;
    s.light[1] = 1.0f;
    s.light[2] = 0.7f;
    s.mosaic = synth::sample(
        [&](int y, int x) {
            const bool inside = (y - 45) * (y - 45) + (x - 48) * (x - 48) < 20 * 20;
            const float v = inside ? 1.0f : 0.2f + 0.002f * x;
            return std::array<float, 3>{v, v, v};
        },
        s.pattern, s.width, s.height);
    applyGains(s);
    run(s, false);
    const float ceiling = kSaturation / 0.5f;
    for (int y = 45 - 12; y <= 45 + 12; ++y)
        for (int x = 48 - 12; x <= 48 + 12; ++x) {
            const int c = s.pattern.cells[y % 2][x % 2];
            const float light = s.mosaic[std::size_t(y) * s.width + x] / (s.gains[c] * s.light[c]);
            QVERIFY2(std::abs(light - ceiling) < 1e-5f * ceiling, qPrintable(QString::number(light)));
        }
}

void OpposedHighlightsTest::clippedPastTheLastWholeBlockIsRebuilt()
{
    // 97 x 92: the last column and the last two rows lie past the last whole
    // 3x3 block, so no block flag sees their clipped red photosites. Green
    // and blue (light 0.5) stand at 1.2 in light scale all round, unclipped
    // (a hot photosite of each keeps their saturation at the default and
    // flags a block far away); red there must rise to the opposed estimate.
    SpotScene s;
    s.width = 97;
    s.height = 92;
    s.light[0] = 1.0f;
    s.light[1] = 0.5f;
    s.light[2] = 0.5f;
    const auto clippedRed = [&](int y, int x) { return (x == 96 || y == 90) && x > 30 && y > 30; };
    s.mosaic = synth::sample(
        [&](int y, int x) {
            // Red stays dim near the hot photosites, out of the chroma offsets.
            const bool nearHot = y < 25 && x < 25;
            const float hot = (y == 10 && x == 11) || (y == 11 && x == 11) ? 2.0f : 0.6f;
            return std::array<float, 3>{clippedRed(y, x) ? 1.0f : nearHot ? 0.1f : 0.6f, hot, hot};
        },
        s.pattern, s.width, s.height);
    applyGains(s);
    const std::vector<float> before = s.mosaic;
    run(s, false);
    int checked = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (s.pattern.cells[y % 2][x % 2] != 0 || !clippedRed(y, x))
                continue;
            const std::size_t i = std::size_t(y) * s.width + x;
            QVERIFY2(s.mosaic[i] > 1.15f * before[i], qPrintable(QString("(%1, %2): %3 from %4")
                                                                     .arg(x)
                                                                     .arg(y)
                                                                     .arg(s.mosaic[i])
                                                                     .arg(before[i])));
            ++checked;
        }
    QVERIFY(checked > 40);
}

void OpposedHighlightsTest::brokenSamplesDoNotSpread_data()
{
    QTest::addColumn<bool>("coloured");
    QTest::newRow("plain") << false;
    QTest::newRow("coloured") << true;
}

void OpposedHighlightsTest::brokenSamplesDoNotSpread()
{
    QFETCH(bool, coloured);
    SpotScene s = colouredSpot(140, 140, 1.3f);
    SpotScene reference = s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN in the clipped centre and just below the clip level on the rim; a
    // negative sample among the chroma samples.
    const std::size_t centre = std::size_t(70) * s.width + 71;
    const std::size_t rim = std::size_t(70) * s.width + 93;
    const std::size_t negative = std::size_t(60) * s.width + 92;
    for (SpotScene *scene : {&s, &reference}) {
        scene->mosaic[negative] = -0.5f;
        if (scene == &s) {
            scene->mosaic[centre] = nan;
            scene->mosaic[rim] = nan;
        }
    }
    run(s, coloured);
    run(reference, coloured);
    QVERIFY(std::isnan(s.mosaic[centre]));
    QVERIFY(std::isnan(s.mosaic[rim]));
    QCOMPARE(s.mosaic[negative], -0.5f);
    // Every other photosite is finite, and the neighbours of the NaN come out
    // as they do without it, up to the small shift of the statistics.
    for (std::size_t i = 0; i < s.mosaic.size(); ++i) {
        if (i == centre || i == rim)
            continue;
        QVERIFY2(std::isfinite(s.mosaic[i]), qPrintable(QString::number(i)));
        QVERIFY2(
            std::abs(s.mosaic[i] - reference.mosaic[i]) <= 0.02f * std::abs(reference.mosaic[i]) + 1e-6f,
            qPrintable(QStringLiteral("%1: %2 against %3").arg(i).arg(s.mosaic[i]).arg(reference.mosaic[i])));
    }
}

void OpposedHighlightsTest::oddSizesAreSafe_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("patternSize");
    QTest::addColumn<bool>("coloured");
    const int sizes[][2] = {{9, 9}, {10, 11}, {13, 200}, {200, 13}, {145, 146}, {289, 40}};
    for (const auto &size : sizes)
        for (const int patternSize : {2, 6})
            for (const bool coloured : {false, true})
                QTest::addRow("%dx%d, pattern %d, %s", size[0], size[1], patternSize,
                              coloured ? "coloured" : "plain")
                    << size[0] << size[1] << patternSize << coloured;
}

void OpposedHighlightsTest::oddSizesAreSafe()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, patternSize);
    QFETCH(bool, coloured);
    SpotScene s;
    s.width = width;
    s.height = height;
    if (patternSize == 6) {
        const char *rows[6] = {"GGRGGB", "GGBGGR", "BRGRBG", "GGBGGR", "GGRGGB", "RBGBRG"};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                s.pattern.cells[y][x] = rows[y][x] == 'R' ? 0 : rows[y][x] == 'G' ? 1 : 2;
    }
    // Noisy data with plenty of clipped photosites, including in the last
    // columns and rows that do not fill a 3x3 block.
    s.mosaic.resize(std::size_t(width) * height);
    unsigned state = 777u + unsigned(width * 31 + height);
    for (float &v : s.mosaic) {
        state = state * 1664525u + 1013904223u;
        v = std::min(1.0f, 1.3f * float(state >> 8) / float(1u << 24));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.mosaic[std::size_t(y) * width + x] *=
                s.gains[s.pattern.cells[y % patternSize][x % patternSize]];
    const auto before = s.mosaic;
    run(s, coloured, patternSize);
    for (std::size_t i = 0; i < s.mosaic.size(); ++i) {
        QVERIFY(std::isfinite(s.mosaic[i]));
        QVERIFY(s.mosaic[i] >= before[i] * 0.9999f);
    }
}

void OpposedHighlightsTest::logLines()
{
    qputenv("HALVEX_OPPOSED_LOG", "");
    SpotScene s = colouredSpot(100, 100, 1.3f);
    StderrCapture capture;
    run(s, true);
    SpotScene calm = colouredSpot(100, 100, 0.4f);
    for (float &v : calm.mosaic)
        v = std::min(v, 0.4f);
    run(calm, false);
    const QByteArray text = capture.finish();
    const QList<QByteArray> lines = text.split('\n');
    qunsetenv("HALVEX_OPPOSED_LOG");
    QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last newline
    QVERIFY(
        lines[0].startsWith("opposed: saturation 1.0001 1.0001 1.0001, light 0.5000 1.0000 0.6250, clips "));
    QVERIFY(lines[1].startsWith("opposed: coloured 1, colour tiles known "));
    QVERIFY(lines[1].endsWith(" of 1"));
    // Nothing clipped: only the first line.
    QVERIFY(lines[2].startsWith("opposed: saturation 1.0000 1.0000 1.0000"));
    QVERIFY(lines[3].isEmpty());
}

void OpposedHighlightsTest::greenSaturationLevel_data()
{
    QTest::addColumn<float>("high");      // raw value of the bright green photosites
    QTest::addColumn<int>("highCount");   // how many there are
    QTest::addColumn<QString>("printed"); // green saturation in the first log line
    // 200 x 200 RGGB: 20000 green photosites, so more than 4 must sit in the
    // top 21 bins for the top to count as the saturation level.
    QTest::newRow("pile at 1.0") << 1.0f << 400 << "1.0001";
    QTest::newRow("top bin 4095") << 1.25f * 4095.0f / 4096.0f << 400 << "1.0000";
    QTest::newRow("four at 0.9, too few") << 0.9f << 4 << "1.0000";
    QTest::newRow("five at 0.9") << 0.9f << 5 << "0.9003";
    QTest::newRow("pile at 0.5, too low") << 0.45f << 400 << "1.0000";
}

void OpposedHighlightsTest::greenSaturationLevel()
{
    QFETCH(float, high);
    QFETCH(int, highCount);
    QFETCH(QString, printed);
    SpotScene s;
    s.width = 200;
    s.height = 200;
    s.mosaic.assign(std::size_t(200) * 200, 0.0f);
    int placed = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const int c = s.pattern.cells[y % 2][x % 2];
            float raw = 0.3f;
            if (c == 1 && y >= 50 && placed < highCount) {
                raw = high;
                ++placed;
            }
            s.mosaic[std::size_t(y) * 200 + x] = raw * s.gains[c];
        }
    qputenv("HALVEX_OPPOSED_LOG", "1");
    StderrCapture capture;
    run(s, false);
    const QByteArray text = capture.finish();
    qunsetenv("HALVEX_OPPOSED_LOG");
    const QList<QByteArray> words = text.split('\n').first().split(' ');
    QVERIFY(words.size() > 4);
    QCOMPARE(QString::fromLatin1(words[3]), printed);
}

void OpposedHighlightsTest::scatteredPileUpIsRebuilt_data()
{
    QTest::addColumn<bool>("coloured");
    QTest::newRow("coloured") << true;
    QTest::newRow("plain") << false;
}

// Green clipped the way the GoPro HERO6 stores it: piled up at 0.952 of the
// file's white, one stray photosite at the white itself, and a third of
// the clipped photosites scattered from 0.932 to 0.967. Every clipped one must
// be rebuilt: kept at its scattered value it stays far below its truth and
// drags the rebuilt colour of its neighbours down with it (a pink sky).
void OpposedHighlightsTest::scatteredPileUpIsRebuilt()
{
    QFETCH(bool, coloured);
    SpotScene s = colouredSpot(140, 140, 2.1f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> scatter(-0.02f, 0.015f), tight(-0.002f, 0.002f);
    int strays = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::size_t i = std::size_t(y) * s.width + x;
            const int c = s.pattern.cells[y % 2][x % 2];
            if (c != 1 || s.truth[i] < 0.95f)
                continue;
            const float stored =
                strays < 1 ? 1.0f : 0.952f + (random() % 3 == 0 ? scatter(random) : tight(random));
            ++strays;
            s.mosaic[i] = stored; // green's gain is 1
        }
    const auto clipped = s.mosaic;
    run(s, coloured);

    int scattered = 0, kept = 0;
    double sumError = 0;
    int rebuilt = 0;
    for (int y = 12; y < s.height; ++y)
        for (int x = 12; x < s.width; ++x) {
            const std::size_t i = std::size_t(y) * s.width + x;
            if (s.pattern.cells[y % 2][x % 2] != 1 || s.truth[i] < 1.0f)
                continue; // only green photosites that clipped with room to spare
            if (clipped[i] < 0.945f) {
                ++scattered;
                if (s.mosaic[i] <= clipped[i])
                    ++kept;
            }
            sumError += std::abs(s.mosaic[i] - s.truth[i]) / s.truth[i];
            ++rebuilt;
        }
    QVERIFY2(scattered > 50, qPrintable(QString::number(scattered)));
    QVERIFY2(kept == 0, qPrintable(QString("%1 of %2 scattered photosites kept").arg(kept).arg(scattered)));
    // Measured: 0.002 coloured, 0.08 plain; 0.14 in both with the scattered
    // ones kept.
    QVERIFY2(sumError / rebuilt < (coloured ? 0.01 : 0.1), qPrintable(QString::number(sumError / rebuilt)));
}

// The ratio pass adds the 5x5 means of many photosites side by side; each
// must be channelMean5's to the bit, broken samples, edges of runs and short
// runs included, in either Bayer phase.
void OpposedHighlightsTest::laneMeansMatchOneByOne()
{
    for (const char *order : {"RGGB", "GBRG"}) {
        const synth::Pattern bayer = synth::bayer(order);
        int pattern[6][6] = {};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                pattern[y][x] = bayer.cells[y % 2][x % 2];
        opposed::State s;
        s.width = 37;
        s.height = 11;
        s.patternSize = 2;
        s.pattern = pattern;
        s.L.resize(std::size_t(s.width) * s.height);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-0.05f, 2.0f);
        for (float &v : s.L)
            v = value(random);
        const float broken[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
        for (int i = 0; i < 40; ++i)
            s.L[random() % s.L.size()] = broken[i % 3];
        // A window with no finite sample of its colour at all.
        for (int y = 3; y <= 7; ++y)
            for (int x = 18; x <= 22; ++x)
                s.L[std::size_t(y) * s.width + x] = broken[0];

        // Runs along the row (every photosite of the phase), of 5 with a
        // short last one and of the full lane count, and photosites apart
        // (every other one of the phase).
        const struct {
            int spacing, lanes;
        } groupings[] = {{2, 5}, {2, opposed::kMeanLanes}, {4, 5}, {4, opposed::kMeanLanes}};
        for (const auto [spacing, lanes] : groupings)
            for (int y = 2; y < s.height - 2; ++y)
                for (int phase = 0; phase < 2; ++phase) {
                    std::vector<int> xs;
                    for (int x = 2 + phase; x <= s.width - 3; x += spacing)
                        xs.push_back(x);
                    for (std::size_t from = 0; from < xs.size(); from += std::size_t(lanes)) {
                        const int count = int(std::min<std::size_t>(std::size_t(lanes), xs.size() - from));
                        for (int k = 0; k < 3; ++k) {
                            float mean[opposed::kMeanLanes];
                            bool found[opposed::kMeanLanes];
                            opposed::bayerMeans5(s, y, xs.data() + from, count, k, mean, found);
                            for (int j = 0; j < count; ++j) {
                                float one = 0;
                                const bool any = s.channelMean5(y, xs[from + std::size_t(j)], k, one);
                                QCOMPARE(found[j], any);
                                if (std::memcmp(&one, &mean[j], sizeof one) != 0)
                                    QFAIL(qPrintable(
                                        QStringLiteral(
                                            "%1 lanes %7 row %2 column %3 colour %4: %5, one by one %6")
                                            .arg(order)
                                            .arg(y)
                                            .arg(xs[from + std::size_t(j)])
                                            .arg(k)
                                            .arg(double(mean[j]), 0, 'g', 9)
                                            .arg(double(one), 0, 'g', 9)
                                            .arg(lanes)));
                            }
                        }
                    }
                }
    }
}

QTEST_GUILESS_MAIN(OpposedHighlightsTest)
#include "tst_opposedhighlights.moc"
