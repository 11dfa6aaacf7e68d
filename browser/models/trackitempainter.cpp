#include "browser/models/trackitempainter.h"

#include <QPainter>

#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// Indexes of the library's browser icons.
constexpr int kStarIcon = 0;
constexpr int kFirstMatchIcon = 1;  // match level 0; level n is kFirstMatchIcon + n
constexpr int kMatchLevels = 6;

}  // namespace

TrackItemPainter::TrackItemPainter(int value, int maximum, int kind, const QString& imagePath,
                                   const QColor& colour, const QString& text)
    : m_kind(kind),
      m_value(value),
      m_maximum(maximum),
      m_colour(colour),
      m_text(text),
      m_imagePath(imagePath) {}

TrackItemPainter::TrackItemPainter(const QImage& image) : m_image(image) {}

QSize TrackItemPainter::sizeHint() const {
  if (!m_imagePath.isEmpty()) {
    const QImage image(m_imagePath);
    return image.isNull() ? QSize(0, 0) : image.size();
  }
  if (m_maximum != 0) return QSize(16, 16) * m_maximum;
  return QSize(20, 20);
}

void TrackItemPainter::paint(QPainter* painter, const QRect& rect, const QPalette&,
                             int mode) const {
  if (!painter) return;
  painter->save();
  painter->setClipRect(rect);
  switch (mode) {
    case Stars: {
      // No maximum, or a size too small for one step, draws no stars
      // rather than dividing by zero or stacking them.
      if (m_maximum <= 0) break;
      const int step = sizeHint().width() / m_maximum;
      if (step <= 0) break;
      const QImage star = YPlaylistDatabase::instance()->image(kStarIcon);
      // Stars past the cell's right edge are clipped anyway.
      const int shown = qMin(m_value, rect.width() / step + 1);
      for (int i = 0; i < shown; ++i) painter->drawImage(rect.left() + i * step, rect.top(), star);
      break;
    }
    case MatchIcon:
      painter->setRenderHint(QPainter::Antialiasing);
      if (m_kind >= 0 && m_kind < kMatchLevels)
        painter->drawImage(int(rect.left() + rect.width() / 2.5), rect.top(),
                           YPlaylistDatabase::instance()->image(kFirstMatchIcon + m_kind));
      break;
    case GenreSwatch: {
      // A 10 x 10 square with rounded corners, filled only: an outline of
      // the same colour would spread it half a pixel each way.
      const QPen pen = painter->pen();
      painter->setPen(Qt::NoPen);
      painter->setBrush(QBrush(m_colour, Qt::SolidPattern));
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawRoundedRect(QRectF(rect.left(), rect.top() + 3, 10, 10), 3, 3, Qt::AbsoluteSize);
      painter->setPen(pen);
      painter->drawText(QRect(QPoint(rect.left() + 15, rect.top()), rect.bottomRight()),
                        Qt::AlignLeft, m_text);
      break;
    }
    case Picture:
      if (!m_image.isNull()) painter->drawImage(rect.topLeft(), m_image);
      break;
    default:
      break;
  }
  painter->restore();
}

}  // namespace dj::dbase
