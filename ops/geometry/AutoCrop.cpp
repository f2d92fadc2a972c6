#include "ops/geometry/AutoCrop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace geometry {

namespace {

// A border line's median lies below kDark or above kBright.
constexpr double kDark = 0.12;
constexpr double kBright = 0.93;

bool plain(const LineStats &line)
{
    return line.spread < 0.06 && (line.median < kDark || line.median > kBright);
}

// The plain lines from one edge inwards; `index(k)` is the k-th line from it.
template <typename Index>
int plainLines(const FloatPlane &preview, LineKind kind, int lines, const Index &index)
{
    const LineStats edge = lineStats(preview, kind, index(0));
    if (!plain(edge) || lines <= 3)
        return 0;
    int found = 0;
    while (found < lines) {
        const LineStats line = lineStats(preview, kind, index(found));
        if (!plain(line) || std::abs(line.median - edge.median) > 0.06)
            break;
        ++found;
    }
    // A border's inner edge is seldom sharp (a slide mount's bevel, a
    // scanner's blur): a few lines more that the picture shows through in
    // part (textured) but that are still mostly border (their median as dark
    // or as bright as a border's) go with it. A plain line still ends the
    // border where its level leaves the edge's: a graded band is cut there.
    const int soft = std::max(2, lines / 50);
    for (int extra = 0; extra < soft && found < lines; ++extra) {
        const LineStats line = lineStats(preview, kind, index(found));
        const bool borderMedian = edge.median < kDark ? line.median < kDark : line.median > kBright;
        const bool textured = line.spread >= 0.06;
        if (!borderMedian || (!textured && std::abs(line.median - edge.median) > 0.06))
            break;
        ++found;
    }
    return found >= lines / 4 ? 0 : found;
}

} // namespace

LineStats lineStats(const FloatPlane &preview, LineKind kind, int index)
{
    std::vector<float> values;
    if (kind == LineKind::Row) {
        if (index < 0 || index >= preview.height)
            return {};
        values.assign(preview.values.begin() + std::ptrdiff_t(index) * preview.width,
                      preview.values.begin() + std::ptrdiff_t(index + 1) * preview.width);
    } else {
        if (index < 0 || index >= preview.width)
            return {};
        values.reserve(std::size_t(preview.height));
        for (int y = 0; y < preview.height; ++y)
            values.push_back(preview.at(index, y));
    }
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    LineStats stats;
    stats.median = values[n / 2];
    stats.spread = double(values[(98 * n / 4) / 25]) - double(values[(2 * n / 4) / 25]);
    return stats;
}

std::optional<CropRect> findAutoCrop(const float *rgba, int width, int height)
{
    if (!rgba || width < 16 || height < 16)
        return std::nullopt;
    const FloatPlane preview = greyPreview(rgba, width, height, 800);
    const int w = preview.width, h = preview.height;
    int top = plainLines(preview, LineKind::Row, h, [&](int k) { return k; });
    int bottom = plainLines(preview, LineKind::Row, h, [&](int k) { return h - 1 - k; });
    int left = plainLines(preview, LineKind::Column, w, [&](int k) { return k; });
    int right = plainLines(preview, LineKind::Column, w, [&](int k) { return w - 1 - k; });
    if (top == 0 && bottom == 0 && left == 0 && right == 0)
        return std::nullopt;
    // One line more is cropped than was found plain.
    for (int *count : {&top, &bottom, &left, &right})
        if (*count > 0)
            ++*count;
    CropRect crop;
    crop.left = double(left) / w;
    crop.top = double(top) / h;
    crop.width = 1 - crop.left - double(right) / w;
    crop.height = 1 - crop.top - double(bottom) / h;
    if (crop.width < 0.3 || crop.height < 0.3)
        return std::nullopt;
    return crop;
}

} // namespace geometry
