#pragma once
// Decodes a clip's video into VideoFrames, at a time (with seeking) or one
// after another. Used by one thread at a time.

#include "motion/VideoFrame.h"

#include <cstdint>
#include <optional>
#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class ClipDecoder {
public:
    // Playing reads frames one after another; sampling asks for a few frames
    // far apart, where FFmpeg's frame threads would mostly decode frames that
    // are thrown away or wait on each other: it splits each frame instead
    // where the codec allows.
    enum class Reading { Playing, Sampling };

    // Opens the clip at a UTF-8 path; throws std::runtime_error "<file name>: <reason>".
    explicit ClipDecoder(const std::string &path, Reading reading = Reading::Playing);
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder &) = delete;
    ClipDecoder &operator=(const ClipDecoder &) = delete;

    // The frame shown at a time in seconds from the start of the video stream;
    // none when the clip has no frame there.
    std::optional<VideoFrame> frameAt(double seconds);
    // The next frame in decoding order; none at the end.
    std::optional<VideoFrame> next();
    // Takes back a frame the caller is done with: the next frame's planes
    // reuse its memory instead of fresh pages.
    void recycle(VideoFrame &&frame);

    // Seconds per frame (1/30 when the stream states no rate).
    double frameDuration() const { return frameDuration_; }
    // Time of the last frame handed out, -1 before the first.
    double lastSeconds() const { return lastSeconds_; }
    // "software" or FFmpeg's name of the hardware device type in use.
    const std::string &decoderName() const { return decoderName_; }
    // Timing facts of the video stream, for writers that keep its timestamps.
    int timeBaseNum() const { return timeBaseNum_; }
    int timeBaseDen() const { return timeBaseDen_; }

private:
    void release();
    bool decodeNext();
    bool passedOver(const AVPacket *packet) const;
    VideoFrame toVideoFrame();
    double frameSeconds(const AVFrame *frame) const;
    void seekTo(std::int64_t target);
    bool needsSeek(double t, std::int64_t target) const;

    std::string path_;
    double frameDuration_ = 1.0 / 30.0;
    double lastSeconds_ = -1.0;
    std::string decoderName_ = "software";
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVFrame *downloaded_ = nullptr;
    SwsContext *scaler_ = nullptr;
    AVBufferRef *device_ = nullptr;
    int hardwareFormat_ = -1;
    int stream_ = -1;
    int timeBaseNum_ = 0;
    int timeBaseDen_ = 1;
    double startSeconds_ = 0.0;
    bool endOfInput_ = false;
    // Frames handed to the caller since the last seek to the start: clips whose
    // frames carry no timestamps are timed by this index and the frame rate.
    std::int64_t frameIndex_ = 0;
    bool indexValid_ = true;
    bool untimed_ = false;
    // frameAt's target: frames shown well before it that no other frame
    // refers to are not decoded at all (-1: decode every frame).
    double skipBefore_ = -1.0;
    // Planes given back through recycle, for the next frame.
    VideoFrame spare_;
};
