/*
 * Learns how the camera's JPEG differs from the curve-mapped rendering in Oklab chroma, hue and
 * lightness, and keeps the answer as a table by chroma and hue. The fit reduces both pictures to
 * one coarse grid, finds the small shift that aligns them, weights the cells that can be compared,
 * and solves the table from weighted sums. Refinement reads a later display picture on the same
 * grid and folds the remaining difference into the table. It relies on the grids and weights
 * stored by a successful fit, so the fit has to come first. Both paths share the solver and end by
 * constraining the table.
 */
#include "ops/colour/MatchedHues.h"

#include "ops/colour/CameraPicture.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int kColumns = 128;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Oklab chroma at which each of the four table rows sits. A cell between two levels is split
// linearly between their rows; below 0.02 or above 0.20 it counts wholly for the end row.
constexpr double kLevels[4] = {0.02, 0.07, 0.13, 0.20};

float cleaned(float v)
{
    // A NaN fails v > 0, so NaN, negative and infinite samples become 0 and one bad pixel can't
    // spoil the mean of its cell.
    return v > 0 && std::isfinite(v) ? v : 0.0f;
}

float chromaAt(const std::vector<float> &lab, std::size_t cell)
{
    return std::sqrt(lab[cell * 3 + 1] * lab[cell * 3 + 1] + lab[cell * 3 + 2] * lab[cell * 3 + 2]);
}

float hueAt(const std::vector<float> &lab, std::size_t cell)
{
    return std::atan2(lab[cell * 3 + 2], lab[cell * 3 + 1]);
}

void emptied(MatchedColor &color)
{
    color = MatchedColor{};
}

} // namespace

void oklabGrid(const QImage &picture, double aspect, int columns, int rows, std::vector<float> &lab,
               std::vector<float> *middle)
{
    // The outputs are sized and zeroed before the picture is checked, so an unreadable picture
    // leaves a black grid of the requested size, not stale values.
    lab.assign(std::size_t(std::max(rows, 0)) * std::size_t(std::max(columns, 0)) * 3, 0.0f);
    if (middle)
        middle->assign(std::size_t(std::max(rows, 0)) * std::size_t(std::max(columns, 0)), 0.0f);
    const QImage rgb = camerapicture::asRgb8(picture);
    if (rgb.isNull() || rows <= 0 || columns <= 0)
        return;
    const int W = rgb.width(), H = rgb.height();
    int x0 = 0, y0 = 0, wc = W, hc = H;
    // Crops only when the proportions differ by more than about 0.2%, so rounding in the picture's
    // size doesn't trigger it. A 6000 x 4000 picture at aspect 16/9 keeps 3375 rows, starting at
    // row 312.
    if (std::isfinite(aspect) && aspect > 0) {
        const double ratio = double(W) / H;
        if (ratio > 1.002 * aspect) {
            wc = std::clamp(int(std::lround(aspect * H)), 1, W);
            x0 = (W - wc) / 2;
        } else if (ratio < aspect / 1.002) {
            hc = std::clamp(int(std::lround(W / aspect)), 1, H);
            y0 = (H - hc) / 2;
        }
    }
    const auto &decode = camerapicture::decodeTable();
    // Rows of cells on the pool, each cell worked out as on one thread: the
    // fits run after the decode, with the picture waiting.
    workers::forRows(
        rows,
        [&](int firstRow, int lastRow) {
            for (int g = firstRow; g < lastRow; ++g) {
                const int top = int(static_cast<long long>(g) * hc / rows);
                // At least one pixel per cell: when the grid is finer than the picture,
                // neighbouring cells share pixels and count can't be 0 in the divisions below.
                const int bottom = std::max(top + 1, int(static_cast<long long>(g + 1) * hc / rows));
                // Strides thin out large cells: a 40-pixel span is read at every 5th pixel, 8
                // samples, while spans under 16 pixels are read in full.
                const int rowStep = std::max(1, (bottom - top) / 8);
                for (int c = 0; c < columns; ++c) {
                    const int left = int(static_cast<long long>(c) * wc / columns);
                    const int right = std::max(left + 1, int(static_cast<long long>(c + 1) * wc / columns));
                    const int columnStep = std::max(1, (right - left) / 8);
                    double linear[3] = {0, 0, 0}, bytes[3] = {0, 0, 0};
                    int count = 0;
                    for (int y = top; y < bottom; y += rowStep) {
                        const uchar *row = rgb.constScanLine(std::min(y0 + y, H - 1));
                        for (int x = left; x < right; x += columnStep, ++count) {
                            const uchar *p = row + std::size_t(std::min(x0 + x, W - 1)) * 3;
                            // Two means are kept: the decoded one goes to Oklab, because light has
                            // to be averaged before the non-linear conversion, and the byte one
                            // serves the near-white test in fitMatchedHues.
                            for (int k = 0; k < 3; ++k)
                                linear[k] += decode[p[k]], bytes[k] += p[k];
                        }
                    }
                    const std::size_t cell = std::size_t(g) * std::size_t(columns) + std::size_t(c);
                    const auto oklab = camerapicture::oklabFromSrgb(
                        float(linear[0] / count), float(linear[1] / count), float(linear[2] / count));
                    std::copy(oklab.begin(), oklab.end(), lab.begin() + std::ptrdiff_t(cell * 3));
                    if (middle) {
                        double m[3] = {bytes[0] / count, bytes[1] / count, bytes[2] / count};
                        std::sort(m, m + 3);
                        (*middle)[cell] = float(m[1]);
                    }
                }
            }
        },
        0, 4);
}

