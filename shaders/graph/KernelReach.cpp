#include "shaders/graph/KernelReach.h"

#include "shaders/blocks/GrainBlocks.h"
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/Exposure.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace compute {
namespace {

int perPixel(const CpuDispatch &)
{
    return 0;
}

// grain_convolve and grain_convolve_add: params = (radius, down, ...).
int convolveReach(const CpuDispatch &d, int block)
{
    const ConvolveBlock &c = d.uniform<ConvolveBlock>(block);
    return c.params.y != 0 ? std::max(c.params.x, 0) : 0;
}

int grainConvolve(const CpuDispatch &d)
{
    return convolveReach(d, 3);
}

int grainConvolveAdd(const CpuDispatch &d)
{
    return convolveReach(d, 4);
}

int effectsBlur(const CpuDispatch &d)
{
    const BlurBlock &b = d.uniform<BlurBlock>(3);
    return b.params.y != 0 ? std::max(b.params.x, 0) : 0;
}

// film_expose and digital_expose: the polariser's sky halo reads rows
// around each pixel of the source.
int exposeReach(const CpuDispatch &d, int filmBlock)
{
    const FilmUniforms &film = d.uniform<FilmUniforms>(filmBlock);
    return expose::Polariser::rowsRead(d.sampled(0), film.scale.y, film.scale.z);
}

int filmExpose(const CpuDispatch &d)
{
    return exposeReach(d, 3);
}

int digitalExpose(const CpuDispatch &d)
{
    return exposeReach(d, 2);
}

struct Declared {
    const char *name;
    KernelReach reach;
};

// Every kernel of the film renderer and the effects chain. apply_geometry
// (a resampling) has none; histogram_rgb reads only the rows it counts.
constexpr Declared kTable[] = {
    {"effects_mix", perPixel},
    {"film_expose", filmExpose},
    {"digital_expose", digitalExpose},
    {"film_log", perPixel},
    {"film_develop", perPixel},
    {"couplers_amount", perPixel},
    {"film_develop_couplers", perPixel},
    {"scatter_mix", perPixel},
    {"accumulate_scaled", perPixel},
    {"halation_add", perPixel},
    {"film_grain_layer", perPixel},
    {"grain_convolve", grainConvolve},
    {"grain_convolve_add", grainConvolveAdd},
    {"grain_mirror", perPixel},
    {"grain_even_mean", perPixel},
    {"grain_restore_mean", perPixel},
    {"print_and_scan", perPixel},
    {"digital_print", perPixel},
    {"apply_basic", perPixel},
    {"apply_presence", perPixel},
    {"apply_curves", perPixel},
    {"histogram_rgb", perPixel},
    {"encode_display", perPixel},
    {"scene_drag_gain", perPixel},
    {"effects_bloom_select", perPixel},
    {"effects_blur", effectsBlur},
    {"effects_bloom_composite", perPixel},
    {"effects_glow_select", perPixel},
    {"effects_halation_select", perPixel},
    {"effects_light_combine", perPixel},
    // A resampling, but only ever of a reduced blur's picture, which is of
    // another height than the picture it fills and so never held in bands:
    // bands of the full-size picture it writes need no rows around them, and
    // the step after it takes that picture band by band, never whole.
    {"effects_expand", perPixel},
};

struct Registered {
    std::mutex lock;
    std::vector<Declared> reaches;
};

Registered &registered()
{
    static Registered r;
    return r;
}

} // namespace

std::optional<int> verticalReach(const QByteArray &kernel, const CpuDispatch &dispatch)
{
    QByteArray name = kernel;
    if (name.endsWith("_f16"))
        name.chop(4);
    KernelReach reach = nullptr;
    for (const Declared &d : kTable)
        if (name == d.name)
            reach = d.reach;
    if (!reach) {
        Registered &r = registered();
        const std::lock_guard guard(r.lock);
        for (const Declared &d : r.reaches)
            if (name == d.name)
                reach = d.reach;
    }
    if (!reach)
        return std::nullopt;
    return reach(dispatch);
}

void registerKernelReach(const char *name, KernelReach reach)
{
    if (!name || !reach)
        return;
    Registered &r = registered();
    const std::lock_guard guard(r.lock);
    r.reaches.push_back({name, reach});
}

} // namespace compute
