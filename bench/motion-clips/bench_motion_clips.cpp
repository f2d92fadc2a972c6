// Decoding, plane copy, movie export and clip sound on clips made here with
// the ffmpeg command line. FFmpeg runs its own threads: run the program under
// `taskset -c 0` for the one-core figures.
#include "motion/ClipInput.h"
#include "motion/ClipMetering.h"
#include "motion/ClipSound.h"
#include "motion/FramePlanes.h"
#include "motion/MovieWriter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Times clip decoding, metering, plane copying, export and sound reading on synthetic clips, so no
// media files are needed. The clip benchmarks ask a maker function for a path before their timed
// loop starts. The maker runs ffmpeg the first time and finds the finished file after that, so
// encoding stays out of the figures. The clips and the exported movie share one temporary folder,
// which is removed when the program exits.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Makes a clip once with ffmpeg; the arguments follow "-y".
std::string makeClip(const char *name, const QStringList &arguments)
{
    const QString path = folder().filePath(name);
    // The file name alone decides whether a clip is reused: new arguments under a name already
    // made in this run would return the earlier clip.
    if (!QFile::exists(path)) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments + QStringList{path});
        // The -1 lifts QProcess's default 30 second limit, since a slow machine may need longer
        // for the UHD encode. A program that cannot start also returns false here.
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
            throw std::runtime_error("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString());
    }
    return path.toStdString();
}

std::string uhdHevc()
{
    return makeClip("uhd.mov", {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=24:duration=4", "-pix_fmt",
                                "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                "log-level=error", "-tag:v", "hvc1"});
}

std::string hdClip()
{
    // 25 frames a second for 10 seconds makes 250 frames, the count BM_Export10sHd relies on.
    return makeClip("hd.mov", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10", "-f",
                               "lavfi", "-i", "sine=frequency=440:duration=10", "-pix_fmt", "yuv420p", "-c:v",
                               "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
}

std::string longSound()
{
    return makeClip("sound.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60",
                                  "-ac", "2", "-c:a", "aac"});
}

void BM_DecodeForwardUhdHevc(benchmark::State &state)
{
    const std::string path = uhdHevc();
    std::int64_t frames = 0;
    for (auto _ : state) {
        ClipDecoder decoder(path);
        // As the movie writer reads: each frame's planes go back for the next.
        while (auto frame = decoder.next()) {
            ++frames;
            decoder.recycle(std::move(*frame));
        }
    }
    // The rate covers both iterations: two passes over the 4 second, 24 fps clip make 192 frames,
    // divided by their total wall time.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeForwardUhdHevc)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// Exposure metering of the UHD clip with the document's nine sample frames.
void BM_MeterClipUhd(benchmark::State &state)
{
    const std::string path = uhdHevc();
    for (auto _ : state)
        benchmark::DoNotOptimize(meterClip(path, 0, 0, 0, 9));
}
BENCHMARK(BM_MeterClipUhd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlaneCopyUhd10Bit(benchmark::State &state)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P10LE;
    frame->width = 3840;
    frame->height = 2160;
    // Format, width and height must be set before this call, which sizes the planes from them; 0
    // lets FFmpeg choose the alignment.
    av_frame_get_buffer(frame, 0);
    // linesize is in bytes and includes padding, so it is not doubled for 16-bit samples. Bytes of
    // 1 give samples of 257, which fit in 10 bits. The chroma planes have half the rows.
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 1, std::size_t(frame->linesize[plane]) * (plane ? 1080 : 2160));
    SwsContext *scaler = nullptr;
    VideoFrame out;
    for (auto _ : state) {
        copyFramePlanes(*frame, out, scaler, "bench");
        benchmark::DoNotOptimize(out.y.data());
    }
    av_frame_free(&frame);
}
BENCHMARK(BM_PlaneCopyUhd10Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer alone: planes made from the decoded frame without grading.
YCbCrPlanes passThrough(const VideoFrame &frame, int layout)
{
    YCbCrPlanes planes;
    planes.y.resize(frame.y.size());
    // Two more bits of scale: 64 becomes 256 and 940 becomes 3760.
    for (std::size_t i = 0; i < frame.y.size(); ++i)
        planes.y[i] = std::uint16_t(frame.y[i] << 2);
    const int cw = (frame.width + 1) / 2;
    const int ch = layout == 0 ? (frame.height + 1) / 2 : frame.height;
    planes.cb.resize(std::size_t(cw) * std::size_t(ch));
    planes.cr.resize(planes.cb.size());
    for (int row = 0; row < ch; ++row) {
        // Layouts other than 0 need chroma at full height, so each source row is used twice: rows
        // 0 and 1 both read row 0, and row 1079 reads row 539.
        const int from = layout == 0 ? row : row / 2;
        for (int x = 0; x < cw; ++x) {
            planes.cb[std::size_t(row) * cw + x] =
                std::uint16_t(frame.cb[std::size_t(from) * frame.chromaWidth + x] << 2);
            planes.cr[std::size_t(row) * cw + x] =
                std::uint16_t(frame.cr[std::size_t(from) * frame.chromaWidth + x] << 2);
        }
    }
    return planes;
}

void BM_Export10sHd(benchmark::State &state)
{
    const std::string source = hdClip();
    MovieOptions options;
    options.codec = int(state.range(0));
    const std::string target = folder().filePath("export.mov").toStdString();
    std::int64_t frames = 0;
    for (auto _ : state) {
        encodeMovie(source, target, passThrough, options, {});
        // Taken from hdClip's length, not reported by the encoder, so the two must change
        // together.
        frames += 250;
    }
    state.SetLabel(options.codec == 1 ? "libx265" : "prores_ks");
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Export10sHd)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_ClipSoundRead(benchmark::State &state)
{
    const std::string path = longSound();
    // Room for 4800 frames of two interleaved channels, a tenth of a second. read counts frames,
    // not floats, which is why got is divided by 48000 alone.
    std::vector<float> buffer(2 * 4800);
    double seconds = 0;
    for (auto _ : state) {
        auto sound = openClipSound(path, 48000, 2);
        sound->seek(0);
        std::int64_t got;
        while ((got = sound->read(buffer.data(), 4800)) > 0)
            seconds += double(got) / 48000.0;
    }
    state.counters["x real time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipSoundRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
