#pragma once

#include <QPoint>

namespace dj::platform {

// The mouse pointer as a drag uses it: hidden while a control is dragged,
// moved back where the drag can go on, read in screen coordinates.
//
// On X11 the pointer is warped with QCursor and hidden with one blank
// override cursor per hide(). A Wayland compositor does not let a client
// move the pointer: there canWarp() is false, warpTo() does nothing and
// hide() leaves the pointer visible, so the user still sees it stop at the
// screen's edge. Callers read positions from their events when canWarp()
// is false.
//
// GUI thread only. Tests install a fake in place of the system pointer.
class Pointer {
 public:
  Pointer() = default;
  virtual ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  // Hides the pointer until the matching show(). Each show() undoes one
  // hide() of this object and nothing else, so another component's override
  // cursor (a busy cursor) is never taken away.
  virtual void hide();
  virtual void show();
  virtual void warpTo(QPoint global);
  virtual QPoint position() const;
  virtual bool canWarp() const;

  // The pointer in use: the installed one, else the system pointer.
  static Pointer& current();
  // Puts pointer in place of the system pointer (null puts the system
  // pointer back); the caller keeps ownership.
  static void install(Pointer* pointer);

 private:
  int m_hidden = 0;  // overrides this object set and has not removed
};

}  // namespace dj::platform
