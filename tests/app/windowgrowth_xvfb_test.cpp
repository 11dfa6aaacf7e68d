// A window's first growth on a real X server: with its backing store made
// for the whole screen as it was shown, the repaint faults in only the
// pages the larger window adds; a window shown without makes a new store
// as it grows and faults in every page of it. The GUI thread's minor
// faults over the growth tell the two apart.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "app/windowsize.h"
#include "tests/support/screenshot.h"

namespace {

constexpr int kWaitMs = 30000;

class PaintedWindow : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor(40, 40, 52));
    ++paints;
  }
};

long threadFaults() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return use.ru_minflt;
}

// The GUI thread's minor faults while the shown window grows to `to` and
// repaints.
long faultsOfGrowth(PaintedWindow& window, const QSize& to) {
  const int before = window.paints;
  const long faults = threadFaults();
  window.resize(to);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.paints > before; }, kWaitMs));
  return threadFaults() - faults;
}

bool showAndPaint(PaintedWindow& window, const QSize& size, bool storeForScreen) {
  window.resize(size);
  window.show();
  if (storeForScreen) dj::main::size_backing_store_for(&window, window.screen()->size());
  return QTest::qWaitForWindowExposed(&window, kWaitMs) &&
         QTest::qWaitFor([&] { return window.paints > 0; }, kWaitMs);
}

}  // namespace

TEST(WindowGrowth, TheFirstGrowthKeepsTheStoreMadeForTheScreen) {
  const QSize from(1600, 900);
  const QSize to(1920, 1040);
  const long pages = long(to.width()) * to.height() * 4 / 4096;  // the grown window's

  PaintedWindow plain;
  ASSERT_TRUE(showAndPaint(plain, from, false));
  const long remade = faultsOfGrowth(plain, to);
  plain.hide();
  if (remade < pages * 3 / 4)
    GTEST_SKIP() << "a window's store here takes no new memory as it grows (" << remade
                 << " faults for " << pages << " pages)";

  PaintedWindow sized;
  ASSERT_TRUE(showAndPaint(sized, from, true));
  const long kept = faultsOfGrowth(sized, to);
  EXPECT_LT(kept, pages / 2) << "faults: " << kept << " with the store made for the screen, "
                             << remade << " without, for " << pages << " pages";
  EXPECT_EQ(sized.size(), to);
  EXPECT_FALSE(dj::test::saveScreenshot("window_growth", sized).isEmpty());
}
