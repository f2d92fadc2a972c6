// One window of the print: the source box the film stages need around it,
// read and uploaded unless the cache holds it, the dodge & burn map for the
// whole picture, the setup pointed at the box, and the window copied out.
#include "engine/RenderEngine.h"

#include "engine/render/FrameShape.h"
#include "engine/render/PartTiming.h"
#include "engine/render/PrintBoxes.h"
#include "film/gpu/FilmRenderer.h"
#include "ops/colour/Effects.h"
#include "ops/colour/Sharpening.h"
#include "ops/detail/Defringe.h"
#include "ops/tone/Haze.h"
#include "platform/ReleasePages.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"
#include "raw/DemosaicNamed.h"
#include "recipe/MaskEffect.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Budget in bytes for the kept boxes, counted with the margin pixels around them. At 16 bytes a
// pixel, a 4096 by 4096 read box takes 268,435,456 bytes, so two fit and a third pushes out the
// oldest.
constexpr std::size_t kKeptBytes = 629'145'600;

// Boxes are reused as long as this key compares equal, so a recipe value that changes the pixels
// of a box has to be copied here, or a stale box is printed. Outside detail the later fields keep
// their defaults and cannot cause a remake.
PrintSceneKey sceneKeyOf(const Recipe &r, bool detail, double focal35, const ToneSettings &tone)
{
    PrintSceneKey k;
    k.dehaze = r.dehaze;
    k.clarity = r.clarity;
    k.lensVignetting = r.lensVignetting;
    k.colorMix = r.colorMix;
    k.geometry = r.frameGeometry;
    (void)focal35;
    if (!detail)
        return k;
    k.punch = r.punch;
    k.colorContrast = r.colorContrast;
    k.localContrast = r.localContrast;
    k.smartContrast = r.dynamicRange.smartContrast;
    k.channelMixer = r.channelMixer;
    k.infrared = r.infrared;
    k.skinTone = r.skinTone;
    k.dynamicRange = r.dynamicRange;
    k.filmRecover = r.filmRecover;
    k.filmRecoverRange = r.filmRecoverRange;
    // Settings without work carry the exposure: a box need not be made again for that.
    k.tone = dynrange::hasWork(tone) ? tone : ToneSettings{};
    const ToneSettings range = rangeSettingsOf(r);
    k.range = dynrange::hasWork(range) ? range : ToneSettings{};
    // Exposure enters the key only while smart contrast is on, because detailScene passes it to
    // that step. With smart contrast at 0, going from 0 to 1 EV keeps every box.
    k.smartExposure = r.dynamicRange.smartContrast != 0 ? r.exposureEV : 0;
    k.noFilm = r.noFilm;
    // With film on, detailScene does not use the recipe's sharpening, so the key holds the neutral
    // setting and moving those sliders drops no box.
    k.sharpening = r.noFilm ? r.sharpening : RenderEngine::noSharpening();
    k.spots = r.spots;
    k.defringe = r.defringe;
    return k;
}

PrintMapKey mapKeyOf(const Recipe &r)
{
    PrintMapKey k;
    k.highlightRecovery = r.highlightRecovery;
    k.flashMask = r.flashMask;
    k.recoveryMask = r.recoveryMask;
    // Only on or off counts here: going from 0.1 to 0.2 keeps the map, going from 0 to 0.1 remakes
    // it.
    k.preflash = r.preflashExposure > 0;
    k.vignette = r.vignette;
    k.vignetteMidpoint = r.vignetteMidpoint;
    k.vignetteFeather = r.vignetteFeather;
    k.noFilm = r.noFilm;
    k.exposureEV = r.exposureEV;
    // Geometry counts only while there is a vignette; without one, a changed crop or rotation
    // leaves the key equal and the map in use.
    k.geometry = r.vignette != 0 ? r.frameGeometry : FrameGeometry{};
    return k;
}

// True as soon as one mask's range reads the picture; an empty list gives false, and sameMapInputs
// then ignores exposure.
bool exposureMatters(const std::vector<LocalMask> &masks)
{
    for (const LocalMask &m : masks)
        if (masks::rangeReadsPicture(m.range))
            return true;
    return false;
}

bool sameMapInputs(const PrintMapKey &a, const PrintMapKey &b, bool exposure)
{
    PrintMapKey x = a, y = b;
    // Levels the exposure when it does not matter or has barely moved, so the comparison below
    // judges the other fields. The stored key changes only when a map is made, so small moves add
    // up: 0.006 EV from the stored value keeps the map, 0.012 EV remakes it.
    if (!exposure || std::fabs(x.exposureEV - y.exposureEV) < 0.01)
        x.exposureEV = y.exposureEV;
    return x == y;
}

