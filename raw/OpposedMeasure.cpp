#include "raw/OpposedState.h"

#include "ops/detail/PlaneFilters.h"
#include "platform/FilledBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace opposed {
namespace {

// The share of a channel's saturation level from which its photosites count
// as clipped. A channel that clips at the file's white scatters little below
// it. One found at a pile-up below the white (a camera that scales its data
// before storing it) scatters further: the GoPro HERO6's clipped green tops
// its pile at 0.957 and reaches down to 0.93, its blue tops at 0.927 and
// reaches 0.90 (where their histograms fall to twice the level under them).
// Taken as unclipped, those photosites keep their low values inside a
// clipped sky and, as the colour samples nearest the clip, pull the rebuilt
// channel down with them: the sky came out pink (27 % of its brightest
// pixels at 0.987, 2 % at 0.97).
constexpr float kClipShare = 0.987f;
constexpr float kPiledClipShare = 0.97f;

bool logWanted()
{
    return std::getenv("HALVEX_OPPOSED_LOG") != nullptr;
}

// Fixed four decimals whatever the process locale.
std::string fixed4(float v)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, result.ptr);
}

// Row accumulators: three double sums and three counts per image row and tile column.
struct RowSums {
    unset::Buffer<double> sum;
    unset::Buffer<int> count;
    RowSums(int rows, int tilesX)
        : sum(unset::filled(std::size_t(rows) * tilesX * 3, 0.0)), count(unset::filled(sum.size(), 0))
    {
    }
};

// Tile sums from row sums.
void tileSums(const State &s, const RowSums &rows, std::vector<double> &sum, std::vector<int> &count)
{
    sum.assign(std::size_t(s.tilesX) * s.tilesY * 3, 0.0);
    count.assign(sum.size(), 0);
    for (int y = 0; y < s.height; ++y) {
        const std::size_t from = std::size_t(y) * s.tilesX * 3;
        const std::size_t to = std::size_t(y / kTile) * s.tilesX * 3;
        for (int j = 0; j < s.tilesX * 3; ++j) {
            sum[to + j] += rows.sum[from + j];
            count[to + j] += rows.count[from + j];
        }
    }
}

// Fill passes over a grid of tiles with `stride` entries per tile, each entry on
// its own: an empty entry with filled entries among its up to eight neighbours
// takes their mean. Reads see the grid as it stood at the start of the pass.
void fillEntries(const State &s, std::vector<float> &value, std::vector<std::uint8_t> &filled, int stride,
                 int passes)
{
    for (int pass = 0; pass < passes; ++pass) {
        const std::vector<float> before = value;
        const std::vector<std::uint8_t> wasFilled = filled;
        bool changed = false;
        for (int ty = 0; ty < s.tilesY; ++ty)
            for (int tx = 0; tx < s.tilesX; ++tx)
                for (int e = 0; e < stride; ++e) {
                    const std::size_t i = (std::size_t(ty) * s.tilesX + tx) * stride + e;
                    if (wasFilled[i])
                        continue;
                    float sum = 0;
                    int n = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int ny = ty + dy, nx = tx + dx;
                            if ((dy == 0 && dx == 0) || ny < 0 || nx < 0 || ny >= s.tilesY || nx >= s.tilesX)
                                continue;
                            const std::size_t j = (std::size_t(ny) * s.tilesX + nx) * stride + e;
                            if (wasFilled[j]) {
                                sum += before[j];
                                ++n;
                            }
                        }
                    if (n > 0) {
                        value[i] = sum / n;
                        filled[i] = 1;
                        changed = true;
                    }
                }
        if (!changed)
            break; // later passes could not fill anything either
    }
}

// The bin where a channel piles up below a top too sparse to be its clip, or
// -1. A camera that scales its data before storing it leaves a few
// photosites up at the file's white while the rest of the channel clips
// lower (the GoPro HERO6: green at 0.95 of its white, blue near 0.92, a few
// hundred of each at the white itself): taken as unclipped, such a channel
// is never rebuilt and a clipped sky keeps the other channels' colour. The
// pile-up is the highest run of 21 bins, above half of white, that holds
// more than one photosite in 5000 of the channel and at least twice what the
// 21 bins under it hold; a histogram that only thins out toward its top has
// none.
int pileUpBelow(const std::vector<long long> &histogram, int top, long long count)
{
    const auto run = [&histogram](int b) {
        long long sum = 0;
        for (int i = std::max(0, b - 20); i <= b; ++i)
            sum += histogram[std::size_t(i)];
        return sum;
    };
    const int halfWhite = int(0.5f / 1.25f * 4096.0f);
    for (int b = top - 1; b - 21 >= halfWhite; --b) {
        const long long here = run(b);
        if (here > count / 5000 && here >= 2 * run(b - 21))
            return b;
    }
    return -1;
}

