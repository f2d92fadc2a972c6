#pragma once
// The environment switches that tests and scripted runs set to reach hooks of
// the program, read here and nowhere else, so one file lists them all. Each is
// read when asked for: tests set and clear them while a process runs.

#include <QString>

#include <optional>

namespace testswitches {

// HALVEX_TEST_KEYS: a scripted or test run; settings go to a temporary copy
// and no automatic update check is made.
bool scriptedKeys();

// HALVEX_TEST_MOVE_DATA: "source;target" folders of the data-move test run.
std::optional<QString> moveData();

// HALVEX_TEST_NO_SETTLE: a tone drag never waits for the drag to settle.
bool noSettle();

// HALVEX_TEST_FILM_OLD_HIGHLIGHTS: Film Edit decodes keep the plain highlight
// handling instead of the film road's opposed reconstruction.
bool filmOldHighlights();

// HALVEX_TEST_HOVERLOG: preset hover previews print what they show and end.
bool hoverLog();

// HALVEX_TEST_STANDIN: the render replacing a kept preview prints how far the
// two differ.
bool standInLog();

// HALVEX_TEST_METERED: each render prints its metered exposure values.
bool meteredLog();

// The HDR merge job's test settings, as given (the job parses and clamps).
struct HdrMerge {
    bool synthetic = false;             // HALVEX_TEST_HDR_SYNTH
    bool bake = false;                  // HALVEX_TEST_HDR_BAKE
    std::optional<QString> shadowNoise; // HALVEX_TEST_HDR_NOISE
    std::optional<QString> deghost;     // HALVEX_TEST_HDR_DEGHOST
    std::optional<QString> edges;       // HALVEX_TEST_HDR_EDGES
    std::optional<QString> darkBlend;   // HALVEX_TEST_HDR_DARK
    std::optional<QString> green;       // HALVEX_TEST_HDR_GREEN
};
HdrMerge hdrMerge();

// HALVEX_TEST_MASK_TOOLS: the develop panel's mask tools to show at start.
std::optional<QString> maskTools();

// HALVEX_TEST_USER_PANEL: the develop panel's user panel to show at start.
std::optional<QString> userPanel();

// HALVEX_TEST_OPEN_MASKS: every row of the mask layer list opened.
bool openMasks();

// The picture canvas's waiting cards and brush ring.
struct Canvas {
    bool opening = false;       // HALVEX_TEST_OPENING: the opening card runs
    bool presetLoading = false; // HALVEX_TEST_PRESET_LOADING: the preset card shows
    std::optional<QString> job; // HALVEX_TEST_JOB: the job card shows with this name
    bool brushRing = false;     // HALVEX_TEST_BRUSH_RING: the brush ring always shows
};
Canvas canvas();

// HALVEX_TEST_HDR_PANEL: the main window shows the HDR panel with fixed
// merge values at start.
bool hdrPanel();

// HALVEX_TEST_RATINGS_SECONDS: the window's ratings schedule counts seconds
// instead of minutes.
bool ratingsSeconds();

// The filmstrip's hooks.
struct Strip {
    std::optional<QString> search; // HALVEX_TEST_SEARCH: typed into the search box 2.5 s after start
    bool loading = false; // HALVEX_TEST_STRIP_LOADING: the loading mark runs as if 24 pictures loaded
};
Strip strip();

// HALVEX_TEST_TOUR_STEP: the walkthrough starts by itself soon after the
// window is built, opening this step (0-based, clamped; text opens the first).
std::optional<QString> tourStep();

// The scripted runs' switches (the runner of --screenshot, --export,
// --export-lut and --save-loupe).
struct Automation {
    bool benchDrag = false;             // HALVEX_BENCH_DRAG: 8 ms ticks, back-to-back renders
    QString benchSlider;                // HALVEX_BENCH_SLIDER: the value the benchmark edits
    bool benchLevels = false;           // HALVEX_BENCH_LEVELS: grey levels after each sample
    std::optional<int> detailEdits;     // HALVEX_DETAIL_EDITS: edits after the zoom (0 when not a number)
    std::optional<QString> search;      // HALVEX_TEST_SEARCH: text typed into the panel search
    std::optional<QString> pickHover;   // HALVEX_TEST_PICK_HOVER: "x,y" fractions of the canvas
    std::optional<QString> collection;  // HALVEX_TEST_COLLECTION: a collection to choose
    bool dustView = false;              // HALVEX_TEST_DUST_VIEW: the dust view on before finding dust
    bool dustReview = false;            // HALVEX_TEST_DUST_REVIEW: dust is only detected, not healed
    bool previewPreset = false;         // HALVEX_TEST_PREVIEW_PRESET: presets hover-previewed, not applied
    std::optional<QString> strip;       // HALVEX_TEST_STRIP: the floating filmstrip to this image
    bool busy = false;                  // HALVEX_TEST_BUSY: a notice shows in the screenshots
    std::optional<QString> onWhite;     // HALVEX_TEST_ONWHITE: the window on white to this image
    bool stale = false;                 // HALVEX_TEST_STALE: "meta-write=" sees a stamp that never matches
    std::optional<QString> beforeTitle; // HALVEX_TEST_BEFORE_TITLE: the title "meta-write=" saw before
    std::optional<QString> sweepMs;     // HALVEX_SWEEP_MS: the pause of each hover-sweep step
};
Automation automation();

} // namespace testswitches
