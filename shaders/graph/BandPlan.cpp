#include "shaders/graph/BandPlan.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace compute {
namespace {

// Fewest rows in a band, and bands at least this many times the largest
// margin, so the margins computed twice stay a small part of the work. A
// 24 MP picture goes in six bands: in twelve, the end of each step's rows
// (where workers wait for the last) cost a third more processor time.
constexpr int kLeastBandRows = 672;
constexpr int kRowsPerMargin = 4;
// A segment whose band lives would hold more than this in bands that tall
// (the film road's nine steps on a 24 MP export) goes in shorter bands, of
// at least kFewestRows: the bands come on top of the whole input picture, and
// this serves the export's peak memory.
constexpr std::size_t kBandBytes = std::size_t(160) << 20;
constexpr int kFewestRows = 256;

bool reads(const Binding &b)
{
    return b.kind == Binding::Kind::Sampled || b.kind == Binding::Kind::ImageLoad ||
           b.kind == Binding::Kind::ImageLoadStore;
}

bool writesImage(const Binding &b)
{
    return b.kind == Binding::Kind::ImageStore || b.kind == Binding::Kind::ImageLoadStore;
}

bool writesBuffer(const Binding &b)
{
    return b.kind == Binding::Kind::BufferStore || b.kind == Binding::Kind::BufferLoadStore;
}

// Whether a step may run in bands at all.
bool bandable(const Step &step, const std::optional<int> &reach)
{
    if (!reach || *reach < 0 || step.size.height() < 1 || step.size.width() < 1)
        return false;
    bool image = false, buffer = false;
    for (const Binding &b : step.bindings) {
        if (writesImage(b)) {
            image = true;
            if (b.image->size().height() != step.size.height())
                return false;
        }
        buffer = buffer || writesBuffer(b);
    }
    return !(image && buffer);
}

} // namespace

std::size_t lifeAt(const std::vector<ImageLife> &lives, const Image *image, std::size_t step)
{
    for (std::size_t k = 0; k < lives.size(); ++k)
        if (lives[k].image == image && lives[k].first <= step && step <= lives[k].last)
            return k;
    throw std::logic_error("an image bound by a step has no life there");
}

BandPlan planBands(const std::vector<Step> &steps, std::size_t firstStep, const std::vector<ImageLife> &lives,
                   const std::vector<std::optional<int>> &reach, int bandRows, std::size_t largeBytes)
{
    BandPlan plan;
    plan.banded.assign(lives.size(), false);
    plan.writtenBack.assign(lives.size(), false);
    auto reachOf = [&](std::size_t i) { return reach[i - firstStep]; };

    // Segments of steps that may share bands.
    std::vector<BandSegment> segments;
    std::unordered_set<const Buffer *> written;
    auto open = [&](std::size_t i) {
        segments.push_back({i, i + 1, steps[i].size.height(), 0, {}});
        written.clear();
    };
    for (std::size_t i = firstStep; i < steps.size(); ++i) {
        const Step &step = steps[i];
        // The earliest segment start that lets the step change its images
        // in place: each such life started whole in the segment, before it.
        std::size_t latestStart = i;
        bool ok = bandable(step, reachOf(i));
        for (const Binding &b : step.bindings)
            if (ok && b.kind == Binding::Kind::ImageStore) {
                // A part written: another band would write it again over later changes.
                const ImageLife &life = lives[lifeAt(lives, b.image, i)];
                ok = life.fresh && life.first == i;
            } else if (ok && b.kind == Binding::Kind::ImageLoadStore) {
                const ImageLife &life = lives[lifeAt(lives, b.image, i)];
                if (!life.fresh || life.first >= i)
                    ok = false;
                else
                    latestStart = std::min(latestStart, life.first);
            }
        if (!ok) {
            segments.push_back({i, i + 1, 0, 0, {}});
            written.clear();
            continue;
        }
        BandSegment *current = segments.empty() || segments.back().height == 0 ? nullptr : &segments.back();
        bool joins = current && current->height == step.size.height() && current->first <= latestStart;
        for (const Binding &b : step.bindings)
            if (joins && b.buffer && !writesBuffer(b) && written.count(b.buffer))
                joins = false;
        if (joins)
            current->end = i + 1;
        else if (latestStart < i) // alone it cannot change in place what it did not write
            segments.push_back({i, i + 1, 0, 0, {}});
        else
            open(i);
        if (segments.back().height == 0)
            written.clear();
        else
            for (const Binding &b : step.bindings)
                if (b.buffer && writesBuffer(b))
                    written.insert(b.buffer);
    }

    for (BandSegment &segment : segments) {
        const std::size_t n = segment.end - segment.first;
        segment.margin.assign(n, 0);
        if (segment.height == 0 || bandRows < 0) {
            plan.segments.push_back(std::move(segment));
            continue;
        }
        // Margins, from the last step back: a step computes what the steps
        // reading its output need, each those steps' rows widened by their reach.
        for (std::size_t j = segment.end; j-- > segment.first;) {
            const int need = segment.margin[j - segment.first] + *reachOf(j);
            for (const Binding &b : steps[j].bindings) {
                if (!b.isImage() || !reads(b))
                    continue;
                const ImageLife &life = lives[lifeAt(lives, b.image, j)];
                for (std::size_t i = std::max(segment.first, life.first); i < j; ++i)
                    for (const Binding &w : steps[i].bindings)
                        if (w.image == b.image && writesImage(w))
                            segment.margin[i - segment.first] =
                                std::max(segment.margin[i - segment.first], need);
            }
        }
        // Every life written in the segment starts whole in it (the steps
        // writing any other were left out of it), so each is held in bands;
        // one that is kept or read after the segment is also written back.
        std::vector<std::size_t> candidates;
        bool large = false;
        std::size_t rowBytes = 0; // of all its band lives together
        for (std::size_t k = 0; k < lives.size(); ++k) {
            const ImageLife &life = lives[k];
            if (life.fresh && life.first >= segment.first && life.first < segment.end) {
                candidates.push_back(k);
                large = large || life.image->bytes() >= largeBytes;
                rowBytes += std::size_t(life.image->size().width()) * bytesPerPixel(life.image->format());
            }
        }
        int rows = bandRows;
        if (rows == 0 && large) {
            const int leastForMargin =
                kRowsPerMargin * *std::max_element(segment.margin.begin(), segment.margin.end());
            rows = std::max(kLeastBandRows, leastForMargin);
            if (rowBytes > 0 && std::size_t(rows) * rowBytes > kBandBytes)
                rows = std::max({int(kBandBytes / rowBytes), kFewestRows, leastForMargin});
        }
        if (candidates.empty() || rows <= 0 || rows >= segment.height) {
            plan.segments.push_back(std::move(segment));
            continue;
        }
        const int bands = (segment.height + rows - 1) / rows;
        segment.bandRows = (segment.height + bands - 1) / bands;
        for (const std::size_t k : candidates) {
            plan.banded[k] = true;
            plan.writtenBack[k] = lives[k].kept || lives[k].last >= segment.end;
        }
        plan.segments.push_back(std::move(segment));
    }
    return plan;
}

} // namespace compute
