/*
 * Paints specks, fibres and hairs into a float plane that starts at 1.0 and turns the result into
 * bytes. Separate marks multiply into the plane, so they darken further where they cross.
 * Randomness is a 64-bit counter: draws are read at offsets from it, and the caller then steps it
 * past the offsets it used. The order of draws and the size of each step therefore decide the
 * picture, and dust and hairs start from separate counters.
 */
#include "film/gpu/DustMap.h"

#include "film/gpu/DustPainters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace dustpaint {

// Keeps the top 53 bits, as many as a double holds exactly, so the result can be 0 but not 1. s is
// not changed: the same s and k give the same number again.
double uniformAt(std::uint64_t s, int k)
{
    std::uint64_t z = s + std::uint64_t(k) * kGamma;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
}

// Box-Muller from two uniforms. u1 is held at 1e-12 or more because the logarithm of 0 is
// infinite, which also limits a draw to about 7.43 either way. The second read follows the
// advance, so it is the old offset 2 and the next unused offset is 1.
double gaussian(std::uint64_t &s)
{
    const double u1 = std::max(uniformAt(s, 1), 0.000000000001);
    s += 2 * kGamma;
    const double u2 = uniformAt(s, 0);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

namespace {

// A 0..100 slider as 0..1; above 100 counts as 100, below 0 (or NaN) as 0.
double fraction(double slider)
{
    return slider > 100 ? 1.0 : slider > 0 ? slider / 100.0 : 0.0;
}

// A smoothstep falloff: 1 - (3 - 2t) t^2 x darkness.
double falloff(double t, double darkness)
{
    return 1.0 - (3.0 - 2.0 * t) * t * t * darkness;
}

} // namespace

double sliderFraction(double slider)
{
    return fraction(slider);
}

int speckCount(double amount)
{
    const double f = fraction(amount);
    return int(std::lround(250 * f + 1400 * f * f));
}

int fibreCount(double amount)
{
    const double f = fraction(amount);
    return int(std::lround(6 * f + 28 * f * f));
}

int hairCount(double hair)
{
    // Rounding leaves the lowest settings without a hair: 7 gives 0.49 and so 0, 8 gives 0.56 and
    // so 1.
    return int(std::lround(7 * fraction(hair)));
}

void paintSpeck(FloatPlane &map, double cx, double cy, double rx, double ry, double angle, double darkness)
{
    // The falloff ends at 1.2 radii, so this box covers the ellipse at any angle. A speck wholly
    // off the map leaves an empty x or y range and paints nothing. Both radii must be above 0, as
    // they divide below.
    const double reach = std::max(rx, ry) * 1.6 + 2;
    const int x0 = std::max(0, int(cx - reach)), x1 = std::min(map.width - 1, int(cx + reach));
    const int y0 = std::max(0, int(cy - reach)), y1 = std::min(map.height - 1, int(cy + reach));
    const double c = std::cos(angle), s = std::sin(angle);
    // The soft edge, in radii, widens for small marks. With both radii 3 it is 0.8 and full
    // darkness holds out to 0.4 radii; with both 0.6 it is 2.0, and even the centre only reaches t
    // = 0.6.
    const double edge = 0.9 / std::min(rx, ry) + 0.5;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = (dx * c + dy * s) / rx;
            const double v = (dy * c - dx * s) / ry;
            const double t = std::clamp((1.2 - std::sqrt(u * u + v * v)) / edge, 0.0, 1.0);
            float &value = map.values[std::size_t(y) * std::size_t(map.width) + std::size_t(x)];
            value = float(value * falloff(t, darkness));
        }
    }
}

Points traceFibre(std::uint64_t &t, double x, double y, double direction, double length, double step,
                  double curvature, double jitter)
{
    Points points;
    // Drawn before the guard, so t moves on by two steps even when no points come back. Each point
    // costs one more normal draw, and the caller carries on from wherever t ends. The guard stops
    // a step of 0, which would loop without end.
    double bend = gaussian(t) * curvature;
    const double limit = 3 * curvature + 0.000000001;
    if (length < 0 || !(step > 0))
        return points;
    double walked = 0;
    do {
        points.emplace_back(x, y);
        x += std::cos(direction) * step;
        y += std::sin(direction) * step;
        bend = std::clamp(bend + gaussian(t) * jitter, -limit, limit);
        direction += bend;
        walked += step;
    } while (walked <= length);
    return points;
}

