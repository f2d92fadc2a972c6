#include "ui/canvas/CanvasSwitches.h"

#include <QtGlobal>

CanvasSwitches CanvasSwitches::fromEnvironment()
{
    CanvasSwitches s;
    s.opening = qEnvironmentVariableIsSet("HALVEX_TEST_OPENING");
    s.presetLoading = qEnvironmentVariableIsSet("HALVEX_TEST_PRESET_LOADING");
    if (qEnvironmentVariableIsSet("HALVEX_TEST_JOB"))
        s.job = qEnvironmentVariable("HALVEX_TEST_JOB");
    s.brushRing = qEnvironmentVariableIsSet("HALVEX_TEST_BRUSH_RING");
    return s;
}
