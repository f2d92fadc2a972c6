#pragma once
// Writes a graded clip as a QuickTime movie: HEVC 10-bit through the first
// encoder that opens, or ProRes 422 HQ; the clip's sound copied unchanged and
// its metadata carried over. The movie is written beside the target with
// ".partial" appended and renamed over the target only when complete.

#include "motion/FramePipeline.h"
#include "motion/VideoFrame.h"
#include "recipe/GlowLook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVDictionary;
class QRhi;

struct MovieOptions {
    // 1 HEVC 10-bit, anything else ProRes 422 HQ.
    int codec = 0;
    // How light is encoded in the movie (a DisplayEncoding).
    int display = 0;
    // Stop at this clip time; 0 means the whole clip.
    double endTime = 0.0;
    // Written as "com.apple.quicktime.software" / "...description" when not empty.
    std::string software;
    std::string description;
};

// Thrown when the progress function asks to stop.
class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled() : std::runtime_error("Export cancelled.") {}
};

// What the encoders are told about the movie's pictures.
struct Picture {
    int width = 0;
    int height = 0;
    int timeBaseNum = 1;
    int timeBaseDen = 25;
    int frameRateNum = 30;
    int frameRateDen = 1;
    int aspectNum = 1;
    int aspectDen = 1;
    bool globalHeader = false;
};

struct CodecCloser {
    void operator()(AVCodecContext *context) const;
};
using OpenEncoder = std::unique_ptr<AVCodecContext, CodecCloser>;

// Opens the named encoder for the picture in the given pixel format (an
// AVPixelFormat); options run on the context before it opens. None when the
// encoder is missing or does not open.
OpenEncoder openEncoder(const char *name, int pixelFormat, const Picture &picture,
                        const std::function<void(AVCodecContext *)> &options);
// The first HEVC 10-bit encoder that opens; rate from the clip's bit rate (0 unknown).
OpenEncoder openHEVC(const Picture &picture, double clipBitRate);
OpenEncoder openProRes(const Picture &picture);

// Copies every entry but the container's own bookkeeping keys.
void copySourceMetadata(AVDictionary **destination, const AVDictionary *source);

// Turns one decoded frame into the movie's three 10-bit planes (layout 0 4:2:0, 1 4:2:2).
using FrameGrader = std::function<YCbCrPlanes(const VideoFrame &frame, int chromaLayout)>;
using ExportProgress = std::function<bool(double fraction)>;

// Reads every frame of the source, grades it with `grade` and writes the movie.
// Returns the name of the encoder used. Throws std::runtime_error with the
// reason ("Could not read the clip: ...", "Could not write the export: ...")
// or ExportCancelled; no partial file is left behind.
std::string encodeMovie(const std::string &source, const std::string &target, const FrameGrader &grade,
                        const MovieOptions &options, const ExportProgress &progress);

// Grades every frame of the source through the pipeline with the baked look
// and writes the movie; returns the name of the encoder used.
std::string writeMovie(FramePipeline &pipeline, const std::string &source, const std::string &target,
                       const LutLattice &lattice, const GlowLook &effects, int levels, int matrix,
                       video::LogType logType, const MovieOptions &options, const ExportProgress &progress);
// As above on a frame pipeline of its own on the QRhi.
std::string writeMovie(QRhi *rhi, const std::string &source, const std::string &target,
                       const LutLattice &lattice, const GlowLook &effects, int levels, int matrix,
                       video::LogType logType, const MovieOptions &options, const ExportProgress &progress);
