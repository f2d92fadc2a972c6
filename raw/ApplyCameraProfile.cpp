// Rendering a decoded picture through a DNG camera profile: working RGB to
// linear ProPhoto, the hue/saturation map and look table in HSV, and back.

#include "platform/WorkerPool.h"
#include "raw/CameraProfile.h"

#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

namespace {

// Each row sums to about 1, so a neutral pixel stays neutral on its way into the profile's space.
const Matrix3 &workingToProPhoto()
{
    static const Matrix3 m = matrixFromRows(
        {0.8351701, 0.0487892, 0.1159975, 0.0540198, 0.9289337, 0.0170577, -0.0023388, 0.0363282, 0.9662184});
    return m;
}

// The inverse of workingToProPhoto to within rounding. The two must be changed together, or a
// profile without tables would still shift colours.
const Matrix3 &proPhotoToWorking()
{
    static const Matrix3 m = matrixFromRows({1.2006768, -0.0574642, -0.1431305, -0.0699240, 1.0805933,
                                             -0.0106823, 0.0055354, -0.0407677, 1.0350178});
    return m;
}

const Matrix3 &xyzD50ToProPhoto()
{
    static const Matrix3 m = matrixFromRows(
        {1.3459433, -0.2556075, -0.0511118, -0.5445989, 1.5081673, 0.0205351, 0, 0, 1.2118128});
    return m;
}

// Profiles' sRGB-coded lookups take the value clamped to [0, 1].
float srgbEncodeClamped(float u)
{
    return maths::srgbEncode(std::clamp(u, 0.0f, 1.0f));
}

// The hue wrapped into [0, 6); a hue that is not finite counts as 0, so that
// no index made from it leaves its table.
float wrappedHue(float hue)
{
    // fmod keeps the sign of its first operand, so -0.5 stays -0.5 and becomes 5.5 below.
    float h6 = std::fmod(hue, 6.0f);
    if (h6 < 0.0f)
        h6 += 6.0f;
    // Adding 6 to a tiny negative remainder can round to exactly 6, which this test sends back to
    // 0.
    return h6 >= 0.0f && h6 < 6.0f ? h6 : 0.0f;
}

// x clamped to [0, 1], with NaN as 0.
float unitClamped(float x)
{
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}

// Whether the map's table holds exactly the entries its divisions name, so
// that every lookup stays inside it.
bool fitsItsTable(const HueSatMap &map)
{
    // Two saturation divisions are the least that work, because lookup reads the entries at j and
    // j + 1. A single hue or value division is fine, as hue wraps onto itself and value then has
    // one plane.
    return map.hueDivisions >= 1 && map.saturationDivisions >= 2 && map.valueDivisions >= 1 &&
           map.table.size() ==
               size_t(map.hueDivisions) * size_t(map.saturationDivisions) * size_t(map.valueDivisions) * 3;
}

} // namespace

// Blends the entries around the given hue, saturation and value, then applies the result as a hue
// shift, a saturation factor and a value factor. The map must have passed fitsItsTable, as nothing
// here checks an index. Hue is counted in sixths of a turn.
void HueSatMap::lookup(const HueSatMap &map, float &hue, float &saturation, float &value)
{
    const int hues = map.hueDivisions, sats = map.saturationDivisions, vals = map.valueDivisions;
    const float h = wrappedHue(hue) * float(hues) / 6.0f;
    const float hFloor = std::floor(h);
    // The product can round up to the full number of hues, and the remainder turns that into entry
    // 0. With 90 hues, hue 1.0 gives h = 15, and entry 89 has entry 0 as its neighbour.
    const int i = int(hFloor) % hues;
    const float fh = h - hFloor;
    const int i2 = (i + 1) % hues;
    const float s = float(sats - 1) * unitClamped(saturation);
    // Full saturation would land on the last entry, which has no right neighbour. With 30
    // divisions, s = 29 gives j = 28 and fs = 1, so the last entry still gets the whole weight.
    const int j = std::min(sats - 2, int(s));
    const float fs = s - float(j);

    // Entries lie by value plane, then hue, then saturation, with three floats each.
    auto entry = [&](int k, int hi, int si) { return &map.table[size_t((k * hues + hi) * sats + si) * 3]; };
    float out[3] = {};
    auto addPlane = [&](int k, float weight) {
        const float *a = entry(k, i, j), *b = entry(k, i, j + 1), *c = entry(k, i2, j),
                    *d = entry(k, i2, j + 1);
        for (int e = 0; e < 3; ++e)
            out[e] +=
                weight * ((1 - fh) * ((1 - fs) * a[e] + fs * b[e]) + fh * ((1 - fs) * c[e] + fs * d[e]));
    };
    if (vals >= 2) {
        // The encoding only chooses the planes; the factor found is still applied to the linear
        // value. Values above 1 use the last plane.
        const float u = map.srgbValues ? srgbEncodeClamped(value) : value;
        const float w = float(vals - 1) * unitClamped(u);
        const int k = std::min(vals - 2, int(w));
        const float fv = w - float(k);
        addPlane(k, 1 - fv);
        addPlane(k + 1, fv);
    } else {
        addPlane(0, 1.0f);
    }
    // Table shifts are in degrees, so 30 becomes 0.5. The hue may leave [0, 6) here; the next
    // lookup and the conversion to RGB wrap it again.
    hue += out[0] / 60.0f;
    saturation = std::min(1.0f, saturation * out[1]);
    value *= out[2];
}

