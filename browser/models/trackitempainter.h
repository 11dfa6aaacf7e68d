#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace dj::dbase {

// The value the track table puts into the cells it draws rather than
// writes: rating stars, the match icon, the genre swatch and the cover
// picture. A plain copyable value of implicitly shared Qt parts; the star
// and match icons come from the library object, loaded once.
class TrackItemPainter {
 public:
  enum Mode { Stars = 0, MatchIcon = 1, GenreSwatch = 2, Picture = 3 };

  TrackItemPainter() = default;
  TrackItemPainter(int value, int maximum, int kind, const QString& imagePath, const QColor& colour,
                   const QString& text);
  explicit TrackItemPainter(const QImage& image);

  int value() const { return m_value; }
  void setValue(int value) { m_value = value; }
  int maximum() const { return m_maximum; }
  int kind() const { return m_kind; }
  QColor colour() const { return m_colour; }
  QString text() const { return m_text; }
  QImage image() const { return m_image; }

  // The image's size at imagePath when one is given; else 16 x 16 per star
  // in both directions; else 20 x 20.
  QSize sizeHint() const;
  // Paints into rect, clipped to it. The palette is not used.
  void paint(QPainter* painter, const QRect& rect, const QPalette& palette, int mode) const;

 private:
  int m_kind = 0;
  int m_value = 0;
  int m_maximum = 0;
  QColor m_colour;
  QString m_text;
  QString m_imagePath;
  QImage m_image;
};

}  // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackItemPainter)
