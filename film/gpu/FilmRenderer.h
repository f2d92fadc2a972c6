#pragma once
// Renders one uploaded picture (linear working RGB) through one film setup
// into a display image, a linear float image and two RGB histograms, all in
// compute passes. prepare() records the graph for a setup; run() executes it
// and reads results back. When only print-stage settings changed since the
// last run, run() starts at the print stage and keeps the negative.
//
// Like the graph it derives from, this header carries Qt's private QRhi API.

#include "film/FilmSetup.h"
#include "film/gpu/GpuGraph.h"

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class FilmRenderer : public GpuGraph {
public:
    // First the histogram after curves, then the one before curves (empty
    // when the recording had no curves); each 768 unsigned 32-bit counters.
    using Histograms = std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>;

    // Every owner passes 0 for the int.
    FilmRenderer(QRhi *rhi, int unused);
    ~FilmRenderer() override;

    // Uploads width x height RGBA32F pixels. formatPixels (when 1 or more)
    // is the pixel count that picks the working format, so that every part of
    // a large picture uses the format of the whole.
    void setPicture(const float *rgba, int width, int height, qint64 formatPixels);
    // Takes the dodge & burn map (4 floats per pixel) for upload at the next
    // prepare; a map of the wrong length is taken as none. Leaves map empty.
    void setDodgeBurnMap(std::vector<float> &&map, int width, int height);
    // The two picture-size images a tone drag works from.
    void setToneDragSources(const float *base, const float *aux, int width, int height);
    // Rewrites the picture from the tone-drag sources and a gain grid; false
    // when it did nothing.
    bool dragTone(const float *grid, int gridWidth, int gridHeight, float amount);

    void prepare(const FilmSetup &setup);
    // Runs the recording; each pointer may be null. Returns the seconds spent.
    double run(std::vector<std::uint8_t> *display, std::vector<float> *floats, Histograms *histograms);

    // The size of the rendered image (the picture size before any recording).
    QSize outputSize() const;

    bool allowResume = false;       // run may start at the print stage
    bool collectHistograms = false; // prepare records the histogram passes

protected:
    // Print-size textures, made when the print size changes.
    void shapeForPrint(QSize printSize);
    // Separable blur of all three channels with one Gaussian kernel.
    void blurWithKernel(QRhiTexture *src, QRhiTexture *dst, float sigma);
    // Scatter and halation on the layer exposures; returns the texture that
    // holds the result (src when nothing was recorded).
    QRhiTexture *scatter(QRhiTexture *src, QRhiTexture *dst, QRhiTexture *core, QRhiTexture *tail);
    // Log exposure, development and the optional couplers; returns the clean
    // negative (density, or couplerDensity when the couplers ran).
    QRhiTexture *develop(QRhiTexture *exposure);
    // Three layers of grain on the clean negative into grainy.
    void grain(QRhiTexture *clean, QRhiTexture *grainy, QRhiTexture *field, QRhiTexture *temp, qint32 originX,
               qint32 originY);
    // print_and_scan on the film road, digital_print on the digital road.
    void print(QRhiTexture *input, QRhiTexture *output);
    // The digital road's print (digital_print).
    void printDigital(QRhiTexture *input, QRhiTexture *output);
    // The effects chain on the print; returns its output texture.
    QRhiTexture *applyEffects(QRhiTexture *input);
    // FNV-1a over everything the negative stage reads.
    std::uint64_t setupHash() const;
    QRhiTexture *toneDragTexture(QSize textureSize);
    QRhiBuffer *uniforms80(const void *record) { return uniforms(record, 80); }
    QRhiBuffer *uniforms64(const void *record) { return uniforms(record, 64); }
    QRhiBuffer *uniforms336(const void *record) { return uniforms(record, 336); }
    QRhiBuffer *uniforms1168(const void *record) { return uniforms(record, 1168); }
    static void queueUpload(QRhiResourceUpdateBatch *batch, QRhiTexture *texture, const void *bytes,
                            quint32 byteCount);

    // Picture-size and print-size texture makers (owned by the renderer).
    QRhiTexture *ownedTexture(QRhiTexture::Format format, QSize textureSize, bool loadStore,
                              std::vector<QRhiTexture *> &list, const char *statsName);
    void releaseToneDrag();
    // Drops the cached binding sets that refer to a texture about to go.
    void forgetBindingsOf(const QRhiTexture *texture);
    // The print stage's grain-mean restore (recorded right after the print).
    void restoreGrainMean(QRhiTexture *clean, QRhiTexture *grainy, QRhiTexture *printOutput, bool shaped);

    const FilmSetup *setup = nullptr;
    QRhiBuffer *finalHistogram = nullptr;
    QRhiBuffer *preCurvesHistogram = nullptr;
    std::size_t negativeEnd = 0;
    std::uint64_t recordedHash = 0;
    std::uint64_t lastRunHash = 0;
    bool pictureIntact = false;
    std::vector<QRhiTexture *> pictureTextures;
    QSize pictureSize;
    float pixelPitch = 0;
    QRhiTexture *blurScratch = nullptr;
    std::vector<QRhiResource *> toneDragOwned;
    std::vector<QRhiResource *> toneDragGridOwned;
    QRhiTexture *dragBase = nullptr;
    QRhiTexture *dragAux = nullptr;
    QRhiTexture *dragGrid = nullptr;
    QRhiBuffer *dragUniforms = nullptr;
    QRhiComputePipeline *dragPipeline = nullptr;
    QRhiShaderResourceBindings *dragBindings = nullptr;
    QRhiTexture *toneLutTexture = nullptr;
    QRhiTexture *dodgeBurnInUse = nullptr;
    QRhiBuffer *spectraBuffer = nullptr;
    QRhiBuffer *toneShiftBuffer = nullptr;
    QRhiBuffer *printBuffer = nullptr;
    QRhiBuffer *shapeBuffer = nullptr;
    bool digitalRoad = false;
    QRhiBuffer *digitalBuffer = nullptr;
    QRhiTexture *pictureTexture = nullptr;
    QRhiTexture *exposed = nullptr;
    QRhiTexture *scattered = nullptr;
    QRhiTexture *workA = nullptr;
    QRhiTexture *workB = nullptr;
    QRhiTexture *logExposure = nullptr;
    QRhiTexture *density = nullptr;
    QRhiTexture *couplerDensity = nullptr;
    QRhiTexture *couplerAmounts = nullptr;
    QRhiTexture *diffusedCouplers = nullptr;
    QRhiTexture *printed = nullptr;
    QRhiTexture *display = nullptr;
    QRhiTexture::Format workFormat = QRhiTexture::RGBA32F;
    std::vector<QRhiTexture *> printSizeTextures;
    QRhiTexture *shapedNegative = nullptr;
    QRhiTexture *shapedGrainy = nullptr;
    QRhiTexture *shapedWorkA = nullptr;
    QRhiTexture *shapedWorkB = nullptr;
    QRhiTexture *shapedPrinted = nullptr;
    QRhiTexture *shapedDisplay = nullptr;
    QRhiTexture *shapedBlurScratch = nullptr;
    QRhiTexture *dodgeBurnTexture = nullptr;
    QRhiTexture *noDodgeBurn = nullptr;
    QRhiTexture *dustTexture = nullptr;
    QRhiTexture *noDust = nullptr;
    QRhiTexture *dustInUse = nullptr;
    double dustCacheAmount = -1;
    double dustCacheHair = -1;
    double dustCacheAspect = 0;
    std::uint32_t dustCacheSeed = 0;
    std::vector<float> dodgeBurnMap;
    QSize dodgeBurnSize;
    bool dodgeBurnDirty = false;
    QRhiTexture *finalTexture = nullptr;
    QRhiTexture *displayTexture = nullptr;
    // The uniform buffers of the current recording that several passes share.
    QRhiBuffer *filmBuffer = nullptr;
    QRhiBuffer *developBuffer = nullptr;
    QRhiBuffer *encodeBuffer = nullptr;
    QRhiBuffer *gradientsBuffer = nullptr;
    QRhiBuffer *densityCurvesBuffer = nullptr;
    QRhiBuffer *developedCurvesBuffer = nullptr;
    QRhiBuffer *edgeScaleBuffer = nullptr;
    QRhiTexture *tcLutTexture = nullptr;
    // The start step of the last run (0, or negativeEnd when it resumed).
    std::size_t lastStartStep = 0;
    // prepare finished: a recording abandoned by a failure is never run.
    bool recordingComplete = false;
};
