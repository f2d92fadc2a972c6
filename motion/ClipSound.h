#pragma once
// A clip's sound decoded to interleaved 32-bit floats at the speakers' rate
// and channel count, seeking to a clip time to the exact sample.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVChannelLayout;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class ClipSound {
public:
    ~ClipSound();
    ClipSound(const ClipSound &) = delete;
    ClipSound &operator=(const ClipSound &) = delete;

    // Goes to a clip time in seconds (counted from the start of the video stream).
    void seek(double seconds);
    // Writes up to `frames` interleaved frames; fewer only when the sound has ended.
    std::int64_t read(float *out, std::int64_t frames);

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

private:
    friend std::unique_ptr<ClipSound> openClipSound(const std::string &path, int sampleRate, int channels);
    ClipSound() = default;
    void open(const std::string &path, int sampleRate, int channels);
    void makeConverter();
    bool decodeMore();
    void convert(const AVFrame *frame);
    [[noreturn]] void fail(const std::string &reason) const;

    std::string path_;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    SwrContext *resampler_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int stream_ = -1;
    int timeBaseNum_ = 0;
    int timeBaseDen_ = 1;
    double videoStart_ = 0.0;
    int rate_ = 48000;
    int channels_ = 2;
    std::unique_ptr<AVChannelLayout> layout_;
    std::vector<float> pending_;
    std::size_t readPosition_ = 0;
    double skipTarget_ = -1.0;
    bool endOfInput_ = false;
    bool drained_ = false;
};

// Opens the sound of a clip; a channel count below 2 is taken as 1. Throws
// std::runtime_error "Cannot play the sound of <path>: <reason>".
std::unique_ptr<ClipSound> openClipSound(const std::string &path, int sampleRate, int channels);
