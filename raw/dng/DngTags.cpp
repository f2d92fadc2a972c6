// Metadata of a DNG from its own tags, for the files whose pixels we read
// ourselves, and the OpcodeList2 maps of linear DNGs.

#include "platform/Matrix3.h"
#include "raw/dng/DngImage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// The first directory that has the tag, raw image first.
const tiff::TiffFile::Directory *withTag(const tiff::TiffFile &file, uint16_t tag)
{
    // A tag that stands both in the raw directory and elsewhere is taken from the raw one;
    // otherwise the earliest directory in file order wins. The result is null when no directory
    // has the tag, so callers test it before use.
    if (const tiff::TiffFile::Directory *raw = tiff::rawDirectory(file); raw && raw->count(tag))
        return raw;
    for (const tiff::TiffFile::Directory &d : file.directories())
        if (d.count(tag))
            return &d;
    return nullptr;
}

// An absent tag gives an empty vector, the same as a tag without values, so callers test empty()
// or the size before they index. Passing a limit of 1 asks for a single number.
std::vector<double> realsOf(const tiff::TiffFile &file, uint16_t tag, size_t limit = 64)
{
    const tiff::TiffFile::Directory *d = withTag(file, tag);
    return d ? file.reals(*d, tag, limit) : std::vector<double>{};
}

// Trailing spaces are cut because some writers pad fixed-width text with them. An absent tag gives
// an empty string.
std::string textOf(const tiff::TiffFile &file, uint16_t tag)
{
    const tiff::TiffFile::Directory *d = withTag(file, tag);
    std::string s = d ? file.text(*d, tag) : std::string();
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Reads Exif's "YYYY:MM:DD HH:MM:SS", which is 19 characters long. Text that is shorter, does not
// parse or holds a field out of range gives 0, which keepExifShotFacts counts as no time.
int64_t timestampOf(const std::string &text)
{
    std::tm tm{};
    if (text.size() < 19 || std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    // The ranges are tested before mktime because mktime would quietly roll month 13 into the next
    // year instead of failing. An all-zero date is refused here by its year, and second 60 is let
    // through for a leap second.
    if (tm.tm_year < 1 || tm.tm_year > 9999 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > 31 || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 ||
        tm.tm_sec < 0 || tm.tm_sec > 60)
        return 0;
    // std::tm counts years from 1900 and months from 0, so the shift has to come after the range
    // tests, which work on calendar numbers.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // The text names no time zone, so it is read as this machine's local time, and -1 lets mktime
    // work out whether daylight saving applied.
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

// A real from the file as a whole number in [low, high]: a NaN reads as low, and
// values beyond either end as that end, so no conversion leaves int's range.
int32_t indexOf(double value, int32_t low, int32_t high)
{
    // The test is negated on purpose: every comparison with a NaN is false, so a NaN returns here
    // and never reaches the cast, where it would be undefined. Fractions are cut, so 10.9 becomes
    // 10.
    if (!(value > double(low)))
        return low;
    if (value >= double(high))
        return high;
    return int32_t(value);
}

// A size tag as an int32: sizes beyond int32's range read as 0.
int32_t sizeOf(uint64_t value)
{
    return value > uint64_t(INT32_MAX) ? 0 : int32_t(value);
}

// The range is tested on the 64-bit value before the cast, so a huge number cannot wrap into 1 to
// 8. Values outside it become 1, the upright orientation.
int32_t orientationOf(uint64_t tiff)
{
    // Mirrored orientations are kept as the file gives them.
    return tiff >= 1 && tiff <= 8 ? int32_t(tiff) : 1;
}

} // namespace

float floatOf(double value)
{
    // The clamp is done in double because converting a double beyond float's range is undefined.
    // An infinity also ends at the largest magnitude.
    return float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
}

double lightSourceTemperature(double code)
{
    // Exif LightSource codes 0 to 24; the fluorescent classes take the middle
    // of their band (D 5700-7100 K, N 4600-5500, W 3800-4500, WW 3200-3700,
    // L 2600-3250), the weather lights the usual daylight of their kind.
    // 0 (unknown), 5 to 8 (not defined) and 255 (other) have none.
    static const int kelvin[25] = {0,    5500, 4150, 2856, 5500, 0,    0,    0,    0,
                                   5500, 6500, 7500, 6400, 5050, 4150, 3450, 2925, 2856,
                                   4874, 6774, 5503, 6504, 7504, 5003, 3200};
    // The range and whole-number tests run before the code is used as an index, so 17.5, 300 or a
    // NaN gives 0. Code 17 gives 2856 and code 21 gives 6504.
    return code >= 1 && code <= 24 && code == std::floor(code) ? kelvin[int(code)] : 0.0;
}

namespace {

// The copy into rows has no bounds check, so the caller must have made sure there are nine values.
Matrix3 matrixOf(const std::vector<double> &values)
{
    MatrixRows<double> rows{};
    // Held within float's range: the matrix ends in float fields.
    std::transform(values.begin(), values.end(), rows.begin(), [](double v) { return double(floatOf(v)); });
    return matrixFromRows(rows);
}

} // namespace

namespace {

// Nine finite values that make a matrix with an inverse: anything else (a
// zero matrix, a 1/0 or 0/0 rational) cannot map the camera's colours.
bool usableMatrix(const std::vector<double> &values)
{
    // The order of the tests matters: matrixOf needs the size settled first, and it turns an
    // infinity into a large finite number, so finiteness has to be tested on the raw values.
    return values.size() == 9 &&
           std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }) &&
           isInvertible(matrixOf(values));
}

} // namespace

