/*
 * Turns environment variables into typed answers for the program's test hooks. Flags go through
 * on(), which looks only at presence, and texts through value(), which keeps an unset variable
 * apart from an empty one. The grouped functions fill a fresh struct on each call, and nothing is
 * cached here, so two calls can differ if the environment changes between them.
 */
#include "platform/TestSwitches.h"
#include "platform/TestScript.h"

#include <QtGlobal>

namespace testswitches {

namespace {

// Presence alone decides: HALVEX_TEST_BUSY=0 still switches its hook on.
bool on(const char *name)
{
    return qEnvironmentVariableIsSet(name);
}

// A variable set to nothing gives an empty string rather than nullopt, so callers can act on "set
// but empty".
std::optional<QString> value(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

} // namespace

bool scriptedKeys()
{
    return on("HALVEX_TEST_KEYS");
}

// Gives an empty string both when the variable is unset and when it is empty; scriptedKeys() tells
// the two apart.
QString scriptKeys()
{
    return qEnvironmentVariable("HALVEX_TEST_KEYS");
}

std::optional<QString> moveData()
{
    return value("HALVEX_TEST_MOVE_DATA");
}

bool noSettle()
{
    return on("HALVEX_TEST_NO_SETTLE");
}

bool filmOldHighlights()
{
    return on("HALVEX_TEST_FILM_OLD_HIGHLIGHTS");
}

bool hoverLog()
{
    return on("HALVEX_TEST_HOVERLOG");
}

bool standInLog()
{
    return on("HALVEX_TEST_STANDIN");
}

bool meteredLog()
{
    return on("HALVEX_TEST_METERED");
}

HdrMerge hdrMerge()
{
    HdrMerge h;
    h.synthetic = on("HALVEX_TEST_HDR_SYNTH");
    h.bake = on("HALVEX_TEST_HDR_BAKE");
    h.shadowNoise = value("HALVEX_TEST_HDR_NOISE");
    h.deghost = value("HALVEX_TEST_HDR_DEGHOST");
    h.edges = value("HALVEX_TEST_HDR_EDGES");
    h.darkBlend = value("HALVEX_TEST_HDR_DARK");
    h.green = value("HALVEX_TEST_HDR_GREEN");
    return h;
}

std::optional<QString> maskTools()
{
    return value("HALVEX_TEST_MASK_TOOLS");
}

std::optional<QString> userPanel()
{
    return value("HALVEX_TEST_USER_PANEL");
}

bool openMasks()
{
    return on("HALVEX_TEST_OPEN_MASKS");
}

Canvas canvas()
{
    Canvas c;
    c.opening = on("HALVEX_TEST_OPENING");
    c.presetLoading = on("HALVEX_TEST_PRESET_LOADING");
    c.job = value("HALVEX_TEST_JOB");
    c.brushRing = on("HALVEX_TEST_BRUSH_RING");
    return c;
}

bool hdrPanel()
{
    return on("HALVEX_TEST_HDR_PANEL");
}

bool ratingsSeconds()
{
    return on("HALVEX_TEST_RATINGS_SECONDS");
}

Strip strip()
{
    Strip s;
    s.search = value("HALVEX_TEST_SEARCH");
    s.loading = on("HALVEX_TEST_STRIP_LOADING");
    return s;
}

std::optional<QString> tourStep()
{
    return value("HALVEX_TEST_TOUR_STEP");
}

Automation automation()
{
    Automation a;
    a.benchDrag = on("HALVEX_BENCH_DRAG");
    // Unset and empty look the same here, unlike the optional fields below.
    a.benchSlider = value("HALVEX_BENCH_SLIDER").value_or(QString());
    a.benchLevels = on("HALVEX_BENCH_LEVELS");
    // The field stays nullopt when the variable is unset, so an explicit 0 remains distinct from
    // no request; "12" gives 12 and "abc" gives 0.
    if (const std::optional<QString> edits = value("HALVEX_DETAIL_EDITS"))
        a.detailEdits = edits->toInt();
    // The same variable feeds strip(), so setting it reaches both hooks.
    a.search = value("HALVEX_TEST_SEARCH");
    a.pickHover = value("HALVEX_TEST_PICK_HOVER");
    a.collection = value("HALVEX_TEST_COLLECTION");
    a.dustView = on("HALVEX_TEST_DUST_VIEW");
    a.dustReview = on("HALVEX_TEST_DUST_REVIEW");
    a.previewPreset = on("HALVEX_TEST_PREVIEW_PRESET");
    a.strip = value("HALVEX_TEST_STRIP");
    a.busy = on("HALVEX_TEST_BUSY");
    a.onWhite = value("HALVEX_TEST_ONWHITE");
    a.stale = on("HALVEX_TEST_STALE");
    a.beforeTitle = value("HALVEX_TEST_BEFORE_TITLE");
    a.sweepMs = value("HALVEX_SWEEP_MS");
    return a;
}

} // namespace testswitches
