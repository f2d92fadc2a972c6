/*
 * Exports a clip as a QuickTime movie: each decoded frame goes through the caller's grader and the
 * encoder, and the source's sound is copied without being encoded again. ClipDecoder delivers the
 * pictures, while a separate libavformat input supplies stream properties, metadata and sound
 * packets. As video packets come out, encode pulls the sound along so that both are interleaved.
 * Everything goes to a partial file, renamed to the target only once it is complete. Failures and
 * cancelling are exceptions, and unwinding MovieJob cleans up.
 */
#include "motion/MovieWriter.h"

#include "motion/ClipDecoder.h"
#include "motion/ClipErrors.h"
#include "motion/ClipInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void readFailure(const std::string &reason)
{
    throw std::runtime_error("Could not read the clip: " + reason);
}
[[noreturn]] void writeFailure(const std::string &reason)
{
    throw std::runtime_error("Could not write the export: " + reason);
}

// Everything one export holds; the destructor releases it on every path and
// removes the partial file unless the movie was put in place.
struct MovieJob {
    // Lies beside the target, so the final rename stays within one file system.
    std::string partial;
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    OpenEncoder encoder;
    AVFrame *buffer = nullptr;
    AVPacket *packet = nullptr;
    AVPacket *soundPacket = nullptr;
    // Set once avio_open succeeds and not cleared at the final close. Together with an unset
    // finished it tells the destructor that there is a partial file to remove.
    bool fileOpen = false;
    bool finished = false;

