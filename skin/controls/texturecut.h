#pragma once

#include <QBitmap>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>

namespace dj::view {

// Pictures of a skin description lie in one texture image, at points the
// element records give. A point with a negative coordinate means no picture.

// The texture's rectangle of size at point. Null when the point is absent,
// the size is empty or holds more pixels than a view built from a record
// draws (kViewAreaLimit, designgeometry.h), or the rectangle lies
// wholly outside the texture; a rectangle partly outside is cut as
// QImage::copy does (zeros outside).
QImage cut_picture(const QImage& texture, QPoint at, QSize size);

// The one-bit shape of cut_picture (QBitmap::fromImage, default
// conversion); null when there is no picture.
QBitmap cut_bitmap(const QImage& texture, QPoint at, QSize size);

// A list of frames of size, cut row by row: row r lies at at.y + r * height
// and holds per_row frames left to right from at.x. Cutting stops when the
// list holds count frames, or at the first frame wholly outside the
// texture, so a count past what the texture holds gives the frames that
// fit. Empty when the point is absent, the size empty or larger than
// cut_picture takes, or count or per_row below 1.
QList<QImage> cut_frames(const QImage& texture, QPoint at, QSize size, int count, int per_row);

}  // namespace dj::view
