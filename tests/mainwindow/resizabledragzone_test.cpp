// The drag zone's own path, taken wherever the window system cannot move
// the window (offscreen here): the window follows the pointer's steps.
#include "mainwindow/resizabledragzone.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <vector>

namespace dj::view {
namespace {

// Counts the mouse events that reach a widget.
class MouseCounter : public QWidget {
 public:
  using QWidget::QWidget;
  // One counter serves all four handlers, as the tests need to know whether something arrived, not
  // what.
  int events = 0;

 protected:
  // The base handlers are not called: they would ignore the event and pass it on to the window.
  // Here it stays accepted and stops at this widget.
  void mousePressEvent(QMouseEvent*) override { ++events; }
  void mouseMoveEvent(QMouseEvent*) override { ++events; }
  void mouseReleaseEvent(QMouseEvent*) override { ++events; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++events; }
};

// The order must match the types table in send(), which is indexed by these values: Release is 2
// and selects MouseButtonRelease.
enum Kind { Press, Move, Release, DoubleClick };

struct Input {
  Kind kind;
  QPoint global;  // screen position
  // For a Move this is the button held down during it; Qt::NoButton makes it a plain hover.
  Qt::MouseButton button = Qt::LeftButton;
};

// Sends one mouse event to the zone as the toolkit delivers it: to the
// widget that holds the pointer, passed to the parents when not accepted.
void send(QWidget* zone, const Input& in) {
  static const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseMove,
                                       QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick};
  // A move event names no button as its cause; the one held down goes into the held set instead.
  const Qt::MouseButton button = in.kind == Move ? Qt::NoButton : in.button;
  Qt::MouseButtons held = Qt::NoButton;
  // A release leaves held empty, since the button is already up when the event arrives. Just the
  // input's own button is ever reported, so a right press in the middle of a left drag does not
  // list the left one.
  if (in.kind == Press || in.kind == DoubleClick) held = in.button;
  if (in.kind == Move) held = in.button;
  // Mapped afresh for each input, because the zone moves with the window. Once the window has
  // followed (12, 3), a pointer at p + (20, 8) is at (208, 20) on the zone, not at (220, 23).
  const QPointF local = zone->mapFromGlobal(QPointF(in.global));
  QMouseEvent event(types[in.kind], local, local, QPointF(in.global), button, held, Qt::NoModifier);
  QApplication::sendEvent(zone, &event);
}

class DragZoneFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a frame pos() and the top left of geometry() are the same point, so the moves can be
    // compared directly.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(200, 150, 400, 300);
    // The counter lies between zone and window: an event the zone does not accept goes to its
    // parent and is counted there. Both are owned through the parent chain and die with the
    // window.
    inner = new MouseCounter(&window);
    inner->setGeometry(0, 0, 400, 300);
    zone = new resizable_drag_zone(inner);
    zone->setGeometry(0, 0, 400, 30);
    window.show();
  }
  // A point on the zone, in screen coordinates.
  QPoint onZone(int x, int y) const { return zone->mapToGlobal(QPoint(x, y)); }

  QWidget window;
  MouseCounter* inner = nullptr;
  resizable_drag_zone* zone = nullptr;
};

TEST_F(DragZoneFallback, TheWindowFollowsTheLeftButtonOnly) {
  const QPoint p = onZone(200, 15);
  const QPoint outside = onZone(200, 200);  // below the zone, on the window
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    // The window's whole displacement after the last input, not the sum of single steps.
    QPoint moved;
  } cases[] = {
      {"left drag of (30, 10) in three steps",
       {{Press, p},
        {Move, p + QPoint(12, 3)},
        {Move, p + QPoint(20, 8)},
        {Move, p + QPoint(30, 10)},
        {Release, p + QPoint(30, 10)}},
       {30, 10}},
      {"right-button drag",
       {{Press, p, Qt::RightButton},
        {Move, p + QPoint(30, 10), Qt::RightButton},
        {Release, p + QPoint(30, 10), Qt::RightButton}},
       {0, 0}},
      {"moves without a press", {{Move, p + QPoint(5, 5)}, {Move, p + QPoint(30, 10)}}, {0, 0}},
      {"release without a press, then moves", {{Release, p}, {Move, p + QPoint(30, 10)}}, {0, 0}},
      {"a release outside the zone ends the drag",
       {{Press, p}, {Move, outside}, {Release, outside}, {Move, outside + QPoint(40, 40)}},
       outside - p},
      {"a right press and release during a left drag change nothing",
       {{Press, p},
        {Move, p + QPoint(10, 0)},
        {Press, p + QPoint(10, 0), Qt::RightButton},
        {Release, p + QPoint(10, 0), Qt::RightButton},
        {Move, p + QPoint(20, 5)},
        {Release, p + QPoint(20, 5)}},
       {20, 5}},
      {"a double click without moving",
       {{Press, p}, {Release, p}, {DoubleClick, p}, {Release, p}, {Move, p + QPoint(30, 10)}},
       {0, 0}},
      {"a press on the resize band falls back to a move",
       {{Press, onZone(200, 2)},
        {Move, onZone(200, 2) + QPoint(-15, 25)},
        {Release, onZone(200, 2) + QPoint(-15, 25)}},
       {-15, 25}},
  };
  // All cases share one zone, so a drag left open by one case would disturb the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint start(200, 150);
    // The points in the table were computed with the window at this position; without the move
    // back they would miss the zone.
    window.move(start);
    ASSERT_EQ(window.pos(), start);
    // Positions are taken where the zone is at the first input, as the
    // pointer's screen positions do not move with the window.
    for (const Input& in : c.inputs) send(zone, in);
    EXPECT_EQ(window.pos() - start, c.moved);
    EXPECT_EQ(inner->events, 0) << "an event went on to the zone's parent";
  }
}