    // The free and close calls accept null members, so this works from any point of failure. The
    // output file is closed before its context is freed, which does not close it, and before the
    // file is removed.
    ~MovieJob()
    {
        av_packet_free(&soundPacket);
        av_packet_free(&packet);
        av_frame_free(&buffer);
        encoder.reset();
        if (output) {
            if (fileOpen)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
        if (fileOpen && !finished)
            std::remove(partial.c_str());
    }
};

struct SoundCopy {
    std::vector<int> outputIndex; // per input stream, -1 when not copied
    // Starts true and is cleared when a sound track is added, so a clip without copied sound reads
    // no packets.
    bool finished = true;
    // Decode time in seconds of the last sound packet, counted from the file's start. The initial
    // value lies before any real time, so the first call reads.
    double lastTime = -1e9;
    std::int64_t startTime = 0; // the source file's start, in AV_TIME_BASE units
    // Zero means that the sound is not cut short.
    double endTime = 0.0;
};

// Reads on in file order until a sound packet at t or later has been written, the source ends or
// the sound's end time is reached. Repeated calls with a growing t continue where the last one
// stopped.
void copySoundUpTo(MovieJob &job, SoundCopy &sound, double t)
{
    while (!sound.finished && sound.lastTime < t) {
        AVPacket *p = job.soundPacket;
        if (av_read_frame(job.input, p) < 0) {
            sound.finished = true;
            return;
        }
        // A demuxer can announce streams while reading; their index lies past the table, so they
        // are skipped.
        const int target =
            p->stream_index < int(sound.outputIndex.size()) ? sound.outputIndex[p->stream_index] : -1;
        if (target < 0) {
            av_packet_unref(p);
            continue;
        }
        const AVStream *in = job.input->streams[p->stream_index];
        // Moves the file's start to zero. A start of 1000000 (one second) is 48000 ticks in a
        // 1/48000 time base.
        const std::int64_t offset = av_rescale_q(sound.startTime, AV_TIME_BASE_Q, in->time_base);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts -= offset;
        if (p->dts != AV_NOPTS_VALUE) {
            p->dts -= offset;
            sound.lastTime = double(p->dts) * av_q2d(in->time_base);
        }
        // Tested before writing, so a packet that begins at or after the end is dropped.
        if (sound.endTime > 0.0 && sound.lastTime >= sound.endTime) {
            av_packet_unref(p);
            sound.finished = true;
            return;
        }
        const AVStream *out = job.output->streams[target];
        // Has to follow the steps above, which read the timestamps in the source's time base.
        av_packet_rescale_ts(p, in->time_base, out->time_base);
        p->stream_index = target;
        // The byte position in the source means nothing in the new file.
        p->pos = -1;
        const int result = av_interleaved_write_frame(job.output, p);
        av_packet_unref(p);
        if (result < 0)
            writeFailure("the sound was refused: " + ffmpegErrorText(result));
    }
}

// Sends one frame, or null to drain the encoder at the end, and writes every packet that is ready.
// One frame may yield no packet or several. Reading until the encoder asks for more also leaves it
// ready to accept the next frame.
void encode(MovieJob &job, SoundCopy &sound, const AVFrame *frame)
{
    AVCodecContext *encoder = job.encoder.get();
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0 && result != AVERROR_EOF)
        writeFailure("a frame was refused: " + ffmpegErrorText(result));
    AVStream *stream = job.output->streams[0];
    for (;;) {
        result = avcodec_receive_packet(encoder, job.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        if (result < 0)
            writeFailure(ffmpegErrorText(result));
        // The muxer may have chosen another time base when the header was written. Tick 3 at 1/24
        // becomes 3000 at 1/24000.
        av_packet_rescale_ts(job.packet, encoder->time_base, stream->time_base);
        job.packet->stream_index = 0;
        // Sound runs half a second ahead: a video packet at 2.0 s first brings the sound to 2.5 s.
        // The muxer can then interleave without holding back long stretches of either.
        if (job.packet->dts != AV_NOPTS_VALUE)
            copySoundUpTo(job, sound, double(job.packet->dts) * av_q2d(stream->time_base) + 0.5);
        result = av_interleaved_write_frame(job.output, job.packet);
        av_packet_unref(job.packet);
        if (result < 0)
            writeFailure(ffmpegErrorText(result));
    }
}

// The buffer made writable for the next frame. While the encoder still holds
// the last frame (its threads take a reference), fresh memory is taken
// without copying the old picture into it: every sample is written anew.
int makeWritable(AVFrame *buffer)
{
    if (av_frame_is_writable(buffer))
        return 0;
    // Saved first because av_frame_unref clears them, and av_frame_get_buffer needs them to size
    // the new memory.
    const int format = buffer->format, width = buffer->width, height = buffer->height;
    av_frame_unref(buffer);
    buffer->format = format;
    buffer->width = width;
    buffer->height = height;
    return av_frame_get_buffer(buffer, 0);
}

// Copies one graded frame into the encoder's buffer; the planes must match the clip's size.
void fillBuffer(AVFrame *buffer, const YCbCrPlanes &planes, int chromaLayout)
{
    const int width = buffer->width;
    const int height = buffer->height;
    // Rounded up so that an odd last column keeps its chroma: a width of 1921 gives 961. Layout 0
    // halves the height in the same way, and any other layout keeps it whole.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = chromaLayout == 0 ? (height + 1) / 2 : height;
    // The copies below trust these sizes; a smaller plane would be read past its end.
    if (planes.y.size() != std::size_t(width) * std::size_t(height) ||
        planes.cb.size() != std::size_t(chromaWidth) * std::size_t(chromaHeight) ||
        planes.cr.size() != planes.cb.size())
        writeFailure("a graded frame does not match the clip's size");
    // P010 keeps ten bits at the top of each 16-bit sample, so 940 is stored as 60160. Its chroma
    // is a single plane of alternating Cb and Cr.
    if (buffer->format == AV_PIX_FMT_P010LE) {
        for (int row = 0; row < height; ++row) {
            // Rows are found by linesize, which may include padding beyond the picture's width.
            auto *dst = reinterpret_cast<std::uint16_t *>(buffer->data[0] +
                                                          std::ptrdiff_t(row) * buffer->linesize[0]);
            const std::uint16_t *src = planes.y.data() + std::size_t(row) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                dst[x] = std::uint16_t(src[x] << 6);
        }
        for (int row = 0; row < chromaHeight; ++row) {
            auto *dst = reinterpret_cast<std::uint16_t *>(buffer->data[1] +
                                                          std::ptrdiff_t(row) * buffer->linesize[1]);
            const std::size_t base = std::size_t(row) * std::size_t(chromaWidth);
            for (int x = 0; x < chromaWidth; ++x) {
                dst[2 * x] = std::uint16_t(planes.cb[base + x] << 6);
                dst[2 * x + 1] = std::uint16_t(planes.cr[base + x] << 6);
            }
        }
        return;
    }
    // The planar formats hold the ten bits at the bottom of each sample, as the graded planes do,
    // so whole rows are copied at two bytes a sample.
    const std::vector<std::uint16_t> *sources[3] = {&planes.y, &planes.cb, &planes.cr};
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : chromaWidth;
        const int h = plane == 0 ? height : chromaHeight;
        for (int row = 0; row < h; ++row)
            std::memcpy(buffer->data[plane] + std::ptrdiff_t(row) * buffer->linesize[plane],
                        sources[plane]->data() + std::size_t(row) * std::size_t(w), std::size_t(w) * 2);
    }
}

} // namespace

