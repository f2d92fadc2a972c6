/*
 * Reads the distortion data that camera makers embed in their raw files and brings it into one
 * Distortion. There is one reader per format; each looks for its tag, checks sizes before touching
 * bytes, and refuses data that is absent, not finite or without effect. The result is a set of
 * coefficients, warp planes or a curve tabulated over the normalised radius, together with the
 * radius in pixels that this normalisation refers to. A reader that returns false may already have
 * written part of d, so d counts only after true.
 */
#include "ops/lens/RawDistortionData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lens {

namespace {

// Assembles the bytes explicitly, so the result does not depend on the host's byte order or on
// alignment.
uint32_t bigU32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

double bigF64(const uint8_t *p)
{
    const uint64_t bits = uint64_t(bigU32(p)) << 32 | bigU32(p + 4);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Knots x ascending as the maker wrote them (not checked): y at u by the first
// knot at or beyond u, linear between it and the one before.
struct Knots {
    std::vector<double> x, y, reach; // reach: the largest x so far, for a search that finds the first knot
    // Outside the knots the end values are held. close must have been called after the last knot
    // was added, as the search runs on reach.
    double operator()(double u) const
    {
        // Also makes sure that k is at least 1 below, so x[k - 1] exists.
        if (u <= x.front())
            return y.front();
        const size_t k = size_t(std::lower_bound(reach.begin(), reach.end(), u) - reach.begin());
        if (k >= x.size())
            return y.back();
        const double span = x[k] - x[k - 1];
        return span != 0.0 ? y[k - 1] + (u - x[k - 1]) * (y[k] - y[k - 1]) / span : y[k];
    }
    // A running maximum is ascending even where x is not, which the binary search needs. For x =
    // 0, 0.5, 0.4, 1 reach is 0, 0.5, 0.5, 1; u = 0.6 then finds the last knot and interpolates
    // between 0.4 and 1.
    void close()
    {
        reach.resize(x.size());
        double most = -INFINITY;
        for (size_t i = 0; i < x.size(); ++i)
            reach[i] = most = std::max(most, x[i]);
    }
};

// A tabulated curve is only kept when every sample is a number.
bool tabulated(Distortion &d, const std::function<double(double)> &curve)
{
    tabulate(d, curve);
    // The samples are floats, so this also catches a finite double that overflowed on the way in.
    return std::all_of(d.samples.begin(), d.samples.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

// Finds the directory with the warp list, walks the list to the entry with id 1, reads its planes
// and centre, and converts the centre into pixels of the decoded picture.
bool readDngWarp(const Tiff &tiff, const LensQuery &query, int width, int height, double, float,
                 Distortion &d)
{
    const Tiff::Ifd *chosen = nullptr;
    for (const Tiff::Ifd &ifd : tiff.ifds) {
        if (!Tiff::find(ifd, 51022))
            continue;
        const Tiff::Entry *kind = Tiff::find(ifd, 254);
        // Directories whose tag 254 is not zero are passed over. There is no break, so the last
        // one that qualifies is used.
        if (!kind || tiff.number(*kind, 0) == 0.0)
            chosen = &ifd;
    }
    if (!chosen)
        return false;
    const std::vector<uint8_t> &list = Tiff::find(*chosen, 51022)->bytes;
    if (list.size() < 4)
        return false;
    const uint32_t count = bigU32(list.data());
    size_t at = 4;
    const uint8_t *params = nullptr;
    uint32_t paramBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // at never exceeds the list size, because each advance is checked first; the unsigned
        // subtraction therefore cannot wrap.
        if (list.size() - at < 16)
            return false;
        const uint32_t id = bigU32(list.data() + at), bytes = bigU32(list.data() + at + 12);
        at += 16;
        if (id == 1 && bytes >= 4 && bytes <= list.size() - at) {
            params = list.data() + at;
            paramBytes = bytes;
            break;
        }
        if (bytes > list.size() - at)
            return false;
        at += bytes;
    }
    if (!params)
        return false;
    const uint32_t n = bigU32(params);
    // The block is a 4-byte plane count, six 8-byte doubles per plane and two more for the centre:
    // 48 n + 20 bytes, or 164 for three planes. Limiting n first keeps the product from
    // overflowing.
    if (n < 1 || n > 4 || paramBytes < 48 * n + 20)
        return false;
    d.planes.resize(n);
    bool identity = true;
    for (uint32_t p = 0; p < n; ++p) {
        const uint8_t *k = params + 4 + 48 * p;
        WarpPlane &plane = d.planes[p];
        plane = {bigF64(k), bigF64(k + 8), bigF64(k + 16), bigF64(k + 24), bigF64(k + 32), bigF64(k + 40)};
        if (!finite({plane.kr0, plane.kr1, plane.kr2, plane.kr3, plane.kt0, plane.kt1}))
            return false;
        // Compared exactly: a warp is dropped as having no effect only if every plane maps each
        // point to itself.
        identity = identity && plane.kr0 == 1.0 && plane.kr1 == 0.0 && plane.kr2 == 0.0 && plane.kr3 == 0.0 &&
                   plane.kt0 == 0.0 && plane.kt1 == 0.0;
    }
    if (identity)
        return false;
    const double cx = bigF64(params + 4 + 48 * n), cy = bigF64(params + 12 + 48 * n);
    if (!finite({cx, cy}))
        return false;

    // The bounds are in raw frame pixels. The tag's order is top, left, bottom, right. If the
    // result is empty, as with an unknown frame size of 0 and no tag, the decoded picture's own
    // rectangle is used.
    double left = 0, top = 0, right = query.frameWidth, bottom = query.frameHeight;
    if (const Tiff::Entry *area = Tiff::find(*chosen, 50829); area && area->count >= 4) {
        top = tiff.number(*area, 0);
        left = tiff.number(*area, 1);
        bottom = tiff.number(*area, 2);
        right = tiff.number(*area, 3);
    }
    if (!(right > left) || !(bottom > top)) {
        left = query.cropLeft;
        top = query.cropTop;
        right = left + width;
        bottom = top + height;
    }
    // The centre is stored as a fraction of the area. Subtracting the crop and half a pixel gives
    // decoded-picture coordinates with whole numbers at pixel centres: an area from 0 to 6000, cx
    // = 0.5 and cropLeft = 10 give 2989.5.
    d.centreX = left + cx * (right - left) - query.cropLeft - 0.5;
    d.centreY = top + cy * (bottom - top) - query.cropTop - 0.5;
    // The normalising radius is the distance from the centre to the farthest corner of the area,
    // so it also holds for an off-centre warp.
    double radius = 0.0;
    for (const double x : {left, right})
        for (const double y : {top, bottom})
            radius = std::max(radius, std::hypot(x - query.cropLeft - 0.5 - d.centreX,
                                                 y - query.cropTop - 0.5 - d.centreY));
    d.radius = float(radius);
    // A warp about a point has no scale to work in.
    if (!finite({d.centreX, d.centreY}) || !(d.radius > 0.0f) || !std::isfinite(d.radius))
        return false;
    d.model = 6;
    d.source = "the DNG's WarpRectilinear";
    return true;
}

// The maker note contains a complete TIFF of its own from byte 10 on; the coefficients are signed
// rationals in a block inside it.
bool readNikon(const Tiff &tiff, const LensQuery &query, int, int, double h, float c, Distortion &d)
{
    const Tiff::Entry *entry = tiff.firstWith(51157);
    if (!entry)
        return false;
    const std::vector<uint8_t> &data = entry->bytes;
    if (data.size() < 18 || std::memcmp(data.data(), "Nikon\0", 6) != 0)
        return false;
    // Cut out as a separate buffer so that the nested TIFF's offsets count from its own first
    // byte.
    const std::vector<uint8_t> inner(data.begin() + 10, data.end());
    const tiff::MemorySource source(inner);
    const Tiff nested(source, 0);
    const std::vector<uint8_t> *block = nullptr;
    for (const Tiff::Ifd &ifd : nested.ifds)
        if (const Tiff::Entry *e = Tiff::find(ifd, 5); e && e->bytes.size() >= 72)
            block = &e->bytes;
    if (!block)
        return false;
    // Reads a rational at byte n in the nested TIFF's byte order. A zero denominator gives 0,
    // which the checks below treat as an absent value.
    const auto r = [&](size_t n) {
        const auto num = int32_t(nested.u32(block->data() + n));
        const auto den = int32_t(nested.u32(block->data() + n + 4));
        return den == 0 ? 0.0 : double(num) / double(den);
    };
    // Refuses a block whose byte 4 is zero, one without a positive scale at byte 8, and one whose
    // four coefficients are all zero.
    if ((*block)[4] == 0 || !(r(8) > 0.0) || (r(20) == 0.0 && r(28) == 0.0 && r(36) == 0.0 && r(64) == 0.0))
        return false;
    d.model = 1;
    d.k1 = float(r(64));
    d.k2 = float(r(36));
    d.k3 = float(r(28));
    d.k4 = float(r(20));
    const double half = query.frameWidth != 0 ? 0.5 * std::hypot(query.frameWidth, query.frameHeight) : h;
    // Converts the scale into pixels, with half the frame diagonal standing for 21.6 / c. For c =
    // 1.5 that is 14.4, so a stored 14.4 gives exactly half the diagonal.
    d.radius = float(r(8) * half / (21.6 / c));
    // 1 + k1 = 0 would divide by zero in the model.
    if (!(d.radius > 0.0f) || !std::isfinite(d.radius) || d.k1 == -1.0f)
        return false;
    d.source = "Nikon's data";
    return true;
}

bool readSony(const Tiff &tiff, const LensQuery &, int, int, double h, float, Distortion &d)
{
    const Tiff::Entry *entry = tiff.firstWith(28727);
    if (!entry || entry->count < 3)
        return false;
    const double first = tiff.number(*entry, 0);
    // Compared as unsigned 32-bit: a negative value lets the count decide.
    const uint32_t declared = first >= 0.0 && first < 4294967296.0 ? uint32_t(first) : UINT32_MAX;
    // The first value declares how many follow, but no more are read than the entry really holds
    // after it.
    const uint32_t n = std::min(entry->count - 1, declared);
    // Data that was not loaded reads as zeros, which are refused below anyway.
    if (n < 2 || entry->bytes.empty())
        return false;
    Knots knots;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The knots are evenly spaced from 0 to 1, which is why n must be at least 2: n = 11 puts
        // them at 0, 0.1 and so on.
        knots.x.push_back(double(i) / double(n - 1));
        // The factor is 1/16384, so a stored 1024 means 0.0625 and the curve below yields 1.0625
        // there.
        knots.y.push_back(tiff.number(*entry, i + 1) * 0.00006103515625);
        any = any || knots.y.back() != 0.0;
    }
    if (!any || !std::all_of(knots.y.begin(), knots.y.end(), [](double v) { return std::isfinite(v); }))
        return false;
    knots.close();
    if (!tabulated(d, [&](double u) { return 1.0 + knots(u); }))
        return false;
    d.radius = float(h);
    d.source = "Sony's data";
    return true;
}

// The stored polynomial runs from x to y, while the curve needs the opposite direction. It is
// therefore sampled finely and inverted by searching the samples.
bool readPanasonic(const Tiff &tiff, const LensQuery &, int, int, double h, float, Distortion &d)
{
    const Tiff::Entry *entry = tiff.firstWith(281);
    if (!entry || entry->bytes.size() < 32)
        return false;
    // Signed 16-bit fractions: 16384 stands for 0.5 and -32768 for -1.
    const auto at = [&](size_t n) { return double(int16_t(tiff.u16(entry->bytes.data() + n))) / 32768.0; };
    const double a8 = at(8), a10 = at(10), a16 = at(16), a22 = at(22);
    // a10 is left out of the test, as it only scales; without the other three there is no
    // distortion to correct.
    if (a16 == 0.0 && a8 == 0.0 && a22 == 0.0)
        return false;
    const double s = 1.0 / (1.0 + a10);
    std::vector<double> xs, ys;
    for (int i = 0; i <= 8192; ++i) {
        const double x = i / 4096.0, x2 = x * x;
        const double y = s * x * (1.0 + a16 * x2 + a8 * x2 * x2 + a22 * x2 * x2 * x2);
        // Stops where the polynomial ceases to rise, since beyond that it has no unique inverse.
        // ys is thus strictly ascending, which the search and the division by ys[k] - ys[k - 1]
        // depend on.
        if (!ys.empty() && !(y > ys.back()))
            break;
        xs.push_back(x);
        ys.push_back(y);
    }
    if (xs.size() < 2 || !std::isfinite(s))
        return false;
    const auto curve = [&](double u) {
        // x / u is undefined at 0; 1 / s is its limit there, because y is close to s x for small
        // x.
        if (u <= 0.0)
            return 1.0 / s;
        size_t k = size_t(std::lower_bound(ys.begin(), ys.end(), u) - ys.begin());
        // Keeps a full segment on both sides of k. A u beyond the last sample is extrapolated
        // along the final segment.
        k = std::clamp<size_t>(k, 1, ys.size() - 1);
        const double x = xs[k - 1] + (u - ys[k - 1]) * (xs[k] - xs[k - 1]) / (ys[k] - ys[k - 1]);
        return x / u;
    };
    if (!tabulated(d, curve))
        return false;
    d.radius = float(h);
    d.source = "Panasonic's data";
    return true;
}

// The maker note starts with one of two signatures, followed by a byte-order mark and the offset
// of its directory.
bool readOlympus(const Tiff &tiff, const LensQuery &, int width, int height, double, float, Distortion &d)
{
    const Tiff::Entry *entry = tiff.firstWith(37500);
    if (!entry)
        return false;
    const std::vector<uint8_t> &note = entry->bytes;
    if (note.size() < 16)
        return false;
    size_t header;
    if (std::memcmp(note.data(), "OLYMPUS\0", 8) == 0)
        header = 8;
    else if (note.size() >= 21 && std::memcmp(note.data(), "OM SYSTEM\0\0\0", 12) == 0)
        header = 12;
    else
        return false;
    const uint8_t order = note[header];
    if (order != note[header + 1] || (order != 'I' && order != 'M'))
        return false;
    const tiff::MemorySource source(note);
    // The source is the whole note, signature included, so offsets count from the note's first
    // byte.
    Tiff maker(source, 0, order == 'I');
    maker.walk(maker.u32(note.data() + header + 4), 0);
    const Tiff::Entry *coefficients = maker.firstWith(5386);
    if (!coefficients || coefficients->count < 4)
        return false;
    const double m0 = maker.number(*coefficients, 0), m1 = maker.number(*coefficients, 1);
    const double m2 = maker.number(*coefficients, 2), m3 = maker.number(*coefficients, 3);
    // m3 scales the radius and m0 to m2 bend it; three zeros with a scale of 1 would change
    // nothing.
    if (!finite({m0, m1, m2, m3}) || !(m3 > 0.0) || (m0 == 0.0 && m1 == 0.0 && m2 == 0.0 && m3 == 1.0))
        return false;
    // Half the diagonal of the smallest 4:3 frame that encloses the picture, in either
    // orientation. Both 4000 x 3000 and 4000 x 2250 give 0.625 * 4000 = 2500.
    d.radius = float(0.625 * std::max(4.0 / 3.0 * std::min(width, height), double(std::max(width, height))));
    if (!(d.radius > 0.0f))
        return false;
    const auto curve = [&](double u) {
        const double w = (m3 * u) * (m3 * u);
        return m3 * (1.0 + m0 * w + m1 * w * w + m2 * w * w * w);
    };
    if (!tabulated(d, curve))
        return false;
    d.source = "Olympus's data";
    return true;
}

// Takes the byte source and not a parsed TIFF, because the file opens with a header of its own
// that holds, at byte 100, the big-endian offset of the TIFF structure to read.
bool readFujifilm(const tiff::ByteSource &source, double h, Distortion &d)
{
    uint8_t header[108];
    if (!source.read(0, header, sizeof header) || std::memcmp(header, "FUJIFILMCCD-RAW", 15) != 0)
        return false;
    const Tiff tiff(source, bigU32(header + 100));
    const Tiff::Entry *entry = tiff.firstWith(61451);
    // The layout is one leading value, n radii and n corrections, so the count is odd; at least 5
    // ensures two knots. A count of 19 means n = 9.
    if (!entry || entry->count % 2 == 0 || entry->count < 5 || entry->bytes.empty())
        return false;
    const uint32_t n = (entry->count - 1) / 2;
    Knots knots;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        knots.x.push_back(tiff.number(*entry, 1 + i));
        // The corrections are percentages: a stored -2.5 makes the factor 0.975.
        knots.y.push_back(tiff.number(*entry, 1 + n + i) / 100.0);
        any = any || knots.y.back() != 0.0;
    }
    // Radii are checked for being finite but not for their order, which close copes with.
    if (!any || !std::all_of(knots.x.begin(), knots.x.end(), [](double v) { return std::isfinite(v); }) ||
        !std::all_of(knots.y.begin(), knots.y.end(), [](double v) { return std::isfinite(v); }))
        return false;
    knots.close();
    if (!tabulated(d, [&](double u) { return 1.0 + knots(u); }))
        return false;
    d.radius = float(h);
    d.source = "Fujifilm's data";
    return true;
}

} // namespace lens