// A matrix tag's values; a rational with a zero denominator (1/0, 0/0),
// which the TIFF reader reads as 0, is no number here.
std::vector<double> matrixValuesOf(const tiff::TiffFile &file, uint16_t tag)
{
    const tiff::TiffFile::Directory *d = withTag(file, tag);
    if (!d)
        return {};
    std::vector<double> values = file.reals(*d, tag, 9);
    const tiff::TiffFile::Entry &entry = d->at(tag);
    // Types 5 and 10 are TIFF's unsigned and signed rationals, eight bytes each with the
    // denominator last: value 2 has its denominator at position + 20. The NaN put in its place
    // makes usableMatrix refuse the whole matrix.
    if ((entry.type == 5 || entry.type == 10) && entry.inside)
        for (size_t i = 0; i < values.size(); ++i)
            if (file.u32(entry.position + i * 8 + 4) == 0)
                values[i] = NAN;
    return values;
}

bool dngColourMatrix(const tiff::TiffFile &file, Matrix3 &matrix)
{
    // 50721 and 50722 are the DNG tags ColorMatrix1 and ColorMatrix2, and 50779 is
    // CalibrationIlluminant2, where 21 stands for D65.
    const std::vector<double> m1 = matrixValuesOf(file, 50721), m2 = matrixValuesOf(file, 50722);
    const std::vector<double> i2 = realsOf(file, 50779, 1);
    // The D65 one first, else whichever of the two can be used, whatever
    // light it is for: one damaged matrix leaves the other.
    const std::vector<double> *chosen = nullptr;
    if (usableMatrix(m2) && !i2.empty() && i2[0] == 21)
        chosen = &m2;
    else if (usableMatrix(m1))
        chosen = &m1;
    else if (usableMatrix(m2))
        chosen = &m2;
    // The output matrix is written only on success, so a caller's earlier value survives a false
    // result.
    if (!chosen)
        return false;
    matrix = matrixOf(*chosen);
    return true;
}

bool dngColourMatrixDamaged(const tiff::TiffFile &file)
{
    Matrix3 unused;
    // A file without either tag is not damaged. One whose matrices have the wrong number of values
    // is, since neither can then be chosen.
    return (withTag(file, 50721) || withTag(file, 50722)) && !dngColourMatrix(file, unused);
}