// Turns the sums of one ring of 16 hue bins into corrections, pulling each bin toward the prior by
// how little weight it holds, then smoothing round the ring. lambda must be above 0, or an empty
// bin would divide 0 by 0.
HueBinResult shrinkHueBins(const std::array<HueBinSums, 16> &sums, double lambda, const HueBinResult &prior)
{
    HueBinResult raw;
    for (std::size_t i = 0; i < 16; ++i) {
        const HueBinSums &s = sums[i];
        // A ratio of sums, not a mean of ratios, so cells with hardly any chroma can't dominate. A
        // bin without usable sums takes the prior's value.
        const double gain = s.current > 1e-9 ? s.camera / s.current : prior.gain[i];
        const double lightness = s.currentL > 1e-9 ? s.cameraL / s.currentL : prior.lightness[i];
        // The angle comes from summed sines and cosines, which average correctly across the wrap.
        // Both sums are 0 for an empty bin or one whose camera cells are grey; atan2 would then
        // report a shift of 0 instead of the prior's.
        const double hue = s.sine == 0 && s.cosine == 0 ? prior.hue[i] : std::atan2(s.sine, s.cosine);
        // k is the trust in the bin's own measurement: 0 when empty, 0.5 when its weight equals
        // lambda. With a prior gain of 1.0, a measured 1.6 and k = 0.5, the result is 1.3.
        const double k = s.weight / (lambda + s.weight);
        raw.gain[i] = float(prior.gain[i] + (std::clamp(gain, 0.4, 2.6) - prior.gain[i]) * k);
        raw.hue[i] = float(prior.hue[i] + (std::clamp(hue, -0.5, 0.5) - prior.hue[i]) * k);
        raw.lightness[i] =
            float(prior.lightness[i] + (std::clamp(lightness, 0.8, 1.25) - prior.lightness[i]) * k);
    }
    const auto smooth = [](const std::array<float, 16> &v) {
        std::array<float, 16> out;
        // Circular 1-2-1 smoothing, so bins 15 and 0 are neighbours. A lone 1.4 among 1.0s becomes
        // 1.2 and lifts both its neighbours to 1.1.
        for (std::size_t i = 0; i < 16; ++i)
            out[i] = 0.25f * v[(i + 15) % 16] + 0.5f * v[i] + 0.25f * v[(i + 1) % 16];
        return out;
    };
    return {smooth(raw.gain), smooth(raw.hue), smooth(raw.lightness)};
}

