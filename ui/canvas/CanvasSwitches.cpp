/*
 * Copies the canvas's share of the test switches into a separate record, field by field.
 */
#include "ui/canvas/CanvasSwitches.h"

#include "platform/TestSwitches.h"

CanvasSwitches CanvasSwitches::fromEnvironment()
{
    const testswitches::Canvas c = testswitches::canvas();
    CanvasSwitches s;
    s.opening = c.opening;
    s.presetLoading = c.presetLoading;
    s.job = c.job;
    s.brushRing = c.brushRing;
    return s;
}