void strokeFibre(FloatPlane &map, const Points &points, double width, double darkness, bool tapered)
{
    const std::size_t n = points.size();
    const double half = width * 0.5;
    // Neighbouring discs overlap, and multiplying each into the plane would darken the middle of a
    // stroke again and again. The lowest factor of each touched pixel is gathered here and applied
    // once; the order of the entries does not matter.
    std::unordered_map<std::size_t, float> strongest;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [px, py] = points[i];
        double r = half;
        if (tapered) {
            // A stroke starts at about 0.54 of its half width, is widest some 39% along, and stays
            // at 0.45 from about 83% on. A single point takes a fixed q, since n - 1 would be 0.
            const double q = n < 2 ? 0.625 : 0.05 + 1.15 * double(i) / double(n - 1);
            r = half * (0.45 + 0.55 * std::sin(std::numbers::pi * std::min(1.0, q)));
        }
        const int x0 = std::max(0, int(px - r - 2)), x1 = std::min(map.width - 1, int(px + r + 2));
        const int y0 = std::max(0, int(py - r - 2)), y1 = std::min(map.height - 1, int(py + r + 2));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dist = std::hypot(x + 0.5 - px, y + 0.5 - py);
                const double t = std::clamp((r + 0.75 - dist) / 1.5, 0.0, 1.0);
                const float factor = float(falloff(t, darkness));
                if (!(factor < 1.0f))
                    continue;
                const std::size_t index = std::size_t(y) * std::size_t(map.width) + std::size_t(x);
                const auto [slot, fresh] = strongest.try_emplace(index, factor);
                if (!fresh)
                    slot->second = std::min(slot->second, factor);
            }
        }
    }
    for (const auto &[index, factor] : strongest)
        map.values[index] *= factor;
}

} // namespace dustpaint

using namespace dustpaint;

void dustMapSize(double aspect, int &width, int &height)
{
    // Tested before the clamp, which would let NaN through to lround and turn infinity into 20;
    // both give a square map instead. An aspect of 1.5 gives 4096 x 2731.
    if (!std::isfinite(aspect))
        aspect = 1;
    aspect = std::clamp(aspect, 0.05, 20.0);
    if (aspect >= 1) {
        width = 4096;
        height = std::max(1, int(std::lround(4096 / aspect)));
    } else {
        height = 4096;
        width = std::max(1, int(std::lround(4096 * aspect)));
    }
}

