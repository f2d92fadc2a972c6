#pragma once
// The arithmetic of the playback clock and a stopwatch on a clock that can be
// put in (tests step it by hand).

#include <QtGlobal>

#include <functional>
#include <optional>

namespace playback {

// 1 / fps, or 1/30 s when the clip states no rate.
double frameDuration(double frameRate);
// The time of the last whole frame: duration minus one frame, not below 0.
double lastTime(double duration, double frameRate);
// Half a frame in whole milliseconds (16 without a rate), at least 4.
int timerInterval(double frameRate);

} // namespace playback

class Stopwatch {
public:
    explicit Stopwatch(std::function<qint64()> now) : now(std::move(now)) {}

    void start() { started = now(); }
    bool isValid() const { return started.has_value(); }
    // 0 before the first start.
    qint64 nsecsElapsed() const { return started ? now() - *started : 0; }
    qint64 msecsElapsed() const { return nsecsElapsed() / 1000000; }

private:
    std::function<qint64()> now;
    std::optional<qint64> started;
};
