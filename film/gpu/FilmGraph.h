#pragma once
// The compute graph of the film side: the shared graph plus the effects chain
// (bloom, haze, glow, halation) that the film renderer and the effects tests
// record. Runs on either executor.

#include "film/EffectsParams.h"
#include "shaders/graph/ComputeGraph.h"

#include <memory>
#include <vector>

class QRhi;

class FilmGraph : public compute::Graph {
public:
    explicit FilmGraph(std::unique_ptr<compute::Executor> executor);
    // On the QRhi executor, with `rhi` borrowed.
    explicit FilmGraph(QRhi *rhi);
    ~FilmGraph() override;

    // A separable Gaussian blur at the current dispatch size; returns the
    // image holding the result (the source when sigma is too small).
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
};