// The light-scale copy and the levels' histograms in one pass over the
// mosaic, where two passes read it twice. Row bands are taken by whichever
// worker is free, each with histograms of its own: whole counts, so their
// sums are the same on any split.
void measureLightAndLevels(State &s, const float *mosaic)
{
    const std::size_t count = std::size_t(s.width) * s.height;
    // Every value is written below: no pass to zero the plane first.
    s.L = unsetPlane(count);
    const int threads = workers::poolSizeUpTo(16);
    const int bands = std::min(s.height, threads * 4);
    std::vector<std::vector<int>> histograms(static_cast<std::size_t>(bands));
    std::vector<std::array<long long, 3>> counts(std::size_t(bands), {0, 0, 0});
    // The divisors and histogram slots of each row of the pattern, along the
    // whole width: the divisions then run a vector at a time, each the same
    // division as one photosite alone.
    const std::size_t width = std::size_t(s.width);
    std::vector<float> byLight(std::size_t(s.patternSize) * width), byGain(byLight.size());
    std::vector<int> slot(byLight.size());
    std::vector<std::array<long long, 3>> perRow(std::size_t(s.patternSize), {0, 0, 0});
    for (int p = 0; p < s.patternSize; ++p)
        for (int x = 0; x < s.width; ++x) {
            const int c = s.pattern[p][x % s.patternSize];
            byLight[std::size_t(p) * width + std::size_t(x)] = s.k[c];
            byGain[std::size_t(p) * width + std::size_t(x)] = s.gains[c];
            slot[std::size_t(p) * width + std::size_t(x)] = c * 4096;
            ++perRow[std::size_t(p)][std::size_t(c)];
        }
    workers::forPieces(bands, bands, threads, [&](int firstBand, int lastBand) {
        std::vector<int> bins(width);
        for (int band = firstBand; band < lastBand; ++band) {
            const int first = int((long long)band * s.height / bands);
            const int last = int((long long)(band + 1) * s.height / bands);
            std::vector<int> histogram(3 * 4096, 0);
            // Counted here and stored once: the bands' counts share cache lines.
            std::array<long long, 3> counted{0, 0, 0};
            for (int y = first; y < last; ++y) {
                const std::size_t p = std::size_t(y % s.patternSize);
                const float *from = mosaic + std::size_t(y) * width;
                float *to = s.L.data() + std::size_t(y) * width;
                const float *light = byLight.data() + p * width;
                const float *gain = byGain.data() + p * width;
                const int *rowSlot = slot.data() + p * width;
                int *bin = bins.data();
#pragma omp simd
                for (int x = 0; x < s.width; ++x) {
                    to[x] = from[x] / light[x];
                    const float raw = from[x] / gain[x];
                    const float b = raw / 1.25f * 4096.0f;
                    bin[x] = rowSlot[x] + (b > 0.0f ? (b >= 4095.0f ? 4095 : int(b)) : 0); // NaN lands in bin 0
                }
                for (int x = 0; x < s.width; ++x)
                    ++histogram[std::size_t(bin[x])];
                for (int c = 0; c < 3; ++c)
                    counted[std::size_t(c)] += perRow[p][std::size_t(c)];
            }
            histograms[std::size_t(band)] = std::move(histogram);
            counts[std::size_t(band)] = counted;
        }
    });
    for (int c = 0; c < 3; ++c) {
        long long count = 0;
        std::vector<long long> histogram(4096, 0);
        for (int t = 0; t < bands; ++t) {
            count += counts[std::size_t(t)][std::size_t(c)];
            for (int b = 0; b < 4096; ++b)
                histogram[std::size_t(b)] += histograms[std::size_t(t)][std::size_t(c) * 4096 + b];
        }
        int top = 0;
        for (int b = 4095; b >= 1; --b)
            if (histogram[std::size_t(b)] != 0) {
                top = b;
                break;
            }
        long long near = 0;
        for (int b = std::max(0, top - 20); b <= top; ++b)
            near += histogram[std::size_t(b)];
        bool dense = near > count / 5000, piled = false;
        if (count > 0 && top <= 4094 && !dense)
            if (const int pile = pileUpBelow(histogram, top, count); pile > 0) {
                top = pile;
                dense = true;
                piled = true;
            }
        const float level = float(top + 1) / 4096.0f * 1.25f;
        s.saturation[c] = (count > 0 && top <= 4094 && dense && level > 0.5f) ? level : 1.0f;
        s.clip[c] = (piled ? kPiledClipShare : kClipShare) * s.saturation[c] / s.light[c];
    }
    s.neutralCeiling =
        std::max({s.saturation[0] / s.light[0], s.saturation[1] / s.light[1], s.saturation[2] / s.light[2]});
    if (logWanted())
        std::fprintf(stderr, "opposed: saturation %s %s %s, light %s %s %s, clips %s %s %s\n",
                     fixed4(s.saturation[0]).c_str(), fixed4(s.saturation[1]).c_str(),
                     fixed4(s.saturation[2]).c_str(), fixed4(s.light[0]).c_str(), fixed4(s.light[1]).c_str(),
                     fixed4(s.light[2]).c_str(), fixed4(s.clip[0]).c_str(), fixed4(s.clip[1]).c_str(),
                     fixed4(s.clip[2]).c_str());
}

