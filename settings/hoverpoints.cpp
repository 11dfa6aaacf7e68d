/*
 * Lets the user edit a list of points with the mouse on top of a widget that knows nothing about
 * them. The event filter receives the widget's events first: a press picks, adds or removes a
 * point, a move drags the current one, and a release lets go. Each of these edits ends in
 * firePointChange, which restores the sort order and emits pointsChanged, and that signal also
 * repaints the widget. On a paint event the widget draws itself first and the points follow.
 * m_points and m_locks are parallel lists, so inserting or removing in one needs the same in the
 * other.
 */
#include "settings/hoverpoints.h"

#include <QCoreApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

// The widget is also the QObject parent, so this object is deleted along with it. The connecting
// line is red for circles and blue for another shape.
HoverPoints::HoverPoints(QWidget* widget, int shape)
    : QObject(widget),
      m_widget(widget),
      m_shape(shape),
      m_pointPen(QBrush(QColor(255, 255, 255, 191)), 1, Qt::SolidLine, Qt::SquareCap,
                 Qt::BevelJoin),
      m_pointBrush(QColor(191, 191, 191, 127)),
      m_connectionPen(
          QBrush(shape == CircleShape ? QColor(255, 0, 0, 220) : QColor(0, 0, 255, 220)), 4,
          Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin) {
  widget->installEventFilter(this);
  widget->setAttribute(Qt::WA_AcceptTouchEvents);
  // Anything that emits pointsChanged gets its repaint here. setPoints emits nothing, so a caller
  // who wants the new points shown at once calls Update().
  connect(this, &HoverPoints::pointsChanged, widget, qOverload<>(&QWidget::update));
}

void HoverPoints::Update() { m_widget->update(); }

// The repaint makes the points appear or vanish: while disabled, the filter lets paint events
// through to the widget alone.
void HoverPoints::setEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  m_widget->update();
}

// Replaces the flags of the point and ignores an index outside the list. Flags combine, so
// LockToLeft | LockToTop (1 + 4 = 5) holds a point in the top left corner. The point does not move
// now; the lock takes effect at its next drag. A nonzero lock also keeps a right click from
// removing the point.
void HoverPoints::setLock(int index, unsigned flags) {
  if (index >= 0 && index < m_locks.size()) m_locks[index] = flags;
}

QRectF HoverPoints::boundingRect() const {
  if (m_bounds.width() <= 0 || m_bounds.height() <= 0) return QRectF(m_widget->rect());
  return m_bounds;
}

// Clamps a point into the bounds and then to its locked edges. With bounds from (0, 0) to (100,
// 50), an unlocked (120, -3) becomes (100, 0), and (40, 20) with LockToLeft becomes (0, 20). Left
// is tested before right and top before bottom, so the first wins if both are set.
QPointF HoverPoints::bound(const QPointF& point, unsigned lock) const {
  const QRectF r = boundingRect();
  QPointF p = point;
  const double left = r.left(), right = r.left() + r.width();
  const double top = r.top(), bottom = r.top() + r.height();
  if (p.x() < left || (lock & LockToLeft))
    p.setX(left);
  else if (p.x() > right || (lock & LockToRight))
    p.setX(right);
  if (p.y() < top || (lock & LockToTop))
    p.setY(top);
  else if (p.y() > bottom || (lock & LockToBottom))
    p.setY(bottom);
  return p;
}

void HoverPoints::setPoints(const QPolygonF& points) {
  m_points.clear();
  for (const QPointF& p : points) m_points << bound(p, 0);
  m_locks = QVector<unsigned>(m_points.size(), 0u);
}

// The first point, in list order, whose circle or square holds position.
int HoverPoints::hit(const QPointF& position) const {
  for (int i = 0; i < m_points.size(); ++i) {
    const QPointF& p = m_points.at(i);
    // The shape is centred on the point: at the size of 11, a point at (50, 50) reaches from 44.5
    // to 55.5 both ways. A press at (55, 55) hits the square but misses the circle, being about
    // 7.1 from the centre with a radius of 5.5.
    const QRectF square(p.x() - m_pointSize.width() / 2, p.y() - m_pointSize.height() / 2,
                        m_pointSize.width(), m_pointSize.height());
    QPainterPath shape;
    if (m_shape == CircleShape)
      shape.addEllipse(square);
    else
      shape.addRect(square);
    if (shape.contains(position)) return i;
  }
  return -1;
}

// A press close to the line between two neighbours (less than 5 pixels from
// it, strictly between their x) adds a point there.
bool HoverPoints::addPoint(const QPointF& position) {
  // With a sort order set, the new point goes before the first one that lies beyond it, which
  // keeps the list sorted.
  int index = 0;
  if (m_sortOrder == XSort) {
    for (int i = 0; i < m_points.size(); ++i)
      if (m_points.at(i).x() > position.x()) {
        index = i;
        break;
      }
  } else if (m_sortOrder == YSort) {
    for (int i = 0; i < m_points.size(); ++i)
      if (m_points.at(i).y() > position.y()) {
        index = i;
        break;
      }
  }
  bool near = false;
  for (int i = 0; i + 1 < m_points.size() && !near; ++i) {
    const QPointF a = m_points.at(i), b = m_points.at(i + 1);
    // Segments that do not span the press in x are passed over, so a vertical segment, or one
    // running from right to left, takes no new point.
    if (!(a.x() < position.x() && position.x() < b.x())) continue;
    const float dx = float(b.x() - a.x()), dy = float(b.y() - a.y());
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) continue;
    // The cross product divided by the length is the distance to the straight line through both
    // points, even where a curve is drawn. For (0, 0) and (100, 0), a press at (50, 3) gives |0 *
    // 50 - 100 * 3| / 100 = 3, which is near enough.
    const float distance =
        std::fabs(dy * float(position.x() - a.x()) - dx * float(position.y() - a.y())) / length;
    near = distance < 5.0f;
  }
  if (!near) return false;
  m_points.insert(index, position);
  m_locks.insert(index, 0u);
  // The new point becomes the current one, so the same press can go on to drag it. This has to be
  // set before firePointChange, which follows the current point through the sort.
  m_currentIndex = index;
  firePointChange();
  return true;
}