// Measures what still separates currentLab from the JPEG, in two stages: the chroma rows pooled
// per hue first, then each row shrunk toward that pooled answer. The result is relative to
// currentLab, so it is a whole table when given renderLab and a correction to the existing table
// when given a later display. On failure ok is false and the table holds zero gains, which must
// not be applied.
void solveHueCorrections(HueTable &table, const MatchedColor &color, const std::vector<float> &currentLab,
                         bool &ok)
{
    table.fill(HueCorrection{0, 0, 0});
    ok = false;
    const std::size_t cells = color.weights.size();
    if (cells == 0 || color.renderLab.size() < cells * 3 || color.jpegLab.size() < cells * 3 ||
        currentLab.size() < cells * 3)
        return;
    std::array<HueBinSums, 64> acc{};
    double totalWeight = 0, totalCamera = 0, totalCurrent = 0;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const double w = color.weights[cell];
        if (!(w > 0))
            continue;
        const double current = chromaAt(currentLab, cell);
        // A cell that is nearly grey at present has no meaningful hue, and its chroma can't be
        // scaled toward the camera's.
        if (current < 1e-4)
            continue;
        const double camera = chromaAt(color.jpegLab, cell), fitted = chromaAt(color.renderLab, cell);
        // Bins are chosen from the original rendering's hue and chroma, even in refinement, so a
        // cell feeds the same table entries in each round however far the display has moved.
        double angle = hueAt(color.renderLab, cell);
        if (angle < 0)
            angle += kTwoPi;
        const double t = 16 * angle / kTwoPi;
        // The modulo also covers an angle that rounds up to a full turn, where t is 16.
        const int h = int(t) % 16, next = (h + 1) % 16;
        const double f = t - std::floor(t);
        // Picks the lower of the two rows around the chroma; q is the upper row's share. Chroma
        // 0.10 gives l = 1 and q = (0.10 - 0.07) / 0.06 = 0.5.
        const int l = fitted <= 0.07 ? 0 : fitted <= 0.13 ? 1 : 2;
        const double q = std::clamp((fitted - kLevels[l]) / (kLevels[l + 1] - kLevels[l]), 0.0, 1.0);
        double dh = hueAt(color.jpegLab, cell) - hueAt(currentLab, cell);
        // Brings the difference into half a turn either way: hues of 3.0 and -3.0 differ by 6.0,
        // which becomes about -0.28.
        dh -= kTwoPi * std::round(dh / kTwoPi);
        // The smaller chroma weights the hue vote, since the angle is unreliable when either
        // colour is close to grey.
        const double m = std::min(current, camera);
        const double currentL = currentLab[cell * 3], cameraL = color.jpegLab[cell * 3];
        // Bilinear split over two rows and two hue bins; the four shares add up to w, so the total
        // weight is preserved.
        const struct {
            int row, bin;
            double share;
        } parts[4] = {{l, h, w * (1 - f) * (1 - q)},
                      {l, next, w * f * (1 - q)},
                      {l + 1, h, w * (1 - f) * q},
                      {l + 1, next, w * f * q}};
        for (const auto &part : parts) {
            HueBinSums &s = acc[std::size_t(part.row * 16 + part.bin)];
            const double u = part.share;
            s.weight += u, s.current += u * current, s.camera += u * camera;
            s.currentL += u * currentL, s.cameraL += u * cameraL;
            s.cosine += u * m * std::cos(dh), s.sine += u * m * std::sin(dh);
        }
        totalWeight += w, totalCamera += w * camera, totalCurrent += w * current;
    }
    ok = totalWeight > 0 && totalCurrent > 1e-6;
    if (!ok)
        return;
    HueBinResult prior;
    // The starting prior is one chroma gain for the whole picture, with no hue shift or lightness
    // change, so sparse hues follow the overall tendency.
    prior.gain.fill(float(std::clamp(totalCamera / totalCurrent, 0.5, 2.2)));
    prior.hue.fill(0);
    prior.lightness.fill(1);
    // Scales with the total, so the shrinkage doesn't depend on grid size: a pooled hue bin
    // holding 2% of the weight is trusted by half.
    const double lambda = 0.02 * totalWeight;
    std::array<HueBinSums, 16> pooled{};
    for (int row = 0; row < 4; ++row)
        for (int bin = 0; bin < 16; ++bin) {
            const HueBinSums &s = acc[std::size_t(row * 16 + bin)];
            HueBinSums &p = pooled[std::size_t(bin)];
            p.weight += s.weight, p.current += s.current, p.camera += s.camera, p.currentL += s.currentL;
            p.cameraL += s.cameraL, p.cosine += s.cosine, p.sine += s.sine;
        }
    const HueBinResult pooledResult = shrinkHueBins(pooled, lambda, prior);
    for (int row = 0; row < 4; ++row) {
        std::array<HueBinSums, 16> sums;
        std::copy(acc.begin() + row * 16, acc.begin() + row * 16 + 16, sums.begin());
        // Half the lambda, because the pooled weight is now divided among four rows; a row's bin
        // reaches half trust at 1% of the total.
        const HueBinResult r = shrinkHueBins(sums, lambda / 2, pooledResult);
        for (std::size_t bin = 0; bin < 16; ++bin)
            table[std::size_t(row) * 16 + bin] = {r.gain[bin], r.hue[bin], r.lightness[bin]};
    }
}

