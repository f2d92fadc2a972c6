/*
 * Gathers the panel's test switches into one struct, turning the user panel's text into a number
 * on the way.
 */
#include "ui/inspector/PanelSwitches.h"

#include "platform/TestSwitches.h"

PanelSwitches PanelSwitches::read()
{
    PanelSwitches s;
    s.maskTools = testswitches::maskTools();
    if (const auto panel = testswitches::userPanel())
        s.userPanel = panel->toInt(); // not a number: 0
    s.hoverLog = testswitches::hoverLog();
    s.openMasks = testswitches::openMasks();
    return s;
}
