#pragma once
// The compute graph of the film side: the shared graph plus the effects chain
// (bloom, haze, glow, halation) that the film renderer and the effects tests
// record. Runs on either executor.

#include "film/EffectsParams.h"
#include "shaders/graph/ComputeGraph.h"

#include <memory>
#include <vector>

class QRhi;

// Blurs wider than this many pixels run on a picture made smaller by a whole
// factor (the effects' largest sizes reach hundreds of pixels), their sigma
// there at least this.
inline constexpr float kReducedBlurSigma = 8;
// The factor a blur of `sigma` pixels is reduced by: 1 (none) below
// 2 kReducedBlurSigma.
int reducedBlurFactor(float sigma);

class FilmGraph : public compute::Graph {
public:
    explicit FilmGraph(std::unique_ptr<compute::Executor> executor);
    // On the QRhi executor, with `rhi` borrowed.
    explicit FilmGraph(QRhi *rhi);
    ~FilmGraph() override;

    // A separable Gaussian blur at the current dispatch size; returns the
    // image holding the result (the source when sigma is too small). A wide
    // one runs on a smaller picture (reducedBlurFactor) and differs from the
    // full-size blur by a few thousandths of the picture's range.
    compute::Image *blur(compute::Image *source, compute::Image *destination, compute::Image *temporary,
                         float sigma);
    // The effects chain on a linear picture at the current dispatch size;
    // returns the image holding the result.
    compute::Image *effects(compute::Image *input, const EffectsParams &params, compute::PixelFormat format);

    // The effects chain's images (kept between recordings).
    std::vector<compute::Image *> effectsImages;
    compute::Image *effectsWork[6] = {};
    compute::Image *effectsOut = nullptr;

private:
    compute::Image *effectsImage(QSize pixels, compute::PixelFormat format);
    // The two images of a reduced blur at `small`, made once for each size
    // and slot (blurs waiting for their expansion at once take their own).
    std::pair<compute::Image *, compute::Image *> reducedImages(QSize small, compute::PixelFormat format,
                                                                int slot);
    void separableBlur(compute::Image *from, compute::Image *to, compute::Image *between, float sigma,
                       QSize over);
    // A blur recorded up to its expansion: `result` holds it once expand
    // has run (at once for a full-size blur, with no reduced picture).
    struct PendingBlur {
        compute::Image *result = nullptr;
        compute::Image *reduced = nullptr;
        int factor = 1;
    };
    PendingBlur blurToExpand(compute::Image *source, compute::Image *destination, compute::Image *temporary,
                             float sigma, int slot);
    compute::Image *expand(const PendingBlur &blurred);
    struct Reduced {
        QSize size;
        compute::PixelFormat format;
        int slot;
        compute::Image *first;
        compute::Image *second;
    };
    std::vector<Reduced> reduced;
};