// Bounds each entry, then limits how fast the gain may fall from one chroma row to the next, so
// that more input chroma still gives more output chroma.
void constrainHueTable(MatchedColor &color)
{
    for (HueCorrection &c : color.table) {
        c.chromaGain = std::clamp(c.chromaGain, 0.5f, 2.2f);
        c.hueShift = std::clamp(c.hueShift, -0.5f, 0.5f);
        c.lightnessGain = std::clamp(c.lightnessGain, 0.85f, 1.2f);
    }
    // With the gain linear between two levels, output chroma is chroma times gain, and its slope
    // is linear too; holding it at 0.33 or more at both ends therefore holds it in between. Only
    // the upper row is raised, and rows go upward because each g1 is the next pair's g0. For
    // levels 0.07 and 0.13 with gains 2.0 and 0.9, the first test passes (0.72), the second gives
    // -1.48, and g1 becomes about 1.47.
    for (int bin = 0; bin < 16; ++bin)
        for (int k = 0; k < 3; ++k) {
            const double d = kLevels[k + 1] - kLevels[k];
            const double g0 = color.table[std::size_t(k * 16 + bin)].chromaGain;
            float &g1 = color.table[std::size_t((k + 1) * 16 + bin)].chromaGain;
            if (g0 + (kLevels[k] / d) * (g1 - g0) < 0.33)
                g1 = float(g0 + (0.33 - g0) * d / kLevels[k]);
            const double r = kLevels[k + 1] / d;
            if (g1 + r * (g1 - g0) < 0.33)
                g1 = float((r * g0 + 0.33) / (1 + r));
        }
}