// The block flags and, when coloured, the bright blocks (one whose
// brightest photosite stands above half its clip level), in one pass over the
// light-scale copy.
bool measureBlockFlags(State &s)
{
    const std::size_t plane = std::size_t(s.blocksX) * s.blocksY;
    s.flags = unset::Buffer<std::uint8_t>(plane * 3); // every flag is written below
    s.anyFlag = unset::Buffer<std::uint8_t>(plane);
    if (s.coloured)
        s.bright = unset::Buffer<std::uint8_t>(plane);
    // The clip level and colour bit of each column of each pattern row, so
    // that a row's photosites are compared a vector at a time.
    const std::size_t span = std::size_t(3) * std::size_t(s.blocksX);
    std::vector<float> clipOf(std::size_t(s.patternSize) * span);
    std::vector<std::uint8_t> bitOf(clipOf.size());
    for (int p = 0; p < s.patternSize; ++p)
        for (std::size_t x = 0; x < span; ++x) {
            const int c = s.pattern[p][x % std::size_t(s.patternSize)];
            clipOf[std::size_t(p) * span + x] = s.clip[c];
            bitOf[std::size_t(p) * span + x] = std::uint8_t(1u << c);
        }
    std::atomic<bool> clipped{false};
    forEachRow(s.blocksY, [&](int by) {
        // Per column, the bits of the colours clipped in the block's rows,
        // and whether one stands above half its clip.
        std::vector<std::uint8_t> clippedBits(span, 0), brightBits(span, 0);
        for (int y = 3 * by; y < 3 * by + 3; ++y) {
            const std::size_t p = std::size_t(y % s.patternSize);
            const float *row = s.L.data() + std::size_t(y) * s.width;
            const float *clipRow = clipOf.data() + p * span;
            const std::uint8_t *bitRow = bitOf.data() + p * span;
            std::uint8_t *clippedRow = clippedBits.data();
#pragma omp simd
            for (std::size_t x = 0; x < span; ++x)
                clippedRow[x] |= std::uint8_t(bitRow[x] * std::uint8_t(row[x] >= clipRow[x]));
            if (!s.coloured)
                continue;
            std::uint8_t *brightRow = brightBits.data();
            // A NaN is never above half.
#pragma omp simd
            for (std::size_t x = 0; x < span; ++x)
                brightRow[x] |= row[x] / clipRow[x] > 0.5f ? std::uint8_t(1) : std::uint8_t(0);
        }
        bool found = false;
        std::uint8_t *rowFlags = s.flags.data() + std::size_t(by) * s.blocksX;
        for (int bx = 0; bx < s.blocksX; ++bx) {
            const std::size_t x = std::size_t(3 * bx);
            const unsigned bits = clippedBits[x] | clippedBits[x + 1] | clippedBits[x + 2];
            for (int c = 0; c < 3; ++c)
                rowFlags[std::size_t(c) * plane + std::size_t(bx)] = std::uint8_t((bits >> c) & 1u);
            s.anyFlag[std::size_t(by) * s.blocksX + bx] = std::uint8_t(bits != 0);
            found = found || bits != 0;
            if (s.coloured)
                s.bright[std::size_t(by) * s.blocksX + bx] = brightBits[x] | brightBits[x + 1] | brightBits[x + 2];
        }
        if (found)
            clipped.store(true);
    });
    if (!clipped.load())
        return false;

    // Near-clip flags: the block flags widened by three blocks (the corners of
    // the 7x7 left out), away from the borders.
    s.nearClip = unset::Buffer<std::uint8_t>(s.flags.size()); // a copy, made on the pool
    unset::copyLarge(s.flags.data(), s.nearClip.data(), s.flags.size());
    // With the colours' near-clip flags of each block together, for the
    // passes that visit the blocks near any clip.
    s.nearAny = unset::Buffer<std::uint8_t>(plane); // every block is written below
    forEachRow(s.blocksY, [&](int by) {
        const std::size_t rowStart = std::size_t(by) * s.blocksX;
        const auto together = [&] {
            for (std::size_t b = rowStart; b < rowStart + std::size_t(s.blocksX); ++b)
                s.nearAny[b] = s.nearClip[b] | s.nearClip[plane + b] | s.nearClip[2 * plane + b];
        };
        if (by < 3 || by >= s.blocksY - 3 || s.blocksX <= 6) {
            together();
            return;
        }
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t *rows[7];
            for (int dy = -3; dy <= 3; ++dy)
                rows[dy + 3] = s.flags.data() + std::size_t(c) * plane + std::size_t(by + dy) * s.blocksX;
            std::uint8_t *out = s.nearClip.data() + std::size_t(c) * plane + std::size_t(by) * s.blocksX;
            // Flags are 0 or 1, so the or of the window is its any: one
            // shifted row at a time, over many blocks at once.
            const int last = s.blocksX - 3;
            std::fill(out + 3, out + last, std::uint8_t(0));
            for (int dy = 0; dy < 7; ++dy) {
                const int reach = dy == 0 || dy == 6 ? 2 : 3;
                for (int dx = -reach; dx <= reach; ++dx) {
                    const std::uint8_t *in = rows[dy] + dx;
#pragma omp simd
                    for (int bx = 3; bx < last; ++bx)
                        out[bx] |= in[bx];
                }
            }
        }
        together();
    });
    return true;
}

