#pragma once

#include <QRect>
#include <QWidget>

namespace dj::view {

// The geometry a view was designed at, which resize_received scales. A
// view built from a definition string has none (0, 0, -1, -1) unless its
// definition gives a size.
struct DesignGeometry {
  int x = 0;
  int y = 0;
  int width = -1;
  int height = -1;

  // Each product in double precision, truncated toward zero.
  QRect scaled(double sx, double sy) const {
    return QRect(int(x * sx), int(y * sy), int(sx * width), int(sy * height));
  }
  QRect rect() const { return QRect(x, y, width, height); }
};

// The design geometry of a view built from a skin description's record,
// whose rectangle is in the window's coordinates: the positions of the
// parent and of each further ancestor up to, but not including, the
// top-level window are subtracted from the record's position.
inline DesignGeometry design_in_parent(const QWidget* parent, const QRect& window_rect) {
  QPoint at = window_rect.topLeft();
  for (const QWidget* w = parent; w && !w->isWindow(); w = w->parentWidget()) at -= w->pos();
  return DesignGeometry{at.x(), at.y(), window_rect.width(), window_rect.height()};
}

}  // namespace dj::view