// Builds the table from scratch. Too small a picture, poor alignment or too little colour return a
// result with valid false and empty grids.
MatchedColor fitMatchedHues(const float *rgba, int width, int height, const QImage &cameraJpeg,
                            const MatchedCurve &curve)
{
    MatchedColor color;
    if (!rgba || cameraJpeg.isNull() || width < 64 || height < 64)
        return color;
    // Keeps cells roughly square: 6000 x 4000 gives 85 rows. The minimum of 16 leaves rows to work
    // with inside the margins used below.
    const int rows = std::max(16, int(std::lround(128.0 * height / width)));
    const std::size_t cells = std::size_t(rows) * kColumns;

    std::vector<float> render(cells * 3), peaks(cells);
    workers::forRows(
        rows,
        [&](int firstRow, int lastRow) {
            for (int g = firstRow; g < lastRow; ++g) {
                const int top = int(static_cast<long long>(height) * g / rows);
                const int bottom = std::max(top + 1, int(static_cast<long long>(height) * (g + 1) / rows));
                const int rowStep = std::max(1, (bottom - top) / 6);
                for (int c = 0; c < kColumns; ++c) {
                    const int left = int(static_cast<long long>(width) * c / kColumns);
                    const int right =
                        std::max(left + 1, int(static_cast<long long>(width) * (c + 1) / kColumns));
                    const int columnStep = std::max(1, (right - left) / 6);
                    double sum[3] = {0, 0, 0};
                    float peak = 0;
                    int count = 0;
                    for (int y = top; y < bottom; y += rowStep)
                        for (int x = left; x < right; x += columnStep, ++count) {
                            const float *p =
                                rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                            for (int k = 0; k < 3; ++k) {
                                sum[k] += cleaned(p[k]);
                                // The peak is taken before averaging and before the curve, so a
                                // few clipped samples still show up in a cell whose mean looks
                                // harmless.
                                peak = std::max(peak, cleaned(p[k]));
                            }
                        }
                    const std::size_t cell = std::size_t(g) * kColumns + std::size_t(c);
                    const auto mapped = mapThroughCurve(
                        curve, {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)});
                    const auto lab = camerapicture::oklabFromRec2020(mapped[0], mapped[1], mapped[2]);
                    std::copy(lab.begin(), lab.end(), render.begin() + std::ptrdiff_t(cell * 3));
                    peaks[cell] = peak;
                }
            }
        },
        0, 4);
    std::vector<float> jpeg, middle;
    oklabGrid(cameraJpeg, double(width) / height, kColumns, rows, jpeg, &middle);

    // Alignment: the shift of the JPEG's grid whose lightness correlates best.
    // Each shift's sums on a thread of its own, the best one picked in order.
    const double n = double(kColumns - 8) * (rows - 8);
    std::array<double, 49> correlations{};
    workers::forEach(49, 0, [&](int shift) {
        // Numbers 0 to 48 encode both offsets, each from -3 to 3; 24 is no shift.
        const int i = shift / 7 - 3, j = shift % 7 - 3;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int row = 4; row <= rows - 5; ++row)
            for (int column = 4; column <= kColumns - 5; ++column) {
                const double x = render[(std::size_t(row) * kColumns + std::size_t(column)) * 3];
                const double y = jpeg[(std::size_t(row + i) * kColumns + std::size_t(column + j)) * 3];
                sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
            }
        // Pearson correlation of lightness, which ignores overall brightness and contrast
        // differences. A flat picture has no variance and scores 0 instead of dividing by zero.
        const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        correlations[std::size_t(shift)] =
            vx > 1e-9 && vy > 1e-9 ? (sxy - sx * sy / n) / std::sqrt(vx * vy) : 0.0;
    });
    double best = -2;
    int bestI = 0, bestJ = 0;
    for (int shift = 0; shift < 49; ++shift)
        if (correlations[std::size_t(shift)] > best)
            best = correlations[std::size_t(shift)], bestI = shift / 7 - 3, bestJ = shift % 7 - 3;
    // Below this the two pictures can't be matched cell by cell, and hue differences would come
    // from different subjects.
    if (!(best >= 0.85))
        return color;

    color.gridWidth = kColumns;
    color.gridHeight = rows;
    color.renderLab = render;
    color.jpegLab.assign(cells * 3, 0.0f);
    color.weights.assign(cells, 0.0f);
    // The curve's scale is gamma-encoded while the peaks are linear, hence the power. Cells with a
    // sample near or above the top of the curve's input are left out.
    const float peakLimit = 0.98f * std::pow(curve.scale, 2.2f);
    // The margin is 5 here: 3 for the shift, 1 for the neighbours read below, and one to spare.
    // Cells outside it keep weight 0.
    for (int row = 5; row <= rows - 6; ++row)
        for (int column = 5; column <= kColumns - 6; ++column) {
            const std::size_t cell = std::size_t(row) * kColumns + std::size_t(column);
            const std::size_t shifted = std::size_t(row + bestI) * kColumns + std::size_t(column + bestJ);
            std::copy(jpeg.begin() + std::ptrdiff_t(shifted * 3),
                      jpeg.begin() + std::ptrdiff_t(shifted * 3 + 3),
                      color.jpegLab.begin() + std::ptrdiff_t(cell * 3));
            const float renderL = render[cell * 3], jpegL = jpeg[shifted * 3];
            const float chroma = chromaAt(render, cell);
            if (middle[shifted] > 240 || !(peaks[cell] <= peakLimit) || renderL < 0.08f || renderL > 0.97f ||
                jpegL < 0.08f || jpegL > 0.97f || chroma < 0.012f)
                continue;
            // Mean difference of the JPEG cell from its 3 x 3 neighbourhood. At edges a small
            // misalignment compares different colours, so weight falls with detail: a chroma of
            // 0.10 and a mean difference of 0.03 give e = 1 and a weight of 0.05.
            double K = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::size_t other =
                        std::size_t(row + bestI + dy) * kColumns + std::size_t(column + bestJ + dx);
                    for (int k = 0; k < 3; ++k)
                        K += std::fabs(jpeg[other * 3 + std::size_t(k)] - jpeg[shifted * 3 + std::size_t(k)]);
                }
            const double e = K / 9 / 0.03;
            color.weights[cell] = float(std::min(0.15f, chroma) / (1 + e * e));
        }

    bool ok = false;
    HueTable table;
    // The rendering is its own current state here, so the solved values are the complete
    // corrections.
    solveHueCorrections(table, color, color.renderLab, ok);
    if (!ok) {
        // The grids are already filled at this point; resetting gives the caller the same empty
        // result as the earlier failures.
        emptied(color);
        return color;
    }
    color.table = table;
    constrainHueTable(color);
    color.valid = true;
    return color;
}