void measureChroma(State &s)
{
    const std::size_t plane = std::size_t(s.blocksX) * s.blocksY;
    RowSums rows(s.height, s.tilesX);
    forEachRow(s.height, [&](int y) {
        const int *colours = s.rowColours(y);
        forFlaggedBlocksOfRow(s, y, s.nearAny.data(), [&](int x, int phase, int b) {
            const int c = colours[phase];
            const float v = s.at(y, x);
            if (!(v > 0.2f * s.clip[c] && v < s.clip[c]))
                return;
            if (!s.nearClip[std::size_t(c) * plane + b])
                return;
            const std::size_t i = (std::size_t(y) * s.tilesX + x / kTile) * 3 + c;
            rows.sum[i] += double(v - s.opposedEstimate(y, x, c));
            ++rows.count[i];
        });
    });
    std::vector<double> sum;
    std::vector<int> count;
    tileSums(s, rows, sum, count);

    float offset[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        double total = 0;
        long long n = 0;
        for (std::size_t t = 0; t < std::size_t(s.tilesX) * s.tilesY; ++t) {
            total += sum[t * 3 + c];
            n += count[t * 3 + c];
        }
        offset[c] = n > 100 ? float(total / double(n)) : 0.0f;
    }
    s.chroma.assign(sum.size(), 0.0f);
    std::vector<std::uint8_t> filled(sum.size(), 0);
    for (std::size_t i = 0; i < sum.size(); ++i)
        if (count[i] >= 40) {
            s.chroma[i] = float(sum[i] / count[i]);
            filled[i] = 1;
        }
    fillEntries(s, s.chroma, filled, 3, 8);
    for (std::size_t i = 0; i < s.chroma.size(); ++i)
        if (!filled[i])
            s.chroma[i] = offset[i % 3];
}

