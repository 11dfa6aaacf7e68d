#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace dj::audio {

// The frequency response of a parametric EQ filter, drawn in its editor
// pane: the curve the filter hands over (x the frequency in Hz, y the level
// in dB with its sign inverted, so a boost lies above the zero line), the
// zero line, blue lines at the curve's largest level either way and a green
// line at the centre frequency. The vertical scale is symmetric around 0 dB
// and shows at least 24 dB each way, with a fifth of headroom. It computes
// no response itself.
class EqualizerGraphWidget : public QWidget {
 public:
  explicit EqualizerGraphWidget(QWidget* parent = nullptr);

  // Stores the curve and the centre frequency and schedules a repaint.
  void setResponse(const QPainterPath& curve, float centreFrequency);
  const QPainterPath& curve() const { return m_curve; }
  float centreFrequency() const { return m_centreFrequency; }

  // The curve's largest level in dB either way (0 for a flat curve).
  float largestLevel() const;
  // The logical rectangle the curve is drawn in (the painter's window);
  // empty until a curve with a width is set.
  QRectF logicalWindow() const;
  // The caption for a largest level, e.g. "...+/-12.00 dB".
  static QString caption(float largestLevel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush m_curveBrush{Qt::red};
  QPainterPath m_curve;
  float m_centreFrequency = 0.0f;
};

}  // namespace dj::audio