// Measures the display against the stored JPEG cells and combines the difference with the table,
// multiplying gains and adding hue shifts. When it returns -1 the table is unchanged.
double refineMatchedHues(MatchedColor &color, const QImage &display, double aspect, bool refineLightness)
{
    if (!color.valid || color.weights.empty() || display.isNull() || !(aspect > 0) ||
        !(std::fabs((double(display.width()) / display.height()) / aspect - 1) <= 0.01))
        return -1;
    std::vector<float> current;
    oklabGrid(display, aspect, color.gridWidth, color.gridHeight, current);
    HueTable correction;
    bool ok = false;
    solveHueCorrections(correction, color, current, ok);
    if (!ok)
        return -1;
    double largest = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        HueCorrection &entry = color.table[i];
        const HueCorrection &c = correction[i];
        entry.chromaGain *= c.chromaGain;
        entry.hueShift += c.hueShift;
        // The change is that of the solved correction, before the constraints, so an entry held at
        // a limit can keep reporting a change although it no longer moves. Lightness counts only
        // when it is being refined.
        double change = std::max(std::fabs(c.chromaGain - 1.0), std::fabs(double(c.hueShift)));
        if (refineLightness) {
            entry.lightnessGain *= c.lightnessGain;
            change = std::max(change, std::fabs(c.lightnessGain - 1.0));
        }
        largest = std::max(largest, change);
    }
    constrainHueTable(color);
    return largest;
}