void measureColour(State &s)
{
    const std::size_t plane = std::size_t(s.blocksX) * s.blocksY;
    RowSums rows(s.height, s.tilesX);
    // Blocks near a clipped one without one of their own, once per block.
    unset::Buffer<std::uint8_t> edge(plane); // every block is written below
    forEachRow(s.blocksY, [&](int by) {
        for (std::size_t b = std::size_t(by) * s.blocksX; b < std::size_t(by + 1) * s.blocksX; ++b)
            edge[b] = (s.nearClip[b] | s.nearClip[plane + b] | s.nearClip[2 * plane + b]) &&
                      !(s.flags[b] | s.flags[plane + b] | s.flags[2 * plane + b]);
    });
    forEachRow(s.height, [&](int y) {
        const int *colours = s.rowColours(y);
        forFlaggedBlocksOfRow(s, y, edge.data(), [&](int x, int phase, int b) {
            const int c = colours[phase];
            const float v = s.at(y, x);
            if (!(v < s.clip[c]))
                return;
            if (s.coloured ? !(s.bright[b] && v > 0.0f) : !(v > 0.5f * s.clip[c]))
                return;
            const std::size_t i = (std::size_t(y) * s.tilesX + x / kTile) * 3 + c;
            rows.sum[i] += double(v);
            ++rows.count[i];
        });
    });
    std::vector<double> sum;
    std::vector<int> count;
    tileSums(s, rows, sum, count);

    const std::size_t tiles = std::size_t(s.tilesX) * s.tilesY;
    s.colour.assign(tiles * 3, 0.0f);
    s.colourFilled.assign(tiles, 0);
    for (std::size_t t = 0; t < tiles; ++t)
        if (count[t * 3] >= 20 && count[t * 3 + 1] >= 20 && count[t * 3 + 2] >= 20) {
            for (int c = 0; c < 3; ++c)
                s.colour[t * 3 + c] = float(sum[t * 3 + c] / count[t * 3 + c]);
            s.colourFilled[t] = 1;
        }
    // Whole tiles: spreading the three channels together keeps a tile's
    // colour from mixing neighbours of different sets.
    for (int pass = 0; pass < 16; ++pass) {
        const std::vector<float> before = s.colour;
        const std::vector<std::uint8_t> wasFilled = s.colourFilled;
        bool changed = false;
        for (int ty = 0; ty < s.tilesY; ++ty)
            for (int tx = 0; tx < s.tilesX; ++tx) {
                const std::size_t t = std::size_t(ty) * s.tilesX + tx;
                if (wasFilled[t])
                    continue;
                float acc[3] = {0, 0, 0};
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int ny = ty + dy, nx = tx + dx;
                        if ((dy == 0 && dx == 0) || ny < 0 || nx < 0 || ny >= s.tilesY || nx >= s.tilesX)
                            continue;
                        const std::size_t j = std::size_t(ny) * s.tilesX + nx;
                        if (!wasFilled[j])
                            continue;
                        for (int c = 0; c < 3; ++c)
                            acc[c] += before[j * 3 + c];
                        ++n;
                    }
                if (n == 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    s.colour[t * 3 + c] = acc[c] / n;
                s.colourFilled[t] = 1;
                changed = true;
            }
        if (!changed)
            break;
    }
    if (logWanted()) {
        long long known = 0;
        for (const std::uint8_t f : s.colourFilled)
            known += f;
        std::fprintf(stderr, "opposed: coloured %d, colour tiles known %lld of %lld\n", s.coloured ? 1 : 0,
                     known, (long long)tiles);
    }
}

// Whether every row of the pattern is a Bayer row (two colours taking turns):
// the ratio pass's windows then hold each colour at fixed offsets.
bool bayerRows(const State &s)
{
    return s.patternSize == 2 && s.pattern[0][0] != s.pattern[0][1] && s.pattern[1][0] != s.pattern[1][1];
}

// Pieces a tile row of the ratio pass is cut into.
constexpr int kRatioRuns = 6;
// Same-phase photosites the ratio pass tests at once (a multiple of eight,
// read eight bytes a word below).
constexpr int kPicks = 64;
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

