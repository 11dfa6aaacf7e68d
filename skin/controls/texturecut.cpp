#include "skin/controls/texturecut.h"

#include "skin/controls/designgeometry.h"

namespace dj::view {

namespace {

bool present(QPoint at) { return at.x() >= 0 && at.y() >= 0; }

// A cut is held to the most a view built from a record draws: a larger
// picture could never be shown whole, and a record asking for 100,000 x
// 100,000 pixels would otherwise have 40 GB set aside.
// (Called with a size that is not empty.)
bool bounded(QSize size) { return size.width() <= kViewAreaLimit / size.height(); }

// Whether any pixel of the rectangle lies in the texture; in 64 bits, so
// far-off points and large sizes cannot wrap around.
bool touches(const QImage& texture, qint64 x, qint64 y, QSize size) {
  return x < texture.width() && y < texture.height() && x + size.width() > 0 &&
         y + size.height() > 0;
}

}  // namespace

QImage cut_picture(const QImage& texture, QPoint at, QSize size) {
  if (!present(at) || size.isEmpty() || !bounded(size) || !touches(texture, at.x(), at.y(), size))
    return {};
  return texture.copy(QRect(at, size));
}

QBitmap cut_bitmap(const QImage& texture, QPoint at, QSize size) {
  const QImage picture = cut_picture(texture, at, size);
  return picture.isNull() ? QBitmap() : QBitmap::fromImage(picture);
}

QList<QImage> cut_frames(const QImage& texture, QPoint at, QSize size, int count, int per_row) {
  QList<QImage> frames;
  if (!present(at) || size.isEmpty() || !bounded(size) || count < 1 || per_row < 1) return frames;
  for (qint64 row = 0;; ++row) {
    const qint64 y = at.y() + row * size.height();
    for (qint64 i = 0; i < per_row; ++i) {
      const qint64 x = at.x() + i * size.width();
      if (!touches(texture, x, y, size)) return frames;
      frames << texture.copy(QRect(int(x), int(y), size.width(), size.height()));
      if (frames.size() >= count) return frames;
    }
  }
}

}  // namespace dj::view
