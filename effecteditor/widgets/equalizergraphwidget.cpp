/*
 * Draws a filter's response curve, scaled to the widget, with guide lines and a caption.
 * setResponse stores the curve and asks for a repaint; paintEvent then works out the scale and the
 * peak level afresh from the curve's bounding box, so no derived value can go stale.
 */
#include "effecteditor/widgets/equalizergraphwidget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace dj::audio {

EqualizerGraphWidget::EqualizerGraphWidget(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent has to fill the whole widget, even when
  // there is no curve.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void EqualizerGraphWidget::setResponse(const QPainterPath& curve, float centreFrequency) {
  m_curve = curve;
  m_centreFrequency = centreFrequency;
  update();
}

// The greater distance of the curve's top or bottom from 0. A flat curve gives 0 whatever its
// level, which also suppresses the caption.
float EqualizerGraphWidget::largestLevel() const {
  const QRectF bounds = m_curve.boundingRect();
  if (bounds.height() == 0.0) return 0.0f;
  return float(std::max(std::fabs(bounds.top()), std::fabs(bounds.bottom())));
}

QRectF EqualizerGraphWidget::logicalWindow() const {
  const QRectF bounds = m_curve.boundingRect();
  // A curve without a width (none yet, or one point) has no scale.
  if (m_curve.isEmpty() || !(bounds.width() > 0.0) || !std::isfinite(bounds.height()))
    return QRectF();
  // A flat curve has no height to scale by, so it gets a window of 2 units with the curve in the
  // middle.
  if (bounds.height() == 0.0) return QRectF(bounds.left(), bounds.top() - 1.0, bounds.width(), 2.0);
  // The bound is negative, so min picks the larger window: a peak of 30 gives -36 and a height of
  // 72, a peak of 6 stays at -24 and 48. Zero is always in the middle.
  const int bound = int(std::min(-1.2f * largestLevel(), -24.0f));
  return QRectF(bounds.left(), bound, bounds.width(), 2.0 * std::abs(bound));
}

QString EqualizerGraphWidget::caption(float largestLevel) {
  return QStringLiteral("green line represents Fc blue lines mean +/-") +
         QString::number(double(largestLevel), 'f', 2) + QStringLiteral(" dB");
}

void EqualizerGraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRectF window = logicalWindow();
  if (window.isEmpty()) return;  // nothing to scale yet: background only
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = m_curve.boundingRect();
  const double x = bounds.left();
  const double w = bounds.width();
  // The window takes integer coordinates; the frequency axis is in whole Hz.
  painter.setWindow(window.toRect());
  const float level = largestLevel();
  // Every line one pixel wide, whatever the scale.
  auto hairline = [](QColor colour) { return QPen(colour, 0); };
  painter.setPen(hairline(Qt::black));
  const bool flat = bounds.height() == 0.0;
  if (!flat) {
    painter.setPen(hairline(Qt::blue));
    painter.drawLine(QPointF(x, -level), QPointF(x + 1000.0, -level));
    painter.drawLine(QPointF(x, level), QPointF(x + 1000.0, level));
    // A frequency of zero or less means no centre line.
    if (m_centreFrequency > 0.0f) {
      painter.setPen(hairline(Qt::green));
      painter.drawLine(QPointF(m_centreFrequency, -level), QPointF(m_centreFrequency, level));
    }
    painter.setPen(hairline(Qt::black));
  }
  painter.drawLine(QPointF(x, 0.0), QPointF(x + w, 0.0));
  painter.setPen(QPen(m_curveBrush, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(m_curve);
  // Back to widget pixels, or the caption's place and letters would be scaled like the curve.
  painter.setWindow(rect());
  painter.setPen(Qt::black);
  if (level != 0.0f) painter.drawText(QPoint(30, 10), caption(level));
}

}  // namespace dj::audio
