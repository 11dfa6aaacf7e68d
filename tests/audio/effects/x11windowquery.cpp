/*
 * Answers questions about a window over a display connection opened and closed within each call,
 * swapping in a silent Xlib error handler meanwhile. That handler belongs to the whole process, so
 * the previous one is put back.
 */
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
  // Drains errors while the silent handler is still installed; Xlib's default handler would end
  // the process.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return state;
}

int x11ChildCount(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  XErrorHandler previous = XSetErrorHandler(&ignoreXError);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, Window(window), &root, &parent, &children, &count)) count = 0;
  if (children) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return int(count);
}

}  // namespace dj::test
