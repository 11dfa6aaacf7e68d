#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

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

}  // namespace dj::main
