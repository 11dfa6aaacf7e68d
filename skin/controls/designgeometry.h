#pragma once

#include <QRect>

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
};

}  // namespace dj::view
