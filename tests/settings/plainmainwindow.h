#pragma once

// What the settings window's tests under X put behind it: a main window of
// one flat colour, and a way to read back what X shows over it.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace dj::test {

class PlainMainWindow : public QWidget {
 public:
  explicit PlainMainWindow(QColor colour = QColor(40, 40, 40)) : m_colour(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

 private:
  QColor m_colour;
};

// The screen where `widget` lies: whatever is on top of it shows too.
inline QImage grabScreenUnder(QWidget& widget) {
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  return widget.screen()->grabWindow(0, at.x(), at.y(), widget.width(), widget.height()).toImage();
}

}  // namespace dj::test
