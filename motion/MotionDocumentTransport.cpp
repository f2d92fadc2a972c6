// Playback of the Motion document: the playhead follows a wall clock and asks
// for a render at each new place; the sound starts at the same place and then
// runs on its own.

#include "motion/MotionDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

double MotionDocument::frameDuration() const
{
    return playback::frameDuration(clip ? clip->frameRate : 0.0);
}

double MotionDocument::lastTime() const
{
    return clip ? playback::lastTime(clip->duration, clip->frameRate) : 0.0;
}

void MotionDocument::play()
{
    if (!clip || playing)
        return;
    if (time >= lastTime())
        time = 0; // playing at the end starts over
    playing = true;
    playStart = time;
    audio->playFrom(time);
    playClock.start();
    playTimer.start(playback::timerInterval(clip->frameRate));
    scheduleRender();
    emit changed();
    emit statusChanged();
}

void MotionDocument::stopPlaying()
{
    playing = false;
    playTimer.stop();
    audio->stop();
    emit changed();
    emit statusChanged();
}

void MotionDocument::pause()
{
    if (playing)
        stopPlaying();
}

void MotionDocument::togglePlay()
{
    if (playing)
        pause();
    else
        play();
}

void MotionDocument::seek(double seconds)
{
    if (!clip)
        return;
    time = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, lastTime());
    if (playing) {
        playStart = time;
        audio->playFrom(time);
        playClock.start();
    }
    scheduleRender();
    emit timeChanged();
}

void MotionDocument::stepFrames(int n)
{
    if (!clip)
        return;
    pause();
    // Counted from the frame on screen, not from the clock.
    const double base = frame ? frame->seconds : time;
    time = std::clamp(base + n * frameDuration(), 0.0, lastTime());
    scheduleRender();
    emit timeChanged();
}

void MotionDocument::tick()
{
    const double elapsed = double(playClock.nsecsElapsed()) / 1e9;
    if (std::getenv("HALVEX_TIMING"))
        std::fprintf(stderr, "clock %.3f s, sound played %.3f s, handed %.3f s\n", elapsed,
                     audio->secondsPlayed(), audio->secondsHanded());
    double t = playStart + elapsed;
    const double end = clip ? lastTime() : 0.0;
    if (t >= end) {
        if (playing)
            stopPlaying();
        t = end;
    }
    if (t == time)
        return;
    time = t;
    scheduleRender();
    emit timeChanged();
}
