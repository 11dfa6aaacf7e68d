/*
 * Builds the crossfader canvas and paints its shade and frame. The constructor creates the two
 * point sets and passes on changes from either through the one colorsChanged signal. paintEvent
 * keeps the shade in an image and redraws it only after a resize.
 */
#include "settings/mixerwidget.h"

#include <QPainter>
#include <QPalette>

#include "settings/hoverpoints.h"

namespace {

// The ends are locked by index, so start needs four points in order from left to right.
void setUpDeck(HoverPoints* points, const QPolygonF& start) {
  points->setConnection(HoverPoints::LineConnection);
  points->setPoints(start);
  points->setLock(0, HoverPoints::LockToLeft);
  points->setLock(3, HoverPoints::LockToRight);
  points->setSortOrder(HoverPoints::XSort);
}

}  // namespace

MixerWidget::MixerWidget(QWidget* parent) : QWidget(parent) {
  QLinearGradient background(1, 0, 1, 1);
  background.setCoordinateMode(QGradient::StretchToDeviceMode);
  background.setColorAt(0, QColor("#1c1c1c"));
  background.setColorAt(1, QColor("#3d3e40"));
  QPalette palette = this->palette();
  palette.setBrush(backgroundRole(), QBrush(background));
  setAutoFillBackground(true);
  setPalette(palette);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  m_deckA = new HoverPoints(this, HoverPoints::CircleShape);
  // The points sit at thirds of the 250 pixel width from sizeHint. Since y grows downwards, deck A
  // starts at the bottom and rises in the middle third; deck B mirrors it.
  setUpDeck(m_deckA, QPolygonF{{0, 100}, {250.0 / 3, 100}, {500.0 / 3, 0}, {250, 0}});
  connect(m_deckA, &HoverPoints::pointsChanged, this, &MixerWidget::colorsChanged);
  m_deckB = new HoverPoints(this, HoverPoints::RectangleShape);
  setUpDeck(m_deckB, QPolygonF{{0, 0}, {250.0 / 3, 0}, {500.0 / 3, 100}, {250, 100}});
  // Replaces the policy set above: the height now stays at the hinted 100 pixels.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(m_deckB, &HoverPoints::pointsChanged, this, &MixerWidget::colorsChanged);
}

void MixerWidget::paintEvent(QPaintEvent*) {
  if (m_shade.isNull() || m_shade.size() != size()) {
    m_shade = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_shade.fill(0);
    QPainter shade(&m_shade);
    // Black, its opacity falling from full at the top to none at the bottom.
    shade.fillRect(m_shade.rect(), Qt::black);
    // This mode keeps the black already drawn and multiplies its opacity by that of the gradient,
    // so halfway down about half is left.
    shade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    shade.fillRect(m_shade.rect(), fade);
  }
  QPainter painter(this);
  painter.drawImage(0, 0, m_shade);
  painter.setPen(QColor(146, 146, 146));
  // The outline falls one pixel beyond the given size, so 1 is taken off to keep the right and
  // bottom edges visible.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}