void measureRatios(State &s)
{
    const std::size_t tiles = std::size_t(s.tilesX) * s.tilesY;
    std::vector<double> own(tiles * 9, 0.0), other(tiles * 9, 0.0);
    std::vector<int> count(tiles * 9, 0);
    const bool bayer = bayerRows(s);
    // Runs of whole tiles along a tile row per piece: each owns the sums of
    // its tiles, and every sum takes its photosites in the order of one pass
    // along the rows. A few runs a tile row keep the workers evenly busy
    // where the bright tiles crowd into a few tile rows.
    const int runs = std::min(s.tilesX, kRatioRuns);
    forEachRow(s.tilesY * runs, [&](int piece) {
        const int ty = piece / runs;
        const int run = piece % runs;
        const int xFirst = s.tilesX * run / runs * kTile;
        const int xLast = std::min(s.width, s.tilesX * (run + 1) / runs * kTile);
        const int yEnd = std::min(s.height, (ty + 1) * kTile);
        const auto wanted = [&](float v, int c) { return v >= 0.75f * s.clip[c] && v < s.clip[c]; };
        const auto add = [&](int x, int c, int k, float v, float m) {
            if (!(m > 0.0f) || m >= 0.98f * s.clip[k])
                return;
            const std::size_t e = (std::size_t(ty) * s.tilesX + x / kTile) * 9 + std::size_t(c) * 3 + k;
            own[e] += double(v);
            other[e] += double(m);
            ++count[e];
        };
        const auto one = [&](int y, int x, int c) {
            const float v = s.at(y, x);
            if (!wanted(v, c))
                return;
            for (int k = 0; k < 3; ++k) {
                float m = 0;
                if (k != c && s.channelMean5(y, x, k, m))
                    add(x, c, k, v, m);
            }
        };
        for (int y = ty * kTile; y < yEnd; ++y) {
            const int *colours = s.rowColours(y);
            if (!bayer || y < 2 || y >= s.height - 2 || s.width < 8) {
                for (int x = xFirst, phase = x % s.patternSize; x < xLast; ++x, phase = s.nextPhase(phase))
                    one(y, x, colours[phase]);
                continue;
            }
            // The first two and last two photosites of the row one at a time,
            // the rest by column phase in runs of lanes.
            for (int x = xFirst; x < std::min(2, xLast); ++x)
                one(y, x, colours[x]);
            for (int phase = 0; phase < 2; ++phase) {
                const int c = colours[phase];
                int xs[kMeanLanes];
                int held = 0;
                const auto flush = [&] {
                    float means[3][kMeanLanes];
                    bool found[3][kMeanLanes];
                    for (int k = 0; k < 3; ++k)
                        if (k != c)
                            bayerMeans5(s, y, xs, held, k, means[k], found[k]);
                    // As add() for each lane in turn, a channel at a time: a
                    // tile's sums are held in registers while its lanes run,
                    // each sum still taking its photosites in their order.
                    for (int k = 0; k < 3; ++k) {
                        if (k == c)
                            continue;
                        const float top = 0.98f * s.clip[k];
                        std::size_t at = 0;
                        bool holding = false;
                        double ownSum = 0.0, otherSum = 0.0;
                        int counted = 0;
                        for (int j = 0; j < held; ++j) {
                            const float m = means[k][j];
                            if (!found[k][j] || !(m > 0.0f) || m >= top)
                                continue;
                            const std::size_t e =
                                (std::size_t(ty) * s.tilesX + xs[j] / kTile) * 9 + std::size_t(c) * 3 + k;
                            if (!holding || e != at) {
                                if (holding) {
                                    own[at] = ownSum;
                                    other[at] = otherSum;
                                    count[at] = counted;
                                }
                                at = e;
                                holding = true;
                                ownSum = own[e];
                                otherSum = other[e];
                                counted = count[e];
                            }
                            ownSum += double(s.at(y, xs[j]));
                            otherSum += double(m);
                            ++counted;
                        }
                        if (holding) {
                            own[at] = ownSum;
                            other[at] = otherSum;
                            count[at] = counted;
                        }
                    }
                    held = 0;
                };
                const int start = std::max(2, xFirst) + ((std::max(2, xFirst) & 1) != phase);
                const int end = std::min(s.width - 3, xLast - 1);
                const float low = 0.75f * s.clip[c];
                const float high = s.clip[c];
                const float *row = s.L.data() + std::size_t(y) * s.width;
                // The photosites wanted, a vector of compares at a time; the
                // scan below then skips eight unwanted at a time, in the same
                // order as one by one.
                for (int from = start; from <= end; from += 2 * kPicks) {
                    const int m = std::min(kPicks, (end - from) / 2 + 1);
                    alignas(8) std::uint8_t picked[kPicks] = {};
#pragma omp simd
                    for (int j = 0; j < m; ++j) {
                        const float v = row[from + 2 * j];
                        picked[j] = std::uint8_t((v >= low) & (v < high)); // a NaN is not wanted
                    }
                    for (int j0 = 0; j0 < m; j0 += 8) {
                        std::uint64_t eight;
                        std::memcpy(&eight, picked + j0, sizeof eight);
                        for (; eight != 0; eight &= eight - 1) {
                            xs[held++] = from + 2 * (j0 + std::countr_zero(eight) / 8);
                            if (held == kMeanLanes)
                                flush();
                        }
                    }
                }
                if (held > 0)
                    flush();
            }
            for (int x = std::max(s.width - 2, xFirst); x < xLast; ++x)
                one(y, x, colours[x & 1]);
        }
    });
    s.ratio.assign(tiles * 9, 0.0f);
    s.ratioFilled.assign(tiles * 9, 0);
    for (std::size_t e = 0; e < tiles * 9; ++e)
        if (count[e] >= 12 && other[e] > 0.0) {
            s.ratio[e] = float(own[e] / other[e]);
            s.ratioFilled[e] = 1;
        }
    fillEntries(s, s.ratio, s.ratioFilled, 9, 6);
}

