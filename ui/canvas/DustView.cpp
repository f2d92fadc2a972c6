#include "ui/canvas/DustView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dustview {

int blurRadius(int width)
{
    return std::max(3, width / 110);
}

namespace {

// Two doubles worked at once: the divisions of the blur bound its time, and
// a vector division gives each lane the bits of the scalar one.
using Pair = double __attribute__((vector_size(16)));

// One box pass along rows: a sliding window sum, so the cost does not grow
// with the radius; the window shrinks at the row's ends. Each row's sum is a
// chain of dependent additions, so N rows run side by side, two to a vector,
// to keep the core busy (the dust map's 20 ms goal on one core); every row
// still adds and divides in the one-row order, so the result is the same to
// the bit.
template <int N> void rowsPass(const float *src, float *dst, int w, int r)
{
    if constexpr (N % 2 == 0) {
        const float *s[N];
        float *d[N];
        for (int k = 0; k < N; ++k) {
            s[k] = src + std::size_t(k) * std::size_t(w);
            d[k] = dst + std::size_t(k) * std::size_t(w);
        }
        Pair sum[N / 2];
        for (int k = 0; k < N / 2; ++k) {
            sum[k] = Pair{0, 0};
            for (int i = 0; i <= std::min(r, w - 1); ++i)
                sum[k] += Pair{s[2 * k][i], s[2 * k + 1][i]};
        }
        for (int i = 0; i < w; ++i) {
            const int lo = std::max(0, i - r), hi = std::min(w - 1, i + r);
            const double n = hi - lo + 1;
            const Pair nn{n, n};
            const bool add = i + r + 1 < w, drop = i - r >= 0;
            for (int k = 0; k < N / 2; ++k) {
                const Pair q = sum[k] / nn;
                d[2 * k][i] = float(q[0]);
                d[2 * k + 1][i] = float(q[1]);
                if (add)
                    sum[k] += Pair{s[2 * k][i + r + 1], s[2 * k + 1][i + r + 1]};
                if (drop)
                    sum[k] -= Pair{s[2 * k][i - r], s[2 * k + 1][i - r]};
            }
        }
    } else {
        double sum[N];
        for (int k = 0; k < N; ++k) {
            sum[k] = 0;
            for (int i = 0; i <= std::min(r, w - 1); ++i)
                sum[k] += src[std::size_t(k) * std::size_t(w) + std::size_t(i)];
        }
        for (int i = 0; i < w; ++i) {
            const int lo = std::max(0, i - r), hi = std::min(w - 1, i + r);
            const double n = hi - lo + 1;
            const bool add = i + r + 1 < w, drop = i - r >= 0;
            for (int k = 0; k < N; ++k) {
                const float *s = src + std::size_t(k) * std::size_t(w);
                dst[std::size_t(k) * std::size_t(w) + std::size_t(i)] = float(sum[k] / n);
                if (add)
                    sum[k] += s[i + r + 1];
                if (drop)
                    sum[k] -= s[i - r];
            }
        }
    }
}

void horizontalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    constexpr int group = 8;
    int y = 0;
    for (; y + group <= h; y += group)
        rowsPass<group>(v.data() + std::size_t(y) * std::size_t(w),
                        out.data() + std::size_t(y) * std::size_t(w), w, r);
    for (; y < h; ++y)
        rowsPass<1>(v.data() + std::size_t(y) * std::size_t(w), out.data() + std::size_t(y) * std::size_t(w),
                    w, r);
    v.swap(out);
}

// One output row of a box pass down the columns, over running column sums:
// writes row y, then adds row y + r + 1 and drops row y - r where they exist
// (the order of the three steps per column is kept, so is the result).
template <bool Add, bool Drop>
void columnsRowWith(double *sum, float *dst, const float *in, const float *gone, int w, double n)
{
    const Pair nn{n, n};
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        Pair s;
        std::memcpy(&s, sum + x, sizeof s);
        const Pair q = s / nn;
        dst[x] = float(q[0]);
        dst[x + 1] = float(q[1]);
        if constexpr (Add && Drop)
            s = s + Pair{in[x], in[x + 1]} - Pair{gone[x], gone[x + 1]};
        else if constexpr (Add)
            s += Pair{in[x], in[x + 1]};
        else if constexpr (Drop)
            s -= Pair{gone[x], gone[x + 1]};
        std::memcpy(sum + x, &s, sizeof s);
    }
    for (; x < w; ++x) {
        dst[x] = float(sum[x] / n);
        if constexpr (Add && Drop)
            sum[x] = sum[x] + in[x] - gone[x];
        else if constexpr (Add)
            sum[x] += in[x];
        else if constexpr (Drop)
            sum[x] -= gone[x];
    }
}

void columnsRow(double *sum, float *dst, const float *in, const float *gone, int w, int y, int h, int r)
{
    const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
    const double n = hi - lo + 1;
    if (in && gone)
        columnsRowWith<true, true>(sum, dst, in, gone, w, n);
    else if (in)
        columnsRowWith<true, false>(sum, dst, in, gone, w, n);
    else if (gone)
        columnsRowWith<false, true>(sum, dst, in, gone, w, n);
    else
        columnsRowWith<false, false>(sum, dst, in, gone, w, n);
}

