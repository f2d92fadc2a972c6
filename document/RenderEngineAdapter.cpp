/*
 * Puts the render engine behind the DocumentEngine interface: makeRenderEngine hands out an
 * adapter that owns one RenderEngine and passes calls on to it, mostly unchanged. Where the two
 * sides differ the adapter converts: optionals become pointers, the engine's upright result
 * becomes an UprightFound, and plain image files are held back from the camera JPEG read-ahead. An
 * export ends by dropping the handed picture, whether it succeeds or not. Two free functions
 * measure and duplicate a DecodedPicture without needing an engine.
 */
#include "document/DocumentEngine.h"
#include "platform/Matrix3.h"

#include "platform/UnsetBuffer.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

class RenderEngineAdapter final : public DocumentEngine {
public:
    explicit RenderEngineAdapter(const AppData &folders) : engine(folders) {}

    DecodedPicture decode(const DecodeKey &key) override { return engine.decode(key); }
    DecodedPicture decodeForExport(const DecodeKey &key) override { return engine.decodeForExport(key); }
    DecodedPicture decodeKeepingFullSize(const DecodeKey &key) override
    {
        return engine.decodeKeepingFullSize(key);
    }
    bool takeOpenedFullSize(const DecodeKey &key, const QString &path) override
    {
        return engine.takeOpenedFullSize(key, path);
    }
    void readCameraJpegAhead(const DecodeKey &key, const std::string &toneMapper) override
    {
        // For a plain image file the call ends here without reaching the engine. Otherwise the
        // engine gets an absolute path built from the key's path, while the key itself goes on
        // unchanged.
        if (!isPlainImageFile(key))
            engine.readCameraJpegAhead(key, QFileInfo(key.path).absoluteFilePath().toStdString(), toneMapper);
    }
    void planAhead(const DecodeKey &key) override { engine.planAhead(key); }
    LoadedPicture load(DecodedPicture &picture, const QString &path) override
    {
        return engine.load(picture, path);
    }
    void setViewState(const std::optional<Matrix3> &whiteBalanceBridge, QRgb overlayColor,
                      bool dragging) override
    {
        engine.setViewState(whiteBalanceBridge, overlayColor, dragging);
    }
    std::optional<RenderResult> render(const Recipe &recipe, int pictureNumber, bool cropping,
                                       const std::optional<FrameGeometry> &cropEntryGeometry, int maskView,
                                       const QByteArray &overlayMask, bool clipping) override
    {
        return engine.render(recipe, pictureNumber, cropping, cropEntryGeometry, maskView, overlayMask,
                             clipping);
    }
    void exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                  const ExportOptions &options) override
    {
        // A full-size picture kept for this export never outlives it.
        struct Drop {
            RenderEngine &engine;
            // Runs when the export returns and also when it throws, so a failed export drops the
            // picture too. An exception leaving this destructor would end the program.
            ~Drop() { engine.dropHandedPicture(); }
        } drop{engine};
        engine.exportTo(recipe, key, target, options);
    }
    void keepFullSize(DecodedPicture &&picture, const QString &path) override
    {
        // A named rvalue reference is an lvalue inside the function, so the move is needed to pass
        // the picture on as one to be taken over.
        engine.keepFullSize(std::move(picture), path);
    }
    void dropFullSize() override { engine.dropFullSize(); }
    QImage renderLoupe(const Recipe &recipe, const PointD &centre, int width, int height) override
    {
        return engine.renderLoupe(recipe, centre, width, height);
    }

    QImage renderDetail(const Recipe &recipe, const QRectF &region, QSize target,
                        QRectF *renderedRegion) override
    {
        return engine.renderDetail(recipe, region, target, renderedRegion);
    }
    RenderEngine::HdrResult writeHdrDng(const std::vector<DecodeKey> &keys,
                                        const RenderEngine::HdrOptions &options, const QString &target,
                                        const std::vector<SourceLook> &shown) override
    {
        return engine.writeHdrDng(keys, options, target, shown);
    }
    bool writeDenoisedDng(const DecodeKey &key, int level, const QString &target,
                          const std::optional<rawdenoise::Enhanced> &options,
                          const std::optional<SourceLook> &shown) override
    {
        // The engine takes plain pointers, null for an absent value. They point into the caller's
        // optionals and are good only while those live.
        return engine.writeDenoisedDng(key, level, target, options ? &*options : nullptr,
                                       shown ? &*shown : nullptr);
    }
    void writeSuperScaledDng(const DecodeKey &key, int kind, const QString &target,
                             const std::optional<SourceLook> &shown) override
    {
        engine.writeSuperScaledDng(key, kind, target, shown ? &*shown : nullptr);
    }
    // --- crop and geometry, spots and dust ---
    std::optional<double> straightenAngle() override { return engine.straightenAngle(); }
    std::optional<UprightFound> upright(const FrameGeometry &frame, int mode) override
    {
        // A negative mode asks for nothing and gets no answer; modes above 3 are treated as 3, so
        // 5 runs as 3.
        if (mode < 0)
            return std::nullopt;
        const auto found = engine.upright(frame, std::min(mode, 3));
        if (!found)
            return std::nullopt;
        return UprightFound{found->vertical, found->horizontal, found->level, found->lines};
    }
    std::optional<NormalizedRect> autoCrop() override { return engine.autoCrop(); }
    std::optional<PointD> spotSource(double x, double y, double radius) override
    {
        return engine.spotSource(x, y, radius);
    }
    std::optional<PointD> strokeSource(const std::vector<PointD> &path, double radius) override
    {
        return engine.strokeSource(path, radius);
    }
    std::vector<Spot> findDust(double sensitivity, bool withSources) override
    {
        return engine.findDust(sensitivity, withSources);
    }
    void healDust(std::vector<Spot> &spots) override { engine.healDust(spots); }
    std::optional<std::pair<double, double>> pickWhiteBalance(PointD point) override
    {
        return engine.pickWhiteBalance(point);
    }
    std::optional<std::pair<double, double>> autoWhiteBalance() override { return engine.autoWhiteBalance(); }
    std::optional<std::array<float, 8>> mixerWeightsAt(PointD point) override
    {
        return engine.mixerWeightsAt(point);
    }
    std::optional<std::array<double, 3>> pickSkinTone(PointD point) override
    {
        return engine.pickSkinTone(point);
    }
    std::optional<std::array<double, 3>> pickRangeColor(PointD point) override
    {
        return engine.pickRangeColor(point);
    }
    double jobProgress() const override { return engine.jobProgress(); }