// Rewrites the first three channels of each pixel in place and leaves further channels alone. A
// picture whose buffer is smaller than its dimensions claim is left unchanged. With forward
// matrices, cameraToWorking has to be invertible.
void applyCameraProfile(const CameraProfile &profile, DecodedPicture &picture, double kelvin,
                        const Matrix3 &cameraToWorking)
{
    const int width = picture.width, height = picture.height, channels = picture.channels;
    if (picture.pixels.empty() || channels < 3 || width <= 0 || height <= 0 ||
        picture.pixels.size() < size_t(width) * size_t(height) * size_t(channels))
        return;

    // The weight of the second calibration, linear in reciprocal temperature. For calibrations at
    // 3000 and 6000 and a light of 4000 it is 0.5, where plain kelvin would give a third. Without
    // two different positive temperatures it stays 0 and the first calibration is used alone.
    double b = 0.0;
    const double t1 = profile.temperature1, t2 = profile.temperature2;
    if (t1 > 0 && t2 > 0 && kelvin > 0 && t1 != t2)
        b = std::clamp((1.0 / kelvin - 1.0 / t1) / (1.0 / t2 - 1.0 / t1), 0.0, 1.0);

    HueSatMap hueSat;
    if (!profile.hueSatMap1.empty()) {
        hueSat = profile.hueSatMap1;
        if (!profile.hueSatMap2.empty() && b > 0.0 && profile.hueSatMap2.table.size() == hueSat.table.size())
            for (size_t i = 0; i < hueSat.table.size(); ++i)
                hueSat.table[i] =
                    float(profile.hueSatMap2.table[i] * b + profile.hueSatMap1.table[i] * (1.0 - b));
    } else {
        hueSat = profile.hueSatMap2;
    }

    Matrix3 toProPhoto = workingToProPhoto();
    const Matrix3 &fromProPhoto = proPhotoToWorking();
    if (profile.hasForwardMatrices) {
        Matrix3 fm{};
        for (int e = 0; e < 9; ++e)
            fm[e] = float(profile.forwardMatrix1[e] * (1.0 - b) + profile.forwardMatrix2[e] * b);
        // This leads from working RGB back to camera RGB, which is what the forward matrix
        // expects. Scaling brings the mean row sum to 1.
        Matrix3 r = inverse(cameraToWorking);
        float sum = 0.0f;
        for (float v : r)
            sum += v;
        r = scaled(r, 1.0f / std::max(1e-6f, sum / 3.0f));
        toProPhoto = xyzD50ToProPhoto() * fm * r;
        // Dividing each row by its sum makes equal working components come out equal, so neutrals
        // survive the blended matrices.
        for (int row = 0; row < 3; ++row) {
            const float rowSum =
                std::max(1e-6f, at(toProPhoto, row, 0) + at(toProPhoto, row, 1) + at(toProPhoto, row, 2));
            for (int c = 0; c < 3; ++c)
                at(toProPhoto, row, c) /= rowSum;
        }
    }
    // The offset is in stops, so 1 doubles the pixel. It is applied before the lookups, which
    // therefore pick their value planes from the exposed picture.
    const float exposure = std::pow(2.0f, float(profile.baselineExposureOffset));
    const HueSatMap &look = profile.lookTable;
    const bool useHueSat = !hueSat.empty() && fitsItsTable(hueSat);
    const bool useLook = !look.empty() && fitsItsTable(look);

    workers::forBands(height, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            float *px = picture.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
            for (int x = 0; x < width; ++x, px += channels) {
                float3 c = toProPhoto * float3{px[0], px[1], px[2]};
                // Negative components are cut to 0, which keeps the saturation computed below
                // within [0, 1].
                float R = std::max(0.0f, c.r) * exposure, G = std::max(0.0f, c.g) * exposure,
                      B = std::max(0.0f, c.b) * exposure;
                const float V = std::max({R, G, B});
                const float mn = std::min({R, G, B});
                const float delta = V - mn;
                float S = V > 0.0f ? delta / V : 0.0f;
                // Red lies at 0, green at 2 and blue at 4. For RGB (1, 0, 0.5) the red case gives
                // -0.5, which wraps to 5.5. A grey has no hue and keeps 0.
                float H = 0.0f;
                if (delta > 0.0f) {
                    if (V == R) {
                        H = (G - B) / delta;
                        if (H < 0.0f)
                            H += 6.0f;
                    } else if (V == G) {
                        H = (B - R) / delta + 2.0f;
                    } else {
                        H = (R - G) / delta + 4.0f;
                    }
                }
                float value = V;
                if (useHueSat)
                    HueSatMap::lookup(hueSat, H, S, value);
                if (useLook)
                    HueSatMap::lookup(look, H, S, value);
                if (S <= 0.0f) {
                    R = G = B = value;
                } else {
                    const float hh = wrappedHue(H);
                    const int i = std::min(5, int(hh));
                    const float f = hh - float(i);
                    // With hue 1.25, saturation 0.5 and value 0.8, i is 1 and f is 0.25, so p =
                    // 0.4 and q = 0.7 and the pixel becomes (0.7, 0.8, 0.4).
                    const float p = (1 - S) * value, q = (1 - S * f) * value, t = (1 - S * (1 - f)) * value;
                    switch (i) {
                    case 0:
                        R = value, G = t, B = p;
                        break;
                    case 1:
                        R = q, G = value, B = p;
                        break;
                    case 2:
                        R = p, G = value, B = t;
                        break;
                    case 3:
                        R = p, G = q, B = value;
                        break;
                    case 4:
                        R = t, G = p, B = value;
                        break;
                    default:
                        R = value, G = p, B = q;
                        break;
                    }
                }
                // The result is not clamped: strong colours can come out negative in working RGB,
                // and highlights can exceed 1.
                c = fromProPhoto * float3{R, G, B};
                px[0] = c.r;
                px[1] = c.g;
                px[2] = c.b;
            }
        }
    });
}
