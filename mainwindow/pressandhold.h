#pragma once

class QWidget;

namespace dj::view {

// Keeps a touch press-and-hold on window from turning into a right click.
// X11 and Wayland never make a right click of a press-and-hold, so there is
// nothing to switch: it returns true and leaves the window alone (above
// all, it does not make the window native).
bool set_press_and_hold(QWidget* window, bool enable);

}  // namespace dj::view
