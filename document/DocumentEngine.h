#pragma once
// What the Document asks of its render engine, as a small interface: the real
// RenderEngine stands behind it in the program, and a scripted engine in the
// Document's tests (chosen results, exceptions and byte sizes, with a log).
// An engine is made on the GUI thread, then used and destroyed on the render
// thread only.

#include "document/DenoiseOptions.h"
#include "engine/RenderEngine.h"
#include "platform/Matrix3.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

class DocumentEngine {
public:
    virtual ~DocumentEngine() = default;

    virtual DecodedPicture decode(const DecodeKey &key) = 0;
    // A decode whose picture is exported next (the batch): engines that can
    // keep the full-size picture for that export decode the file once.
    virtual DecodedPicture decodeForExport(const DecodeKey &key) { return decode(key); }
    // A decode for the view: engines that make the full-size picture on the
    // way may keep it for a zoom or the loupe that follows (takeOpenedFullSize).
    virtual DecodedPicture decodeKeepingFullSize(const DecodeKey &key) { return decode(key); }
    // Called before the decode of the picture the window opens, with the tone
    // mapper of its look: an engine that matches the camera's colour may
    // start reading the camera's JPEG.
    virtual void readCameraJpegAhead(const DecodeKey &, const std::string & /*toneMapper*/) {}
    // The one call made from another thread than the render thread (the
    // print-ahead pool's): plans the key's decode for a later decode of it.
    virtual void planAhead(const DecodeKey &key) = 0;
    virtual LoadedPicture load(DecodedPicture &picture, const QString &path) = 0;
    // The view state a render reads: the white-balance bridge of a decode on
    // its way, the mask overlay colour and whether a control is dragged.
    virtual void setViewState(const std::optional<Matrix3> &whiteBalanceBridge, QRgb overlayColor,
                              bool dragging) = 0;
    virtual std::optional<RenderResult> render(const Recipe &recipe, int pictureNumber, bool cropping,
                                               const std::optional<FrameGeometry> &cropEntryGeometry,
                                               int maskView, const QByteArray &overlayMask,
                                               bool clipping) = 0;
    virtual void exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                          const ExportOptions &options) = 0;
    virtual void keepFullSize(DecodedPicture &&picture, const QString &path) = 0;
    // Makes the full-size picture kept by the decode of key the loupe's and
    // zoom's, as keepFullSize would; false when none is kept for key.
    virtual bool takeOpenedFullSize(const DecodeKey &, const QString &) { return false; }
    virtual void dropFullSize() = 0;
    virtual QImage renderLoupe(const Recipe &recipe, const PointD &centre, int width, int height) = 0;

    // --- full-quality zoom and derived DNGs ---
    virtual QImage renderDetail(const Recipe &recipe, const QRectF &region, QSize target,
                                QRectF *renderedRegion) = 0;
    // `shown`: how this program develops each source, for the derived DNG's
    // preview and thumbnail (RenderEngine's writers).
    virtual RenderEngine::HdrResult writeHdrDng(const std::vector<DecodeKey> &keys,
                                                const RenderEngine::HdrOptions &options,
                                                const QString &target,
                                                const std::vector<SourceLook> &shown) = 0;
    // True when the written pixels come from the decode (and so carry its
    // lens and chromatic-aberration corrections).
    virtual bool writeDenoisedDng(const DecodeKey &key, int level, const QString &target,
                                  const std::optional<rawdenoise::Enhanced> &options,
                                  const std::optional<SourceLook> &shown) = 0;
    // kind 2 "cleaned up", else "faithful".
    virtual void writeSuperScaledDng(const DecodeKey &key, int kind, const QString &target,
                                     const std::optional<SourceLook> &shown) = 0;
    // --- crop and geometry, spots and dust: analyses of the loaded picture ---
    // What an upright search found: corrections on the -100..100 scale, the
    // level angle in degrees and the number of lines it went by.
    struct UprightFound {
        double vertical = 0;
        double horizontal = 0;
        double level = 0;
        int lines = 0;
    };
    virtual std::optional<double> straightenAngle() = 0;
    // Modes above 3 search as Full (3).
    virtual std::optional<UprightFound> upright(const FrameGeometry &geometry, int mode) = 0;
    virtual std::optional<NormalizedRect> autoCrop() = 0;
    virtual std::optional<PointD> spotSource(double x, double y, double radius) = 0;
    virtual std::optional<PointD> strokeSource(const std::vector<PointD> &path, double radius) = 0;
    virtual std::vector<Spot> findDust(double sensitivity, bool withSources) = 0;
    virtual void healDust(std::vector<Spot> &spots) = 0;
    // --- pickers: measurements of the loaded picture (none when nothing fits) ---
    virtual std::optional<std::pair<double, double>> pickWhiteBalance(PointD point) = 0;
    virtual std::optional<std::pair<double, double>> autoWhiteBalance() = 0;
    virtual std::optional<std::array<float, 8>> mixerWeightsAt(PointD point) = 0;
    virtual std::optional<std::array<double, 3>> pickSkinTone(PointD point) = 0;   // Oklab
    virtual std::optional<std::array<double, 3>> pickRangeColor(PointD point) = 0; // l, a, b
    // The fraction done of the derived-file job running; read on the GUI thread.
    virtual double jobProgress() const = 0;
};

using DocumentEngineFactory = std::function<std::unique_ptr<DocumentEngine>(const AppData &)>;

// The program's engine: a RenderEngine of the folders.
std::unique_ptr<DocumentEngine> makeRenderEngine(const AppData &folders);

// Bytes of a decode's pixel data (width x height x channels floats), 0 when
// it holds none. Measured from the declared size, so a scripted decode can
// claim a size without allocating it.
std::uint64_t decodedPixelBytes(const DecodedPicture &picture);

// A deep copy (the record itself is move-only).
DecodedPicture copyDecodedPicture(const DecodedPicture &picture);
