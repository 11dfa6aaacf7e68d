#pragma once

#include <QBitmap>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "skin/controls/designgeometry.h"

// Where a view built from a skin description's record stands, and the
// pictures it cuts from the skin's texture.
namespace dj::view {

// The record's window rectangle as a design geometry in parent: the
// positions of the parent and of each ancestor below the top-level window
// are subtracted.
inline DesignGeometry record_design(const QWidget* parent, const QRect& windowRect) {
  QPoint at = windowRect.topLeft();
  for (const QWidget* w = parent; w && !w->isWindow(); w = w->parentWidget()) at -= w->pos();
  return DesignGeometry{at.x(), at.y(), windowRect.width(), windowRect.height()};
}

// The texture's rectangle of size at point; null when the point names no
// picture (a negative coordinate), the size is empty or the rectangle lies
// wholly outside the texture. A rectangle partly outside is cut as
// QImage::copy cuts it.
inline QImage record_picture(const QImage& texture, QPoint at, QSize size) {
  if (texture.isNull() || at.x() < 0 || at.y() < 0 || size.isEmpty()) return {};
  const QRect area(at, size);
  if (!area.intersects(texture.rect())) return {};
  return texture.copy(area);
}

// The one-bit shape of record_picture; null when there is no picture.
inline QBitmap record_bitmap(const QImage& texture, QPoint at, QSize size) {
  const QImage picture = record_picture(texture, at, size);
  return picture.isNull() ? QBitmap() : QBitmap::fromImage(picture);
}

}  // namespace dj::view
