#include "browser/views/trackitemeditor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace dj::dbase {

TrackItemEditor::TrackItemEditor(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Within a pixel of the corner the gradient ends: the editor shows its
  // second colour.
  QRadialGradient gradient(QPointF(0, 0), 0.8);
  gradient.setColorAt(0.5, QColor(64, 64, 63));
  gradient.setColorAt(1, QColor(47, 86, 94));
  QPalette colours = palette();
  colours.setBrush(QPalette::All, QPalette::Window, QBrush(gradient));
  setPalette(colours);
  setAutoFillBackground(true);
}

QSize TrackItemEditor::sizeHint() const { return painter.sizeHint(); }

void TrackItemEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().brush(QPalette::Window));
  painter.paint(&p, rect(), palette(), TrackItemPainter::Stars);
}

void TrackItemEditor::mouseMoveEvent(QMouseEvent* event) {
  const int x = int(event->position().x());
  const int maximum = painter.maximum();
  // One star's width; a painter narrower than its stars has none, and the
  // rating stays.
  const int star = maximum > 0 ? painter.sizeHint().width() / maximum : 0;
  if (x < 0 || star <= 0) return;
  const int value = x == 0 ? 0 : x / star + 1;
  if (value > maximum || value == painter.value()) return;
  painter.setValue(value);
  update();
}

void TrackItemEditor::mousePressEvent(QMouseEvent*) { emit editingFinished(); }

void TrackItemEditor::mouseReleaseEvent(QMouseEvent*) {}

}  // namespace dj::dbase
