/*
 * Builds the set of services the Motion document runs on, binding each entry to a working class or
 * function. Two thin adapters forward the renderer and sound interfaces to ClipRenderer and
 * AudioPlayback, while metering, export and the clock are plain lambdas. Nothing is opened here:
 * renderer and sound come into being when their factories are called.
 */
#include "motion/MotionServices.h"

#include "motion/AudioPlayback.h"
#include "motion/ClipMetering.h"

#include <chrono>

namespace {

// Holds the ClipRenderer by value, so the renderer is built and destroyed together with this
// object, on whichever threads do so.
class ClipRendererOnThread : public FrameRenderer {
public:
    explicit ClipRendererOnThread(const QString &packsFolder) : renderer(packsFolder) {}
    ClipInfo open(const QString &path, int generation) override { return renderer.open(path, generation); }
    std::optional<RenderedFrame> renderFrame(const FrameRequest &request) override
    {
        return renderer.renderFrame(request);
    }
    QByteArray cubeLut(const Recipe &recipe, int inputType, int display, const QByteArray &title,
                       const QList<QByteArray> &comments) override
    {
        return renderer.cubeLut(recipe, inputType, display, title, comments);
    }

private:
    ClipRenderer renderer;
};

// Keeps no playback state of its own; both counters are read from AudioPlayback at each call.
class SoundOutput : public ClipAudio {
public:
    void setClip(const QString &path, bool hasSound) override { playback.setClip(path, hasSound); }
    void playFrom(double seconds) override { playback.playFrom(seconds); }
    void stop() override { playback.stop(); }
    double secondsPlayed() const override { return playback.secondsPlayed(); }
    double secondsHanded() const override { return playback.secondsHanded(); }
    void setMuted(bool muted) override { playback.setMuted(muted); }

private:
    AudioPlayback playback;
};

} // namespace

MotionServices editorServices()
{
    MotionServices s;
    s.makeRenderer = [](const QString &packs) { return std::make_unique<ClipRendererOnThread>(packs); };
    s.makeAudio = [] { return std::make_unique<SoundOutput>(); };
    // The cancel flag is borrowed. MotionDocument::meter() holds it in the thread's closure, which
    // outlives this call.
    s.meterClip = [](const std::string &path, int levels, int matrix, video::LogType logType, int count,
                     const std::atomic<bool> *cancel) {
        return ::meterClip(path, levels, matrix, logType, count, cancel);
    };
    s.exportMovie = [](const QString &packs, const QString &source, const QString &target,
                       const MotionLook &look, video::LogType logType, const ExportProgress &progress) {
        return ::exportMovie(packs, source, target, look, logType, progress);
    };
    // The steady clock does not jump when the system time is set. Its starting point is arbitrary,
    // so only differences between two readings mean anything.
    s.now = [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    return s;
}
