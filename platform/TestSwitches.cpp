#include "platform/TestSwitches.h"

#include <QtGlobal>

namespace testswitches {

namespace {

bool on(const char *name)
{
    return qEnvironmentVariableIsSet(name);
}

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

} // namespace testswitches
