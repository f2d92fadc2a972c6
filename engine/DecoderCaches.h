#pragma once
// What the engine's decoder keeps between decodes: the plan made ahead, the
// full-size pictures a decode kept for the export or the view that follows,
// the rows the next open demosaics into, the AI-denoised picture, the camera
// JPEG read ahead and the quick-preview keys.

#include "engine/scene/SceneOperations.h"
#include "platform/UnsetBuffer.h"
#include "raw/DecodeKey.h"
#include "raw/DecodePlan.h"
#include "raw/DecodedPicture.h"

#include <QByteArray>
#include <QFloat16>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The one decode plan made ahead.
struct AheadPlan {
    DecodeKey key;
    std::int64_t fileTime = 0;
    std::shared_future<std::shared_ptr<DecodePlan>> plan;
};

struct FullSizeRows;

struct DecoderCaches {
    std::mutex aheadLock;
    std::optional<AheadPlan> ahead;
    // The full-size picture decodeForExport kept: taken by the next export of
    // its key, dropped by any other.
    struct HandedPicture {
        DecodeKey key;
        DecodedPicture picture;
    };
    std::optional<HandedPicture> handedPicture;
    // The full-size picture decodeKeepingFullSize kept, for its key at
    // preview size 0. Its rows become half floats in a background job, so the
    // first picture of an open does not wait for them; the job hands the
    // float rows back for the next open's spare rows.
    struct OpenedFullSize {
        struct Converted {
            std::vector<qfloat16> pixels; // RGB
            unset::Buffer<float> rows;
        };
        DecodeKey key;
        std::future<Converted> converted;
        // The conversion and the rows it reads, until it is started.
        std::shared_ptr<std::packaged_task<Converted()>> conversion;
        std::shared_ptr<FullSizeRows> rows;
        int width = 0;
        int height = 0;
    };
    std::optional<OpenedFullSize> openedFullSize;
    // An open's cache writes (its quick previews, the matched colour's side
    // file), held back with the conversion above until the open's first
    // picture is rendered: started beside that render, their threads would
    // take cores from it.
    std::vector<std::function<void()>> heldCacheWrites;
    // The last open's full-size working rows, for the next open of a picture
    // of their size to demosaic into: fresh pages for them cost more than the
    // demosaic itself (on a busy machine a third of a second of a 24 MP open).
    unset::Buffer<float> spareRows;
    // The last AI-denoised picture and the plain key it was made for.
    struct DenoisedPicture {
        DecodeKey key;
        unset::Buffer<float> pixels;
        int width = 0;
        int height = 0;
    };
    std::optional<DenoisedPicture> denoised;
    struct CameraJpegAhead {
        std::string path;
        std::future<PreparedCameraJpeg> jpeg;
    };
    std::optional<CameraJpegAhead> cameraJpegAhead;
    std::map<std::string, QByteArray> quickPreviewKeys;

    ~DecoderCaches();

    // Keeps the full-size rows a CPU decode of key made, in half floats, when
    // the memory allows; the conversion is held back until startHeldBackJobs.
    void keepOpenedFullSize(const DecodeKey &key, FullSizeRows &&rows, bool timing,
                            const QByteArray &shownName);
    // Starts the jobs an open held back: the conversion of its full size and
    // its cache writes.
    void startHeldBackJobs();
    // Waits for the kept full size's conversion (starting it when it was held
    // back), keeps its float rows as the spare rows when the memory allows,
    // and answers its half floats (none when nothing is kept or the
    // conversion failed). Nothing is kept after.
    std::optional<std::vector<qfloat16>> settleOpenedFullSize();
    // Drops the kept full size, keeping its float rows as the spare rows when
    // the memory allows; a conversion still held back never runs.
    void dropOpenedFullSize();
    // Drops the denoised picture unless it is of the file at path.
    void keepDenoisedOnlyOf(const QString &path);
};
