#pragma once

#include <QBitmap>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "skin/controls/designgeometry.h"
#include "skin/controls/texturecut.h"

// Where a view built from a skin description's record stands, and the
// pictures it cuts from the skin's texture: the names the button and logo
// views use for design_in_parent and the texture cuts.
namespace dj::view {

inline DesignGeometry record_design(const QWidget* parent, const QRect& windowRect) {
  return design_in_parent(parent, windowRect);
}

inline QImage record_picture(const QImage& texture, QPoint at, QSize size) {
  return cut_picture(texture, at, size);
}

inline QBitmap record_bitmap(const QImage& texture, QPoint at, QSize size) {
  return cut_bitmap(texture, at, size);
}

}  // namespace dj::view
