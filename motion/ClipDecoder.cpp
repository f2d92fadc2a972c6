/*
 * Decodes a clip's video track with FFmpeg, either frame by frame through next or at a chosen time
 * through frameAt. The constructor opens the file and picks a hardware device or software
 * decoding. Both calls then pull frames from decodeNext, which feeds packets as the codec asks for
 * them, and toVideoFrame copies the planes out. frameAt decides from the last delivered time
 * whether to seek or decode onwards. Times count from the stream's start; clips without timestamps
 * are timed by counting frames, which is valid only from the file's beginning.
 */
#include "motion/ClipDecoder.h"

#include "motion/ClipErrors.h"
#include "motion/FramePlanes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>

namespace {

// Chooses the kept hardware format when offered, else the first software format.
AVPixelFormat pickPixelFormat(AVCodecContext *context, const AVPixelFormat *offered)
{
    if (!offered || *offered == AV_PIX_FMT_NONE)
        return AV_PIX_FMT_NONE;
    // The opaque pointer leads to the decoder object's hardwareFormat_, set before the codec is
    // opened.
    const int hardware = *static_cast<const int *>(context->opaque);
    for (const AVPixelFormat *f = offered; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == hardware)
            return *f;
    for (const AVPixelFormat *f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(*f);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *f;
    }
    return AV_PIX_FMT_NONE;
}

// Decoders whose frames are split over threads in practice: HEVC (wavefront
// rows, x265's default, or several slices) and intra-only codecs (ProRes,
// DNxHD: many slices per frame). An H.264 frame is mostly one slice.
bool splitsFrames(const AVCodec *decoder)
{
    if (!(decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        return false;
    if (decoder->id == AV_CODEC_ID_HEVC)
        return true;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(decoder->id);
    return descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
}

} // namespace

ClipDecoder::ClipDecoder(const std::string &path, Reading reading) : path_(path)
{
    int result = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (result < 0)
        throwClipError(path, ffmpegErrorText(result));
    // A constructor that throws never reaches its destructor, so whatever has been allocated by
    // then is released in the catch block.
    try {
        result = avformat_find_stream_info(format_, nullptr);
        if (result < 0)
            throwClipError(path, ffmpegErrorText(result));
        const AVCodec *decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder)
            throwClipError(path, "it has no video track this build can decode");
        const AVStream *stream = format_->streams[stream_];
        timeBaseNum_ = stream->time_base.num;
        timeBaseDen_ = stream->time_base.den;
        // Some streams begin above zero. Taking this off makes the first frame's time about 0, and
        // frameAt adds it back when seeking.
        if (stream->start_time != AV_NOPTS_VALUE)
            startSeconds_ = double(stream->start_time) * av_q2d(stream->time_base);

        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_)
            throwClipError(path, ffmpegErrorText(AVERROR(ENOMEM)));
        result = avcodec_parameters_to_context(codec_, stream->codecpar);
        if (result < 0)
            throwClipError(path, ffmpegErrorText(result));

        // Setting this variable to anything, even an empty value, keeps decoding in software.
        if (!std::getenv("HALVEX_SOFTWARE_DECODE")) {
            // The first type that the codec supports and this computer can create is used; if none
            // is, device_ stays null and the codec decodes in software.
            for (AVHWDeviceType type :
                 {AV_HWDEVICE_TYPE_D3D11VA, AV_HWDEVICE_TYPE_CUDA, AV_HWDEVICE_TYPE_DXVA2}) {
                int format = -1;
                for (int i = 0;; ++i) {
                    const AVCodecHWConfig *config = avcodec_get_hw_config(decoder, i);
                    if (!config)
                        break;
                    if (config->device_type == type &&
                        (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
                        format = config->pix_fmt;
                }
                if (format < 0)
                    continue;
                // A device this computer lacks is the common case: FFmpeg's
                // lines on its missing driver would only alarm the user.
                const int logLevel = av_log_get_level();
                // The log level is global to the process, so it is put back right after the
                // attempt.
                av_log_set_level(AV_LOG_QUIET);
                const int created = av_hwdevice_ctx_create(&device_, type, nullptr, nullptr, 0);
                av_log_set_level(logLevel);
                if (created < 0) {
                    device_ = nullptr;
                    continue;
                }
                hardwareFormat_ = format;
                // The codec gets a reference of its own, which it drops with its context; release
                // drops the one in device_.
                codec_->hw_device_ctx = av_buffer_ref(device_);
                codec_->opaque = &hardwareFormat_;
                codec_->get_format = pickPixelFormat;
                decoderName_ = av_hwdevice_get_type_name(type);
                break;
            }
        }
        // 0 lets FFmpeg choose the number of threads. With a hardware device the work is not done
        // on the processor, so one is enough.
        codec_->thread_count = device_ ? 1 : 0;
        // Frame threads hold back about one frame per thread before the first comes out, which is
        // costly when single frames are sampled after seeks. Slice threads add no such delay, but
        // help only where frames are really split.
        codec_->thread_type = reading == Reading::Sampling && splitsFrames(decoder)
                                  ? FF_THREAD_SLICE
                                  : FF_THREAD_FRAME | FF_THREAD_SLICE;
        result = avcodec_open2(codec_, decoder, nullptr);
        if (result < 0)
            throwClipError(path, ffmpegErrorText(result));

        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        downloaded_ = av_frame_alloc();
        if (!packet_ || !frame_ || !downloaded_)
            throwClipError(path, ffmpegErrorText(AVERROR(ENOMEM)));
        // The average rate is preferred and the stream's base rate is the fallback. 30000/1001
        // gives a duration of about 0.0334 seconds.
        AVRational rate = stream->avg_frame_rate;
        if (rate.num == 0)
            rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            frameDuration_ = double(rate.den) / double(rate.num);
    } catch (...) {
        release();
        throw;
    }
}

ClipDecoder::~ClipDecoder()
{
    release();
}

// Each of these calls accepts a null pointer, so this also works for a constructor that stopped
// halfway.
void ClipDecoder::release()
{
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&downloaded_);
    av_frame_free(&frame_);
    av_buffer_unref(&device_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

// Asks the codec for a frame first and feeds it one more packet only when it answers EAGAIN, since
// one packet may yield no frame or several. False means the end of the clip; a decoding error
// throws.
bool ClipDecoder::decodeNext()
{
    for (;;) {
        const int result = avcodec_receive_frame(codec_, frame_);
        if (result == 0) {
            ++frameIndex_;
            return true;
        }
        if (result == AVERROR_EOF)
            return false;
        if (result != AVERROR(EAGAIN))
            throwClipError(path_, ffmpegErrorText(result));
        if (endOfInput_)
            return false;
        if (av_read_frame(format_, packet_) < 0) {
            endOfInput_ = true;
            // An empty packet starts draining: the frames the codec still holds come out before it
            // reports the end.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            // Read per packet, also by the decoder's frame threads. A skipped
            // frame is not counted: the index no longer times untimed frames.
            const bool skip = passedOver(packet_);
            if (skip)
                indexValid_ = false;
            // Only frames that no other frame refers to are dropped, so the frames that follow
            // still decode correctly.
            codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(codec_, packet_);
        }
        // Packets of other tracks are dropped here too; without this each one read would keep its
        // buffer.
        av_packet_unref(packet_);
    }
}

// A frame frameAt would step over anyway, a whole frame before the one it
// looks for: when no other frame refers to it, decoding it is wasted work
// (on a long group of pictures, about half the frames on the way). Only for
// timed packets: an untimed clip counts every frame.
bool ClipDecoder::passedOver(const AVPacket *packet) const
{
    if (skipBefore_ < 0.0 || untimed_ || packet->pts == AV_NOPTS_VALUE)
        return false;
    const double seconds = double(packet->pts) * double(timeBaseNum_) / double(timeBaseDen_) - startSeconds_;
    // At 25 frames a second, looking for 2.0, a packet at 1.92 passes (1.92 + 0.06 = 1.98), while
    // one at 1.96 is still decoded (2.02). The margin is wider than frameAt's own half frame.
    return seconds + 1.5 * frameDuration_ <= skipBefore_;
}

double ClipDecoder::frameSeconds(const AVFrame *frame) const
{
    std::int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame->pts;
    if (stamp != AV_NOPTS_VALUE)
        return double(stamp) * double(timeBaseNum_) / double(timeBaseDen_) - startSeconds_;
    // Frames without timestamps (raw elementary streams): time by position and rate.
    return indexValid_ ? double(frameIndex_ - 1) * frameDuration_ : 0.0;
}

VideoFrame ClipDecoder::toVideoFrame()
{
    const AVFrame *source = frame_;
    // The codec may have fallen back to a software format even with a device, so each frame's own
    // format decides.
    if (hardwareFormat_ >= 0 && frame_->format == hardwareFormat_) {
        // Emptied first, so the transfer allocates fresh buffers in the size and format of this
        // frame.
        av_frame_unref(downloaded_);
        const int result = av_hwframe_transfer_data(downloaded_, frame_, 0);
        if (result < 0)
            throwClipError(path_, ffmpegErrorText(result));
        // The transfer brings over only the pixels; timestamps and colour properties are copied
        // separately.
        av_frame_copy_props(downloaded_, frame_);
        source = downloaded_;
    }
    VideoFrame out;
    // Takes over the planes given back through recycle, so their memory can serve again. They are
    // empty when nothing was given back.
    out.y = std::move(spare_.y);
    out.cb = std::move(spare_.cb);
    out.cr = std::move(spare_.cr);
    copyFramePlanes(*source, out, scaler_, path_);
    std::int64_t stamp = frame_->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame_->pts;
    out.pts = stamp == AV_NOPTS_VALUE ? 0 : stamp;
    out.seconds = frameSeconds(frame_);
    return out;
}

// Tells whether reaching t calls for a seek or whether decoding onwards from the last delivered
// frame gets there. Seeking back to a key frame already passed would only decode the same frames
// again.
bool ClipDecoder::needsSeek(double t, std::int64_t target) const
{
    // A negative time means nothing has been delivered yet. At 25 frames a second after a frame at
    // 2.0, t = 2.01 needs a seek, since that frame is already consumed; t = 2.04 does not.
    if (lastSeconds_ < 0.0 || t <= lastSeconds_ + frameDuration_ / 2.0)
        return true;
    const AVStream *stream = format_->streams[stream_];
    const AVIndexEntry *entry =
        avformat_index_get_entry_from_timestamp(const_cast<AVStream *>(stream), target, AVSEEK_FLAG_BACKWARD);
    if (entry) {
        const auto last = std::int64_t(
            std::floor((lastSeconds_ + startSeconds_) * double(timeBaseDen_) / double(timeBaseNum_)));
        // The entry is the last indexed point at or before the target. A seek pays off only if it
        // lies beyond the last delivered frame.
        return entry->timestamp > last;
    }
    // Without an index entry the distance decides: at 25 frames a second, 0.16 seconds or more
    // ahead means a seek.
    return t >= lastSeconds_ + 4.0 * frameDuration_;
}

void ClipDecoder::seekTo(std::int64_t target)
{
    if (untimed_ || target <= 0 || av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // The start of the file: by timestamp, else by byte position.
        if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
        frameIndex_ = 0;
        indexValid_ = true;
    } else {
        // After landing in the middle of the file, the frame's number from the start is unknown.
        indexValid_ = false;
    }
    // The codec still holds frames from before the jump, and after draining it takes no new
    // packets until it is flushed.
    avcodec_flush_buffers(codec_);
    endOfInput_ = false;
}

// Returns the frame nearest to the given time, treating negative times as 0, or nothing when the
// clip ends before such a frame.
std::optional<VideoFrame> ClipDecoder::frameAt(double seconds)
{
    const double t = std::max(seconds, 0.0);
    // With a start at 1.0 second, t = 0.5 and a time base of 1/90000, the target is 135000.
    // Rounding down keeps a backward seek from landing after t.
    const auto target =
        std::int64_t(std::floor((startSeconds_ + t) * double(timeBaseDen_) / double(timeBaseNum_)));
    if (needsSeek(t, target))
        seekTo(target);
    skipBefore_ = t;
    // Resets the limit on every way out, exceptions included; otherwise a later next would go on
    // skipping frames.
    struct DecodeAll {
        double &skipBefore;
        ~DecodeAll() { skipBefore = -1.0; }
    } decodeAll{skipBefore_};
    while (decodeNext()) {
        const bool timed = frame_->best_effort_timestamp != AV_NOPTS_VALUE || frame_->pts != AV_NOPTS_VALUE;
        if (!timed && !indexValid_) {
            // An untimed clip can only be counted from its start.
            untimed_ = true;
            // Starts over from the beginning, where counting is valid again; from now on each seek
            // of this clip goes there.
            seekTo(0);
            continue;
        }
        // Steps over frames while the next one is at least as near: at 25 frames a second and t =
        // 1.99, 1.96 is passed (1.96 + 0.02 = 1.98) and 2.00 is returned.
        if (t >= frameSeconds(frame_) + frameDuration_ / 2.0)
            continue;
        VideoFrame frame = toVideoFrame();
        // needsSeek measures the next request from here, so next has to record it as well.
        lastSeconds_ = frame.seconds;
        return frame;
    }
    return std::nullopt;
}

// Takes back the planes of a frame the caller is done with, for toVideoFrame to reuse. Only one
// set is kept; a second call before the next frame replaces the first.
void ClipDecoder::recycle(VideoFrame &&frame)
{
    spare_.y = std::move(frame.y);
    spare_.cb = std::move(frame.cb);
    spare_.cr = std::move(frame.cr);
}

// Continues right after the last decoded frame without seeking, so after frameAt it gives the
// frame that follows.
std::optional<VideoFrame> ClipDecoder::next()
{
    if (!decodeNext())
        return std::nullopt;
    VideoFrame frame = toVideoFrame();
    lastSeconds_ = frame.seconds;
    return frame;
}