namespace {

constexpr std::uint64_t kTwoGamma = 0x3C6EF372FE94F82Aull;

// Specks come first and fibres go on from the state they leave. A higher amount keeps the earlier
// specks and adds more after them, but the fibres move, because they then start further along the
// stream.
void paintDust(FloatPlane &map, double amount, std::uint32_t seed, double g)
{
    const double w = map.width, h = map.height;
    const double pi = std::numbers::pi;
    std::uint64_t s = std::uint64_t(seed) * kTwoGamma + 0x01635F5558FF5C2Eull;

    const int specks = speckCount(amount);
    for (int i = 0; i < specks; ++i) {
        const double x = uniformAt(s, 1) * w, y = uniformAt(s, 2) * h;
        // Many small specks, few large ones.
        const double r = std::min(0.6 * g / std::pow(std::max(uniformAt(s, 3), 0.000001), 0.55), 20 * g);
        const double k = 0.55 + 0.45 * uniformAt(s, 4);
        if (r < 4 * g) {
            const double angle = pi * uniformAt(s, 5);
            s += 6 * kGamma;
            paintSpeck(map, x, y, r, (0.6 + 0.4 * uniformAt(s, 0)) * r, angle, k);
            continue;
        }
        s += 6 * kGamma;
        const int blobs = int(std::floor(3 * uniformAt(s, 0))) + 2;
        for (int b = 0; b < blobs; ++b) {
            const double phi = 2 * pi * uniformAt(s, 1);
            const double d = 0.55 * r * uniformAt(s, 2);
            const double rx = (0.45 + 0.4 * uniformAt(s, 3)) * r;
            const double angle = pi * uniformAt(s, 4);
            s += 5 * kGamma;
            const double ry = (0.55 + 0.45 * uniformAt(s, 0)) * rx;
            paintSpeck(map, x + d * std::cos(phi), y + d * std::sin(phi), rx, ry, angle, k);
        }
    }

    const int fibres = fibreCount(amount);
    for (int i = 0; i < fibres; ++i) {
        const double x = uniformAt(s, 1) * w, y = uniformAt(s, 2) * h;
        const double length = (25 + 200 * uniformAt(s, 3) * uniformAt(s, 3)) * g;
        const double direction = 2 * pi * uniformAt(s, 5);
        // The trace steps its own copy, so the width can still be read from s afterwards. s then
        // jumps to one step past t's end, beyond the offset that the darkness uses.
        std::uint64_t t = s + 5 * kGamma;
        const Points points = traceFibre(t, x, y, direction, length, 0.8 * g, 0.08, 0.05);
        const double width = (1.6 + 1.4 * uniformAt(s, 4)) * g;
        const double darkness = 0.5 + 0.4 * uniformAt(t, 1);
        s = t + kGamma;
        strokeFibre(map, points, width, darkness, true);
    }
}

void paintHairs(FloatPlane &map, double hair, std::uint32_t seed, double g)
{
    const double w = map.width, h = map.height;
    const double L = std::max(w, h);
    const double pi = std::numbers::pi;
    std::uint64_t s = std::uint64_t(seed) * kTwoGamma + 0x9F9AD90ED849D843ull;
    const int hairs = hairCount(hair);
    for (int i = 0; i < hairs; ++i) {
        const double a = uniformAt(s, 1), b = uniformAt(s, 2), c = uniformAt(s, 3);
        double x, y, direction;
        if (b >= 0.6) { // starts inside
            x = c * w;
            y = uniformAt(s, 4) * h;
            direction = 2 * pi * uniformAt(s, 5);
        } else { // enters from an edge, 10 pixels outside it
            double base = 0;
            switch (int(std::floor(4 * c))) {
            case 0:
                x = -10, y = uniformAt(s, 4) * h, base = 0;
                break;
            case 1:
                x = w + 10, y = uniformAt(s, 4) * h, base = pi;
                break;
            case 2:
                x = uniformAt(s, 4) * w, y = -10, base = pi / 2;
                break;
            default:
                x = uniformAt(s, 4) * w, y = h + 10, base = -pi / 2;
                break;
            }
            // base points into the map from the chosen edge, with y growing downwards, and the
            // draw turns it by up to 0.8 radians, about 46 degrees, to either side.
            direction = base + 1.6 * (uniformAt(s, 5) - 0.5);
        }
        std::uint64_t t = s + 6 * kGamma;
        const Points points = traceFibre(t, x, y, direction, (0.12 + 0.45 * a) * L, 1.5 * g, 0.004, 0.0015);
        const double width = (6 + 5 * uniformAt(s, 6)) * g;
        const double darkness = 0.85 + 0.15 * uniformAt(t, 1);
        s = t + kGamma;
        strokeFibre(map, points, width, darkness, false);
    }
}

} // namespace

std::vector<std::uint8_t> makeDustMap(double amount, double hair, std::uint32_t seed, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    FloatPlane map{width, height, unset::Buffer<float>(std::size_t(width) * std::size_t(height), 1.0f)};
    // Mark sizes are set for a long side of 4096, so a map of 2048 gets marks half as large that
    // cover the same share of the picture.
    const double g = double(std::max(width, height)) / 4096.0;
    if (sliderFraction(amount) > 0)
        paintDust(map, amount, seed, g);
    if (sliderFraction(hair) > 0)
        paintHairs(map, hair, seed, g);

    std::vector<std::uint8_t> bytes(map.values.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const float v = map.values[i];
        bytes[i] = v > 1 ? 255 : v < 0 ? 0 : std::uint8_t(std::lroundf(255 * v));
    }
    return bytes;
}
