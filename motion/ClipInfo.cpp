/*
 * Opens a clip just long enough to read what it is, and words the result for display. probeClip
 * takes size, rate, duration and colour coding from the best video stream, make and model from the
 * container's metadata, then hands the tags to scanClipBoxes. The helpers above it turn FFmpeg's
 * values into the project's own. An unreadable clip or one without moving pictures throws, while a
 * missing duration or pixel format only leaves its fields at their defaults.
 */
#include "motion/ClipInfo.h"

#include "motion/ClipBoxes.h"
#include "motion/ClipErrors.h"
#include "motion/FramePlanes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Closes the input on each way out of probeClip, throws included.
struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;

std::string metadataText(AVDictionary *metadata, const char *key)
{
    // With no flags the whole key has to match, though not its case. A missing key gives an empty
    // string, which lets the caller try another key.
    const AVDictionaryEntry *entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : std::string();
}

std::string codecNameOf(const AVCodecParameters *parameters)
{
    switch (parameters->codec_id) {
    case AV_CODEC_ID_H264:
        return "H.264";
    case AV_CODEC_ID_HEVC:
        return "HEVC";
    case AV_CODEC_ID_AV1:
        return "AV1";
    case AV_CODEC_ID_PRORES:
        switch (parameters->profile) {
        case 0:
            return "ProRes 422 Proxy";
        case 1:
            return "ProRes 422 LT";
        case 2:
            return "ProRes 422";
        case 3:
            return "ProRes 422 HQ";
        case 4:
            return "ProRes 4444";
        case 5:
            return "ProRes 4444 XQ";
        default:
            return "ProRes";
        }
    default: {
        // Codecs not listed above go by FFmpeg's own short name, such as "vp9".
        const AVCodecDescriptor *descriptor = avcodec_descriptor_get(parameters->codec_id);
        return descriptor ? descriptor->name : "video";
    }
    }
}

int quarterTurnsOf(const AVStream *stream)
{
    // FFmpeg 5.1 keeps the display matrix in the stream's side data.
    size_t size = 0;
    const std::uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers, 36 bytes; anything shorter would be read past its end.
    if (!matrix || size < 36)
        return 0;
    const double angle = av_display_rotation_get(reinterpret_cast<const std::int32_t *>(matrix));
    if (!std::isfinite(angle))
        return 0;
    // FFmpeg's angle runs counterclockwise, so dividing by -90 counts clockwise turns, and & 3
    // wraps them to 0..3: -90 gives 1, 180 gives -2 and so 2, 90 gives -1 and so 3.
    return int(std::lround(angle / -90.0) & 3);
}

// FFmpeg's image demuxers and cover art give a still picture a video stream;
// a still is not a clip.
bool isStillPicture(const AVFormatContext *format, const AVStream *stream)
{
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return true;
    const std::string demuxer = format->iformat && format->iformat->name ? format->iformat->name : "";
    const std::string pipe = "_pipe";
    // Matches names that end in "_pipe" with something before it, as "png_pipe" does.
    return demuxer == "image2" || (demuxer.size() > pipe.size() &&
                                   demuxer.compare(demuxer.size() - pipe.size(), pipe.size(), pipe) == 0);
}

const char *chromaName(int layout)
{
    switch (layout) {
    case 0:
        return "4:2:0";
    case 1:
        return "4:2:2";
    case 2:
        return "4:4:4";
    default:
        return "";
    }
}

} // namespace

ClipInfo probeClip(const std::string &path)
{
    AVFormatContext *raw = nullptr;
    int result = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (result < 0)
        throwClipError(path, ffmpegErrorText(result));
    // Taken over only after a successful open: on failure avformat_open_input has already freed
    // the context.
    FormatPointer format(raw);
    result = avformat_find_stream_info(format.get(), nullptr);
    if (result < 0)
        throwClipError(path, ffmpegErrorText(result));
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0 || isStillPicture(format.get(), format->streams[index]))
        throwClipError(path, "it has no video track");

    const AVStream *stream = format->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    ClipInfo info;
    info.path = path;
    info.width = parameters->width;
    info.height = parameters->height;
    // An average rate of 0 means unknown, so the stream's base rate stands in. A zero denominator
    // ends as 0 fps instead of a division by zero.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num == 0)
        rate = stream->r_frame_rate;
    info.frameRate = rate.den == 0 ? 0.0 : double(rate.num) / double(rate.den);
    // The stream's duration counts in its time base, the container's in microseconds: 90000 ticks
    // of 1/30000 are 3 s. With neither it stays 0, and meterClip then samples at time 0.
    if (stream->duration != AV_NOPTS_VALUE)
        info.duration = double(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE)
        info.duration = double(format->duration) / 1000000.0;
    info.quarterTurns = quarterTurnsOf(stream);
    info.codecName = codecNameOf(parameters);

    if (const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(parameters->format))) {
        info.bitDepth = desc->comp[0].depth;
        // The shifts say how often chroma is halved across and down: 1 and 1 give 0 (4:2:0), 1 and
        // 0 give 1 (4:2:2), 0 and 0 give 2 (4:4:4).
        info.chromaLayout = desc->log2_chroma_w > 0 ? (desc->log2_chroma_h > 0 ? 0 : 1) : 2;
    }
    info.rangeKnown =
        parameters->color_range == AVCOL_RANGE_JPEG || parameters->color_range == AVCOL_RANGE_MPEG;
    // An unspecified range counts as not full; rangeKnown keeps it apart from a stated video
    // range.
    info.fullRange = parameters->color_range == AVCOL_RANGE_JPEG;
    info.matrix = matrixName(parameters->color_space);

    ClipTags &tags = info.tags;
    tags.make = metadataText(format->metadata, "make");
    if (tags.make.empty())
        tags.make = metadataText(format->metadata, "com.apple.quicktime.make");
    tags.model = metadataText(format->metadata, "model");
    if (tags.model.empty())
        tags.model = metadataText(format->metadata, "com.apple.quicktime.model");
    // A model such as "Apple iPhone" names its maker; the comparison covers six characters, the
    // space included.
    if (tags.make.empty() && tags.model.size() > 5 && tags.model.compare(0, 6, "Apple ") == 0)
        tags.make = "Apple";
    scanClipBoxes(path, tags);

    info.hasSound = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    info.bitRate = parameters->bit_rate > 0 ? double(parameters->bit_rate) : 0.0;
    return info;
}

std::string ClipInfo::description() const
{
    std::string text = std::to_string(width) + "\u00d7" + std::to_string(height);
    const std::string dot = " \u00b7 ";
    char buffer[32];
    // Whole rates lose the decimals: 25 gives "25 fps", 24000/1001 gives "23.976 fps".
    if (frameRate == std::round(frameRate))
        std::snprintf(buffer, sizeof buffer, " \u00b7 %d fps", int(frameRate));
    else
        std::snprintf(buffer, sizeof buffer, " \u00b7 %.3f fps", frameRate);
    text += buffer;
    text += dot + codecName;
    if (bitDepth != 0)
        text += " " + std::to_string(bitDepth) + "-bit";
    text += dot + chromaName(chromaLayout);
    if (rangeKnown)
        text += dot + (fullRange ? "full range" : "video range");
    if (!matrix.empty())
        text += dot + matrix;
    return text;
}