// Bilinear position between tile centres along one axis.
void tileAxis(int p, int tiles, int &p0, int &p1, float &w)
{
    float f = (float(p) + 0.5f) / float(kTile) - 0.5f;
    f = std::clamp(f, 0.0f, float(tiles - 1));
    p0 = std::min(int(std::floor(f)), std::max(tiles - 2, 0));
    p1 = std::min(p0 + 1, tiles - 1);
    w = f - float(p0);
}

} // namespace

namespace {

// The lanes' sums over the window rows of colour k. `Run`: the photosites
// are a run along the row (xs[j] = xs[0] + 2j), so each lane's value sits
// at a fixed step from the first and a row of lanes loads as vectors, where
// the lanes of scattered photosites take their values one at a time.
template <bool Run>
[[gnu::always_inline]] inline void laneSums(const State &s, int y, const int *xs, int count, int k, float *sum,
                                            int *n)
{
    const int firstPhase = (xs[0] - 2) & 1;
    for (int yy = y - 2; yy <= y + 2; ++yy) {
        const int *colours = s.rowColours(yy);
        const int phase = colours[firstPhase] == k ? 0 : (colours[firstPhase ^ 1] == k ? 1 : -1);
        if (phase < 0)
            continue;
        const float *row = s.L.data() + std::size_t(yy) * s.width;
        for (int dx = phase - 2; dx <= 2; dx += 2) {
            const float *first = row + xs[0] + dx;
#pragma omp simd
            for (int j = 0; j < count; ++j) {
                const float v = Run ? first[2 * j] : row[xs[j] + dx];
                // A skipped value adds nothing: a sum starts at +0 and so is
                // never -0, which +0 in the skipped value's place leaves alone.
                // Not finite is read from the exponent bits and the value
                // masked to +0: no branch nor compare, so the loop vectorises.
                const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
                const std::uint32_t skipped = (bits & 0x7f800000u) == 0x7f800000u;
                sum[j] += std::bit_cast<float>(bits & (skipped - 1u));
                n[j] += int(1u - skipped);
            }
        }
    }
}

void runSumsPlain(const State &s, int y, const int *xs, int count, int k, float *sum, int *n)
{
    laneSums<true>(s, y, xs, count, k, sum, n);
}

// Eight lanes a vector where the processor has them; every lane adds as alone.
[[gnu::target("avx2")]] void runSumsWide(const State &s, int y, const int *xs, int count, int k, float *sum,
                                         int *n)
{
    laneSums<true>(s, y, xs, count, k, sum, n);
}

} // namespace

// Side by side, the lanes let the ratio pass of a bright picture add many
// windows at once, where one window at a time was most of the highlight
// rebuild of a 24 MP open. The photosites of a bright area mostly come as
// runs along the row: those lanes load a row at a time.
void bayerMeans5(const State &s, int y, const int *xs, int count, int k, float *mean, bool *found)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    float sum[kMeanLanes] = {};
    int n[kMeanLanes] = {};
    // Same-phase photosites rise by at least 2: a span of 2 (count - 1) is a run.
    if (count > 1 && xs[count - 1] - xs[0] == 2 * (count - 1))
        (wide ? runSumsWide : runSumsPlain)(s, y, xs, count, k, sum, n);
    else
        laneSums<false>(s, y, xs, count, k, sum, n);
    for (int j = 0; j < count; ++j) {
        found[j] = n[j] > 0;
        mean[j] = n[j] > 0 ? sum[j] / float(n[j]) : 0.0f;
    }
}

float State::opposedEstimate(int y, int x, int c) const
{
    // The last row and column never enter the window.
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, height - 2);
    const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, width - 2);
    float sum[3] = {0, 0, 0};
    int n[3] = {0, 0, 0};
    // Colours by the pattern's row and a column phase that steps along, in
    // place of two remainders per photosite.
    const int firstPhase = x0 % patternSize;
    for (int yy = y0; yy <= y1; ++yy) {
        const int *colours = pattern[yy % patternSize];
        const float *row = L.data() + std::size_t(yy) * width;
        for (int xx = x0, phase = firstPhase; xx <= x1;
             ++xx, phase = phase + 1 == patternSize ? 0 : phase + 1) {
            const float v = row[xx];
            if (!std::isfinite(v))
                continue; // a broken sample must not spread into its neighbours
            const int k = colours[phase];
            sum[k] += std::max(v, 0.0f);
            ++n[k];
        }
    }
    float s = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (k != c && n[k] > 0)
            s += std::cbrt(sum[k] / float(n[k]));
    s *= 0.5f;
    return s * s * s;
}

