// The polariser's sky halo in vectors (shaders/cpu/HaloRows) against the
// straight per-pixel form: every offset read across the pixel, all of them
// met by max. Mirrored offsets share their reads in the vector form, so the
// cases pin down one live side, both sides live, and offsets without a
// mirror, on every vector width.
#include "VectorTarget.h"
#include "shaders/cpu/Exposure.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using compute::expose::HaloMap;
using compute::expose::HaloOffset;

namespace {

// Builds a small synthetic picture, works out the halo's strength and edge for each pixel in
// scalar code, and compares them with what the row functions write on each vector target. The
// pixels go from landscape() through haloPlanesRow() into five padded planes, which haloRow()
// reads at the offsets; straight() reads the same picture directly. The planes of every row must
// be filled before the first haloRow(), because offsets reach into rows above and below.
struct Rgb {
    float r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgba;
    Rgb at(int x, int y) const
    {
        // Reads outside the picture repeat its border pixel, so (-3, 0) gives (0, 0). The map's
        // side margins hold the same copies.
        x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
        const float *p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        return {std::max(p[0], 0.0f), std::max(p[1], 0.0f), std::max(p[2], 0.0f)};
    }
};

float sstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float luma(Rgb c)
{
    return 0.2627f * c.r + 0.6780f * c.g + 0.0593f * c.b;
}
float lengthOf(float r, float g, float b)
{
    return std::sqrt(r * r + g * g + b * b);
}
float skyWeight(Rgb c, float exposure)
{
    // A ratio free of brightness: the top sky row gives (0.5 - 0.09) / 0.59 = 0.69, past 0.38, so
    // it counts fully as blue. The floor makes black 0 instead of 0 / 0.
    const float blue = (c.b - c.r) / std::max(c.b + c.r, 1e-6f);
    return sstep(0.12f, 0.38f, blue) * sstep(0.06f, 0.25f, luma(c) * exposure);
}

// Strength and edge at (x, y), unscaled, the straight way.
std::array<float, 2> straight(const Picture &p, const std::vector<HaloOffset> &offsets, int x, int y,
                              float exposure)
{
    const Rgb c = p.at(x, y);
    const float Y = luma(c);
    float best = 0, edge = 0;
    for (const HaloOffset &o : offsets) {
        // a has to be the sky and b the dark side opposite; a mirrored offset swaps the two roles.
        const Rgb a = p.at(x + o.x, y + o.y), b = p.at(x - o.x, y - o.y);
        const float Ya = luma(a), Yb = luma(b);
        const float skyDark = skyWeight(a, exposure) * (1 - skyWeight(b, exposure)) *
                              (1 - sstep(0.55f, 0.85f, Yb / std::max(Ya, 1e-6f)));
        // Where the pixel's luma lies between the two sides: with Ya 0.19, Yb 0.05 and Y 0.12 the
        // share is 0.5.
        const float share = std::clamp((Y - Yb) / std::max(Ya - Yb, 1e-6f), 0.0f, 1.0f);
        const float mr = b.r + (a.r - b.r) * share, mg = b.g + (a.g - b.g) * share,
                    mb = b.b + (a.b - b.b) * share;
        // The colour's distance from the mix of both sides at that share, relative to their
        // lengths: 0 is an exact match, and from 0.40 on the offset adds no strength.
        const float off = lengthOf(c.r - mr, c.g - mg, c.b - mb) /
                          std::max(lengthOf(c.r, c.g, c.b) + lengthOf(mr, mg, mb), 1e-6f);
        best = std::max(best, skyDark * share * (1 - sstep(0.12f, 0.40f, off)));
        // The edge leaves out share and colour match, so it depends on the two sides alone and not
        // on the pixel between them.
        if (o.nearest)
            edge = std::max(edge, skyDark);
    }
    return {best, edge};
}

// Sky over dark trees, with a grey ramp below; `scale` sets its brightness.
Picture landscape(float scale)
{
    Picture p{48, 30, {}};
    p.rgba.resize(std::size_t(p.width) * std::size_t(p.height) * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            float *q = &p.rgba[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4];
            // The remainder runs from 0 to 4, so brightness varies between 0.85 and 1.15 and
            // neighbours differ.
            const float ripple = 1.0f + 0.15f * float((x * 7 + y * 13) % 5 - 2) / 2.0f;
            Rgb c{0.2f, 0.2f, 0.2f};
            // Trees stand in columns 7 to 11 of every 12, with uneven tops: column 7 turns dark
            // from row 5 on.
            if (y < 16 && !((x % 12) > 6 && y > 4 + x % 7))
                c = {0.09f + 0.01f * float(y), 0.2f, 0.5f};
            else if (y < 16)
                c = {0.03f, 0.05f, 0.02f};
            else
                c = {0.02f * float(x % 20), 0.02f * float(x % 20), 0.02f * float(x % 20)};
            q[0] = c.r * ripple * scale, q[1] = c.g * ripple * scale, q[2] = c.b * ripple * scale, q[3] = 1;
        }
    return p;
}

} // namespace

