#pragma once

// Asks the X server about a window (kept apart: Xlib's macros clash with Qt).
namespace dj::test {

struct X11WindowState {
  bool viewable = false;  // mapped, with every ancestor mapped
  int width = 0;
  int height = 0;
};

// Not viewable when the window is unmapped or does not exist.
X11WindowState queryX11Window(unsigned long window);

// The windows inside `window` (0 when it does not exist).
int x11ChildCount(unsigned long window);

}  // namespace dj::test