bool dngAsShotNeutralDamaged(const tiff::TiffFile &file)
{
    const tiff::TiffFile::Directory *d = withTag(file, 50728);
    if (!d)
        return false;
    const tiff::TiffFile::Entry &entry = d->at(50728);
    // The count and position are settled first because the loop below reads three denominators
    // straight from the file at the entry's position.
    if (entry.count != 3 || !entry.inside)
        return true;
    const std::vector<double> values = file.reals(*d, 50728, 3);
    if (values.size() != 3)
        return true;
    for (size_t i = 0; i < 3; ++i)
        if ((entry.type == 5 || entry.type == 10) && file.u32(entry.position + i * 8 + 4) == 0)
            return true;
    // A neutral is a camera's response to a grey: of a sane size, and no
    // channel near zero beside the others (its gain would be near infinite).
    const double largest = std::max({values[0], values[1], values[2]});
    const double least = std::min({values[0], values[1], values[2]});
    // With 0.5, 1, 0.6 the largest is 1 and the least 0.5, well above 0.05, so the neutral stands;
    // with 0.04, 1, 0.6 it is refused. Zero and negative channels fail the same test, because the
    // least must reach a twentieth of a largest that is itself positive.
    return !(std::isfinite(largest) && largest >= 1e-3 && largest <= 1e3 && least >= 0.05 * largest);
}

bool dngDualIlluminant(const tiff::TiffFile &file, DualIlluminant &dual)
{
    const std::vector<double> m1 = matrixValuesOf(file, 50721), m2 = matrixValuesOf(file, 50722);
    const std::vector<double> i1 = realsOf(file, 50778, 1), i2 = realsOf(file, 50779, 1);
    // Both matrices and both illuminant codes are needed; with one absent there is no pair to
    // interpolate between.
    if (m1.size() != 9 || m2.size() != 9 || i1.empty() || i2.empty())
        return false;
    DualIlluminant found;
    found.matrix[0] = matrixOf(m1);
    found.matrix[1] = matrixOf(m2);
    // The index ties each temperature to its matrix, so the two must stay in step. Codes 17 and
    // 21, for instance, give 2856 K and 6504 K.
    found.temperature[0] = float(lightSourceTemperature(i1[0]));
    found.temperature[1] = float(lightSourceTemperature(i2[0]));
    // A light of unknown temperature, or a matrix without an inverse, leaves
    // nothing to interpolate: the file's one matrix serves.
    if (!found.present() || !isInvertible(found.matrix[0]) || !isInvertible(found.matrix[1]))
        return false;
    dual = found;
    return true;
}

