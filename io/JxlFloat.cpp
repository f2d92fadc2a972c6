/*
 * Stores float RGB pictures as bare JPEG XL codestreams and reads them back as float RGBA. Both
 * directions name the same linear colour space through workingSpace, so values return on the scale
 * they were given in. Each call creates its own codec and thread runner, held by owning pointers
 * that free them on every return. Failures come back as false, without a message. Two environment
 * variables, read on each encode, set the compression distance and the intensity target.
 */
#include "io/JxlFloat.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <QtGlobal>

#include <charconv>
#include <memory>
#include <string>

namespace {
// Linear light with the Rec. 2100 primaries and a D65 white point. Encoder and decoder must agree
// on it, or the decoded numbers would mean other colours.
JxlColorEncoding workingSpace()
{
    JxlColorEncoding c{};
    c.color_space = JXL_COLOR_SPACE_RGB;
    c.white_point = JXL_WHITE_POINT_D65;
    c.primaries = JXL_PRIMARIES_2100;
    c.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
    c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    return c;
}

// A number from the environment, read locale-free; nothing when unset.
bool envNumber(const char *name, bool &isSet, double &value)
{
    isSet = qEnvironmentVariableIsSet(name);
    if (!isSet)
        return false;
    const std::string text = qgetenv(name).trimmed().toStdString();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number. For "0.5x" this returns false although `value` already
    // holds 0.5, so callers must not use `value` after a false.
    return ec == std::errc() && end == text.data() + text.size();
}

struct EncoderDeleter {
    void operator()(JxlEncoder *e) const { JxlEncoderDestroy(e); }
};
struct DecoderDeleter {
    void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
// libjxl hands out its runner as a void pointer, hence a deleter of its own.
struct RunnerDeleter {
    void operator()(void *r) const { JxlThreadParallelRunnerDestroy(r); }
};
} // namespace

// Needs at least width * height * 3 interleaved floats; extra ones are ignored. `codestream` is
// assigned only on success.
bool encodeJxlFloat(const std::vector<float> &rgb, int width, int height, QByteArray &codestream)
{
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3)
        return false;
    bool distanceSet = false;
    double distance = 0.1;
    const bool distanceValid = envNumber("HALVEX_QP_DISTANCE", distanceSet, distance);
    // Unset means lossy at 0.1 and "0.5" lossy at 0.5, while "0", "-1" or "abc" choose lossless.
    // Written as !(distance > 0), the test also catches NaN.
    const bool lossless = distanceSet && (!distanceValid || !(distance > 0));
    if (!distanceSet)
        distance = 0.1;
    bool intensitySet = false;
    double intensity = 10000;
    // Unlike the distance, an unreadable intensity just falls back to the default.
    if (!envNumber("HALVEX_QP_INTENSITY", intensitySet, intensity))
        intensity = 10000;

    std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
    std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!encoder || !runner)
        return false;
    JxlEncoder *enc = encoder.get();
    if (JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return false;
    // Writes the codestream without the box structure of a .jxl container.
    JxlEncoderUseContainer(enc, JXL_FALSE);

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width);
    info.ysize = static_cast<uint32_t>(height);
    info.bits_per_sample = 32;
    info.exponent_bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = 0;
    info.alpha_bits = 0;
    info.intensity_target = static_cast<float>(intensity);
    // Lossless coding needs the original profile; otherwise libjxl converts to its internal XYB
    // space, which loses exactness. This has to be settled before the basic info is handed over.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
        return false;
    // libjxl expects the colour encoding after the basic info and before the first frame.
    const JxlColorEncoding colour = workingSpace();
    if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS)
        return false;
    JxlEncoderFrameSettings *frame = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!frame)
        return false;
    if (lossless) {
        if (JxlEncoderSetFrameLossless(frame, JXL_TRUE) != JXL_ENC_SUCCESS)
            return false;
    } else if (JxlEncoderSetFrameDistance(frame, static_cast<float>(distance)) != JXL_ENC_SUCCESS) {
        return false;
    }
    // A low effort, which trades file size for speed.
    if (JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, 3) != JXL_ENC_SUCCESS)
        return false;
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(frame, &format, rgb.data(),
                                size_t(width) * size_t(height) * 3 * sizeof(float)) != JXL_ENC_SUCCESS)
        return false;
    // Must come before output is drawn, so that libjxl can mark this frame as the last and end the
    // stream.
    JxlEncoderCloseInput(enc);

    QByteArray out(1048576, Qt::Uninitialized);
    size_t written = 0;
    for (;;) {
        // Computed anew on each pass, because growing the array may move it; `written` is kept as
        // an offset for that reason.
        uint8_t *next = reinterpret_cast<uint8_t *>(out.data()) + written;
        size_t avail = size_t(out.size()) - written;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        written = size_t(next - reinterpret_cast<uint8_t *>(out.data()));
        if (status == JXL_ENC_NEED_MORE_OUTPUT) {
            // Doubling keeps the bytes already written: a stream of 3 MiB goes through buffers of
            // 1, 2 and 4 MiB and is then cut to size.
            out.resize(out.size() * 2);
            continue;
        }
        if (status != JXL_ENC_SUCCESS)
            return false;
        break;
    }
    out.resize(qsizetype(written));
    codestream = out;
    return true;
}

// Expects a picture of exactly width by height. On false `rgba` may be empty or partly filled, so
// its content must not be used.
bool decodeJxlFloat(const QByteArray &codestream, int width, int height, unset::Buffer<float> &rgba)
{
    if (width <= 0 || height <= 0)
        return false;
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!decoder || !runner)
        return false;
    JxlDecoder *dec = decoder.get();
    if (JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        return false;
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
        JXL_DEC_SUCCESS)
        return false;
    if (JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t *>(codestream.constData()),
                           size_t(codestream.size())) != JXL_DEC_SUCCESS)
        return false;
    // Tells the decoder that no more bytes follow, so a truncated stream ends in the default case
    // below as a failure.
    JxlDecoderCloseInput(dec);

    // Four channels are requested although encodeJxlFloat stores three; libjxl fills the missing
    // alpha with 1.0.
    const JxlPixelFormat format{4, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    // Emptied first, so that an empty buffer at the end shows that no picture was delivered.
    rgba.clear();
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return false;
            // Checked before the output buffer is allocated, since that is sized from the caller's
            // numbers and not from the stream's.
            if (info.xsize != uint32_t(width) || info.ysize != uint32_t(height))
                return false;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            const JxlColorEncoding colour = workingSpace();
            // Has to be asked for at this event, before pixels are decoded.
            JxlDecoderSetPreferredColorProfile(dec, &colour);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // The decoder keeps this pointer and fills the memory during later passes, so `rgba`
            // must not be resized until the loop ends.
            rgba.assign(size_t(width) * size_t(height) * 4, 0.0f);
            if (JxlDecoderSetImageOutBuffer(dec, &format, rgba.data(), rgba.size() * sizeof(float)) !=
                JXL_DEC_SUCCESS)
                return false;
            break;
        }
        // The frame is complete, but the loop goes on until the decoder reports the end of the
        // stream.
        case JXL_DEC_FULL_IMAGE:
            break;
        case JXL_DEC_SUCCESS:
            return !rgba.empty();
        default:
            return false;
        }
    }
}