bool HoverPoints::eventFilter(QObject* object, QEvent* event) {
  // m_widget is null while the widget paints itself, so the paint event sent again below falls
  // through here instead of looping.
  if (object != m_widget || !m_enabled) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      const QPointF position(at.x(), at.y());
      const int index = hit(position);
      if (mouse->button() == Qt::LeftButton) {
        // A point can be picked even when editing is off, but the move branch then leaves it in
        // place.
        if (index >= 0) {
          m_currentIndex = index;
          return true;
        }
        if (!m_editable) return false;
        return addPoint(position);
      }
      if (mouse->button() == Qt::RightButton) {
        if (index < 0 || !m_editable) return false;
        // A locked point stays, though the press is still consumed and the points are still
        // announced.
        if (m_locks.value(index) == 0) {
          m_locks.remove(index);
          m_points.remove(index);
          // firePointChange reads the point at m_currentIndex, so an index past the new end has to
          // become -1 first. Removing the last of three points while it is current leaves two
          // points and index 2, which is reset.
          if (m_currentIndex >= m_points.size()) m_currentIndex = -1;
        }
        firePointChange();
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease:
      m_currentIndex = -1;
      return false;
    case QEvent::MouseMove:
      // The index is checked against the size because setPoints may have put in a shorter list
      // during the drag.
      if (m_editable && m_currentIndex >= 0 && m_currentIndex < m_points.size()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        m_points[m_currentIndex] = bound(QPointF(at.x(), at.y()), m_locks.value(m_currentIndex));
        firePointChange();
      }
      // Moves and releases are passed on, so the widget still gets them for its own use.
      return false;
    case QEvent::Paint: {
      // The widget (and the filters installed before this one) paint first.
      QWidget* widget = m_widget;
      m_widget = nullptr;
      QCoreApplication::sendEvent(widget, event);
      // Restored before paintPoints, which opens its painter on m_widget.
      m_widget = widget;
      paintPoints();
      // The widget has already painted, so the event stops here; passing it on would paint the
      // widget a second time, over the points.
      return true;
    }
    default:
      return false;
  }
}

void HoverPoints::paintPoints() {
  QPainter painter(m_widget);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_connectionPen.style() != Qt::NoPen && m_connection != NoConnection && !m_points.isEmpty()) {
    painter.setPen(m_connectionPen);
    if (m_connection == CurveConnection) {
      QPainterPath path;
      path.moveTo(m_points.at(0));
      for (int i = 1; i < m_points.size(); ++i) {
        const QPointF q = m_points.at(i - 1), p = m_points.at(i);
        // Both control points sit halfway in x, at the heights of the two ends. From (0, 0) to
        // (100, 50) they are (50, 0) and (50, 50), which gives an S-curve that is level at each
        // point.
        const double middle = q.x() + (p.x() - q.x()) / 2;
        path.cubicTo(QPointF(middle, q.y()), QPointF(middle, p.y()), p);
      }
      painter.drawPath(path);
    } else {
      painter.drawPolyline(m_points);
    }
  }
  // Points are drawn after the line so that they lie on top of it.
  painter.setPen(m_pointPen);
  painter.setBrush(m_pointBrush);
  for (const QPointF& p : m_points) {
    const QRectF square(p.x() - m_pointSize.width() / 2, p.y() - m_pointSize.height() / 2,
                        m_pointSize.width(), m_pointSize.height());
    if (m_shape == CircleShape)
      painter.drawEllipse(square);
    else
      painter.drawRect(square);
  }
}

// After every edit: sorted again (the dragged point keeps being the
// current one), then announced.
void HoverPoints::firePointChange() {
  if (m_sortOrder != NoSort) {
    QPointF current;
    // The position is remembered because sorting moves points to other indexes. If the middle one
    // of x = 10, 20, 30 is dragged to 35, the order becomes 10, 30, 35 and the search below
    // changes the index from 1 to 2, so the drag stays with the same point.
    if (m_currentIndex != -1) current = m_points.at(m_currentIndex);
    if (m_sortOrder == XSort)
      std::sort(m_points.begin(), m_points.end(),
                [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    else
      std::sort(m_points.begin(), m_points.end(),
                [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    if (m_currentIndex != -1) {
      for (int i = 0; i < m_points.size(); ++i)
        if (std::fabs(m_points.at(i).x() - current.x()) < 1e-12 &&
            std::fabs(m_points.at(i).y() - current.y()) < 1e-12) {
          m_currentIndex = i;
          break;
        }
    }
  }
  // Sent after sorting, so receivers get the points in order when a sort order is set.
  emit pointsChanged(m_points);
}
