/*
 * Splits the use of each image in a run into lives, so that memory can be shared between images
 * whose lives do not overlap. usesOf merges a step's bindings per image, wholeWrite decides
 * whether a step starts a life afresh, and readFirst finds what a later run would still need.
 * imageLives then walks the steps once in order.
 */
#include "shaders/graph/ImageLives.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace compute {
namespace {

struct Use {
    bool reads = false;
    bool writes = false;
};

// How one step uses each image it binds (an image may be bound twice).
std::vector<std::pair<Image *, Use>> usesOf(const Step &step)
{
    std::vector<std::pair<Image *, Use>> uses;
    for (const Binding &b : step.bindings) {
        if (!b.isImage() || !b.image)
            continue;
        auto it = std::find_if(uses.begin(), uses.end(), [&](const auto &u) { return u.first == b.image; });
        if (it == uses.end()) {
            uses.push_back({b.image, {}});
            it = uses.end() - 1;
        }
        // Anything but a pure store counts as a read, so an image bound both as a store and as a
        // sampled image is never taken for a whole write.
        it->second.reads = it->second.reads || b.kind != Binding::Kind::ImageStore;
        it->second.writes = it->second.writes || b.isStorageImage();
    }
    return uses;
}

bool wholeWrite(const Step &step, const Image *image, const Use &use)
{
    return use.writes && !use.reads && step.size.width() >= image->size().width() &&
           step.size.height() >= image->size().height();
}

// The images that steps [from, end) read before writing them whole.
void readFirst(const std::vector<Step> &steps, std::size_t from, std::unordered_set<const Image *> &into)
{
    // An image's first use alone decides: once it is in `seen`, later reads see what this run
    // wrote.
    std::unordered_set<const Image *> seen;
    for (std::size_t i = from; i < steps.size(); ++i)
        for (const auto &[image, use] : usesOf(steps[i]))
            if (seen.insert(image).second && !wholeWrite(steps[i], image, use))
                into.insert(image);
}

} // namespace

std::vector<ImageLife> imageLives(const std::vector<Step> &steps, std::size_t firstStep,
                                  const std::vector<std::size_t> &resumePoints,
                                  const std::vector<const Image *> &readBack, bool laterRuns)
{
    std::unordered_set<const Image *> outlast(readBack.begin(), readBack.end());
    if (laterRuns) {
        readFirst(steps, 0, outlast);
        for (const std::size_t point : resumePoints)
            if (point < steps.size())
                readFirst(steps, point, outlast);
    }

    std::vector<ImageLife> lives;
    std::unordered_map<const Image *, std::size_t> current; // image -> its life in `lives`
    for (std::size_t i = firstStep; i < steps.size(); ++i) {
        for (const auto &[image, use] : usesOf(steps[i])) {
            const auto it = current.find(image);
            const bool whole = wholeWrite(steps[i], image, use);
            // With A written whole at steps 0 and 2 and read at 1 and 3, the lives are 0 to 1 and
            // 2 to 3, both fresh.
            if (it == current.end() || whole) {
                current[image] = lives.size();
                lives.push_back({image, i, i, whole, false});
            } else {
                lives[it->second].last = i;
            }
        }
    }
    // `current` now points at each image's last life, so earlier lives keep kept = false.
    for (const auto &[image, life] : current)
        lives[life].kept = outlast.count(image) != 0;
    return lives;
}

} // namespace compute
