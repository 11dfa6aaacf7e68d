#include "tests/audio/effects/x11windowquery.h"

#include <X11/Xlib.h>

namespace dj::test {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

X11WindowState queryX11Window(unsigned long window) {
  X11WindowState state;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state;
  XErrorHandler previous = XSetErrorHandler(&ignoreXError);
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, Window(window), &a) && a.map_state == IsViewable)
    state = {true, a.width, a.height};
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return state;
}

}  // namespace dj::test
