#include "motion/PlaybackClock.h"

#include <algorithm>

namespace playback {

double frameDuration(double frameRate)
{
    return frameRate > 0 ? 1.0 / frameRate : 1.0 / 30.0;
}

double lastTime(double duration, double frameRate)
{
    return std::max(0.0, duration - frameDuration(frameRate));
}

int timerInterval(double frameRate)
{
    // A nonsense rate from a file must not overflow the conversion.
    const int ms = frameRate > 0 ? int(std::min(500.0 / frameRate, 1.0e6)) : 16;
    return ms < 5 ? 4 : ms;
}

} // namespace playback