// The scene steps of a detail window, each on or off for the recipe and its
// two dynamic-range settings.
PrintSceneSteps detailStepsOf(const Recipe &r, const ToneSettings &tone)
{
    const Defringe &d = r.defringe;
    const LocalContrast &lc = r.localContrast;
    const Recipe::SkinTone &t = r.skinTone;
    PrintSceneSteps s;
    s.spots = !r.spots.empty();
    // One positive amount is enough to switch the step on, and with it the wider read box in
    // detailScene.
    s.defringe = d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0;
    s.clarity = r.clarity != 0;
    s.punch = r.punch != 0;
    s.localContrast = lc.shadows != 0 || lc.midtones != 0 || lc.highlights != 0 || lc.fine != 0;
    s.smart = r.dynamicRange.smartContrast != 0;
    s.colour = r.colorContrast != 0 || r.infrared != 0 ||
               (t.picked && (t.hueUniformity != 0 || t.saturationUniformity != 0 ||
                             t.lightnessUniformity != 0 || t.lightnessEven != 0));
    s.tone = dynrange::hasWork(tone);
    // Needs film, a nonzero amount and settings that have work to do; otherwise neither a map nor
    // a margin is spent on it.
    s.recover = !r.noFilm && r.filmRecover != 0 && dynrange::hasWork(rangeSettingsOf(r));
    const Recipe::Sharpening sharpening = r.noFilm ? r.sharpening : RenderEngine::noSharpening();
    s.sharpen = sharpening.amount > 0 || sharpening.highPass > 0;
    return s;
}

// Copies rows of RGBA display bytes to the caller's rows as RGB32 words; on
// the workers, since a zoomed view's window is tens of megabytes.
void copyDisplayWindow(const std::uint8_t *from, std::size_t fromStride, std::size_t width, std::size_t rows,
                       const RenderEngine::DisplayRows &to)
{
    workers::forRows(int(rows), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t *in = from + std::size_t(y) * fromStride;
            std::uint8_t *out = to.bits + std::size_t(y) * to.stride;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t r = in[x * 4], g = in[x * 4 + 1], b = in[x * 4 + 2];
                // Alpha is forced to opaque whatever the input holds: 0x12, 0x34 and 0x56 become
                // 0xff123456. The word is written with memcpy, so the caller's rows need no
                // particular alignment.
                const std::uint32_t word = 0xff000000u | r << 16 | g << 8 | b;
                std::memcpy(out + x * 4, &word, 4);
            }
        }
    });
}

} // namespace

// The camera match is measured on the whole scene picture rather than on a window, so parts of one
// picture share a curve. It is stored in the engine before prepareLook runs. Without film, matched
// colour or a scene picture, the measuring is skipped.
PreparedLook RenderEngine::lookForPart(const Recipe &recipe, int width, int height, const std::string &name,
                                       PartTiming *timing)
{
    const FloatImage *picture = scenePicture();
    const std::string absolutePath = scenePicturePath();
    if (recipe.noFilm && usesMatchedColor(recipe) && picture) {
        const MatchedCurve &curve = matchCameraColor(absolutePath, *picture, recipe.toneMapper);
        matchedCurve = matchedCurveFloats(curve);
        matchedCurveReady = curve.valid;
    }
    useMatchedColor(matchedColorKey(absolutePath, recipe.toneMapper));
    if (timing)
        timing->mark("matched");
    return prepareLook(recipe, width, height, name);
}

// A lent picture takes precedence over the engine's own; null means there is neither. The pointer
// is borrowed, so the caller must not keep it beyond the picture's life.
const FloatImage *RenderEngine::scenePicture() const
{
    return lentPicture ? lentPicture : !source.empty() ? &source : nullptr;
}