// The same down every column, row by row so the memory is read in order.
void verticalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    std::vector<double> sums(std::size_t(w), 0.0);
    auto row = [&](int y) { return v.data() + std::size_t(y) * std::size_t(w); };
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            sums[std::size_t(x)] += row(y)[x];
    for (int y = 0; y < h; ++y)
        columnsRow(sums.data(), out.data() + std::size_t(y) * std::size_t(w),
                   y + r + 1 < h ? row(y + r + 1) : nullptr, y - r >= 0 ? row(y - r) : nullptr, w, y, h, r);
    v.swap(out);
}

// The rows of one stage of the streamed blur, kept while a later stage still
// reads them. Its size is a multiple of the row group, so the rows of a group
// made together lie side by side.
class RowRing {
public:
    RowRing(int rows, int width) : rows(rows), width(width), data(std::size_t(rows) * std::size_t(width)) {}
    float *row(int y) { return data.data() + std::size_t(y % rows) * std::size_t(width); }

private:
    int rows, width;
    std::vector<float> data;
};

// A pass down the columns fed row by row from a ring.
class ColumnStream {
public:
    ColumnStream(int w, int h, int r) : w(w), h(h), r(r), sums(std::size_t(w), 0.0) {}
    // Output row y, for y = 0, 1, ... in turn; the ring must hold rows
    // max(0, y - r) to min(h - 1, y + r + 1).
    void row(int y, RowRing &in, float *dst)
    {
        if (y == 0)
            for (int k = 0; k <= std::min(r, h - 1); ++k) {
                const float *src = in.row(k);
                for (int x = 0; x < w; ++x)
                    sums[std::size_t(x)] += src[x];
            }
        columnsRow(sums.data(), dst, y + r + 1 < h ? in.row(y + r + 1) : nullptr,
                   y - r >= 0 ? in.row(y - r) : nullptr, w, y, h, r);
    }

private:
    int w, h, r;
    std::vector<double> sums;
};

} // namespace

void boxBlur(std::vector<float> &values, int width, int height, int radius)
{
    std::vector<float> tmp(values.size());
    for (int round = 0; round < 2; ++round) {
        horizontalPass(values, tmp, width, height, radius);
        verticalPass(values, tmp, width, height, radius);
    }
}

int mapValue(float difference, double sensitivity)
{
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0));
    const float v = std::abs(difference) * (f * 6.0f) - 12.0f;
    return int(std::clamp(v, 0.0f, 255.0f));
}

QImage dustMap(const QImage &image, double sensitivity)
{
    if (image.isNull())
        return {};
    QImage scaled =
        image.width() > maxWidth ? image.scaledToWidth(maxWidth, Qt::SmoothTransformation) : image;
    const QImage grey = scaled.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    // The two rounds of the blur run as one stream of rows: rows, columns,
    // rows, columns, each stage a few rows behind the one before, so what
    // they pass on stays in the cache and no picture-sized buffer is faulted
    // in (the dust map's 20 ms goal on one core). Every value is worked out
    // as in boxBlur, so the map is the same to the bit.
    const int r = blurRadius(w);
    constexpr int group = 8; // rows along which the row pass runs side by side
    const int ringRows = (2 * r + 2 + group + group - 1) / group * group;
    RowRing firstRows(ringRows, w), secondRows(ringRows, w);
    ColumnStream firstColumns(w, h, r), secondColumns(w, h, r);
    std::vector<float> greyBlock(std::size_t(group) * std::size_t(w));
    std::vector<float> columnBlock(std::size_t(group) * std::size_t(w));
    std::vector<float> blurred(static_cast<std::size_t>(w));
    auto rowPass = [&](const float *src, float *dst, int n) {
        if (n == group)
            rowsPass<group>(src, dst, w, r);
        else
            rowsPass<1>(src, dst, w, r);
    };
    int firstMade = 0, secondMade = 0;
    auto makeFirst = [&](int upTo) {
        while (firstMade <= upTo) {
            const int n = firstMade + group <= h ? group : 1;
            for (int k = 0; k < n; ++k) {
                const uchar *row = grey.constScanLine(firstMade + k);
                float *dst = greyBlock.data() + std::size_t(k) * std::size_t(w);
                for (int x = 0; x < w; ++x)
                    dst[x] = row[x];
            }
            rowPass(greyBlock.data(), firstRows.row(firstMade), n);
            firstMade += n;
        }
    };
    auto makeSecond = [&](int upTo) {
        while (secondMade <= upTo) {
            const int n = secondMade + group <= h ? group : 1;
            for (int k = 0; k < n; ++k) {
                const int y = secondMade + k;
                makeFirst(std::min(h - 1, y + r + 1));
                firstColumns.row(y, firstRows, columnBlock.data() + std::size_t(k) * std::size_t(w));
            }
            rowPass(columnBlock.data(), secondRows.row(secondMade), n);
            secondMade += n;
        }
    };
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0)) * 6.0f;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        makeSecond(std::min(h - 1, y + r + 1));
        secondColumns.row(y, secondRows, blurred.data());
        const uchar *g = grey.constScanLine(y);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const float v = std::abs(float(g[x]) - blurred[std::size_t(x)]) * f - 12.0f;
            row[x] = uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return out;
}

} // namespace dustview
