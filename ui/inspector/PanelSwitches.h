#pragma once
// The develop panel's test switches, read from the environment in one place.
#include <QString>

#include <optional>

struct PanelSwitches {
    // HALVEX_TEST_MASK_TOOLS: the id of a mask to open for editing as soon as
    // a picture holding it is shown (set, even empty, switches the hook on).
    std::optional<QString> maskTools;
    // HALVEX_TEST_USER_PANEL: the user panel shown 1500 ms after start.
    std::optional<int> userPanel;
    // HALVEX_TEST_HOVERLOG: the preset hover watch prints what it sees.
    bool hoverLog = false;
    // HALVEX_TEST_OPEN_MASKS: every row of the mask layer list is opened.
    bool openMasks = false;

    static PanelSwitches read();
};
