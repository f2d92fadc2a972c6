/*
 * Delivers a clip's sound as interleaved float samples at the rate and channel count the caller
 * asked for. openClipSound prepares demuxer, decoder and resampler; read then copies from pending_
 * and, when that runs dry, has decodeMore feed the decoder until a frame has gone through convert.
 * seek empties these stages and sets skipTarget_, by which convert trims the start of what comes
 * next. Times count from the start of the video stream, so sound and picture share one clock.
 */
#include "motion/ClipSound.h"

#include "motion/ClipErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

std::unique_ptr<ClipSound> openClipSound(const std::string &path, int sampleRate, int channels)
{
    // Owned before open runs, so a throw half way still frees what was opened, through the
    // destructor.
    std::unique_ptr<ClipSound> sound(new ClipSound);
    sound->open(path, sampleRate, channels < 2 ? 1 : channels);
    return sound;
}

void ClipSound::fail(const std::string &reason) const
{
    throw std::runtime_error("Cannot play the sound of " + path_ + ": " + reason);
}

void ClipSound::open(const std::string &path, int sampleRate, int channels)
{
    // Set first, because fail puts it in the message.
    path_ = path;
    rate_ = sampleRate;
    channels_ = channels;
    layout_ = std::make_unique<AVChannelLayout>();
    av_channel_layout_default(layout_.get(), channels_);

    int result = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (result < 0)
        fail(ffmpegErrorText(result));
    result = avformat_find_stream_info(format_, nullptr);
    if (result < 0)
        fail(ffmpegErrorText(result));
    const AVCodec *decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) {
        stream_ = -1;
        fail("it has no sound this build can decode");
    }
    // Asks the demuxer to drop the other streams' packets; decodeMore still checks the index of
    // what arrives.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (int(i) != stream_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream *stream = format_->streams[stream_];
    timeBaseNum_ = stream->time_base.num;
    timeBaseDen_ = stream->time_base.den;

    const int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && format_->streams[video]->start_time != AV_NOPTS_VALUE)
        videoStart_ =
            double(format_->streams[video]->start_time) * av_q2d(format_->streams[video]->time_base);

    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_)
        fail(ffmpegErrorText(AVERROR(ENOMEM)));
    result = avcodec_parameters_to_context(codec_, stream->codecpar);
    if (result >= 0)
        result = avcodec_open2(codec_, decoder, nullptr);
    if (result < 0)
        fail(ffmpegErrorText(result));
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_)
        fail(ffmpegErrorText(AVERROR(ENOMEM)));
    makeConverter();
}

ClipSound::~ClipSound()
{
    // FFmpeg's free functions accept pointers that are still null, so this also serves an object
    // whose open failed early.
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (layout_)
        av_channel_layout_uninit(layout_.get());
}

void ClipSound::makeConverter()
{
    // seek comes here as well: a new resampler holds no samples from before the jump.
    swr_free(&resampler_);
    AVChannelLayout input{};
    // A stream may state a channel count without an order; the default layout for that count
    // stands in.
    if (codec_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&input, &codec_->ch_layout);
    else
        av_channel_layout_default(&input, codec_->ch_layout.nb_channels);
    const int result = swr_alloc_set_opts2(&resampler_, layout_.get(), AV_SAMPLE_FMT_FLT, rate_, &input,
                                           codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (result < 0 || !resampler_ || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        fail("its sound cannot be converted for the speakers");
    }
}

void ClipSound::seek(double seconds)
{
    const double t = std::max(seconds, 0.0);
    // In stream ticks: with a time base of 1/48000 and the video starting at 0.5 s, t = 2 gives
    // 2.5 * 48000 = 120000. Floor and the backward flag aim at or before t, and convert drops the
    // surplus.
    const auto target =
        std::int64_t(std::floor((videoStart_ + t) * double(timeBaseDen_) / double(timeBaseNum_)));
    av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD);
    // Also takes the decoder out of its drained state, so it accepts packets again after the end
    // was reached.
    avcodec_flush_buffers(codec_);
    makeConverter();
    pending_.clear();
    readPosition_ = 0;
    skipTarget_ = t;
    endOfInput_ = false;
    drained_ = false;
}