// Sets up input, encoder, tracks, header and buffers in that order, then runs the frame loop,
// drains the encoder and finishes the file. Returns libav's name of the encoder that opened.
std::string encodeMovie(const std::string &source, const std::string &target, const FrameGrader &grade,
                        const MovieOptions &options, const ExportProgress &progress)
{
    const ClipInfo info = probeClip(source);
    ClipDecoder decoder(source);
    const bool hevc = options.codec == 1;

    MovieJob job;
    int result = avformat_open_input(&job.input, source.c_str(), nullptr, nullptr);
    if (result < 0)
        readFailure(ffmpegErrorText(result));
    result = avformat_find_stream_info(job.input, nullptr);
    if (result < 0)
        readFailure(ffmpegErrorText(result));
    const int videoIndex = av_find_best_stream(job.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        readFailure("no video track");
    const AVStream *sourceVideo = job.input->streams[videoIndex];

    job.partial = target + ".partial";
    // The format is named outright, since the ".partial" suffix cannot tell the muxer what to
    // write.
    result = avformat_alloc_output_context2(&job.output, nullptr, "mov", job.partial.c_str());
    if (result < 0 || !job.output)
        writeFailure(ffmpegErrorText(result < 0 ? result : AVERROR(ENOMEM)));

    Picture picture;
    picture.width = info.width;
    picture.height = info.height;
    // Sharing the source track's time base lets frame times land on their original ticks, also
    // when the frame rate varies.
    picture.timeBaseNum = sourceVideo->time_base.num;
    picture.timeBaseDen = sourceVideo->time_base.den;
    // The average rate comes first, then libav's guess at the base rate. If neither is positive,
    // Picture keeps its own default.
    AVRational rate = sourceVideo->avg_frame_rate;
    if (rate.num == 0)
        rate = sourceVideo->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        picture.frameRateNum = rate.num;
        picture.frameRateDen = rate.den;
    }
    // A numerator of 0 means that the pixel shape is unknown, so the default stays.
    if (sourceVideo->sample_aspect_ratio.num > 0) {
        picture.aspectNum = sourceVideo->sample_aspect_ratio.num;
        picture.aspectDen = sourceVideo->sample_aspect_ratio.den;
    }
    // Needed before the encoder opens: such a container wants the codec's headers once, outside
    // the packets.
    picture.globalHeader = job.output->oformat->flags & AVFMT_GLOBALHEADER;

    job.encoder = hevc ? openHEVC(picture, info.bitRate) : openProRes(picture);
    if (!job.encoder)
        writeFailure(hevc ? "no HEVC 10-bit encoder would open on this computer"
                          : "this build has no ProRes encoder");
    const std::string encoderName = job.encoder->codec->name;

    // Must be the first stream made, because encode writes video to stream 0. The parameters are
    // taken from the opened encoder, which has its headers ready by then.
    AVStream *video = avformat_new_stream(job.output, nullptr);
    if (!video || avcodec_parameters_from_context(video->codecpar, job.encoder.get()) < 0)
        writeFailure("cannot add the video track");
    video->time_base = job.encoder->time_base;
    video->avg_frame_rate = AVRational{picture.frameRateNum, picture.frameRateDen};
    // Apple's players expect this tag on HEVC in a QuickTime file.
    if (hevc)
        video->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // FFmpeg 5.1 keeps the display matrix (the rotation) in the stream's side data.
    size_t matrixSize = 0;
    if (const std::uint8_t *matrix =
            av_stream_get_side_data(sourceVideo, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)) {
        if (std::uint8_t *copy = av_stream_new_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, matrixSize))
            std::memcpy(copy, matrix, matrixSize);
    }
    copySourceMetadata(&video->metadata, sourceVideo->metadata);

    SoundCopy sound;
    sound.outputIndex.assign(job.input->nb_streams, -1);
    for (unsigned i = 0; i < job.input->nb_streams; ++i) {
        const AVStream *in = job.input->streams[i];
        // Only sound that the mov muxer can hold in its present coding is copied; other sound
        // tracks are left out of the export.
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            avformat_query_codec(job.output->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        AVStream *out = avformat_new_stream(job.output, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            writeFailure("cannot add a sound track");
        // The tag belongs to the source's container. Zero lets the mov muxer pick its own.
        out->codecpar->codec_tag = 0;
        // Some sources give just a channel count. The usual layout for that count is put in its
        // place, such as stereo for 2.
        if (out->codecpar->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = out->codecpar->ch_layout.nb_channels;
            av_channel_layout_uninit(&out->codecpar->ch_layout);
            av_channel_layout_default(&out->codecpar->ch_layout, channels);
        }
        out->time_base = in->time_base;
        copySourceMetadata(&out->metadata, in->metadata);
        sound.outputIndex[i] = out->index;
        sound.finished = false;
    }
    // Spares copySoundUpTo from reading packets it would drop. This includes the video track,
    // whose pictures come through ClipDecoder.
    for (unsigned i = 0; i < job.input->nb_streams; ++i)
        if (sound.outputIndex[i] < 0)
            job.input->streams[i]->discard = AVDISCARD_ALL;

    // Copied before the caller's entries, which then replace source values under the same keys.
    copySourceMetadata(&job.output->metadata, job.input->metadata);
    if (!options.software.empty())
        av_dict_set(&job.output->metadata, "com.apple.quicktime.software", options.software.c_str(), 0);
    if (!options.description.empty())
        av_dict_set(&job.output->metadata, "com.apple.quicktime.description", options.description.c_str(), 0);

    result = avio_open(&job.output->pb, job.partial.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        writeFailure(ffmpegErrorText(result));
    job.fileOpen = true;
    AVDictionary *muxerOptions = nullptr;
    // Without this flag the mov muxer drops keys it does not know, among them the
    // com.apple.quicktime ones set above.
    av_dict_set(&muxerOptions, "movflags", "use_metadata_tags", 0);
    result = avformat_write_header(job.output, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0)
        writeFailure(ffmpegErrorText(result));

    // Used for the progress fraction only. An end of 12 s on a 10 s clip counts as 10, so progress
    // still reaches the full length.
    const double endTime =
        options.endTime > 0.0 && options.endTime <= info.duration ? options.endTime : info.duration;
    sound.endTime = options.endTime;
    // The start that copySoundUpTo subtracts and fileStart below must be the same, or sound and
    // picture would drift apart by the difference.
    sound.startTime = job.input->start_time == AV_NOPTS_VALUE ? 0 : job.input->start_time;
    // Video timestamps are counted from the file's start, not the stream's.
    const double streamStart = sourceVideo->start_time == AV_NOPTS_VALUE
                                   ? 0.0
                                   : double(sourceVideo->start_time) * av_q2d(sourceVideo->time_base);
    const double fileStart = double(sound.startTime) / AV_TIME_BASE;

    // 4:2:0 for HEVC and 4:2:2 for ProRes; the grader and fillBuffer both get this value and have
    // to agree on it.
    const int layout = hevc ? 0 : 1;
    job.buffer = av_frame_alloc();
    job.packet = av_packet_alloc();
    job.soundPacket = av_packet_alloc();
    if (!job.buffer || !job.packet || !job.soundPacket)
        writeFailure(ffmpegErrorText(AVERROR(ENOMEM)));
    // Taken from the encoder that opened, since the HEVC candidates differ in pixel format.
    job.buffer->format = job.encoder->pix_fmt;
    job.buffer->width = info.width;
    job.buffer->height = info.height;
    result = av_frame_get_buffer(job.buffer, 0);
    if (result < 0)
        writeFailure(ffmpegErrorText(result));

    const AVRational timeBase = job.encoder->time_base;
    while (auto frame = decoder.next()) {
        // The end is exclusive: at 25 frames a second an end of 2.0 s keeps the 50 frames from 0
        // to 1.96 s.
        if (options.endTime > 0.0 && frame->seconds >= options.endTime)
            break;
        if (progress) {
            const double fraction = endTime > 0.0 ? std::clamp(frame->seconds / endTime, 0.0, 1.0) : 0.0;
            // Asked before the frame is graded, so cancelling costs no further work. The exception
            // unwinds through MovieJob, which removes the partial file.
            if (!progress(fraction))
                throw ExportCancelled();
        }
        // A frame of another size (a stream whose size changes) would not fit the buffer.
        if (frame->width != info.width || frame->height != info.height)
            writeFailure("a frame is " + std::to_string(frame->width) + "×" + std::to_string(frame->height) +
                         ", not the clip's " + std::to_string(info.width) + "×" +
                         std::to_string(info.height));
        const YCbCrPlanes planes = grade(*frame, layout);
        // Before the copy, because encoder threads may still be reading the last picture from this
        // memory.
        result = makeWritable(job.buffer);
        if (result < 0)
            writeFailure(ffmpegErrorText(result));
        fillBuffer(job.buffer, planes, layout);
        // A track starting 0.5 s into the file puts its first frame at tick 12000 of a 1/24000
        // time base, which keeps its distance from the sound.
        job.buffer->pts = std::llround((frame->seconds + streamStart - fileStart) / av_q2d(timeBase));
        // Set again for each frame, as makeWritable may have cleared them.
        job.buffer->color_range = AVCOL_RANGE_MPEG;
        job.buffer->color_primaries = AVCOL_PRI_BT709;
        job.buffer->color_trc = AVCOL_TRC_BT709;
        job.buffer->colorspace = AVCOL_SPC_BT709;
        job.buffer->chroma_location = AVCHROMA_LOC_LEFT;
        encode(job, sound, job.buffer);
        decoder.recycle(std::move(*frame));
    }
    // Brings out the frames the encoder still holds back. The sound left over follows: no packet
    // reaches 1e300, so copying ends only with the file or at the sound's end time.
    encode(job, sound, nullptr);
    copySoundUpTo(job, sound, 1e300);
    result = av_write_trailer(job.output);
    if (result < 0)
        writeFailure(ffmpegErrorText(result));
    // Buffered bytes are written here, so a full disk may show only now. The pointer becomes null,
    // which makes the destructor's own close do nothing.
    result = avio_closep(&job.output->pb);
    if (result < 0)
        writeFailure(ffmpegErrorText(result));

    // rename(2) replaces the target in one step: an older movie survives any failure.
    if (std::rename(job.partial.c_str(), target.c_str()) != 0)
        writeFailure(std::string("cannot put the finished file in place: ") + std::strerror(errno));
    // Set only after the rename. Until then the destructor still removes the partial file.
    job.finished = true;
    // The answer is ignored, as the movie is already in place and can no longer be cancelled.
    if (progress)
        progress(1.0);
    return encoderName;
}
