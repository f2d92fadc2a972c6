#pragma once
// The render engine: turns a picture file and a recipe into what the film
// renderer draws. Its state is private and held in parts, each with its own
// caches and the resets that drop them: the device (EngineDevice), the loaded
// picture (WorkingPicture), the decoder's (DecoderCaches), the CPU scene's
// (SceneCaches), the maps and masks of the picture (MapCaches), the looks'
// (LookCaches), the printer's (PrinterCaches) and the exporter's
// (ExportState). Created, used and destroyed on one thread; only planAhead
// (under aheadLock) and jobProgress cross threads.

#include "ai/EnhancedOptions.h"
#include "engine/DecoderCaches.h"
#include "engine/EngineDevice.h"
#include "engine/LookCaches.h"
#include "engine/MapCaches.h"
#include "engine/MatchedColour.h"
#include "engine/WorkingPicture.h"
#include "engine/model/ExportOptions.h"
#include "engine/model/GpuEdits.h"
#include "engine/render/ExportPlan.h"
#include "engine/render/ExportState.h"
#include "engine/render/HdrMergeDng.h"
#include "engine/render/LayerWindow.h"
#include "engine/render/PassRecord.h"
#include "engine/render/PrintCache.h"
#include "engine/render/PrinterCaches.h"
#include "engine/render/RenderResult.h"
#include "engine/render/SharedScene.h"
#include "engine/render/SourceLook.h"
#include "engine/scene/SceneCaches.h"
#include "engine/scene/SceneKey.h"
#include "engine/scene/SceneOperations.h"
#include "film/AutoPrint.h"
#include "film/PreparedLook.h"
#include "io/ExifInfo.h"
#include "ops/colour/MatchedCurve.h"
#include "picture/FloatImage.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "platform/GpuMemory.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "raw/CameraColour.h"
#include "raw/DecodeKey.h"
#include "raw/DecodeOptions.h"
#include "raw/DecodePlan.h"
#include "raw/DecodedPicture.h"
#include "recipe/FrameGeometry.h"
#include "recipe/GeometryMap.h"
#include "recipe/LocalMask.h"
#include "recipe/Recipe.h"

#include <QByteArray>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFloat16>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aitools {
struct Image;
}
class FilmPack;
class FilmRenderer;
class GpuDecoder;
class PartTiming;
class QRhi;

// What a decode keeps beside the picture it answers, and whether it makes
// that picture exactly; flags, combined with |.
enum class DecodeKeeps : unsigned {
    nothing = 0,
    // The full-size picture, as handedPicture, for the export that follows.
    fullSizeForExport = 1u << 0,
    // The full-size rows a CPU decode makes on the way to the preview, in
    // half floats, for a zoom or the loupe (see decodeKeepingFullSize).
    fullSizeForView = 1u << 1,
    // The preview made anew, never read from the lossy quick-preview cache:
    // an export meters it, and must not depend on what the cache holds.
    exactPreview = 1u << 2,
};

constexpr DecodeKeeps operator|(DecodeKeeps a, DecodeKeeps b)
{
    return DecodeKeeps(unsigned(a) | unsigned(b));
}

constexpr bool has(DecodeKeeps set, DecodeKeeps flag)
{
    return (unsigned(set) & unsigned(flag)) != 0;
}

// What load reports about the picture it made the engine's.
struct LoadedPicture {
    int number = 0;
    int width = 0;
    int height = 0;
    QString camera;
    QString cameraLook;
    QString lensCorrectionSource;
    QString vignettingSource;
    bool lateralCaMeasured = false;
    double lateralCaRed = 0;
    double lateralCaBlue = 0;
    QString notice;
    bool asShotDamaged = false; // the file's as-shot white could not be used
    QStringList lensNames;
    // Shot facts from the file, 0 or empty when it does not tell them.
    QString lens;
    int iso = 0;
    double aperture = 0;
    double shutter = 0; // seconds
    double focal = 0;   // mm
    int focal35 = 0;    // mm, 35 mm equivalent
    qint64 taken = 0;   // seconds since the epoch
};

