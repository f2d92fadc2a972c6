/*
 * Opens the video encoders of an export and copies metadata between libav dictionaries.
 * openEncoder does the work common to both codecs, and openHEVC and openProRes pass it a callback
 * for their own settings. A null result means that no encoder opened; encodeMovie turns that into
 * an error.
 */
#include "motion/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// Takes the address of its own parameter, so libav nulls that copy and not the owner's pointer.
void CodecCloser::operator()(AVCodecContext *context) const
{
    avcodec_free_context(&context);
}

// Each early return after the allocation frees the context through its owner.
OpenEncoder openEncoder(const char *name, int pixelFormat, const Picture &picture,
                        const std::function<void(AVCodecContext *)> &options)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return nullptr;
    OpenEncoder context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    AVCodecContext *c = context.get();
    c->width = picture.width;
    c->height = picture.height;
    c->pix_fmt = AVPixelFormat(pixelFormat);
    c->time_base = AVRational{picture.timeBaseNum, picture.timeBaseDen};
    c->framerate = AVRational{picture.frameRateNum, picture.frameRateDen};
    c->sample_aspect_ratio = AVRational{picture.aspectNum, picture.aspectDen};
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->chroma_sample_location = AVCHROMA_LOC_LEFT;
    // Zero lets libav choose the number of threads.
    c->thread_count = 0;
    if (picture.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Must run before avcodec_open2, which reads these settings when it sets up the encoder.
    if (options)
        options(c);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Tries the hardware encoders first and the software libx265 last. An encoder built into libav can
// still fail to open without its hardware, so opening it is the real test.
OpenEncoder openHEVC(const Picture &picture, double clipBitRate)
{
    using Options = std::vector<std::pair<const char *, const char *>>;
    const std::array<std::tuple<const char *, AVPixelFormat, Options>, 5> candidates = {{
        {"hevc_nvenc",
         AV_PIX_FMT_P010LE,
         {{"preset", "p6"}, {"tune", "hq"}, {"rc", "vbr"}, {"profile", "main10"}}},
        {"hevc_amf", AV_PIX_FMT_P010LE, {{"quality", "quality"}}},
        {"hevc_qsv", AV_PIX_FMT_P010LE, {{"preset", "slower"}}},
        {"hevc_videotoolbox", AV_PIX_FMT_P010LE, {}},
        {"libx265", AV_PIX_FMT_YUV420P10LE, {{"preset", "fast"}}},
    }};
    // A quarter above the clip's own rate, within 30 to 300 Mbit/s: a 100 Mbit/s clip gets 125
    // with peaks of 250, and an unknown rate of 0 gets 30.
    const double target = std::clamp(1.25 * clipBitRate, 30000000.0, 300000000.0);
    const double rate = double(picture.frameRateNum) / double(picture.frameRateDen);
    for (const auto &[name, format, own] : candidates) {
        const Options ownOptions = own;
        auto encoder = openEncoder(name, format, picture, [&](AVCodecContext *c) {
            c->bit_rate = std::int64_t(target);
            c->rc_max_rate = std::int64_t(2.0 * target);
            c->rc_buffer_size = int(std::min(2.0 * target, 2147483647.0));
            // About one key frame a second: 24000/1001 rounds to 24.
            c->gop_size = std::max(1, int(std::lround(rate)));
            c->profile = FF_PROFILE_HEVC_MAIN_10;
            for (const auto &[key, value] : ownOptions)
                av_opt_set(c->priv_data, key, value, 0);
        });
        if (encoder)
            return encoder;
    }
    return nullptr;
}

OpenEncoder openProRes(const Picture &picture)
{
    return openEncoder("prores_ks", AV_PIX_FMT_YUV422P10LE, picture, [](AVCodecContext *c) {
        av_opt_set(c->priv_data, "profile", "hq", 0);
        av_opt_set(c->priv_data, "vendor", "apl0", 0);
    });
}

void copySourceMetadata(AVDictionary **destination, const AVDictionary *source)
{
    // These entries describe the source container and its writer, which no longer hold for the new
    // file.
    static const std::array<const char *, 6> excluded = {"major_brand", "minor_version", "compatible_brands",
                                                         "encoder",     "handler_name",  "vendor_id"};
    const AVDictionaryEntry *entry = nullptr;
    // An empty key with this flag matches every entry, and passing the last one back moves to the
    // next.
    while ((entry = av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const bool skip = std::any_of(excluded.begin(), excluded.end(),
                                      [&](const char *key) { return std::strcmp(key, entry->key) == 0; });
        if (!skip)
            av_dict_set(destination, entry->key, entry->value, 0);
    }
}
