#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace dj::main {

// The main window's client size from the stored "resolution" ("width*height"
// of the client area at the last close), clipped to the available area of
// the primary screen; empty when the window shows maximised: no value, a
// value without "*", or exactly the size of the whole desktop. A part that
// is no number reads as 0.
std::optional<QSize> stored_window_size(const QString& resolution, const QSize& desktop,
                                        const QSize& available);

// Where a window frame goes so that its centre sits on the centre of area.
QPoint centred_position(const QRect& frame, const QRect& area);

// Makes a top-level window's backing store as large as `screen`, once the
// window is shown and before it first paints. The store's memory is
// touched only where the window paints, so this costs nothing until the
// window grows; its first growth then keeps the store (the platform keeps
// one up to twice the window's size) instead of making a larger one, every
// page of which the repaint would fault in: tens of milliseconds of the
// GUI thread on a virtual machine.
void size_backing_store_for(QWidget* window, const QSize& screen);

}  // namespace dj::main