struct ResolvedRecipe {
    Recipe recipe;
    std::optional<double> meteredExposure;
    std::optional<double> meteredBrightness;
    std::optional<double> meteredGrade;
};

class RenderEngine : private EngineDevice,
                     private WorkingPicture,
                     private DecoderCaches,
                     private SceneCaches,
                     private MapCaches,
                     private LookCaches,
                     private PrinterCaches,
                     private ExportState {
public:
    explicit RenderEngine(AppData folders);
    ~RenderEngine();
    RenderEngine(const RenderEngine &) = delete;
    RenderEngine &operator=(const RenderEngine &) = delete;

    // Brings up the film pack, the device, the GPU decoder and the film
    // renderer on first use; a no-op once ready.
    void ensureGpu();

    // Decoding (decode options, planning ahead, the decode itself).
    DecodeOptions decodeOptionsFor(const DecodeKey &key) const;
    void planAhead(const DecodeKey &key);
    DecodedPicture decode(const DecodeKey &key);
    // A decode for an export that follows: the picture at key's preview size,
    // with the full-size one kept as handedPicture for that export, so the
    // file is decoded once (the preview is the full-size picture reduced
    // where the decode at preview size would reduce it the same way).
    DecodedPicture decodeForExport(const DecodeKey &key);
    // A decode for the view: the picture at key's preview size. When the CPU
    // decode of a mosaic makes the full-size picture on its way and nothing
    // after the pixels changes it, that picture is kept in half floats
    // (three channels, about 144 MB at 24 MP) for a zoom or the loupe that
    // follows, when the memory allows; the next decode drops it. The half
    // floats are made in the background after the picture is returned.
    DecodedPicture decodeKeepingFullSize(const DecodeKey &key);
    // Makes the full-size picture kept for key (at preview size 0) the one
    // for zoomed views and the loupe, as keepFullSize does, waiting for its
    // half floats when they are still being made; false when none was kept
    // for that key.
    bool takeOpenedFullSize(const DecodeKey &key, const QString &picturePath);

    // Loading and the working picture.
    LoadedPicture load(DecodedPicture &picture, const QString &path);
    void applyPerspective(const FrameGeometry &geometry);
    void resetScene();

    // Analyses of the loaded picture.
    std::optional<PointD> spotSource(double x, double y, double radius) const;
    std::optional<PointD> strokeSource(const std::vector<PointD> &points, double radius) const;
    std::vector<Spot> findDust(double sensitivity, bool flag) const;
    void healDust(std::vector<Spot> &spots) const;
    std::optional<std::array<double, 3>> pickSkinTone(PointD point) const;
    std::optional<std::array<float, 8>> mixerWeightsAt(PointD point) const;
    std::optional<sceneops::Upright> upright(const FrameGeometry &geometry, int mode) const;
    std::optional<double> straightenAngle() const;
    std::optional<NormalizedRect> autoCrop() const;
    std::optional<std::array<double, 3>> pickRangeColor(PointD point) const;
    std::optional<std::pair<double, double>> pickWhiteBalance(PointD point) const;
    std::optional<std::pair<double, double>> autoWhiteBalance() const;
    std::vector<float> maskFor(const LocalMask &layer, int width, int height, const FloatImage *picture,
                               const std::string &key, double exposure);
    // The AI coverage plane of an AI mask layer at width x height, made once
    // per picture key, kind, size and clicks (engine/AiMasks.cpp); null when
    // none can be made (the reason goes to notice). Valid until aiMasks changes.
    const std::vector<float> *aiMask(const LocalMask &layer, int width, int height, const FloatImage *picture,
                                     const std::string &pictureKey);
    // Drops the AI planes and the prepared picture (another picture or perspective).
    void forgetAiMasks();
    const FloatImage &framedPicture(const FrameGeometry &geometry);

    // Resolving and preparing a look.
    ResolvedRecipe resolve(const Recipe &recipe, const std::optional<FrameGeometry> &geometry = {});
    PreparedLook prepareLook(const Recipe &recipe, int width, int height, const std::string &name);
    PreparedLook builtLookOf(const Recipe &recipe, int width, int height);
    const MatchedCurve &matchCameraColor(const std::string &absolutePath, const FloatImage &picture,
                                         const std::string &toneMapper);
    // matchCameraColor in two halves, so that other work runs while the
    // match is fitted: the first starts the fit (beside the caller when
    // beside is set), and the picture must stay unchanged until the second,
    // on the same thread, has waited for it and kept it.
    PendingCameraMatch startCameraMatch(const std::string &absolutePath, const FloatImage &picture,
                                        const std::string &toneMapper, bool beside);
    const MatchedCurve &finishCameraMatch(PendingCameraMatch &&pending);
    void useMatchedColor(const std::string &key);
    // Starts reading the camera's JPEG of a picture whose decode begins, so
    // that the matched colour finds it ready; only for a look without film
    // whose match under its tone mapper is not known yet.
    void readCameraJpegAhead(const DecodeKey &key, const std::string &absolutePath,
                             const std::string &toneMapper);
    // The camera's JPEG for the matched colour, prepared for the fits: the
    // one read ahead, else read now.
    PreparedCameraJpeg cameraJpeg(const std::string &absolutePath);
    // The reading of the JPEG ahead for absolutePath, taken over; none when
    // it was not read ahead.
    std::optional<std::future<PreparedCameraJpeg>> takeCameraJpegAhead(const std::string &absolutePath);

    // Per-picture caches.
    const std::vector<float> &rangeMapFor(int width, int height, const Recipe &recipe);
    const sceneops::Haze &hazeMap();
    const ColourCells *colourCellsFor(int columns, int rows, const FloatImage *picture,
                                      const std::string &key, double exposureEV);
    ToneSettings dynSettingsFor(const Recipe &recipe, const std::string &absolutePath) const;

    // The dodge and burn map and the scene.
    void maskLayers(const Recipe &recipe);
    void addToneLayers(std::vector<float> &map, int width, int height, const Recipe &recipe,
                       const std::vector<std::pair<const LocalMask *, const std::vector<float> *>> &pairs);
    const std::vector<float> *flashMaskFor(int width, int height, const Recipe &recipe);
    // One mask's coverage for a window of the framed picture: rect (origin,
    // size) in fractions of the framed picture, sampled at window's size.
    void maskWindow(std::vector<float> &out, const LocalMask &mask, const GeometryMap &framing, QSize window,
                    PointD rectOrigin, PointD rectSize, const FloatImage *picture, const std::string &key,
                    double exposure);
    // One mask's weights over a whole print of the framed picture, made
    // only in the box they reach.
    void maskWeights(layerwindow::Weights &out, const LocalMask &mask, const GeometryMap &framing,
                     QSize print, const FloatImage *picture, const std::string &key, double exposure);
    // The mask's plane at pw x ph: the engine's own for its picture, else
    // made into `made`; null when none could be made.
    const std::vector<float> *maskPlaneFor(std::vector<float> &made, const LocalMask &mask, int pw, int ph,
                                           const FloatImage *picture, const std::string &key,
                                           double exposure);
    void syncScene(const Recipe &recipe);

    // The view state a render reads: the white-balance bridge (none when the
    // loaded decode has the balance to show), the mask overlay's colour and
    // whether a control is dragged.
    void setViewState(const std::optional<Matrix3> &whiteBalanceBridge, QRgb overlayColor, bool dragging);
    // Drops the full-size picture decodeForExport kept, once its export ran.
    void dropHandedPicture();
    // The fraction done of the derived-file job running; any thread may read it.
    double jobProgress() const;

    // --- the interactive render, print windows and the export (engine/render) ---

    // The frame the editor shows; empty when pictureNumber is not the loaded picture's.
    std::optional<RenderResult> render(const Recipe &recipe, int pictureNumber, bool cropping,
                                       const std::optional<FrameGeometry> &cropEntryGeometry, int maskView,
                                       const QByteArray &overlayMask, bool clipping);

    // The rows of a picture that windowed prints read: n RGBA floats of row y from column x.
    struct FrameSource {
        QSize size;
        std::function<void(int x, int y, int n, float *out)> rows;
    };
    // Where printPart puts a window's display pixels: window row y at
    // bits + y * stride, as QImage's RGB32 words (0xffRRGGBB, alpha dropped
    // as Qt's conversion from RGBA8888 drops it).
    struct DisplayRows {
        std::uint8_t *bits = nullptr;
        std::size_t stride = 0;
    };
    // One window of the print (output pixels of the whole print) rendered
    // through the cache's film renderer; fills whichever output is given.
    // prepared: the look lookForPart made for the recipe and source size, for
    // callers that print several windows of one look.
    void printPart(PrintCache &cache, const FrameSource &source, const std::string &name,
                   const Recipe &recipe, const QRect &window, int maxSide, const DisplayRows *display,
                   std::vector<float> *linear, const PreparedLook *prepared = nullptr);
    // The look printPart prints with: the camera-matched colour made ready
    // for the recipe, then the look prepared for a source of width x height.
    // timing, when given, gets the "matched" phase.
    PreparedLook lookForPart(const Recipe &recipe, int width, int height, const std::string &name,
                             PartTiming *timing = nullptr);

    // The HDR merge DNG of a bracket (engine/render/HdrMergeDng.h); moves
    // `progress` from 0 to 1.
    using HdrOptions = hdrdng::Options;
    using HdrResult = hdrdng::Result;
    // shown: how this program develops each key's picture (one a key, or
    // none): the preview of a merge that is no finished look.
    HdrResult writeHdrDng(const std::vector<DecodeKey> &keys, const HdrOptions &options,
                          const QString &target, const std::vector<SourceLook> &shown = {});

    // A denoised linear DNG of key's picture beside the RAW, the model's result
    // blended in at strength 0..100 (engine/render/DenoisedDng.cpp); with
    // enhanced options the enhanced remover runs on the mosaic and its
    // strength sets the fallback's. True when the pixels come from the plain
    // decode (lens corrections included). Throws "AI noise removal could not
    // run: …" or the writer's error. The preview and thumbnail show the
    // picture as `shown` develops it (developedImage), else the camera's.
    bool writeDenoisedDng(const DecodeKey &key, int strength, const QString &target,
                          const rawdenoise::Enhanced *enhanced = nullptr, const SourceLook *shown = nullptr);

    // The picture of key enlarged twice by the Super Scale network (kind 2:
    // the cleaned-up model, else the faithful one), written as a linear DNG,
    // or a 16-bit TIFF when target ends in ".tif". Throws "Super Scale could
    // not run: …" or the decode's or writer's error. The DNG's preview as
    // writeDenoisedDng's.
    void writeSuperScaledDng(const DecodeKey &key, int kind, const QString &target,
                             const SourceLook *shown = nullptr);

    // The picture of look.key developed through look.recipe as its export
    // would show it, in sRGB, its long side at most longSide: a derived
    // file's preview. Throws as exportTo does.
    QImage developedImage(const SourceLook &look, int longSide);

    // Writes the picture of key through recipe to target at full resolution.
    // Throws std::runtime_error with the failing step's text; "the export was
    // cancelled" when exportCancel is raised between steps or tiles.
    void exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                  const ExportOptions &options);

    // The full-size picture for zoomed views and the loupe: kept as half
    // floats (RGB when every alpha is 1), dropped with the engine's print cache.
    void keepFullSize(DecodedPicture &&picture, const QString &picturePath);
    void dropFullSize();
    // The print region (fractions of the print) at full resolution, scaled
    // down to target when larger; renderedRegion gets the region printed.
    QImage renderDetail(const Recipe &recipe, const QRectF &region, QSize target, QRectF *renderedRegion);
    // One print pixel per pixel around centre (fractions of the print).
    QImage renderLoupe(const Recipe &recipe, const PointD &centre, int width, int height);
    // Rows of the full-size picture, vignetting corrected by amount, and
    // through the geometry's perspective correction in the second form.
    FrameSource fullSource(double amount) const;
    FrameSource fullSource(double amount, const FrameGeometry &geometry) const;

    // The sharpening of a Film Edit recipe: none.
    static Recipe::Sharpening noSharpening();

