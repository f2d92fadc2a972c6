/*
 * Derives the recipes for the separate renders of a composed picture and mixes the finished
 * images. Both blends take the same path: 8-bit codes become linear values through one table, are
 * mixed, and return to codes by a search of a second table, with the rows shared among the
 * workers. Both tables are built on first use and then only read. Images whose sizes differ are
 * not mixed.
 */
#include "engine/render/Composition.h"

#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace composition {

namespace {

double clamp100(double v)
{
    return std::clamp(v, -100.0, 100.0);
}

bool curvesStraight(const std::optional<PrintCurves> &curves)
{
    return !curves || *curves == PrintCurves{};
}

bool wheelsNeutral(const ColorGrade &g)
{
    // Only saturation and luminance are tested, so a wheel that differs in another field alone
    // still counts as neutral.
    for (const GradeWheel *w : {&g.shadows, &g.midtones, &g.highlights})
        if (w->saturation != 0 || w->luminance != 0)
            return false;
    return true;
}

// 8-bit sRGB code of a linear value, clamped: the rule the table below
// answers by.
std::uint8_t encodeExactly(float linear)
{
    double v = std::clamp(double(linear), 0.0, 1.0);
    v = maths::srgbEncode(v);
    v = std::clamp(v, 0.0, 1.0);
    return std::uint8_t(std::lround(v * 255.0));
}

// The smallest linear value of each code above 0 under encodeExactly, found
// by halving between float bit patterns (the rule never falls as the value
// rises): a blend's pixels then take their codes by a search of the table,
// not by a power of each channel, with the same codes.
const std::array<float, 256> &codeStarts()
{
    static const std::array<float, 256> starts = [] {
        std::array<float, 256> t{};
        for (int c = 1; c < 256; ++c) {
            // Bit patterns of non-negative floats sort like their values, so they can be halved as
            // integers. Throughout, `below` encodes to less than c and `at` to c or more; once
            // they are neighbours, `at` is the smallest float with code c. This takes about 30
            // steps a code.
            std::uint32_t below = std::bit_cast<std::uint32_t>(0.0f);
            std::uint32_t at = std::bit_cast<std::uint32_t>(1.0f);
            while (at - below > 1) {
                const std::uint32_t mid = below + (at - below) / 2;
                (encodeExactly(std::bit_cast<float>(mid)) >= c ? at : below) = mid;
            }
            t[std::size_t(c)] = std::bit_cast<float>(at);
        }
        t[0] = -INFINITY;
        return t;
    }();
    return starts;
}

std::uint8_t encode(float linear)
{
    // No start compares greater than NaN, so the search would answer 255; the exact rule is asked
    // instead to keep both in agreement.
    if (std::isnan(linear))
        return encodeExactly(linear);
    const std::array<float, 256> &starts = codeStarts();
    // The code is the last one whose start is not above the value. A value equal to the start of
    // code 10 stops the search at 11 and gives 10, a negative one gives 0, and one above every
    // start gives 255.
    return std::uint8_t(std::upper_bound(starts.begin() + 1, starts.end(), linear) - starts.begin() - 1);
}

// Runs blendRow(row of out, row of other, y) over the rows of `out` on the
// workers, `out` detached once before they share it.
template <class Row> void blendRows(QImage &out, const QImage &other, const Row &blendRow)
{
    // Built before the workers start, so that none of them waits inside the first encode for the
    // table.
    codeStarts();
    std::uint8_t *const rows = out.bits();
    const std::size_t stride = std::size_t(out.bytesPerLine());
    workers::forRows(out.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y)
            blendRow(rows + std::size_t(y) * stride, other.constScanLine(y), y);
    });
}

} // namespace

const std::array<float, 256> &srgbToLinearTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[std::size_t(i)] = float(maths::srgbDecode(v));
        }
        return t;
    }();
    return table;
}

Recipe neutralRecipeFor(const Recipe &recipe)
{
    // Starts from a default recipe, so a field not copied here falls back to its default. One that
    // changes the frame's size or position has to be copied, or the neutral image no longer lines
    // up with the full one.
    Recipe n;
    n.noFilm = true;
    n.frameGeometry = recipe.frameGeometry;
    n.geometryActive = recipe.geometryActive;
    n.lensCorrection = recipe.lensCorrection;
    n.removeChromaticAberration = recipe.removeChromaticAberration;
    n.lensVignetting = recipe.lensVignetting;
    n.cameraProfile = recipe.cameraProfile;
    n.defringe = recipe.defringe;
    n.outputColorSpace = recipe.outputColorSpace;
    n.gamutCompress = recipe.gamutCompress;
    n.spots = recipe.spots;
    n.aiDenoise = recipe.aiDenoise;
    n.border = recipe.border;
    return n;
}

bool colorMixerIsNeutral(const ColorMix &mix)
{
    for (const auto *band : {&mix.hue, &mix.saturation, &mix.luminance})
        for (double v : *band)
            if (v != 0)
                return false;
    return true;
}

bool effectsActive(const std::optional<GlowLook> &effects)
{
    if (!effects)
        return false;
    const GlowLook &e = *effects;
    // A section that is enabled with its amount at 0 does nothing and doesn't count; bloom also
    // counts through its haze alone.
    return (e.bloom.enabled && (e.bloom.amount > 0 || e.bloom.haze > 0)) ||
           (e.glow.enabled && e.glow.amount > 0) || (e.halation.enabled && e.halation.amount > 0);
}

bool layerHasOwnLook(const LocalMask &layer)
{
    return layer.enabled && !layer.isHighlightLayer() && !isNeutral(layer.look);
}

