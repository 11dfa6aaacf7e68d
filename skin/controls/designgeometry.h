#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>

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
  QSize size() const { return QSize(width, height); }
};

// The most a view built from a skin description's record draws: no side
// longer than kViewSideLimit and no more pixels than a 1280 by 1024 screen
// holds, the window of the largest design a skin names. Records may ask
// for up to 100,000 pixels a side; every picture and buffer such a view
// keeps is sized from its extent, so the extent is held to what a screen
// shows.
inline constexpr int kViewSideLimit = 16384;
inline constexpr qint64 kViewAreaLimit = qint64(1280) * 1024;

// A record's extent held to the limits above: each side cut to the side
// limit, then the height cut until the area fits (the view keeps its
// top-left part, which is what a window shows of it). Sizes within the
// limits, empty and negative ones are returned unchanged.
inline QSize held_extent(QSize size) {
  const int w = std::min(size.width(), kViewSideLimit);
  int h = std::min(size.height(), kViewSideLimit);
  if (w > 0 && h > 0 && qint64(w) * h > kViewAreaLimit) h = int(kViewAreaLimit / w);
  return QSize(w, h);
}

// The design geometry of a view built from a skin description's record,
// whose rectangle is in the window's coordinates: the positions of the
// parent and of each further ancestor up to, but not including, the
// top-level window are subtracted from the record's position. The extent
// is held as held_extent says.
inline DesignGeometry design_in_parent(const QWidget* parent, const QRect& window_rect) {
  QPoint at = window_rect.topLeft();
  for (const QWidget* w = parent; w && !w->isWindow(); w = w->parentWidget()) at -= w->pos();
  const QSize extent = held_extent(window_rect.size());
  return DesignGeometry{at.x(), at.y(), extent.width(), extent.height()};
}

}  // namespace dj::view
