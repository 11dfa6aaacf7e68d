/*
 * Hides, moves and reads the mouse pointer through Qt, with a count of its own overrides pairing
 * hide() with show().
 */
#include "platform/system/pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace dj::platform {

namespace {
Pointer* g_installed = nullptr;
}  // namespace

// In a destructor show() means this class's version, whatever a subclass overrides.
Pointer::~Pointer() {
  while (m_hidden > 0) show();
}

void Pointer::hide() {
  // Nothing is counted in this case, so the matching show() finds zero and leaves Qt's cursor
  // stack alone.
  if (!canWarp()) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  ++m_hidden;
}

void Pointer::show() {
  if (m_hidden <= 0) return;
  --m_hidden;
  QGuiApplication::restoreOverrideCursor();
}

void Pointer::warpTo(QPoint global) {
  if (canWarp()) QCursor::setPos(global);
}

QPoint Pointer::position() const { return QCursor::pos(); }

bool Pointer::canWarp() const {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

Pointer& Pointer::current() {
  static Pointer system;
  return g_installed ? *g_installed : system;
}

void Pointer::install(Pointer* pointer) { g_installed = pointer; }

}  // namespace dj::platform