// Sliders add to the base and are clamped, so a clarity of 80 plus 40 gives 100. Wheels,
// calibration, effects and curves instead replace the base's whole group, and only when the
// layer's own is not neutral, as an untouched layer would otherwise wipe the base's settings.
Recipe layerRecipe(const Recipe &base, const LocalMask &layer)
{
    Recipe r = base;
    const MaskLook &look = layer.look;
    r.clarity = clamp100(r.clarity + look.clarity);
    r.punch = clamp100(r.punch + look.punch);
    r.vibrance = clamp100(r.vibrance + look.vibrance);
    r.saturation = clamp100(r.saturation + look.saturation);
    for (std::size_t i = 0; i < 8; ++i) {
        r.colorMix.hue[i] = clamp100(r.colorMix.hue[i] + look.colorMix.hue[i]);
        r.colorMix.saturation[i] = clamp100(r.colorMix.saturation[i] + look.colorMix.saturation[i]);
        r.colorMix.luminance[i] = clamp100(r.colorMix.luminance[i] + look.colorMix.luminance[i]);
    }
    if (!wheelsNeutral(look.colorGrade))
        r.colorGrade = look.colorGrade;
    if (look.calibration != Calibration{})
        r.calibration = look.calibration;
    if (effectsActive(look.effects))
        r.effects = look.effects;

    // RAW Edit and Film Edit keep separate tone settings; the layer changes only the set of the
    // recipe's current mode, as it does for the curves further down.
    BasicTone &t = r.noFilm ? r.digital : r.filmBasic;
    const BasicTone &l = look.basic;
    for (auto member : {&BasicTone::contrast, &BasicTone::highlights, &BasicTone::shadows, &BasicTone::whites,
                        &BasicTone::blacks, &BasicTone::vibrance, &BasicTone::saturation,
                        &BasicTone::midHighlights, &BasicTone::lightness, &BasicTone::deepness,
                        &BasicTone::wideExposure, &BasicTone::broadWhite, &BasicTone::deepenHighlights})
        t.*member = clamp100(t.*member + l.*member);
    // A range of 50 means the layer leaves it alone: over a base of 70, a layer's 50 keeps 70 and
    // a layer's 30 gives 30.
    for (auto member : {&BasicTone::whitesRange, &BasicTone::midHighlightsRange, &BasicTone::blacksRange})
        if (l.*member != 50)
            t.*member = l.*member;
    // The larger value wins, so a layer can raise these two but not lower them.
    t.highlightsIntensity = std::max(t.highlightsIntensity, l.highlightsIntensity);
    t.highlightsStrength = std::max(t.highlightsStrength, l.highlightsStrength);

    if (!curvesStraight(look.curves))
        (r.noFilm ? r.rawCurves : r.curves) = look.curves;
    // The three edge values move together, and a changed width alone has no effect.
    if (look.edges.edgeHalo > 0 || look.edges.edgeColor > 0) {
        r.defringe.edgeHalo = look.edges.edgeHalo;
        r.defringe.edgeColor = look.edges.edgeColor;
        r.defringe.edgeWidth = look.edges.edgeWidth;
    }
    r.layerPass = 1;
    return r;
}

QImage blendLookAmount(const QImage &full, const QImage &neutral, double amount)
{
    if (full.isNull() || neutral.isNull() || full.size() != neutral.size())
        return full;
    const auto &T = srgbToLinearTable();
    // This format fixes the byte order as red, green, blue, alpha, so the loop over three channels
    // mixes colour only and leaves the full image's alpha.
    QImage f = full.convertToFormat(QImage::Format_RGBA8888);
    const QImage n = neutral.convertToFormat(QImage::Format_RGBA8888);
    const float a = float(amount);
    // An amount of 0 gives the neutral colours and 1 the full ones; beyond 1 the difference is
    // exaggerated and encode limits the result. Halfway between codes 0 and 255 comes out as 188,
    // not 128, because the mix is linear in light.
    blendRows(f, n, [&](std::uint8_t *fp, const std::uint8_t *np, int) {
        for (int x = 0; x < f.width(); ++x, fp += 4, np += 4)
            for (int c = 0; c < 3; ++c)
                fp[c] = encode(T[np[c]] + (T[fp[c]] - T[np[c]]) * a);
    });
    f.setColorSpace(full.colorSpace());
    return f.convertToFormat(full.format());
}

void blendThroughMask(QImage &base, const QImage &layer, const std::vector<float> &plane)
{
    if (base.isNull() || layer.isNull() || base.size() != layer.size() ||
        plane.size() != std::size_t(base.width()) * std::size_t(base.height()))
        return;
    const auto &T = srgbToLinearTable();
    // The work happens on a copy, and base is replaced only once every row is mixed.
    QImage b = base.convertToFormat(QImage::Format_RGBA8888);
    const QImage l = layer.convertToFormat(QImage::Format_RGBA8888);
    blendRows(b, l, [&](std::uint8_t *bp, const std::uint8_t *lp, int y) {
        // The plane holds one weight per pixel, row after row without padding, so its step is the
        // width and not the image's stride.
        const float *w = plane.data() + std::size_t(y) * std::size_t(b.width());
        for (int x = 0; x < b.width(); ++x, bp += 4, lp += 4) {
            const float weight = std::min(w[x], 1.0f);
            // Written as a negated comparison so that a NaN weight is skipped too. Skipped pixels
            // keep their exact codes.
            if (!(weight > 0.002f))
                continue;
            for (int c = 0; c < 3; ++c)
                bp[c] = encode(T[bp[c]] + (T[lp[c]] - T[bp[c]]) * weight);
        }
    });
    b.setColorSpace(base.colorSpace());
    const QImage::Format format = base.format();
    base = b.convertToFormat(format);
}

} // namespace composition
