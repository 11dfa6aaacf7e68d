#pragma once

#include <QBrush>
#include <QObject>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

class QWidget;

// Draggable control points drawn over a widget: attached to the widget as
// an event filter, it paints the points and the line through them after the
// widget has painted itself, and turns mouse presses and moves on the widget
// into point edits (drag, add near the line, right-click to remove).
class HoverPoints : public QObject {
  Q_OBJECT
 public:
  enum PointShape { CircleShape = 0, RectangleShape = 1 };
  enum SortType { NoSort = 0, XSort = 1, YSort = 2 };
  enum ConnectionType { NoConnection = 0, LineConnection = 1, CurveConnection = 2 };
  // Per point index: the edge of the bounds a point there is held at.
  enum LockType { LockToLeft = 1, LockToRight = 2, LockToTop = 4, LockToBottom = 8 };

  HoverPoints(QWidget* widget, int shape);

  bool eventFilter(QObject* object, QEvent* event) override;

  QPolygonF points() const { return m_points; }
  // Replaces the points, each held inside the bounds, all unlocked. Sends
  // nothing and sorts nothing.
  void setPoints(const QPolygonF& points);

  void setLock(int index, unsigned flags);
  unsigned lock(int index) const { return m_locks.value(index); }
  void setSortOrder(int order) { m_sortOrder = order; }
  void setConnection(int connection) { m_connection = connection; }
  void setEditable(bool editable) { m_editable = editable; }
  bool editable() const { return m_editable; }
  // The area the points stay in; an empty one means the widget's rectangle.
  void setBoundingRect(const QRectF& bounds) { m_bounds = bounds; }
  int currentIndex() const { return m_currentIndex; }

 signals:
  void pointsChanged(const QPolygonF& points);

 public slots:
  void Update();
  void setEnabled(bool enabled);
  void setDisabled(bool disabled) { setEnabled(!disabled); }

 private:
  QRectF boundingRect() const;
  QPointF bound(const QPointF& point, unsigned lock) const;
  int hit(const QPointF& position) const;
  bool addPoint(const QPointF& position);
  void paintPoints();
  void firePointChange();

  QWidget* m_widget;
  QRectF m_bounds;
  int m_shape;
  int m_sortOrder = NoSort;
  int m_connection = CurveConnection;
  QVector<unsigned> m_locks;
  QSizeF m_pointSize{11, 11};
  int m_currentIndex = -1;
  bool m_editable = true;
  bool m_enabled = true;
  QPen m_pointPen;
  QBrush m_pointBrush;
  QPen m_connectionPen;
  QPolygonF m_points;
};