TEST(DragZone, AZoneWithoutParentTakesPressesButMovesNothing) {
  resizable_drag_zone zone;
  zone.setGeometry(300, 300, 100, 20);
  zone.show();
  const QPoint start = zone.pos();
  const QPoint p = zone.mapToGlobal(QPoint(50, 10));
  for (const Input& in :
       {Input{Press, p}, Input{Move, p + QPoint(30, 10)}, Input{Release, p + QPoint(30, 10)}}) {
    const QPointF local = zone.mapFromGlobal(QPointF(in.global));
    // Built here instead of through send(), whose event is gone on return, because the accepted
    // flag must be read after delivery.
    QMouseEvent event(in.kind == Press  ? QEvent::MouseButtonPress
                      : in.kind == Move ? QEvent::MouseMove
                                        : QEvent::MouseButtonRelease,
                      local, local, QPointF(in.global), in.kind == Move ? Qt::NoButton : in.button,
                      in.kind == Release ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &event);
    EXPECT_TRUE(event.isAccepted());
  }
  EXPECT_EQ(zone.pos(), start);
}

TEST_F(DragZoneFallback, ThePointerShowsTheResizeBandAlongTheWindowEdge) {
  // Zone and window coordinates are now the same. The points fit a band five pixels deep: 4 is
  // inside and 5 outside at the near edge, and 295 of 300 is inside at the far one.
  zone->setGeometry(0, 0, 400, 300);  // the whole window
  struct Case {
    QPoint local;
    Qt::CursorShape shape;
  } cases[] = {
      {{200, 150}, Qt::ArrowCursor},     {{2, 150}, Qt::SizeHorCursor},
      {{397, 150}, Qt::SizeHorCursor},   {{200, 4}, Qt::SizeVerCursor},
      {{200, 295}, Qt::SizeVerCursor},   {{1, 1}, Qt::SizeFDiagCursor},
      {{398, 298}, Qt::SizeFDiagCursor}, {{398, 2}, Qt::SizeBDiagCursor},
      {{3, 297}, Qt::SizeBDiagCursor},   {{5, 150}, Qt::ArrowCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local.x() << ", " << c.local.y());
    send(zone, {Move, zone->mapToGlobal(c.local), Qt::NoButton});
    EXPECT_EQ(zone->cursor().shape(), c.shape);
  }
  // A maximised window has no band.
  window.showMaximized();
  // The same point gave the horizontal resize cursor in the table above.
  send(zone, {Move, zone->mapToGlobal(QPoint(2, 150)), Qt::NoButton});
  EXPECT_EQ(zone->cursor().shape(), Qt::ArrowCursor);
}

TEST(DragZone, ATopLevelWithoutNativeWindowTakesTheFallback) {
  // Never shown: there is no native window to ask the window system with.
  QWidget window;
  window.setGeometry(100, 100, 300, 200);
  auto* zone = new resizable_drag_zone(&window);
  zone->setGeometry(0, 0, 300, 20);
  // Guards the premise: a native window would let the zone take another path, and the test would
  // no longer cover the fallback.
  ASSERT_EQ(window.windowHandle(), nullptr);
  const QPoint p = zone->mapToGlobal(QPoint(100, 10));
  for (const Input& in :
       {Input{Press, p}, Input{Move, p + QPoint(7, 3)}, Input{Release, p + QPoint(7, 3)}})
    send(zone, in);
  // The start (100, 100) plus the drag of (7, 3).
  EXPECT_EQ(window.pos(), QPoint(107, 103));
}

}  // namespace
}  // namespace dj::view
