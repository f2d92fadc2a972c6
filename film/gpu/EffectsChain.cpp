// The effects chain of the compute graph: bloom, haze, glow and halation on
// a linear picture, recorded into the current graph.
#include "film/FilmKernels.h"
#include "film/gpu/GpuGraph.h"
#include "film/gpu/KernelVariants.h"
#include "film/gpu/TextureStats.h"
#include "platform/ThrowError.h"
#include "shaders/blocks/PassBlocks.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

QRhiShaderResourceBinding store(int binding, QRhiTexture *texture)
{
    return QRhiShaderResourceBinding::imageStore(binding, kCompute, texture, 0);
}

QRhiShaderResourceBinding uniform(int binding, QRhiBuffer *buffer)
{
    return QRhiShaderResourceBinding::uniformBuffer(binding, kCompute, buffer);
}

bool refersTo(const std::vector<QRhiShaderResourceBinding> &bindings,
              const std::vector<QRhiTexture *> &textures)
{
    for (const QRhiShaderResourceBinding &binding : bindings) {
        const QRhiShaderResourceBinding::Data *d = binding.data();
        QRhiTexture *used = nullptr;
        if (d->type == QRhiShaderResourceBinding::SampledTexture && d->u.stex.count > 0)
            used = d->u.stex.texSamplers[0].tex;
        else if (d->type == QRhiShaderResourceBinding::ImageLoad ||
                 d->type == QRhiShaderResourceBinding::ImageStore ||
                 d->type == QRhiShaderResourceBinding::ImageLoadStore)
            used = d->u.simage.tex;
        if (used && std::find(textures.begin(), textures.end(), used) != textures.end())
            return true;
    }
    return false;
}

} // namespace

QRhiTexture *GpuGraph::effectsTexture(QSize pixels, QRhiTexture::Format format)
{
    std::unique_ptr<QRhiTexture> made(rhi->newTexture(format, pixels, 1, QRhiTexture::UsedWithLoadStore));
    reportTexture("effects", pixels, format);
    if (!made->create())
        throwError(QStringLiteral("cannot make a texture for the effects"));
    effectsTextures.push_back(made.get());
    return made.release();
}

QRhiTexture *GpuGraph::blur(QRhiTexture *source, QRhiTexture *destination, QRhiTexture *temporary,
                            float sigma)
{
    // Also skips a sigma that is not a number, which would make no kernel.
    if (!(sigma >= 0.3f) || !std::isfinite(sigma))
        return source;
    const std::vector<float> weights = gaussianKernel(sigma);
    QRhiBuffer *taps = buffer(weights.data(), weights.size() * sizeof(float));
    const int radius = int(weights.size() * sizeof(float) / 8);
    const BlurBlock across{{radius, 0, 0, 0}};
    const BlurBlock down{{radius, 1, 0, 0}};
    dispatch(kernelFor("effects_blur", temporary->format()).constData(),
             {sampled(0, source), store(1, temporary),
              QRhiShaderResourceBinding::bufferLoad(2, kCompute, taps), uniform(3, uniformsOf(across))});
    dispatch(kernelFor("effects_blur", destination->format()).constData(),
             {sampled(0, temporary), store(1, destination),
              QRhiShaderResourceBinding::bufferLoad(2, kCompute, taps), uniform(3, uniformsOf(down))});
    return destination;
}

QRhiTexture *GpuGraph::effects(QRhiTexture *input, const EffectsParams &params, QRhiTexture::Format format)
{
    const QSize pixels = input->pixelSize();
    if (!effectsOut || effectsOut->pixelSize() != pixels || !effectsWork[0] ||
        effectsWork[0]->format() != format) {
        // Binding sets kept for the old textures must not be matched by new
        // textures that happen to get the same addresses.
        std::vector<BindingCacheEntry> kept;
        for (BindingCacheEntry &entry : bindingCache) {
            if (!entry.used && refersTo(entry.bindings, effectsTextures))
                delete entry.set;
            else
                kept.push_back(std::move(entry));
        }
        bindingCache = std::move(kept);
        for (QRhiTexture *texture : effectsTextures)
            delete texture;
        effectsTextures.clear();
        std::fill(std::begin(effectsWork), std::end(effectsWork), nullptr);
        effectsOut = nullptr;
        for (QRhiTexture *&work : effectsWork)
            work = effectsTexture(pixels, format);
        effectsOut = effectsTexture(pixels, QRhiTexture::RGBA32F);
    }
    QRhiTexture *const *w = effectsWork;
    QRhiTexture *out = effectsOut;
    auto effect = [&](const char *name, QRhiTexture *dst, const EffectBlock &block,
                      std::initializer_list<QRhiTexture *> sources) {
        std::vector<QRhiShaderResourceBinding> list;
        int binding = 0;
        for (QRhiTexture *source : sources)
            list.push_back(sampled(binding++, source));
        list.push_back(store(binding++, dst));
        list.push_back(uniform(binding, uniformsOf(block)));
        const QByteArray kernel = kernelFor(name, dst->format());
        switch (list.size()) {
        case 3:
            dispatch(kernel.constData(), {list[0], list[1], list[2]});
            break;
        case 4:
            dispatch(kernel.constData(), {list[0], list[1], list[2], list[3]});
            break;
        default:
            dispatch(kernel.constData(), {list[0], list[1], list[2], list[3], list[4], list[5]});
            break;
        }
    };

    const bool light = params.glowOn || params.halationOn;
    QRhiTexture *current = input;
    if (params.bloomOn) {
        effect("effects_bloom_select", w[0], {{params.bloomLow, params.bloomHigh, 0, 0}, {}, {}}, {input});
        QRhiTexture *layer = blur(w[0], w[1], w[2], params.bloomSigma);
        QRhiTexture *target = params.hazeAmount > 0 || light ? w[3] : out;
        effect("effects_bloom_composite", target,
               {{params.bloomStrength, 0, 0, 0}, {}, {params.bloomMode, 0, 0, 0}}, {input, layer});
        current = target;
    }
    if (params.hazeAmount > 0) {
        QRhiTexture *blurred = blur(current, w[1], w[2], params.hazeSigma);
        QRhiTexture *target = light ? (current == w[3] ? w[0] : w[3]) : out;
        effect("effects_mix", target, {{params.hazeAmount, 0, 0, 0}, {}, {}}, {current, blurred});
        current = target;
    }
    if (!light)
        return current;

    std::vector<QRhiTexture *> free;
    for (QRhiTexture *work : effectsWork)
        if (work != current)
            free.push_back(work);
    QRhiTexture *glowLayer = input;
    if (params.glowOn) {
        effect("effects_glow_select", free[0], {{params.glowThreshold, 1.0f, 0, 0}, {}, {}}, {input});
        glowLayer = blur(free[0], free[2], free[1], params.glowSigma);
    }
    QRhiTexture *halationLayer = input;
    if (params.halationOn) {
        const auto &tint = params.halationTint;
        effect("effects_halation_select", free[3],
               {{params.halationLow, params.halationHigh, 0, 0}, {tint[0], tint[1], tint[2], 0}, {}},
               {input});
        halationLayer = blur(free[3], free[4], free[1], params.halationSigma);
    }
    const EffectBlock combine{{params.glowOn ? params.glowStrength : 0.0f,
                               params.halationOn ? params.halationStrength : 0.0f, params.halationLow,
                               params.halationHigh},
                              {},
                              {params.glowOn ? 1 : 0, params.halationOn ? 1 : 0, params.haloOnly ? 1 : 0, 0}};
    effect("effects_light_combine", out, combine, {current, input, glowLayer, halationLayer});
    return out;
}