// Follows the same precedence as scenePicture, so path and picture belong together. A lent path is
// returned as given, the engine's own is made absolute, and an empty one stays empty.
std::string RenderEngine::scenePicturePath() const
{
    return lentPicture    ? lentPath
           : path.empty() ? std::string()
                          : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// Works out the boxes, makes or reuses the scene pixels and the dodge & burn map, then renders and
// copies out just the window. Either output may be null; asking for both runs the renderer twice.
// The display rows must have room for the window, while the linear vector is resized here. Throws
// when the printed area does not cover the window.
void RenderEngine::printPart(PrintCache &cache, const FrameSource &src, const std::string &name,
                             const Recipe &recipe, const QRect &window, int maxSide,
                             const DisplayRows *display, std::vector<float> *linear,
                             const PreparedLook *prepared)
{
    PartTiming timing;

    // The mode is told by the cache's address: only the engine's own printCache runs the detail
    // steps. A cache made elsewhere, like the one in printTiles, gets the source rows with no more
    // than dehaze and the colour mixer applied.
    const bool detail = &cache == &printCache;
    const int sw = src.size.width(), sh = src.size.height();
    const GeometryMap map(recipe.frameGeometry, sw, sh, false);
    const int PW = int(map.outputWidth), PH = int(map.outputHeight);

    // Film setup and the margins it needs.
    PreparedLook look = prepared ? *prepared : lookForPart(recipe, sw, sh, name, &timing);
    FilmSetup &S = look.setup;
    frameshape::writeWhole(S, map, false);
    timing.mark("setup");
    const printboxes::Margins margins = printboxes::marginsOf(S, !map.identity);

    QRect printBox, sourceBox;
    // Without geometry a print pixel is a source pixel, so one box serves both stages and the
    // margins add up: 40 for film and 10 for print grow the window by 50 on each side before
    // alignment.
    if (map.identity) {
        printBox = sourceBox = printboxes::alignedBox(window, margins.film + margins.print, maxSide, sw, sh);
    } else {
        printBox = printboxes::alignedBox(window, margins.print, maxSide, PW, PH);
        // The source box has to enclose the print box after it is mapped back, so the extremes of
        // its four mapped corners are taken. The far-off starting values make the first corner
        // replace them. The corners use x plus width because QRect's right() is one pixel short of
        // the edge.
        double lo[2] = {1e18, 1e18}, hi[2] = {-1e18, -1e18};
        for (const PointD corner :
             {PointD{double(printBox.left()), double(printBox.top())},
              PointD{double(printBox.x() + printBox.width()), double(printBox.top())},
              PointD{double(printBox.left()), double(printBox.y() + printBox.height())},
              PointD{double(printBox.x() + printBox.width()), double(printBox.y() + printBox.height())}}) {
            const PointD s = map.inverse.apply(corner);
            lo[0] = std::min(lo[0], s.x);
            lo[1] = std::min(lo[1], s.y);
            hi[0] = std::max(hi[0], s.x);
            hi[1] = std::max(hi[1], s.y);
        }
        // The limit is widened by the film margin on both sides, so that margin does not eat into
        // the room for the picture: a maxSide of 2048 with a margin of 100 allows 2248. Floor and
        // ceil below round outward, so no partly covered source pixel is lost.
        const int largest = maxSide + 2 * margins.film;
        const auto [x, w] = printboxes::alignedInterval(int(std::floor(lo[0])), int(std::ceil(hi[0])),
                                                        margins.film, largest, sw);
        const auto [y, h] = printboxes::alignedInterval(int(std::floor(lo[1])), int(std::ceil(hi[1])),
                                                        margins.film, largest, sh);
        sourceBox = QRect(x, y, w, h);
    }

    // The scene box: reuse what the cache holds when the scene is unchanged.
    if (!cache.renderer) {
        cache.renderer = makeFilmRenderer();
        cache.renderer->allowResume = true;
        // A zoom waits on the detail's first print: its fresh memory is
        // faulted in over the workers up front, not page by page under the
        // print's rows.
        if (detail)
            cache.renderer->executor().setFaultAhead(true);
    }
    // Outside detail the settings stay at their defaults, which keeps the tone steps off.
    const ToneSettings tone = detail ? dynSettingsFor(recipe, scenePicturePath()) : ToneSettings{};
    const PrintSceneKey key = sceneKeyOf(recipe, detail, focal35, tone);
    const bool sameScene = cache.sceneKeyValid && cache.sceneKey == key;
    if (!sameScene) {
        // Kept boxes hold pixels after the scene steps, so a changed key makes them all stale. The
        // uploaded box is left alone, since the test on sameScene below already keeps it from
        // being reused.
        cache.keptBoxes.clear();
        cache.keptBytes = 0;
    }
    // The renderer reads the box where it lies, inside the read box of the
    // detail steps when they ran.
    auto upload = [&](PrintCache::KeptBox &made) {
        // The renderer shares ownership of the buffer, so the pixels outlive their removal from
        // the kept list. Its row step is that of the read box, which can be wider than the source
        // box. The pixel count is widened before multiplying: 50,000 by 50,000 would overflow an
        // int.
        cache.renderer->sharePicture(made.pixels, made.first(), made.rowFloats(), sourceBox.width(),
                                     sourceBox.height(), qint64(sw) * sh);
        cache.uploadedBox = sourceBox;
        ++cache.uploads;
    };
    if (sameScene && sourceBox == cache.uploadedBox) {
        // The renderer holds this box.
    } else if (const auto found =
                   std::find_if(cache.keptBoxes.begin(), cache.keptBoxes.end(),
                                [&](const PrintCache::KeptBox &b) { return b.box == sourceBox; });
               sameScene && found != cache.keptBoxes.end()) {
        upload(*found);
    } else {
        const int bw = sourceBox.width(), bh = sourceBox.height();
        // Starts out covering exactly the source box; detailScene returns a larger area when its
        // steps need surroundings, and first() then finds the box inside it.
        PrintCache::KeptBox made{sourceBox, sourceBox};
        const PrintSceneSteps steps = detailStepsOf(recipe, tone);
        ++cache.boxesRead;
        if (detail && steps.reachBeyondSpots()) {
            // The detail steps read the box, with their reach around it, themselves.
            made.within = detailScene(recipe, steps, cache, src, sourceBox, *made.pixels);
        } else {
            // Left unset: the rows read below fill it whole.
            made.pixels->resize(std::size_t(bw) * std::size_t(bh) * 4);
            workers::forRows(bh, [&](int first, int last) {
                for (int y = first; y < last; ++y)
                    src.rows(sourceBox.x(), sourceBox.y() + y, bw,
                             made.pixels->data() + std::size_t(y) * std::size_t(bw) * 4);
            });
            if (detail) {
                // Spots need no wider box because the retouch is handed the row reader and can
                // fetch pixels from elsewhere in the picture.
                if (steps.spots)
                    sceneops::applyRetouchWindow(recipe.spots, sw, sh, src.rows, made.pixels->data(),
                                                 sourceBox.x(), sourceBox.y(), bw, bh);
                // Repeated here because detailScene, which also mixes the channels, was not run on
                // this branch. Exactly one of the two calls happens for a detail box.
                sceneops::applyChannelMixer(recipe.channelMixer, made.pixels->data(), bw, bh);
            }
        }
        std::shared_ptr<const tone::HazeEstimate> haze;
        if (recipe.dehaze != 0)
            haze = hazeMap().estimate;
        const ColorMixer mixer =
            buildColorMixerLut(recipe.colorMix.hue, recipe.colorMix.saturation, recipe.colorMix.luminance);
        // A box of megapixels: its rows on the workers.
        if (haze || mixer.active)
            workers::forRows(bh, [&](int first, int last) {
                // Only the rows and columns of the source box are changed; the margin around it
                // stays as the detail steps left it. Haze is removed by position in the whole
                // picture, hence the offsets and full size, so neighbouring boxes agree.
                for (int y = first; y < last; ++y) {
                    float *row = made.first() + std::size_t(y) * made.rowFloats();
                    if (haze)
                        tone::removeHaze(*haze, recipe.dehaze, row, 4, sourceBox.x(), sourceBox.y() + y, bw,
                                         sw, sh);
                    if (mixer.active)
                        mixer.apply(row, 4, bw);
                }
            });
        timing.mark("box");
        upload(made);
        timing.mark("upload");
        if (detail) {
            const std::size_t bytes = made.pixels->size() * sizeof(float);
            // Oldest boxes go first until the new one fits. A box larger than the whole budget
            // empties the list and is then not kept, though the renderer still holds it.
            while (!cache.keptBoxes.empty() && cache.keptBytes + bytes > kKeptBytes) {
                cache.keptBytes -= cache.keptBoxes.front().pixels->size() * sizeof(float);
                cache.keptBoxes.pop_front();
            }
            if (cache.keptBytes + bytes <= kKeptBytes) {
                cache.keptBytes += bytes;
                cache.keptBoxes.push_back(std::move(made));
            }
        }
        // Recorded only after the upload, so an exception while the box is being made does not
        // label the previously uploaded box with the new settings.
        cache.sceneKey = key;
        cache.sceneKeyValid = true;
    }
    timing.mark("scene");

    // Dodge & burn map over the whole picture.
    const PrintMapKey mapKey = mapKeyOf(recipe);
    // The map covers the whole picture, so moving the window does not remake it. An unset mask
    // list, as after forgetPicture, always does, even for a recipe without masks.
    if (!(cache.masks && *cache.masks == recipe.masks &&
          sameMapInputs(cache.mapKey, mapKey, exposureMatters(recipe.masks)))) {
        const auto [mw, mh] = fitWithin1024(sw, sh);
        const FloatImage *picture = scenePicture();
        std::vector<float> dodgeBurn =
            picture ? dodgeBurnMapFor(recipe, *picture, scenePicturePath(), mw, mh) : std::vector<float>();
        // An empty result has to be passed on as well, or the renderer would keep printing with
        // the map of the previous masks.
        if (!dodgeBurn.empty())
            cache.renderer->setDodgeBurnMap(std::move(dodgeBurn), mw, mh);
        else
            cache.renderer->setDodgeBurnMap({}, 0, 0);
        cache.masks = recipe.masks;
        cache.mapKey = mapKey;
    }

    // The setup pointed at the box.
    frameshape::shiftGradients(S, sourceBox.x(), sourceBox.y());
    frameshape::writeWindow(S, map, sourceBox, printBox);
    timing.mark("masks");
    cache.renderer->prepare(S);
    timing.mark("load");

    const QSize printed = cache.renderer->outputSize();
    // Position of the window inside the printed box: a window at x 1000 in a box starting at 960
    // gives 40, and with a width of 500 the print must be at least 540 wide. The check below
    // protects the copies from reading outside it.
    const int ox = window.x() - printBox.x(), oy = window.y() - printBox.y();
    if (ox < 0 || oy < 0 || ox + window.width() > printed.width() || oy + window.height() > printed.height())
        throw std::runtime_error("the window is not inside what was printed for it");
    const std::size_t ww = std::size_t(window.width()), wh = std::size_t(window.height());
    const std::size_t pw = std::size_t(printed.width());
    if (display) {
        // The window's rows go to the caller's as the run finishes them: no
        // copy of the whole display picture is made.
        const int top = oy, bottom = oy + int(wh);
        cache.renderer->runDisplayInRows([&](const std::uint8_t *rgba, int first, int end) {
            // Rows arrive in bands, and each is cut to the part the window covers. With the window
            // at rows 40 to 140, a band of 128 to 192 yields rows 128 to 139, which land from
            // window row 88 on.
            const int from = std::max(first, top), to = std::min(end, bottom);
            if (from >= to)
                return;
            const DisplayRows rows{display->bits + std::size_t(from - top) * display->stride,
                                   display->stride};
            // The band's pointer starts at its own first row, so the source offset counts from
            // there, while the target offset above counts from the window's top.
            copyDisplayWindow(rgba + (std::size_t(from - first) * pw + std::size_t(ox)) * 4, pw * 4, ww,
                              std::size_t(to - from), rows);
        });
    }
    unset::Buffer<float> floats;
    if (linear)
        cache.renderer->run(nullptr, &floats, nullptr);
    timing.mark("render");
    if (linear) {
        linear->resize(ww * wh * 4);
        // The run gives the whole print box, so each window row is cut out of it, at 16 bytes for
        // a pixel of four floats.
        workers::forRows(int(wh), [&](int first, int last) {
            for (std::size_t y = std::size_t(first); y < std::size_t(last); ++y)
                std::memcpy(linear->data() + y * ww * 4,
                            floats.data() + ((std::size_t(oy) + y) * pw + std::size_t(ox)) * 4, ww * 16);
        });
    }
    timing.mark("copy");
    if (timing.on())
        std::fprintf(stderr, "printPart window %dx%d box %dx%d:%s\n", window.width(), window.height(),
                     sourceBox.width(), sourceBox.height(), qPrintable(timing.phases()));
}

RenderEngine::PartLayout RenderEngine::partLayout(const exportplan::Plan &plan, const QRect &region,
                                                  QSize picture)
{
    // Without tiles in the plan the whole print fits: a region is one part,
    // its box bounded by nothing but the picture.
    if (!plan.tiles)
        return {std::max(region.width(), region.height()),
                std::max(picture.width(), picture.height()) + 8192};
    // With tiles, the plan decides both the step of the tiles and the largest box around each.
    return {plan.tileSide, plan.boxLimit};
}

// The frame borrows the picture's pixels without copying, so the picture must outlive it and its
// buffer must not be reallocated. Rows are not checked against the picture's bounds; callers clip
// first. The reader changes nothing, so several workers can call it at once.
RenderEngine::FrameSource RenderEngine::frameOf(const FloatImage &picture)
{
    FrameSource frame;
    frame.size = QSize(picture.width, picture.height);
    const float *pixels = picture.pixels.data();
    const int pw = picture.width;
    frame.rows = [pixels, pw](int x, int y, int n, float *out) {
        std::memcpy(out, pixels + (std::size_t(y) * std::size_t(pw) + std::size_t(x)) * 4,
                    std::size_t(n) * 16);
    };
    return frame;
}

// Prints the region tile by tile into print, which must already hold four floats for each of its
// pixels. One local cache serves the tiles, so the renderer and the dodge & burn map are reused.
// When given, releasable must be the picture the frame reads, because its rows are given up along
// the way.
void RenderEngine::printTiles(const Recipe &R, const FrameSource &frame, const std::string &name,
                              const exportplan::Plan &plan, const QRect &region, unset::Buffer<float> &print,
                              FloatImage *releasable, const PreparedLook *look)
{
    PrintCache cache;
    const int pictureWidth = frame.size.width(), pictureHeight = frame.size.height();
    const PartLayout layout = partLayout(plan, region, frame.size);
    const int tile = layout.tile, boxLimit = layout.boxLimit;
    // Without geometry, tiles read source rows in print order and the boxes of
    // a band never start above those of the band before, so the rows above a
    // band's boxes are read no more.
    const bool releaseRows =
        releasable && GeometryMap(R.frameGeometry, pictureWidth, pictureHeight, false).identity;
    const std::size_t rowBytes = std::size_t(pictureWidth) * 16;
    const std::size_t stride = std::size_t(region.width());
    int released = 0;
    std::vector<float> part;
    for (int y = region.y(); y <= region.bottom(); y += tile) {
        // Lowered to the smallest top among the band's source boxes, which start above their
        // windows by the margin; rows from there on may still be needed by the next band.
        int bandTop = pictureHeight;
        for (int x = region.x(); x <= region.right(); x += tile) {
            checkExportCancel();
            // QRect's right and bottom are inclusive, hence the added one. The last tile is cut
            // short: a region 5000 wide with tiles of 2048 gives widths of 2048, 2048 and 904.
            const QRect window(x, y, std::min(region.right() + 1 - x, tile),
                               std::min(region.bottom() + 1 - y, tile));
            printPart(cache, frame, name, R, window, boxLimit, nullptr, &part, look);
            bandTop = std::min(bandTop, cache.uploadedBox.top());
            workers::forRows(window.height(), [&](int first, int last) {
                for (int row = first; row < last; ++row)
                    std::memcpy(
                        print.data() +
                            (std::size_t(y - region.y() + row) * stride + std::size_t(x - region.x())) * 4,
                        part.data() + std::size_t(row) * std::size_t(window.width()) * 4,
                        std::size_t(window.width()) * 16);
            });
        }
        // Gives back only rows not yet released: with 1024 released and a band top of 1984, the
        // next 960 go. Nothing may read them from the picture afterwards.
        if (releaseRows && bandTop > released) {
            pages::release(releasable->pixels.data() + std::size_t(released) * std::size_t(pictureWidth) * 4,
                           std::size_t(bandTop - released) * rowBytes);
            released = bandTop;
        }
    }
}

// Returns the cached maps and range if they suit the recipe, then tries those of the interactive
// scene, and only then measures a mended copy of the picture. The reference points into the cache
// and changes with the next call.
const WholePictureTone &RenderEngine::wholePictureTone(PrintCache &cache, const Recipe &recipe,
                                                       const PrintSceneSteps &steps)
{
    WholePictureTone &whole = cache.wholeTone;
    const FloatImage *picture = scenePicture();
    const int id = lentPicture ? -2 : pictureNumber;
    if (whole.picture != id || whole.lensVignetting != recipe.lensVignetting || whole.spots != recipe.spots ||
        !(whole.defringe == recipe.defringe)) {
        // Maps measured on another picture or after other mending do not apply, so everything is
        // dropped before the new conditions are noted.
        whole = WholePictureTone{id};
        whole.lensVignetting = recipe.lensVignetting;
        whole.spots = recipe.spots;
        whole.defringe = recipe.defringe;
    }
    // Without a scene picture no map is made here; detailScene then measures its own window.
    if (!picture || picture->empty())
        return whole;
    const int w = picture->width, h = picture->height;
    const ToneSettings tone = steps.tone ? dynSettingsFor(recipe, scenePicturePath()) : ToneSettings{};
    const ToneSettings range = steps.recover ? rangeSettingsOf(recipe) : ToneSettings{};
    // Film recover is measured after the dynamic range, smart contrast after both.
    const std::pair<ToneSettings, ToneSettings> after{tone, range};
    // A step that is off counts as ready. These are lambdas because the answers change as maps are
    // borrowed or made below.
    const auto toneReady = [&] { return !steps.tone || (whole.toneMap && whole.tone == tone); };
    const auto rangeReady = [&] {
        return !steps.recover || (whole.rangeMap && whole.range == range && whole.rangeAfter == tone);
    };
    const auto smartReady = [&] { return !steps.smart || whole.smartAfter == after; };
    if (toneReady() && rangeReady() && smartReady())
        return whole;

    // The interactive scene's maps serve when they were made for these
    // settings after the same mending.
    const bool sameMending = lastSpots == recipe.spots && lastDefringe == recipe.defringe &&
                             lastVignetting == recipe.lensVignetting;
    // The film recover map depends on the dynamic range applied before it, so the interactive one
    // serves only if that was the same, or idle when the step is off here.
    const bool sameTone = steps.tone ? lastDyn == tone : !dynrange::hasWork(lastDyn);
    if (!toneReady() && sameMending && dynMap.map && lastDyn == tone) {
        whole.toneMap = dynMap.map;
        whole.tone = tone;
    }
    if (!rangeReady() && sameMending && sameTone && rangeDynMap.map && lastRange == range) {
        whole.rangeMap = rangeDynMap.map;
        whole.range = range;
        whole.rangeAfter = tone;
    }
    if (toneReady() && rangeReady() && smartReady())
        return whole;

    // The scene copy mended as the export mends its picture before these steps.
    unset::Buffer<float> scene = unset::largeCopy(picture->pixels);
    sceneops::correctLensVignetting(scene.data(), w, h, vignetting, vignettingPresent,
                                    recipe.lensVignetting / 100);
    sceneops::applyRetouch(recipe.spots, w, h, scene.data());
    sceneops::applyDefringe(recipe.defringe, scene.data(), w, h, std::max(w, h));
    // Taken once, before the maps are made: it decides whether the tone steps must really be
    // applied to the copy. If only a map is missing, the last apply is skipped because nothing
    // would be measured after it.
    const bool onToSmart = !smartReady();
    if (steps.tone) {
        if (!toneReady()) {
            whole.toneMap = std::make_shared<const dynrange::Map>(dynrange::mapOf(scene.data(), w, h, tone));
            whole.tone = tone;
        }
        if (!rangeReady() || onToSmart)
            dynrange::apply(tone, *whole.toneMap, scene.data(), w, h);
    }
    if (steps.recover) {
        if (!rangeReady()) {
            whole.rangeMap =
                std::make_shared<const dynrange::Map>(dynrange::mapOf(scene.data(), w, h, range));
            whole.range = range;
            whole.rangeAfter = tone;
        }
        if (onToSmart)
            dynrange::apply(range, *whole.rangeMap, scene.data(), w, h);
    }
    if (onToSmart) {
        // Measured last, on pixels that have been through both tone steps, and stored with the
        // settings it followed, so a change to either makes it stale.
        whole.smartRange = dynrange::rangeOf(scene.data(), w, h);
        whole.smartAfter = after;
    }
    return whole;
}

// Reads the source box with a margin and runs the detail steps on all of it in place. The returned
// rectangle is what pixels covers, and the caller needs it to find the source box inside.
QRect RenderEngine::detailScene(const Recipe &recipe, const PrintSceneSteps &steps, PrintCache &cache,
                                const FrameSource &src, const QRect &sourceBox, unset::Buffer<float> &pixels)
{
    const int sw = src.size.width(), sh = src.size.height();
    const int L = std::max(sw, sh);
    const LocalContrast &lc = recipe.localContrast;
    const Recipe::Sharpening sharpening = recipe.noFilm ? recipe.sharpening : noSharpening();
    // Becomes the largest margin among the active steps, not their sum: 30, 120 and 64 give 120.
    int grow = 0;
    if (steps.defringe)
        grow = std::max(grow, defringeMargin(L));
    if (steps.clarity)
        grow = std::max(grow, clarityMargin(L, lc.clarityRadius));
    if (steps.punch)
        grow = std::max(grow, punchMargin(L, lc.punchRadius));
    if (steps.localContrast)
        grow = std::max(grow, localContrastMargin(
                                  L, std::max({lc.shadowsRadius, lc.midtonesRadius, lc.highlightsRadius})));
    if (steps.colour)
        grow = std::max(grow, colorContrastMargin(L));
    if (steps.sharpen) {
        grow = std::max(grow, sharpenMargin(sharpening.radius));
        if (sharpening.highPass > 0)
            grow = std::max(grow, highPassMargin(sharpening.highPassRadius));
    }
    if (steps.tone || steps.recover)
        grow = std::max(grow, marginForLongSide(L));
    // Cut to the picture, so at an edge the margin is missing on that side: a box from 0 to 512
    // grown by 120 reads 0 to 632.
    const QRect read =
        sourceBox.adjusted(-grow, -grow, grow, grow).intersected(QRect(QPoint(0, 0), src.size));
    const int rw = read.width(), rh = read.height();
    // Left unset: the rows read below fill it whole.
    pixels.resize(std::size_t(rw) * std::size_t(rh) * 4);
    workers::forRows(rh, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            src.rows(read.x(), read.y() + y, rw, pixels.data() + std::size_t(y) * std::size_t(rw) * 4);
    });
    float *data = pixels.data();
    if (steps.spots)
        sceneops::applyRetouchWindow(recipe.spots, sw, sh, src.rows, data, read.x(), read.y(), rw, rh);
    // L is the long side of the whole picture, not of the window, so the steps are given the same
    // scale for every window.
    sceneops::applyDefringe(recipe.defringe, data, rw, rh, L);
    // The tone steps read their maps and range from the whole picture, so
    // every window agrees; without a scene copy a window measures itself.
    const WholePictureTone &whole = wholePictureTone(cache, recipe, steps);
    // A map made from the window itself covers the window alone.
    const auto applyTone = [&](const ToneSettings &settings,
                               const std::shared_ptr<const dynrange::Map> &wholeMap) {
        if (wholeMap)
            dynrange::apply(settings, *wholeMap, data, rw, rh, read.x(), read.y(), sw, sh);
        else
            dynrange::apply(settings, dynrange::mapOf(data, rw, rh, settings), data, rw, rh);
    };
    // Dynamic range, film recover and smart contrast must keep this order, since wholePictureTone
    // measures each map and range after the steps before it.
    if (steps.tone)
        applyTone(dynSettingsFor(recipe, scenePicturePath()), whole.toneMap);
    if (steps.recover)
        applyTone(rangeSettingsOf(recipe), whole.rangeMap);
    if (steps.smart)
        dynrange::applyRange(recipe.dynamicRange.smartContrast,
                             whole.smartAfter ? whole.smartRange : dynrange::rangeOf(data, rw, rh), data, rw,
                             rh, -recipe.exposureEV);
    // The effects judge the box by the whole picture's median, so every window agrees.
    std::optional<double> median;
    // Worked out only for the three effects that take it; without a source picture they receive
    // null instead of a key.
    if (!source.empty() && (steps.clarity || steps.punch || steps.localContrast))
        median = sceneops::medianLogLuminance(source.pixels.data(), source.width, source.height);
    const double *key = median ? &*median : nullptr;
    if (steps.clarity)
        sceneops::applyClarity(recipe.clarity, data, rw, rh, L, key, lc.clarityRadius);
    if (steps.punch)
        sceneops::applyPunch(recipe.punch, data, rw, rh, L, key, lc.punchRadius);
    if (steps.localContrast)
        sceneops::applyLocalContrast(lc, data, rw, rh, L, key);
    sceneops::applyInfrared(recipe.infrared, data, rw, rh, L);
    sceneops::applyChannelMixer(recipe.channelMixer, data, rw, rh);
    const Recipe::SkinTone &t = recipe.skinTone;
    // The same test decides the colour step in detailStepsOf, and with it the margin, so the two
    // have to change together.
    if (t.picked && (t.hueUniformity != 0 || t.saturationUniformity != 0 || t.lightnessUniformity != 0 ||
                     t.lightnessEven != 0))
        sceneops::applySkinTone(t, data, rw, rh, L);
    sceneops::applyColorContrast(recipe.colorContrast, data, rw, rh, L);
    // Runs last, on the finished colours, with the neutral setting when film is on.
    if (steps.sharpen)
        sceneops::applySharpening(sharpening, 1.0, data, rw, rh);
    return read;
}
