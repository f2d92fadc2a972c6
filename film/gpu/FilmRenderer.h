#pragma once
// Renders one uploaded picture (linear working RGB) through one film setup
// into a display image, a linear float image and two RGB histograms, all in
// compute passes. prepare() records the graph for a setup; run() executes it
// and reads results back. When only print-stage settings changed since the
// last run, run() starts at the print stage and keeps the negative. The same
// recording runs on the QRhi executor or the CPU executor.

#include "film/FilmSetup.h"
#include "film/gpu/FilmGraph.h"
#include "platform/UnsetBuffer.h"

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FilmRenderer : public FilmGraph {
public:
    // First the histogram after curves, then the one before curves (empty
    // when the recording had no curves); each 768 unsigned 32-bit counters.
    using Histograms = std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>;

    // On a chosen executor (see compute::makeExecutor).
    explicit FilmRenderer(std::unique_ptr<compute::Executor> executor);
    // On the QRhi executor, with `rhi` borrowed; every owner passes 0 for the int.
    FilmRenderer(QRhi *rhi, int unused);
    ~FilmRenderer() override;

    // Uploads width x height RGBA32F pixels. formatPixels (when 1 or more)
    // is the pixel count that picks the working format, so that every part of
    // a large picture uses the format of the whole.
    void setPicture(const float *rgba, int width, int height, qint64 formatPixels);
    // The same for a picture that `owner` keeps alive and nobody changes
    // while the renderer holds it, its rows `rowFloats` apart (inside a
    // larger picture, or packed): on the CPU road it is read where it lies,
    // with no copy made.
    void sharePicture(std::shared_ptr<const void> owner, const float *rgba, std::size_t rowFloats, int width,
                      int height, qint64 formatPixels);
    // The same for a picture the caller has no further use for: the CPU road
    // keeps its buffer as the picture's memory, with no copy made.
    void takePicture(unset::Buffer<float> &&rgba, int width, int height, qint64 formatPixels);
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
    // The float print comes in a buffer that the readback fills without
    // zeroing it first.
    double run(std::vector<std::uint8_t> *display, unset::Buffer<float> *floats, Histograms *histograms);
    // Rows [first, end) of the float print, `rgba` at row first.
    using PrintRows = std::function<void(const float *rgba, int first, int end)>;
    // Runs the recording for the float print alone (outputSize() wide), handed to `rows` on this
    // thread in order: on the CPU road as the run finishes them (see
    // compute::ImageReadback::rows), so that the caller's work on them
    // overlaps the rest of the run and the print is never held whole.
    double runInRows(const PrintRows &rows);
    // Rows [first, end) of the display picture (RGBA8, outputSize() wide), `rgba` at row first.
    using DisplayRows = std::function<void(const std::uint8_t *rgba, int first, int end)>;
    // Runs the recording for the display picture alone, handed to `rows` on
    // this thread in order: on the CPU road as the run finishes them, so that
    // no copy of the whole display picture is made.
    double runDisplayInRows(const DisplayRows &rows);

    // The size of the rendered image (the picture size before any recording).
    QSize outputSize() const;

    bool allowResume = false;       // run may start at the print stage
    bool collectHistograms = false; // prepare records the histogram passes
    // An export: each run is the recording's last, so every picture gives its
    // memory back once the run no longer needs it (see
    // compute::Executor::setRunsOnce), and the memory kept to speed up the
    // next frame goes back when the run ends (compute::Graph::releaseMemory).
    bool releaseMemoryAfterRun = false;

protected:
    double runWith(std::vector<std::uint8_t> *display, unset::Buffer<float> *floats, Histograms *histograms,
                   const PrintRows *rows, const DisplayRows *displayRows = nullptr);
    // The picture-size textures for a new picture; returns the picture's bytes.
    std::size_t makePictureTextures(const float *rgba, int width, int height, qint64 formatPixels);
    // Print-size textures, made when the print size changes.
    void shapeForPrint(QSize printSize);
    // Separable blur of all three channels with one Gaussian kernel.
    void blurWithKernel(compute::Image *src, compute::Image *dst, float sigma);
    // Scatter and halation on the layer exposures; returns the texture that
    // holds the result (src when nothing was recorded).
    compute::Image *scatter(compute::Image *src, compute::Image *dst, compute::Image *core,
                            compute::Image *tail);
    // Log exposure, development and the optional couplers; returns the clean
    // negative (density, or couplerDensity when the couplers ran).
    compute::Image *develop(compute::Image *exposure);
    // Three layers of grain on the clean negative into grainy.
    void grain(compute::Image *clean, compute::Image *grainy, compute::Image *field, compute::Image *temp,
               qint32 originX, qint32 originY);
    // print_and_scan on the film road, digital_print on the digital road.
    void print(compute::Image *input, compute::Image *output);
    // The digital road's print (digital_print).
    void printDigital(compute::Image *input, compute::Image *output);
    // The effects chain on the print; returns its output texture.
    compute::Image *applyEffects(compute::Image *input);
    // FNV-1a over everything the negative stage reads.
    std::uint64_t setupHash() const;
    compute::Image *toneDragTexture(QSize textureSize);
    compute::Buffer *uniforms48(const void *record) { return uniforms(record, 48); }
    compute::Buffer *uniforms64(const void *record) { return uniforms(record, 64); }
    compute::Buffer *uniforms80(const void *record) { return uniforms(record, 80); }
    compute::Buffer *uniforms336(const void *record) { return uniforms(record, 336); }
    compute::Buffer *uniforms1168(const void *record) { return uniforms(record, 1168); }

    // Picture-size and print-size texture makers (owned by the renderer).
    compute::Image *ownedTexture(compute::PixelFormat format, QSize textureSize, bool loadStore,
                                 std::vector<compute::Image *> &list, const char *statsName);
    void releaseToneDrag();
    // Releases an owned image and clears the pointer to it.
    void drop(compute::Image *&image);
    // The print stage's grain-mean restore (recorded right after the print).
    void restoreGrainMean(compute::Image *clean, compute::Image *grainy, compute::Image *printOutput,
                          bool shaped);

    // The steps of prepare, in their order.
    struct NegativeStage {
        compute::Image *negative = nullptr; // what the print reads
        compute::Image *clean = nullptr;    // the negative before grain
        bool grainRan = false;
    };
    struct PrintTargets {
        compute::Image *print = nullptr;
        compute::Image *display = nullptr;
    };
    void checkPitchAndSeed(const FilmSetup &s);
    void uploadLookTables(const FilmSetup &s);
    void useDodgeBurnMap();
    void useDustMap(const FilmSetup &s);
    void makeSetupBuffers(const FilmSetup &s);
    NegativeStage recordNegative(const FilmSetup &s);
    PrintTargets recordPrint(const FilmSetup &s, NegativeStage negative);
    compute::Image *recordLookOnPrint(const FilmSetup &s, compute::Image *current);
    compute::Buffer *recordHistogram(compute::Image *from);
    void recordCurvesAndEncode(const FilmSetup &s, compute::Image *current, compute::Image *displayOutput);

    const FilmSetup *setup = nullptr;
    compute::Buffer *finalHistogram = nullptr;
    compute::Buffer *preCurvesHistogram = nullptr;
    std::size_t negativeEnd = 0;
    bool resumable = false; // the recording keeps its negative for a resumed run
    std::uint64_t recordedHash = 0;
    std::uint64_t lastRunHash = 0;
    bool pictureIntact = false;
    std::vector<compute::Image *> pictureTextures;
    QSize pictureSize;
    float pixelPitch = 0;
    compute::Image *blurScratch = nullptr;
    compute::Image *dragBase = nullptr;
    compute::Image *dragAux = nullptr;
    compute::Image *dragGrid = nullptr;
    compute::Buffer *dragUniforms = nullptr;
    compute::Image *toneLutTexture = nullptr;
    compute::Image *dodgeBurnInUse = nullptr;
    compute::Buffer *spectraBuffer = nullptr;
    compute::Buffer *toneShiftBuffer = nullptr;
    compute::Buffer *printBuffer = nullptr;
    compute::Buffer *shapeBuffer = nullptr;
    bool digitalRoad = false;
    compute::Buffer *digitalBuffer = nullptr;
    compute::Image *pictureTexture = nullptr;
    compute::Image *exposed = nullptr;
    compute::Image *scattered = nullptr;
    compute::Image *workA = nullptr;
    compute::Image *workB = nullptr;
    compute::Image *logExposure = nullptr;
    compute::Image *density = nullptr;
    compute::Image *couplerDensity = nullptr;
    compute::Image *couplerAmounts = nullptr;
    compute::Image *diffusedCouplers = nullptr;
    compute::Image *printed = nullptr;
    compute::Image *display = nullptr;
    compute::PixelFormat workFormat = compute::PixelFormat::RGBA32F;
    std::vector<compute::Image *> printSizeTextures;
    compute::Image *shapedNegative = nullptr;
    compute::Image *shapedGrainy = nullptr;
    compute::Image *shapedWorkA = nullptr;
    compute::Image *shapedWorkB = nullptr;
    compute::Image *shapedPrinted = nullptr;
    compute::Image *shapedDisplay = nullptr;
    compute::Image *shapedBlurScratch = nullptr;
    compute::Image *dodgeBurnTexture = nullptr;
    compute::Image *noDodgeBurn = nullptr;
    compute::Image *dustTexture = nullptr;
    compute::Image *noDust = nullptr;
    compute::Image *dustInUse = nullptr;
    double dustCacheAmount = -1;
    double dustCacheHair = -1;
    double dustCacheAspect = 0;
    std::uint32_t dustCacheSeed = 0;
    std::vector<float> dodgeBurnMap;
    QSize dodgeBurnSize;
    bool dodgeBurnDirty = false;
    compute::Image *finalTexture = nullptr;
    compute::Image *displayTexture = nullptr;
    // The uniform buffers of the current recording that several passes share.
    compute::Buffer *filmBuffer = nullptr;
    compute::Buffer *developBuffer = nullptr;
    compute::Buffer *encodeBuffer = nullptr;
    compute::Buffer *gradientsBuffer = nullptr;
    compute::Buffer *densityCurvesBuffer = nullptr;
    compute::Buffer *developedCurvesBuffer = nullptr;
    compute::Buffer *edgeScaleBuffer = nullptr;
    compute::Image *tcLutTexture = nullptr;
    // The start step of the last run (0, or negativeEnd when it resumed).
    std::size_t lastStartStep = 0;
    // prepare finished: a recording abandoned by a failure is never run.
    bool recordingComplete = false;
};
