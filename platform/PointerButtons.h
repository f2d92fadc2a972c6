#pragma once
// Whether the primary mouse button is physically down right now, asked of the
// display server while a window manager drags a window (Qt sees no mouse
// events then). On X11 the server's pointer state; elsewhere Qt's own idea of
// the buttons, which is empty during a system move.

#include <optional>

namespace pointer {

// True or false when the display server could be asked; none where it
// cannot (Wayland, offscreen), so callers fall back to a time-out.
std::optional<bool> primaryButtonDown();

} // namespace pointer
