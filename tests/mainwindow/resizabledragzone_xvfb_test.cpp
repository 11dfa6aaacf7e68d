// Moving and resizing the frameless window with the real pointer, on a
// virtual X server: alone, where the zone and the size grip move and resize
// the window themselves, and with a window manager, which does both.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>

#include "mainwindow/resizabledragzone.h"
#include "tests/support/screenshot.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace dj::view {
namespace {

constexpr int kWaitMs = 20000;

// A frameless window with zones across its top and down both sides and a
// status bar with its size grip, away from the screen's edges.
class ZoneWindow : public QMainWindow {
 public:
  ZoneWindow() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto* centre = new QWidget(this);
    auto* grid = new QGridLayout(centre);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    top = zone(centre, QColor(0x30, 0x60, 0xa0));
    left = zone(centre, QColor(0x60, 0x30, 0x30));
    right = zone(centre, QColor(0x60, 0x30, 0x30));
    top->setFixedHeight(24);
    left->setFixedWidth(16);
    right->setFixedWidth(16);
    auto* body = new QWidget(centre);
    body->setAutoFillBackground(true);
    body->setPalette(QColor(0x20, 0x20, 0x20));
    grid->addWidget(top, 0, 0, 1, 3);
    grid->addWidget(left, 1, 0);
    grid->addWidget(body, 1, 1);
    grid->addWidget(right, 1, 2);
    setCentralWidget(centre);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->showMessage(QStringLiteral("status"));
    setGeometry(600, 300, 640, 400);
  }
  resizable_drag_zone* top = nullptr;
  resizable_drag_zone* left = nullptr;
  resizable_drag_zone* right = nullptr;

  // The centre of the size grip on the screen.
  QPoint grip() const {
    const QSizeGrip* sizeGrip = statusBar()->findChild<QSizeGrip*>();
    return sizeGrip ? sizeGrip->mapToGlobal(sizeGrip->rect().center()) : QPoint();
  }

 private:
  static resizable_drag_zone* zone(QWidget* parent, const QColor& colour) {
    auto* z = new resizable_drag_zone(parent);
    z->setAutoFillBackground(true);
    z->setPalette(colour);
    return z;
  }
};

class WindowDrag : public ::testing::Test {
 protected:
  void show() {
    ASSERT_TRUE(input.isOpen());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitMs));
    settle();
    input.watchGrabs(&window);
  }
  // Waits until the toolkit's idea of the window is the server's.
  void settle() {
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return window.geometry() == input.serverGeometry(&window); }, kWaitMs))
        << "the window's geometry did not settle: toolkit " << test::describe(window.geometry())
        << ", server " << test::describe(input.serverGeometry(&window));
  }
  QPoint on(QWidget* widget, QPoint local) const { return widget->mapToGlobal(local); }

  dj::test::XInput input;
  ZoneWindow window;
};

TEST_F(WindowDrag, AloneTheZoneMovesTheWindowByThePointersPath) {
  show();
  const QRect before = window.geometry();
  input.moveTo(on(window.top, {300, 12})).press().moveBy({30, 10}, 5).release();
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window.pos() == before.topLeft() + QPoint(30, 10); }, kWaitMs))
      << "moved by (" << (window.x() - before.x()) << ", " << (window.y() - before.y()) << ")";
  EXPECT_EQ(window.size(), before.size());
  test::saveScreenScreenshot(QStringLiteral("dragzone_alone_move"));
}

TEST_F(WindowDrag, AloneTheSizeGripResizesTheWindow) {
  show();
  const QRect before = window.geometry();
  input.moveTo(window.grip()).press().moveBy({100, 50}, 5).release();
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window.size() == before.size() + QSize(100, 50); }, kWaitMs))
      << "size " << window.width() << " x " << window.height();
  EXPECT_EQ(window.pos(), before.topLeft());
  test::saveScreenScreenshot(QStringLiteral("dragzone_alone_grip"));
}

class WindowDragManaged : public WindowDrag {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
  }
  // The manager takes the pointer after the press and gives it back after
  // the release; then the window's last geometry reaches the toolkit.
  void dragWithManager(QPoint from, QPoint delta) {
    input.moveTo(from).press().waitForGrab().moveBy(delta, 5).release().waitForPointerFree();
    ASSERT_TRUE(input.play()) << input.failure().toStdString();
    settle();
  }
  dj::test::WindowManager manager;
};

TEST_F(WindowDragManaged, TheManagerMovesTheWindow) {
  show();
  const QRect before = window.geometry();
  dragWithManager(on(window.top, {300, 12}), {60, 20});
  const QPoint moved = window.pos() - before.topLeft();
  EXPECT_GE(moved.x(), 45);
  EXPECT_LE(moved.x(), 60);
  EXPECT_GE(moved.y(), 15);
  EXPECT_LE(moved.y(), 20);
  EXPECT_EQ(window.size(), before.size());
  test::saveScreenScreenshot(QStringLiteral("dragzone_managed_move"));
}

TEST_F(WindowDragManaged, TheEdgeBandsResizeThroughTheManager) {
  show();
  QRect before = window.geometry();
  // The left band, 50 pixels outward: wider, the right edge stays.
  dragWithManager(on(window.left, {2, 150}), {-50, 0});
  EXPECT_GE(window.width() - before.width(), 40);
  EXPECT_LE(window.width() - before.width(), 50);
  EXPECT_EQ(window.geometry().right(), before.right());
  EXPECT_EQ(window.height(), before.height());
  test::saveScreenScreenshot(QStringLiteral("dragzone_managed_left_band"));

  // The top band, 50 pixels up: taller, the bottom edge stays.
  before = window.geometry();
  dragWithManager(on(window.top, {300, 2}), {0, -50});
  EXPECT_GE(window.height() - before.height(), 40);
  EXPECT_LE(window.height() - before.height(), 50);
  EXPECT_EQ(window.geometry().bottom(), before.bottom());
  EXPECT_EQ(window.width(), before.width());
  test::saveScreenScreenshot(QStringLiteral("dragzone_managed_top_band"));
}

TEST_F(WindowDragManaged, TheSizeGripResizesThroughTheManager) {
  show();
  const QRect before = window.geometry();
  // Qt's size grip resizes the window itself on X11, also under a window
  // manager; the manager only sees the new size.
  input.moveTo(window.grip()).press().moveBy({100, 50}, 5).release().waitForPointerFree();
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  settle();
  EXPECT_EQ(window.size(), before.size() + QSize(100, 50));
  EXPECT_EQ(window.pos(), before.topLeft());
  test::saveScreenScreenshot(QStringLiteral("dragzone_managed_grip"));
}

}  // namespace
}  // namespace dj::view