// The order of the steps matters: the frame size bounds the active area, the active area bounds
// the crop, and its corner decides how the colour pattern is shifted.
void fillFromDngTags(const tiff::TiffFile &file, RawMosaic &m)
{
    const tiff::TiffFile::Directory *raw = tiff::rawDirectory(file);
    m.make = textOf(file, 271);
    m.model = textOf(file, 272);
    // Without a raw directory only make and model are set, and the other fields keep what the
    // caller gave them.
    if (!raw)
        return;
    m.width = sizeOf(file.integer(*raw, 256, 0));
    m.height = sizeOf(file.integer(*raw, 257, 0));

    // The active area lies inside the frame and the default crop inside the
    // active area: values beyond them are held at their edges.
    int left = 0, top = 0, right = m.width, bottom = m.height;
    // ActiveArea is stored as top, left, bottom, right. Without four values the whole frame is the
    // active area.
    const std::vector<double> active = file.reals(*raw, 50829, 4);
    if (active.size() == 4) {
        top = indexOf(active[0], 0, m.height);
        left = indexOf(active[1], 0, m.width);
        // Bottom and right take top and left as their lower bound, so a reversed area becomes
        // empty, not negative: top 40 with bottom 20 gives a height of 0.
        bottom = indexOf(active[2], top, m.height);
        right = indexOf(active[3], left, m.width);
    }
    // The crop is x, y, width and height in frame coordinates. The active area stands as the crop
    // unless the file has a default crop.
    m.crop[0] = left;
    m.crop[1] = top;
    m.crop[2] = right - left;
    m.crop[3] = bottom - top;
    const std::vector<double> origin = file.reals(*raw, 50719, 2), size = file.reals(*raw, 50720, 2);
    if (origin.size() == 2 && size.size() == 2) {
        // The crop origin counts from the active area's corner, x first. For an active area from
        // 100 to 6100, an origin of 12 and a size of 6000, the crop starts at 112 and its width is
        // held at 5988.
        const int x = indexOf(origin[0], 0, right - left), y = indexOf(origin[1], 0, bottom - top);
        m.crop[0] = left + x;
        m.crop[1] = top + y;
        m.crop[2] = indexOf(size[0], 0, right - left - x);
        m.crop[3] = indexOf(size[1], 0, bottom - top - y);
    }

    const std::vector<uint64_t> dim = file.integers(*raw, 33421, 2);
    const std::vector<uint64_t> cfa = file.integers(*raw, 33422, 36);
    // Only 2x2 and 6x6 patterns with a full set of cells are taken; otherwise patternSize and
    // pattern stay as they were.
    if (dim.size() == 2 && dim[0] == dim[1] && (dim[0] == 2 || dim[0] == 6) &&
        cfa.size() == dim[0] * dim[1]) {
        const int n = int(dim[0]);
        m.patternSize = n;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                m.pattern[r][c] = r < n && c < n ? int(cfa[size_t(r * n + c)]) : 0;
        // The pattern starts at the active area; the record counts from the frame's origin.
        if (n == 2 && (left % 2 || top % 2)) {
            // Cells move to a copy because writing in place would overwrite ones still to be read.
            // With left 1 and top 0, the rows 0 1 / 1 2 become 1 0 / 2 1.
            int shifted[2][2];
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    shifted[(r + top) % 2][(c + left) % 2] = m.pattern[r][c];
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    m.pattern[r][c] = shifted[r][c];
        }
    }

    const std::vector<uint64_t> blackDim = file.integers(*raw, 50713, 2);
    const std::vector<double> black = file.reals(*raw, 50714, 64);
    // A repeat size of 0 is raised to 1, since it is used as a divisor below.
    const size_t rows = blackDim.size() == 2 ? size_t(std::max<uint64_t>(1, blackDim[0])) : 1;
    const size_t cols = blackDim.size() == 2 ? size_t(std::max<uint64_t>(1, blackDim[1])) : 1;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // The file's black levels run row by row and are repeated over the 2x2 record: a 1x1
            // pattern gives its one value four times, and one row of two columns gives indices 0,
            // 1, 0, 1. An index beyond the list falls back to the first level.
            const size_t i = (size_t(r) % rows) * cols + size_t(c) % cols;
            m.black[r][c] = i < black.size() ? floatOf(black[i]) : (black.empty() ? 0.0f : floatOf(black[0]));
        }
    const std::vector<double> white = file.reals(*raw, 50717, 4);
    const int bits = int(file.integer(*raw, 258, 16));
    // Without a WhiteLevel the white is the largest value of the bit depth: 14 bits give 16383,
    // and depths above 16 count as 16 and give 65535.
    m.white = white.empty() ? float(std::pow(2.0, std::min(bits, 16)) - 1.0) : floatOf(white[0]);

    if (Matrix3 matrix; dngColourMatrix(file, matrix))
        m.cameraMatrix = matrix;
    // The result can be ignored because a false return leaves the field untouched.
    dngDualIlluminant(file, m.dualIlluminant);
    const std::vector<double> neutral = realsOf(file, 50728, 3);
    if (dngAsShotNeutralDamaged(file)) {
        std::fill(m.asShotNeutral, m.asShotNeutral + 3, 0.0f);
    } else if (neutral.size() == 3 && neutral[0] > 0 && neutral[1] > 0 && neutral[2] > 0) {
        // The neutral is scaled so that green is 1: 0.25, 0.5, 0.4 becomes 0.5, 1, 0.8.
        m.asShotNeutral[0] = floatOf(neutral[0] / neutral[1]);
        m.asShotNeutral[1] = 1.0f;
        m.asShotNeutral[2] = floatOf(neutral[2] / neutral[1]);
    }

    // The orientation is read from the first directory alone, not through withTag, which would
    // prefer one on the raw image.
    m.orientation =
        orientationOf(file.directories().empty() ? 1 : file.integer(file.directories()[0], 274, 1));
    if (const std::vector<double> b = realsOf(file, 50730, 1); !b.empty())
        m.baselineExposure = floatOf(b[0]);
    if (const std::vector<double> v = realsOf(file, 33434, 1); !v.empty())
        m.shutter = floatOf(v[0]);
    if (const std::vector<double> v = realsOf(file, 33437, 1); !v.empty())
        m.aperture = floatOf(v[0]);
    if (const std::vector<double> v = realsOf(file, 34855, 1); !v.empty())
        m.iso = floatOf(v[0]);
    if (const std::vector<double> v = realsOf(file, 37386, 1); !v.empty())
        m.focalLength = floatOf(v[0]);
    if (const std::vector<double> v = realsOf(file, 41989, 1); !v.empty()) {
        // This has to follow the focal length, which it divides by. A 50 mm lens with a 35 mm
        // equivalent of 75 gives a crop factor of 1.5; a zero on either side leaves the factor as
        // it was.
        m.focal35 = indexOf(v[0], 0, INT32_MAX);
        if (m.focalLength > 0.0f && m.focal35 != 0)
            m.cropFactor = float(m.focal35) / m.focalLength;
    }
    m.lensMake = textOf(file, 42035);
    m.lens = textOf(file, 42036);
    m.artist = textOf(file, 315);
    m.description = textOf(file, 270);
    m.timestamp = timestampOf(textOf(file, 36867));
}