bool State::channelMean5(int y, int x, int k, float &mean) const
{
    const int y0 = std::max(y - 2, 0), y1 = std::min(y + 2, height - 1);
    const int x0 = std::max(x - 2, 0), x1 = std::min(x + 2, width - 1);
    float sum = 0.0f;
    int n = 0;
    const int firstPhase = x0 % patternSize;
    for (int yy = y0; yy <= y1; ++yy) {
        const int *colours = pattern[yy % patternSize];
        const float *row = L.data() + std::size_t(yy) * width;
        if (patternSize == 2 && colours[0] != colours[1]) {
            // A Bayer row holds colour k at every other photosite or none:
            // those alone, in the same order.
            const int phase = colours[firstPhase] == k ? 0 : (colours[firstPhase ^ 1] == k ? 1 : -1);
            for (int xx = x0 + phase; phase >= 0 && xx <= x1; xx += 2) {
                const float v = row[xx];
                if (!std::isfinite(v))
                    continue;
                sum += v;
                ++n;
            }
            continue;
        }
        for (int xx = x0, phase = firstPhase; xx <= x1;
             ++xx, phase = phase + 1 == patternSize ? 0 : phase + 1) {
            if (colours[phase] != k)
                continue;
            const float v = row[xx];
            if (!std::isfinite(v))
                continue;
            sum += v;
            ++n;
        }
    }
    mean = n > 0 ? sum / float(n) : 0.0f;
    return n > 0;
}

float State::chromaAt(int y, int x, int c) const
{
    int y0, y1, x0, x1;
    float wy, wx;
    tileAxis(y, tilesY, y0, y1, wy);
    tileAxis(x, tilesX, x0, x1, wx);
    auto t = [&](int ty, int tx) { return chroma[(std::size_t(ty) * tilesX + tx) * 3 + c]; };
    return (1 - wy) * ((1 - wx) * t(y0, x0) + wx * t(y0, x1)) + wy * ((1 - wx) * t(y1, x0) + wx * t(y1, x1));
}

float State::colourRatio(int y, int x, int a, int b) const
{
    int y0, y1, x0, x1;
    float wy, wx;
    tileAxis(y, tilesY, y0, y1, wy);
    tileAxis(x, tilesX, x0, x1, wx);
    auto t = [&](int ty, int tx, int ch) {
        const std::size_t i = std::size_t(ty) * tilesX + tx;
        return colourFilled[i] ? colour[i * 3 + ch] : 1.0f;
    };
    auto lerp = [&](int ch) {
        return (1 - wy) * ((1 - wx) * t(y0, x0, ch) + wx * t(y0, x1, ch)) +
               wy * ((1 - wx) * t(y1, x0, ch) + wx * t(y1, x1, ch));
    };
    const float numerator = lerp(a);
    const float denominator = lerp(b);
    if (!(denominator > 1e-6f))
        return 1.0f;
    const float limit = coloured ? 64.0f : 4.0f;
    return std::clamp(numerator / denominator, 1.0f / limit, limit);
}

float State::ratioTile(int y, int x, int c, int k) const
{
    const int ty = std::min(y / kTile, tilesY - 1);
    const int tx = std::min(x / kTile, tilesX - 1);
    const std::size_t e = (std::size_t(ty) * tilesX + tx) * 9 + std::size_t(c) * 3 + k;
    if (ratioFilled[e])
        return std::clamp(ratio[e], 1.0f / 64.0f, 64.0f);
    return colourRatio(y, x, c, k);
}

bool measure(State &s, const float *mosaic)
{
    measureLightAndLevels(s, mosaic);
    s.blocksX = s.width / 3;
    s.blocksY = s.height / 3;
    if (!measureBlockFlags(s))
        return false;
    s.tilesX = (s.width + kTile - 1) / kTile;
    s.tilesY = (s.height + kTile - 1) / kTile;
    measureChroma(s);
    measureColour(s);
    if (s.coloured)
        measureRatios(s);
    return true;
}

} // namespace opposed