private:
    // Tests and benchmarks look at the caches through it.
    friend struct RenderEngineProbe;
    struct SceneMix;
    // The ranged stage's pixels: the source's when the stage changed nothing.
    const unset::Buffer<float> &rangedPixels() const { return rangedIsSource ? source.pixels : ranged; }
    // A decode with AI noise removal (keys with an AI level of 1 or more).
    DecodedPicture decodeDenoised(const DecodeKey &key);
    DecodedPicture decodeKeeping(const DecodeKey &key, DecodeKeeps keeps);
    // What a derived DNG shows as its preview: developedImage of `shown` at
    // the size of a camera's preview; null (the camera's own preview) when
    // there is no look or its development fails.
    QImage derivedPreview(const SourceLook *shown);
    // The picture windowed prints read their scene from (the camera-matched
    // colour and the dodge & burn map): an export's lent picture, else the
    // loaded one; null when there is neither. Its absolute path.
    const FloatImage *scenePicture() const;
    std::string scenePicturePath() const;
    std::optional<RenderResult> fullRender(const Recipe &recipe, bool cropping,
                                           const std::optional<FrameGeometry> &cropEntryGeometry,
                                           int maskView, const QByteArray &overlayMask, bool clipping);
    // The recipe rules of detail and loupe renders around one single render.
    QImage composedDetail(const Recipe &recipe, const std::function<QImage(const Recipe &, QRectF *)> &single,
                          const std::function<QRectF()> &layerRegion, QRectF *renderedRegion);
    // One pass of an export and the road it takes: a look amount (a neutral
    // print, the look blended over it), mask layers (the base's print, each
    // layer's blended over it in its box) or one print. The record says what
    // the pass prints into, over what, for which mask and what it shares.
    void exportPass(const Recipe &recipe, const DecodeKey &key, const QString &target,
                    const ExportOptions &options, const exportpass::Pass &pass);
    void exportWithAmount(const Recipe &recipe, const DecodeKey &key, const QString &target,
                          const ExportOptions &options, const exportpass::Pass &pass);
    void exportLayered(const Recipe &recipe, const DecodeKey &key, const QString &target,
                       const ExportOptions &options, const exportpass::Pass &pass);
    // One print: kept for the caller, or written to the file (blended over
    // the pass's base, when it has one).
    void exportOnePass(const Recipe &recipe, const DecodeKey &key, const QString &target,
                       const ExportOptions &options, const exportpass::Pass &pass);
    // The recipe a pass prints: resolved, in the options' colour space.
    Recipe exportRecipe(const Recipe &recipe, const ExportOptions &options);
    // "export: what at N ms" on standard error when HALVEX_TIMING is set.
    void exportNote(const char *what) const;
    ExifInfo exportExif(const Recipe &recipe, const RawMosaic &metadata, const ExportOptions &options) const;
    // A pass's picture decoded and mended: a copy of the one its export's
    // passes share when it was made for the same key and mending, else the
    // handed picture or a decode (kept in the share for the passes after).
    sharedscene::PassPicture exportPicture(const Recipe &recipe, const DecodeKey &key,
                                           const exportpass::Pass &pass);
    // The scene in `share` when this recipe reads the scene steps as the one
    // it was made for (the file's facts then go to pass); null otherwise.
    const FloatImage *sharedSceneFor(const Recipe &recipe, const DecodeKey &key,
                                     const sharedscene::Store *share, sharedscene::PassPicture &pass) const;
    // The export's CPU steps over its whole full-size picture: the mending
    // (perspective, spots, lens vignetting), then the scene steps of the look.
    void exportMend(const Recipe &recipe, FloatImage &picture, const lens::Vignetting &model);
    // `mendedKey`, when given, is the key of the mended picture in `share`
    // and `picture` a copy of it: the local tone mapping then reads what
    // that picture keeps for it.
    void exportLookScene(const Recipe &recipe, FloatImage &picture, const std::string &absolutePath,
                         const DecodeKey *mendedKey = nullptr, sharedscene::Store *share = nullptr);
    // The scene steps of a picture the pass has just mended or copied, the
    // result kept in `share` (when given) for the passes after when none is yet.
    void exportSceneOf(const Recipe &recipe, FloatImage &picture, const std::string &absolutePath,
                       const DecodeKey &key, sharedscene::Store *share);
    // What the local tone mapping keeps of the mended picture in `share`,
    // made once for the export (from `mended`, that picture or a copy of it
    // not yet changed) when this recipe mends it the same way; null otherwise.
    const dynrange::LocalSource *sharedToneSource(const Recipe &recipe, const DecodeKey &key,
                                                  sharedscene::Store *share, const FloatImage &mended);
    // A print an earlier pass left, written as the file (negatives at 0).
    void writePrint(const Recipe &recipe, exportpass::Print &print, const QString &target,
                    const ExportOptions &options);
    // Border, size, output sharpening and metadata, then the file.
    void finishExport(const Recipe &recipe, unset::Buffer<float> &print, QSize printSize,
                      const RawMosaic &metadata, const QString &target, const ExportOptions &options);
    // A layer pass whose mask acts on little of the print: the weights, then
    // the box alone printed (in the plan's tiles) into `into`. False when
    // the whole print serves better (the weights are made all the same).
    bool printLayerInBox(const Recipe &recipe, const FloatImage &scene, const std::string &name,
                         const GeometryMap &map, const exportplan::Plan &plan,
                         const std::string &absolutePath, const exportpass::Layer &layer,
                         exportpass::Print &into);
    // A layer pass whose scene steps act pixel by pixel (sceneFitsABox) and
    // whose mask acts on little of the print: the weights, and the scene
    // over the box with their reach around it, from the mended picture in
    // `share`, printed into `into`. False when it does not apply.
    bool printLayerWindow(const Recipe &recipe, const DecodeKey &key, const std::string &absolutePath,
                          const std::string &name, sharedscene::Store *share, const exportpass::Layer &layer,
                          exportpass::Print &into);
    // Rows of a whole picture.
    static FrameSource frameOf(const FloatImage &picture);
    // How printTiles cuts a region: the side of its parts and the limit of
    // each part's box.
    struct PartLayout {
        int tile = 0;
        int boxLimit = 0;
    };
    static PartLayout partLayout(const exportplan::Plan &plan, const QRect &region, QSize picture);
    // The whole picture on one renderer (it takes the picture). With a
    // target the print may go there as its rows are made (with layersOver,
    // when given, blended over them): true when the file was written on the
    // way.
    bool printWhole(const Recipe &recipe, FloatImage &picture, const sceneops::Haze &haze,
                    const GeometryMap &map, const std::string &absolutePath, const std::string &name,
                    const RawMosaic &metadata, const QString *target,
                    const std::vector<exportpass::LayerPrint> *layersOver, const ExportOptions &options,
                    unset::Buffer<float> &print, QSize &printSize);
    // Prints `region` of the print into `print` (rows region.width() long),
    // in the plan's tiles when it has them, else in one part. Rows no tile
    // reads any more are given back to the system from `releasable` (they
    // read as zeros afterwards) when it is set.
    void printTiles(const Recipe &recipe, const FrameSource &frame, const std::string &name,
                    const exportplan::Plan &plan, const QRect &region, unset::Buffer<float> &print,
                    FloatImage *releasable, const PreparedLook *look = nullptr);
    void forgetLentMaps();
    // Lends a picture (and its path, and the store of the export's shared
    // map) to the maps the film stages read for one pass; the loan and the
    // maps made from it end with the object.
    struct PictureLoan {
        PictureLoan(RenderEngine &engine, const FloatImage *picture, const std::string &path,
                    sharedscene::Store *share = nullptr);
        ~PictureLoan();
        PictureLoan(const PictureLoan &) = delete;
        PictureLoan &operator=(const PictureLoan &) = delete;
        RenderEngine &engine;
    };
    // The CPU scene steps of a detail window, on the box grown by their
    // reach: fills `pixels` with that read box and returns where it lies.
    QRect detailScene(const Recipe &recipe, const PrintSceneSteps &steps, PrintCache &cache,
                      const FrameSource &source, const QRect &sourceBox, unset::Buffer<float> &pixels);
    // The whole-picture maps and range that the steps need, made once for the
    // picture and the settings.
    const WholePictureTone &wholePictureTone(PrintCache &cache, const Recipe &recipe,
                                             const PrintSceneSteps &steps);
    std::vector<float> dodgeBurnMapFor(const Recipe &recipe, const FloatImage &picture,
                                       const std::string &key, int mapWidth, int mapHeight);
    const FloatImage *analysisPicture(int &pictureId) const;
    void uploadPicture(const float *rgba, int width, int height);
    void mixRows(float *rgba, const SceneMix &mix) const;
    void reducedEffects(const Recipe &recipe);
    // The tone drag: 0 falls back to the normal stages, 1 ends the sync (the
    // GPU rewrote its picture), 2 continues at "keep" with the re-toned scene.
    int toneDrag(const Recipe &recipe, const ToneSettings &tone, const SceneKey &key, bool mendingNeeded,
                 bool sized, const SceneMix &mix);
    // The steps of syncScene, in their order.
    struct SceneSync;
    enum class SceneStart { Copied, Effects, Color, Keep, Done };
    void scenePhase(SceneSync &sync, const char *name);
    void readSceneInputs(SceneSync &sync) const;
    void compareWithLastSync(SceneSync &sync) const;
    void detectSceneDrags(SceneSync &sync);
    void rememberSceneInputs(const SceneSync &sync);
    void planSceneWork(SceneSync &sync);
    static bool sceneStepsIdle(const SceneSync &sync);
    SceneKey sceneCacheKeyOf(const SceneSync &sync) const;
    SceneStart sceneStartOf(SceneSync &sync);
    void mendAndRangeScene(SceneSync &sync);
    void runSceneEffects(SceneSync &sync);
    void runSceneColour(SceneSync &sync);
    void keepAndUploadScene(SceneSync &sync);
    float rawMeter(const FrameGeometry &geometry);
    float filmMeter(const std::string &stock, const FrameGeometry &geometry);
};

// BT.2020 primaries with the D65 white and the given transfer function.
QColorSpace bt2020Space(QColorSpace::TransferFunction transfer);
// The output colour space of a recipe's colour-space name (sRGB otherwise).
QColorSpace colorSpaceNamed(const std::string &name);
// The recipe's film-recover settings; neutral when it has none.
ToneSettings rangeSettingsOf(const Recipe &recipe);
// Whether the recipe renders RAW Edit through the camera-matched colour.
bool usesMatchedColor(const Recipe &recipe);
// The recipe with its HDR tone folded into the basic sliders.
Recipe withHdrToneApplied(const Recipe &recipe);
// True when the key's file is a plain image that Qt reads.
bool isPlainImageFile(const DecodeKey &key);
