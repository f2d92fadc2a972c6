#include "ui/inspector/PanelSwitches.h"

#include <QtGlobal>

PanelSwitches PanelSwitches::read()
{
    PanelSwitches s;
    if (qEnvironmentVariableIsSet("HALVEX_TEST_MASK_TOOLS"))
        s.maskTools = qEnvironmentVariable("HALVEX_TEST_MASK_TOOLS");
    if (qEnvironmentVariableIsSet("HALVEX_TEST_USER_PANEL"))
        s.userPanel = qEnvironmentVariable("HALVEX_TEST_USER_PANEL").toInt(); // not a number: 0
    s.hoverLog = qEnvironmentVariableIsSet("HALVEX_TEST_HOVERLOG");
    return s;
}
