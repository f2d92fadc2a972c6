// Skin tone uniformity: what is left alone, what takes the picked hue and
// chroma, and hostile values.
#include "ColourScene.h"
#include "ops/colour/Oklab.h"
#include "ops/colour/SkinTone.h"

#include <QtTest>

#include <limits>

namespace {

// One Oklab colour. The member order matters, since polar fills it by position.
struct Lab {
    float L, a, b;
};

std::vector<float> fromLab(const std::vector<Lab> &colours)
{
    std::vector<float> p;
    for (const Lab &c : colours) {
        float r, g, b;
        oklabToRec2020(c.L, c.a, c.b, r, g, b);
        p.insert(p.end(), {r, g, b, 0.5f});
    }
    return p;
}

// The index counts pixels, not floats.
Lab labOf(const std::vector<float> &p, std::size_t i)
{
    Lab c;
    rec2020ToOklab(p[i * 4], p[i * 4 + 1], p[i * 4 + 2], c.L, c.a, c.b);
    return c;
}

// Turns hue and chroma into a and b; 57.29578 is the number of degrees in a radian. A hue of 90
// with chroma 0.08 gives a near 0 and b = 0.08.
Lab polar(float L, float chroma, float degrees)
{
    return {L, chroma * std::cos(degrees / 57.29578f), chroma * std::sin(degrees / 57.29578f)};
}

} // namespace

// In the calls below, the first three numbers are the picked hue in degrees, the picked chroma and
// the full width of the hue range. The next two set the pull towards that hue and chroma, the
// sixth is lightness smoothing and the last argument is blotch removal.
class SkinToneTest : public QObject {
    Q_OBJECT

private slots:
    // Outside the hue range, too grey, too dark or too light: bit-identical.
    void leftAlone()
    {
        // The first colour is 30 degrees off the picked hue, while a range of 30 reaches only 15
        // to either side. The other three have exactly the picked hue, so only their chroma or
        // lightness can exclude them.
        std::vector<float> p = fromLab({polar(0.6f, 0.08f, 60 + 30), polar(0.6f, 0.01f, 60),
                                        polar(0.11f, 0.08f, 60), polar(0.985f, 0.02f, 60)});
        p.insert(p.end(), {-0.2f, -0.1f, 0.0f, 0.5f}); // black with negative channels
        const std::vector<float> before = p;
        applySkinTone(60, 0.05, 30, 1, 1, 1, p.data(), 5, 1, 5, 1);
        // Comparing bytes also tells -0 from 0, which float equality would not.
        QVERIFY(std::memcmp(p.data(), before.data(), p.size() * sizeof(float)) == 0);
        applySkinTone(60, 0.05, 30, 0, 0, 0, p.data(), 5, 1, 5, 0);
        QVERIFY(std::memcmp(p.data(), before.data(), p.size() * sizeof(float)) == 0);
    }

    // Full weight and full strength take exactly the picked hue and chroma;
    // the range is clamped to 5..90.
    void takesPicked()
    {
        std::vector<float> p = fromLab({polar(0.6f, 0.08f, 70)});
        applySkinTone(60, 0.05, 120, 1, 1, 0, p.data(), 1, 1, 1, 0); // 10 degrees off, inside 90 / 2
        // Undoes polar to read the hue and chroma back. The tolerances cover the trip through Rec.
        // 2020 and back, and lightness must hold because its strength is 0.
        const Lab c = labOf(p, 0);
        QVERIFY(std::fabs(std::hypot(c.a, c.b) - 0.05f) < 1e-4f);
        QVERIFY(std::fabs(std::atan2(c.b, c.a) * 57.29578f - 60) < 0.05f);
        QVERIFY(std::fabs(c.L - 0.6f) < 1e-4f);

        // A range of 5 reaches 2.5 degrees to either side of 60, so a hue of 66 gets no weight
        // even at full strength.
        std::vector<float> narrow = fromLab({polar(0.6f, 0.08f, 66)});
        const std::vector<float> before = narrow;
        applySkinTone(60, 0.05, 2, 1, 1, 0, narrow.data(), 1, 1, 1, 0); // acts as 5: 6 degrees is out
        QVERIFY(narrow == before);
    }

    // Lightness smoothing and blotch removal even out a blotchy patch of skin.
    void evensLightness()
    {
        const int w = 120, h = 80;
        std::vector<Lab> colours;
        // A checkerboard of 12-pixel squares with lightness 0.57 and 0.63, all at the picked hue
        // and chroma, so lightness is the only thing left to even out.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                colours.push_back(polar(0.6f + ((x / 12 + y / 12) % 2 ? 0.03f : -0.03f), 0.07f, 50));
        const std::vector<float> picture = fromLab(colours);
        // Looks only at the inner 60 x 40 pixels, away from the borders. The distance is taken
        // from a fixed 0.6, about 0.03 for the input, so a shift of the whole patch counts against
        // the result as much as leftover blotches do.
        const auto spread = [&](const std::vector<float> &p) { // mean distance from the mean lightness
            double sum = 0;
            int count = 0;
            for (int y = 20; y < 60; ++y)
                for (int x = 30; x < 90; ++x, ++count)
                    sum += std::fabs(labOf(p, std::size_t(y * w + x)).L - 0.6f);
            return sum / count;
        };
        std::vector<float> smoothed = picture;
        applySkinTone(50, 0.07, 30, 0, 0, 1, smoothed.data(), w, h, 4000, 0);
        QVERIFY(spread(smoothed) < 0.5f * spread(picture));
        std::vector<float> evened = picture;
        applySkinTone(50, 0.07, 30, 0, 0, 0, evened.data(), w, h, 4000, 1);
        QVERIFY(spread(evened) < spread(picture));
        // Every strength is at one half here, so all the steps take part in the comparison between
        // worker counts.
        QVERIFY(colourtest::sameWithAnyWorkers(picture, [&](std::vector<float> &p) {
            applySkinTone(50, 0.07, 30, 0.5, 0.5, 0.5, p.data(), w, h, 4000, 0.5);
        }));
    }

    void hostileValues()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 7}, std::pair{9, 1}}) {
            std::vector<float> p = colourtest::scene(w, h);
            p[0] = std::numeric_limits<float>::quiet_NaN();
            p[1] = std::numeric_limits<float>::infinity();
            applySkinTone(nan, 1e300, -1e300, 1e300, nan, 1, p.data(), w, h, std::numeric_limits<int>::max(),
                          1e300);
            applySkinTone(1e300, nan, nan, 1, 1, 1, p.data(), w, h, -4, 1);
            // Passes the fourth channel, the first pixel that was given bad values, and any finite
            // value that is not negative. Anything else must equal the input, so a negative
            // channel is accepted only where the pixel was left alone.
            for (std::size_t i = 0; i < p.size(); ++i)
                QVERIFY(i % 4 == 3 || i < 3 || (std::isfinite(p[i]) && p[i] >= 0) ||
                        p[i] == picturePixel(w, h, i));
        }
    }

private:
    // Builds the whole scene again for one value, which relies on scene giving the same picture
    // for the same size. The check above reaches it only when its other conditions fail.
    static float picturePixel(int w, int h, std::size_t i) { return colourtest::scene(w, h)[i]; }
};

QTEST_APPLESS_MAIN(SkinToneTest)
#include "tst_skin_tone.moc"
