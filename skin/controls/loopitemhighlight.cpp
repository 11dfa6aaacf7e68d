/*
 * Draws a one-pixel frame while marked, and reports both its own mark and its button's toggle
 * through the same signal.
 */
#include "skin/controls/loopitemhighlight.h"

#include <QPainter>

namespace dj::view {

loop_item_highlight::loop_item_highlight(QWidget* parent) : QWidget(parent) {}

QColor loop_item_highlight::outline_colour() { return QColor(142, 10, 141, 255); }

void loop_item_highlight::set_checked(bool checked) {
  // The signal goes out even when the mark is unchanged, so listeners must bear repeats.
  m_checked = checked;
  update();
  emit send_value_checked(checked);
}

void loop_item_highlight::child_checked(bool checked) { emit send_value_checked(checked); }

void loop_item_highlight::paintEvent(QPaintEvent*) {
  if (!m_checked) return;
  QPainter painter(this);
  painter.setPen(QPen(outline_colour(), 1));
  painter.setBrush(Qt::NoBrush);
  // An outline reaches one pixel past the rectangle's size, so one less keeps the right and bottom
  // edges inside the widget.
  painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

}  // namespace dj::view
