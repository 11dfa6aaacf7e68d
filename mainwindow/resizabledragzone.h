#pragma once

#include <QPoint>
#include <QWidget>

class QMouseEvent;

namespace dj::view {

// A strip of the frameless main window by which the user moves it. A left
// press asks the window manager to move the window, or to resize it when the
// press is within a few pixels of the window's outer edge; where the window
// system cannot (no window manager, offscreen), the zone moves the window by
// the pointer's steps itself until the left button is released. Mouse events
// on a zone never reach its parents.
class resizable_drag_zone : public QWidget {
  Q_OBJECT
 public:
  explicit resizable_drag_zone(QWidget* parent = nullptr);

  // Width of the band along the window's outer edge where a press resizes.
  static constexpr int kResizeBand = 5;

  // The window edges within the resize band at a screen position of a
  // window: none, one edge, or the two edges of a corner.
  static Qt::Edges resizeEdgesAt(const QWidget* window, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // True between a left press that the zone handles itself and the next
  // left release.
  bool dragging = false;
  // The pointer's screen position at the press, then after each step.
  QPoint last_global_pos;
  // The top-level widget that a drag moves, found anew on every press; not
  // owned.
  QWidget* top_window = nullptr;

 private:
  void updateResizeCursor(const QPoint& globalPos);
};

}  // namespace dj::view