private:
    // Held by value, so the engine is created and destroyed together with the adapter.
    RenderEngine engine;
};

} // namespace

// Each call makes a new engine, which the caller owns.
std::unique_ptr<DocumentEngine> makeRenderEngine(const AppData &folders)
{
    return std::make_unique<RenderEngineAdapter>(folders);
}

// Works the size out from the dimensions, not from the buffer's length, and counts the main pixels
// only, leaving out second and mosaic. A picture of 6000 x 4000 with 4 channels gives 384,000,000
// bytes.
std::uint64_t decodedPixelBytes(const DecodedPicture &picture)
{
    if (picture.pixels.empty())
        return 0;
    // Each factor is widened before multiplying, since 20000 x 15000 x 4 channels x 4 bytes is 4.8
    // billion, beyond 32 bits. A negative dimension counts as 0 instead of wrapping to a huge
    // unsigned number.
    return std::uint64_t(std::max(picture.width, 0)) * std::uint64_t(std::max(picture.height, 0)) *
           std::uint64_t(std::max(picture.channels, 0)) * sizeof(float);
}

// Copies member by member, the two pixel buffers through unset::largeCopy and the descriptive rest
// through copyPictureFacts. A field added to DecodedPicture reaches the copy only if it is set
// here or there.
DecodedPicture copyDecodedPicture(const DecodedPicture &p)
{
    DecodedPicture c;
    c.width = p.width;
    c.height = p.height;
    c.channels = p.channels;
    c.pixels = unset::largeCopy(p.pixels);
    c.second = unset::largeCopy(p.second);
    c.mosaic = p.mosaic;
    copyPictureFacts(p, c);
    return c;
}