OpcodesApplied opcodesLibRawApplies(const tiff::TiffFile &file)
{
    constexpr uint64_t kLossyJpeg = 34892;
    const tiff::TiffFile::Directory *raw = tiff::rawDirectory(file);
    // A missing Compression tag reads as 1, uncompressed, and so counts as nothing applied.
    return raw && file.integer(*raw, 259, 1) == kLossyJpeg ? OpcodesApplied::Polynomials
                                                           : OpcodesApplied::None;
}

// The caller must pass at least width x height x 3 floats: the loops keep to width and height but
// do not test the vector's size. Values are changed in place, so each opcode works on the result
// of the one before.
void applyOpcodeList2(const tiff::TiffFile &file, std::vector<float> &linear, int width, int height,
                      OpcodesApplied applied)
{
    const tiff::TiffFile::Directory *raw = tiff::rawDirectory(file);
    if (!raw)
        return;
    const auto found = raw->find(51009);
    if (found == raw->end() || !found->second.inside)
        return;
    // Opcode data is big-endian whatever the file's byte order.
    const std::vector<uint64_t> values = file.integers(*raw, 51009, size_t(found->second.count));
    const std::vector<uint8_t> data(values.begin(), values.end());
    size_t pos = 0;
    // Reads past the end give 0, so a list cut short cannot lead outside the data.
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > data.size())
            return 0;
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
               data[at + 3];
    };
    auto f64 = [&](size_t at) -> double {
        const uint64_t bits = uint64_t(u32(at)) << 32 | u32(at + 4);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    };
    // The list opens with its opcode count, held at 1000 here. Each opcode then has a 16-byte
    // header, with the id first and the parameter size at offset 12.
    const uint32_t count = std::min<uint32_t>(u32(0), 1000);
    pos = 4;
    for (uint32_t op = 0; op < count && pos + 16 <= data.size(); ++op) {
        const uint32_t id = u32(pos), bytes = u32(pos + 12);
        const size_t params = pos + 16;
        // 7 is MapTable and 8 is MapPolynomial. Other opcodes, and polynomials already applied,
        // are passed over by the step at the loop's end.
        if (id == 7 || (id == 8 && applied != OpcodesApplied::Polynomials)) {
            int area[8];
            for (int i = 0; i < 8; ++i)
                area[i] = int32_t(u32(params + size_t(i) * 4));
            // The area holds top, left, bottom, right, first plane, plane count, row pitch and
            // column pitch. A pitch below 1 would keep the pixel loops from ever ending, so it is
            // raised to 1.
            const int rowPitch = std::max(1, area[6]), colPitch = std::max(1, area[7]);
            std::vector<double> coefficients;
            std::vector<float> table;
            if (id == 8) {
                const uint32_t degree = u32(params + 32);
                // A polynomial of degree n has n + 1 coefficients, and at most nine are read. A
                // degree of 0xffffffff wraps to a count of 0, which leaves the opcode without
                // effect.
                const uint32_t n = std::min<uint32_t>(degree + 1, 9);
                for (uint32_t k = 0; k < n && degree != 0xffffffffu; ++k)
                    coefficients.push_back(f64(params + 36 + size_t(k) * 8));
            } else {
                // Entries are 16-bit and scaled so that 65535 becomes 1.0. The cap bounds the
                // table whatever count the file claims.
                const uint32_t n = std::min<uint32_t>(u32(params + 32), 65536);
                for (uint32_t k = 0; k < n; ++k) {
                    const size_t at = params + 36 + size_t(k) * 2;
                    const uint16_t v = at + 2 <= data.size() ? uint16_t(data[at] << 8 | data[at + 1]) : 0;
                    table.push_back(float(v) / 65535.0f);
                }
            }
            if (!coefficients.empty() || !table.empty()) {
                const int c0 = std::max(area[4], 0);
                // The sum is made in 64 bits so that large plane numbers cannot overflow, then
                // held to the three channels: first plane 1 with a count of 1 touches channel 1
                // alone.
                const int c1 = int(std::clamp<int64_t>(int64_t(area[4]) + area[5], 0, 3));
                // The 64-bit counters let a huge pitch be added without overflow, and the bounds
                // keep a wider area inside the image.
                for (int64_t y = std::max(area[0], 0); y < std::min(area[2], height); y += rowPitch)
                    for (int64_t x = std::max(area[1], 0); x < std::min(area[3], width); x += colPitch)
                        for (int c = c0; c < c1; ++c) {
                            float &v = linear[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                            if (!table.empty()) {
                                if (table.size() == 1) {
                                    // One entry leaves nothing to interpolate between, and the
                                    // code below would get an index of -1.
                                    v = table[0];
                                } else {
                                    // Float files may hold NaN: it reads as 0.
                                    const float u = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
                                    const float t = u * float(table.size() - 1);
                                    // With five entries, 0.6 gives t = 2.4, so the result lies 0.4
                                    // of the way from entry 2 to entry 3. An input of 1 gives t =
                                    // 4, and k is held at 3 so that k + 1 is still the last entry.
                                    const int k = std::min(int(std::floor(t)), int(table.size()) - 2);
                                    v = table[size_t(k)] +
                                        (t - float(k)) * (table[size_t(k) + 1] - table[size_t(k)]);
                                }
                            } else {
                                // Coefficients come lowest power first: 0, 0.5, 0.5 at v = 0.5
                                // gives 0.25 + 0.125 = 0.375. The pixel is overwritten only after
                                // the loop, which still needs its old value.
                                double sum = 0.0, power = 1.0;
                                for (double coefficient : coefficients) {
                                    sum += coefficient * power;
                                    power *= v;
                                }
                                v = floatOf(sum);
                            }
                        }
            }
        }
        // The step uses the size the opcode declares, not what was read of it, so opcodes not
        // handled here are skipped too.
        pos = params + bytes;
        if (pos < params) // wrapped
            break;
    }
}

void keepExifShotFacts(const tiff::TiffFile &file, RawMosaic &m)
{
    if (!file.valid())
        return;
    // An absent tag keeps the other reader's value, while a present one replaces it: a usable
    // number as it is, and zero, negative or non-finite values as 0.
    const auto given = [&](uint16_t tag, float &value) {
        const std::vector<double> v = realsOf(file, tag, 1);
        if (v.empty())
            return;
        if (v[0] > 0 && std::isfinite(v[0]))
            value = floatOf(v[0]);
        else
            value = 0.0f;
    };
    given(33434, m.shutter);
    given(33437, m.aperture);
    // The negated test also takes a NaN as no ISO. Unlike the two facts above, an unusable tag
    // here leaves the field alone.
    if (!(m.iso > 0))
        if (const std::vector<double> v = realsOf(file, 34855, 1);
            !v.empty() && v[0] > 0 && std::isfinite(v[0]))
            m.iso = floatOf(v[0]);
    if (m.timestamp <= 0)
        m.timestamp = timestampOf(textOf(file, 36867));
}