class HaloRowsTest : public QObject {
    Q_OBJECT
private slots:
    void matchesStraightForm_data();
    void matchesStraightForm();
};

void HaloRowsTest::matchesStraightForm_data()
{
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("exposure");
    QTest::addColumn<bool>("mirrored");
    // Pairs read the same neighbours; in daylight at most one side counts.
    QTest::newRow("sky over trees, mirrored pairs") << 1.0f << 1.0f << true;
    // Both lumas below 1e-6: both sides of a pair count at once.
    QTest::newRow("near-black sky at a huge gain") << 1e-6f << 8e5f << true;
    // Same picture and exposure as the first case, so only the offset list differs.
    QTest::newRow("offsets without a mirror") << 1.0f << 1.0f << false;
}

void HaloRowsTest::matchesStraightForm()
{
    QFETCH(float, scale);
    QFETCH(float, exposure);
    QFETCH(bool, mirrored);
    const Picture p = landscape(scale);
    std::vector<HaloOffset> offsets;
    if (mirrored) {
        std::array<HaloOffset, 48> all{};
        compute::expose::Polariser::haloOffsets(p.width, p.height, 0.6f, all);
        offsets.assign(all.begin(), all.end());
    } else {
        // No entry is another's negation, and two are marked nearest so the edge output is
        // exercised too.
        offsets = {{2, 1, true}, {-3, 0, false}, {0, 4, false}, {3, -2, true}};
    }
    int margin = 0;
    for (const HaloOffset &o : offsets)
        margin = std::max(margin, std::abs(o.x));

    // On every vector width the rows are built for that this processor runs.
    int live = 0;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const VectorTarget as(target);
        // The map: planes of the whole picture with edge copies either side.
        HaloMap map;
        map.rows = map.height = p.height;
        map.margin = margin;
        // Both margins plus 64 spare floats at the right; with a margin of 3 that is 48 + 6 + 64 =
        // 118.
        map.stride = p.width + 2 * margin + 64;
        std::vector<float> planes[5];
        for (int k = 0; k < 5; ++k) {
            planes[k].resize(std::size_t(map.stride) * std::size_t(p.height));
            // The map only points into these vectors, so they must not be resized from here on.
            map.planes[k] = planes[k].data();
        }
        for (int y = 0; y < p.height; ++y) {
            float *row[5];
            // Points at pixel 0, past the left margin, while map.planes points at the margin's
            // start.
            for (int k = 0; k < 5; ++k)
                row[k] = planes[k].data() + std::size_t(y) * std::size_t(map.stride) + std::size_t(margin);
            compute::expose::haloPlanesRow(&p.rgba[std::size_t(y) * std::size_t(p.width) * 4], p.width,
                                           exposure, row);
            for (int k = 0; k < 5; ++k) {
                std::fill(row[k] - margin, row[k], row[k][0]);
                // Fills the spare floats as well as the right margin: 67 copies when the margin is
                // 3.
                std::fill(row[k] + p.width, row[k] - margin + map.stride, row[k][p.width - 1]);
            }
        }

        std::vector<float> best(std::size_t(p.width)), edge(std::size_t(p.width));
        // Restarted for each target, so the final count is one target's pixels and not a sum.
        live = 0;
        for (int y = 0; y < p.height; ++y) {
            compute::expose::haloRow(map, offsets.data(), int(offsets.size()), y,
                                     &p.rgba[std::size_t(y) * std::size_t(p.width) * 4], p.width, 0.5f,
                                     best.data(), edge.data());
            for (int x = 0; x < p.width; ++x) {
                const auto want = straight(p, offsets, x, y, exposure);
                live += want[0] > 0.001f ? 1 : 0;
                // haloRow() was given a strength of 0.5, which scales both outputs, so the
                // unscaled reference is halved here.
                if (std::abs(best[std::size_t(x)] - 0.5f * want[0]) > 2e-5f ||
                    std::abs(edge[std::size_t(x)] - 0.5f * want[1]) > 2e-5f)
                    QFAIL(qPrintable(QStringLiteral("%7 (%1, %2): %3, %4 where %5, %6")
                                         .arg(x)
                                         .arg(y)
                                         .arg(best[std::size_t(x)])
                                         .arg(edge[std::size_t(x)])
                                         .arg(0.5f * want[0])
                                         .arg(0.5f * want[1])
                                         .arg(QString::fromLatin1(hwy::TargetName(target)))));
            }
        }
    }
    // Guards against an empty pass: two results that are zero everywhere would agree as well.
    QVERIFY2(live > 20, "the halo should reach well into the picture");
}

QTEST_MAIN(HaloRowsTest)
#include "tst_halorows.moc"