// A frame here is one sample per channel, so out needs room for frames * channels_ floats. Fewer
// come back only when decodeMore has no more to give.
std::int64_t ClipSound::read(float *out, std::int64_t frames)
{
    const auto channels = std::size_t(channels_);
    std::int64_t written = 0;
    while (written < frames) {
        const std::size_t pendingFrames = (pending_.size() - readPosition_) / channels;
        if (pendingFrames < 1) {
            pending_.clear();
            readPosition_ = 0;
            if (!decodeMore())
                break;
            // Goes round again because decodeMore can succeed without adding samples, when convert
            // dropped the whole chunk.
            continue;
        }
        const auto take = std::min<std::int64_t>(frames - written, std::int64_t(pendingFrames));
        std::memcpy(out + std::size_t(written) * channels, pending_.data() + readPosition_,
                    std::size_t(take) * channels * sizeof(float));
        readPosition_ += std::size_t(take) * channels;
        written += take;
    }
    return written;
}

bool ClipSound::decodeMore()
{
    for (;;) {
        const int result = avcodec_receive_frame(codec_, frame_);
        // The decoder wants input: one packet goes in, then the frame is asked for again.
        if (result == AVERROR(EAGAIN)) {
            if (endOfInput_)
                return false;
            if (av_read_frame(format_, packet_) < 0) {
                endOfInput_ = true;
                // A null packet starts draining: the decoder hands out the frames it still holds,
                // then AVERROR_EOF.
                avcodec_send_packet(codec_, nullptr);
            } else {
                if (packet_->stream_index == stream_)
                    avcodec_send_packet(codec_, packet_);
                av_packet_unref(packet_);
            }
            continue;
        }
        if (result == AVERROR_EOF) {
            if (drained_)
                return false;
            // The resampler is emptied once; the flag makes the next call report the end.
            drained_ = true;
            convert(nullptr);
            return true;
        }
        if (result < 0)
            return false;
        convert(frame_);
        av_frame_unref(frame_);
        return true;
    }
}

// Appends one frame's samples to pending_ at the output rate; null asks the resampler for what it
// still holds.
void ClipSound::convert(const AVFrame *frame)
{
    // An upper bound, used to size the chunk; made is the count really written.
    const int wanted = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
    if (wanted <= 0)
        return;
    std::vector<float> chunk(std::size_t(wanted) * std::size_t(channels_), 0.0f);
    auto *outData = reinterpret_cast<std::uint8_t *>(chunk.data());
    const int made = swr_convert(resampler_, &outData, wanted,
                                 frame ? const_cast<const std::uint8_t **>(frame->extended_data) : nullptr,
                                 frame ? frame->nb_samples : 0);
    if (made < 1)
        return;
    std::int64_t skip = 0;
    if (skipTarget_ >= 0.0 && frame) {
        std::int64_t stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = frame->pts;
        // A frame without a timestamp counts as lying on the target, so nothing of it is skipped.
        const double time = stamp == AV_NOPTS_VALUE
                                ? skipTarget_
                                : double(stamp) * double(timeBaseNum_) / double(timeBaseDen_) - videoStart_;
        // Output samples from the chunk's start to the target: from 1.99 s to 2 s at 48000 Hz is
        // 480, so of 1000 made 520 stay. A chunk wholly before the target is dropped and the
        // target kept for the next one; a negative k skips nothing.
        const double k = (skipTarget_ - time) * double(rate_);
        if (k >= double(made))
            return;
        skip = k > 0.0 ? std::llround(k) : 0;
        // The target is reached, so later frames go in whole until the next seek.
        skipTarget_ = -1.0;
    }
    pending_.insert(pending_.end(), chunk.begin() + std::ptrdiff_t(skip * channels_),
                    chunk.begin() + std::ptrdiff_t(std::int64_t(made) * channels_));
}
