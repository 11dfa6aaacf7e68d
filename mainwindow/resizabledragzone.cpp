#include "mainwindow/resizabledragzone.h"

#include <QMouseEvent>
#include <QWindow>

namespace dj::view {

namespace {

// The last widget of the zone's chain of parents; none for a zone without a
// parent.
QWidget* topOfParents(const QWidget* zone) {
  QWidget* top = zone->parentWidget();
  while (top && top->parentWidget()) top = top->parentWidget();
  return top;
}

// The native window of a top level, when it has one that is not going away.
QWindow* nativeWindow(QWidget* top) {
  if (!top || !top->isWindow() || !top->testAttribute(Qt::WA_WState_Created) ||
      top->testAttribute(Qt::WA_WState_Hidden))
    return nullptr;
  return top->windowHandle();
}

}  // namespace

resizable_drag_zone::resizable_drag_zone(QWidget* parent) : QWidget(parent) {
  // Moves without a button change the cursor over the resize band.
  setMouseTracking(true);
}

Qt::Edges resizable_drag_zone::resizeEdgesAt(const QWidget* window, const QPoint& globalPos) {
  Qt::Edges edges;
  if (!window || window->isMaximized() || window->isFullScreen()) return edges;
  const QPoint p = window->mapFromGlobal(globalPos);
  if (!window->rect().contains(p)) return edges;
  if (p.x() < kResizeBand) edges |= Qt::LeftEdge;
  if (p.x() >= window->width() - kResizeBand) edges |= Qt::RightEdge;
  if (p.y() < kResizeBand) edges |= Qt::TopEdge;
  if (p.y() >= window->height() - kResizeBand) edges |= Qt::BottomEdge;
  // A window narrower than two bands would have both edges at once.
  if ((edges & Qt::LeftEdge) && (edges & Qt::RightEdge)) edges &= ~Qt::Edges(Qt::RightEdge);
  if ((edges & Qt::TopEdge) && (edges & Qt::BottomEdge)) edges &= ~Qt::Edges(Qt::BottomEdge);
  return edges;
}

void resizable_drag_zone::mousePressEvent(QMouseEvent* event) {
  top_window = topOfParents(this);
  if (event->button() != Qt::LeftButton) return;
  const QPoint global = event->globalPosition().toPoint();
  event->accept();
  // The window manager moves and resizes with its own snapping and screen
  // edges, and on Wayland only it can. It then holds the pointer until the
  // release, so the zone sees neither the moves nor the release and must
  // not start a drag of its own.
  if (QWindow* window = nativeWindow(top_window)) {
    const Qt::Edges edges = resizeEdgesAt(top_window, global);
    if (edges && window->startSystemResize(edges)) return;
    if (window->startSystemMove()) return;
  }
  dragging = true;
  last_global_pos = global;
}

void resizable_drag_zone::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (!dragging) {
    if (event->buttons() == Qt::NoButton) updateResizeCursor(global);
    return;
  }
  if (top_window) {
    top_window->move(top_window->pos() + (global - last_global_pos));
    last_global_pos = global;
  }
  event->accept();
}

void resizable_drag_zone::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging = false;
  event->accept();
}

void resizable_drag_zone::updateResizeCursor(const QPoint& globalPos) {
  const Qt::Edges edges = resizeEdgesAt(topOfParents(this), globalPos);
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling =
        edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else if (testAttribute(Qt::WA_SetCursor)) {
    unsetCursor();
  }
}

}  // namespace dj::view
