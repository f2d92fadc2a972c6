#include "ui/canvas/DustView.h"

#include "ui/canvas/DustKernels.h"

#include <algorithm>
#include <cmath>

namespace dustview {

int blurRadius(int width)
{
    return std::max(3, width / 110);
}

namespace {

// The window sums of one box pass along four rows lying side by side, over
// samples [from, to): a sliding sum, so the cost does not grow with the
// radius. Add takes in the sample r + 1 ahead, Drop drops the one r behind.
// Each row's sum is a chain of dependent additions, so the four rows run
// side by side to keep the core busy (the dust map's 20 ms goal on one
// core), each still adding in the one-row order.
template <bool Add, bool Drop>
[[gnu::always_inline]] inline void slideFour(const float *s, double *d, std::size_t stride, int r, int from,
                                             int to, double (&a)[4])
{
    double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const float *s0 = s, *s1 = s0 + stride, *s2 = s1 + stride, *s3 = s2 + stride;
    double *d0 = d, *d1 = d0 + stride, *d2 = d1 + stride, *d3 = d2 + stride;
    for (int i = from; i < to; ++i) {
        d0[i] = a0;
        d1[i] = a1;
        d2[i] = a2;
        d3[i] = a3;
        if constexpr (Add) {
            a0 += s0[i + r + 1];
            a1 += s1[i + r + 1];
            a2 += s2[i + r + 1];
            a3 += s3[i + r + 1];
        }
        if constexpr (Drop) {
            a0 -= s0[i - r];
            a1 -= s1[i - r];
            a2 -= s2[i - r];
            a3 -= s3[i - r];
        }
    }
    a[0] = a0;
    a[1] = a1;
    a[2] = a2;
    a[3] = a3;
}

// The window sums of four rows; the window shrinks at the row's ends. The
// divisions by the window sizes run afterwards in wide vectors (RowPass).
void fourRowSums(const float *src, double *sums, int w, int r)
{
    const std::size_t stride = std::size_t(w);
    double a[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= std::min(r, w - 1); ++i)
            a[k] += src[std::size_t(k) * stride + std::size_t(i)];
    // Samples below addEnd take in a sample, those from dropStart drop one.
    const int addEnd = std::max(0, w - r - 1), dropStart = std::min(w, r);
    const int first = std::min(addEnd, dropStart), last = std::max(addEnd, dropStart);
    slideFour<true, false>(src, sums, stride, r, 0, first, a);
    if (addEnd > dropStart) // a row longer than the window
        slideFour<true, true>(src, sums, stride, r, first, last, a);
    else
        slideFour<false, false>(src, sums, stride, r, first, last, a);
    slideFour<false, true>(src, sums, stride, r, last, w, a);
}

// The same along one row.
void rowSums(const float *s, double *d, int w, int r)
{
    double sum = 0;
    for (int i = 0; i <= std::min(r, w - 1); ++i)
        sum += s[i];
    for (int i = 0; i < w; ++i) {
        d[i] = sum;
        if (i + r + 1 < w)
            sum += s[i + r + 1];
        if (i - r >= 0)
            sum -= s[i - r];
    }
}

constexpr int rowGroup = 8; // rows along which the row pass runs side by side

// One box pass along rows of one width and radius: each sample the mean of
// its window.
class RowPass {
public:
    RowPass(int w, int r) : w(w), r(r), counts(std::size_t(w)), sums(std::size_t(rowGroup) * std::size_t(w))
    {
        for (int i = 0; i < w; ++i)
            counts[std::size_t(i)] = std::min(w - 1, i + r) - std::max(0, i - r) + 1;
    }
    // Rows of src (side by side, at most rowGroup of them) into dst.
    void run(const float *src, float *dst, int rows)
    {
        int k = 0;
        for (; k + 4 <= rows; k += 4)
            fourRowSums(src + std::size_t(k) * std::size_t(w), sums.data() + std::size_t(k) * std::size_t(w),
                        w, r);
        for (; k < rows; ++k)
            rowSums(src + std::size_t(k) * std::size_t(w), sums.data() + std::size_t(k) * std::size_t(w), w,
                    r);
        for (int k = 0; k < rows; ++k)
            kernels::divideSums(sums.data() + std::size_t(k) * std::size_t(w), counts.data(),
                                dst + std::size_t(k) * std::size_t(w), std::size_t(w));
    }

private:
    int w, r;
    std::vector<double> counts, sums;
};

void horizontalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    RowPass pass(w, r);
    for (int y = 0; y < h; y += rowGroup) {
        const std::size_t at = std::size_t(y) * std::size_t(w);
        pass.run(v.data() + at, out.data() + at, std::min(rowGroup, h - y));
    }
    v.swap(out);
}

// One output row of a box pass down the columns, over running column sums:
// writes row y, then adds row y + r + 1 and drops row y - r where they exist
// (the order of the three steps per column is kept, so is the result).
void columnsRow(double *sum, float *dst, const float *in, const float *gone, int w, int y, int h, int r)
{
    const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
    kernels::columnStep(sum, dst, in, gone, std::size_t(w), double(hi - lo + 1));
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
    constexpr int group = rowGroup;
    const int ringRows = (2 * r + 2 + group + group - 1) / group * group;
    RowRing firstRows(ringRows, w), secondRows(ringRows, w);
    ColumnStream firstColumns(w, h, r), secondColumns(w, h, r);
    std::vector<float> greyBlock(std::size_t(group) * std::size_t(w));
    std::vector<float> columnBlock(std::size_t(group) * std::size_t(w));
    std::vector<float> blurred(static_cast<std::size_t>(w));
    RowPass rowPass(w, r);
    int firstMade = 0, secondMade = 0;
    auto makeFirst = [&](int upTo) {
        while (firstMade <= upTo) {
            const int n = firstMade + group <= h ? group : 1;
            for (int k = 0; k < n; ++k)
                kernels::bytesToFloats(grey.constScanLine(firstMade + k),
                                       greyBlock.data() + std::size_t(k) * std::size_t(w), std::size_t(w));
            rowPass.run(greyBlock.data(), firstRows.row(firstMade), n);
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
            rowPass.run(columnBlock.data(), secondRows.row(secondMade), n);
            secondMade += n;
        }
    };
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0)) * 6.0f;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        makeSecond(std::min(h - 1, y + r + 1));
        secondColumns.row(y, secondRows, blurred.data());
        kernels::mapRow(grey.constScanLine(y), blurred.data(), f, out.scanLine(y), std::size_t(w));
    }
    return out;
}

} // namespace dustview
