#pragma once
// The test switches of the canvas, as the program's record of switches reads
// them; tests hand the canvas their own.

#include <QString>

#include <optional>

struct CanvasSwitches {
    // HALVEX_TEST_OPENING: the opening card runs as if a picture were opening.
    bool opening = false;
    // HALVEX_TEST_PRESET_LOADING: the preset card shows without its 30 s limit.
    bool presetLoading = false;
    // HALVEX_TEST_JOB: the job card shows with this name and a made-up progress.
    std::optional<QString> job;
    // HALVEX_TEST_BRUSH_RING: the brush ring always shows.
    bool brushRing = false;

    static CanvasSwitches fromEnvironment();
};
