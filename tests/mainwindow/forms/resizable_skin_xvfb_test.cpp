// The main window form painted in a real X window at 1280 x 800: the
// status bar's black around its elements and the one-pixel rule under the
// deck row.
#include <gtest/gtest.h>

#include <QImage>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>

#include "mainwindow/resizableskinview.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/catalogue/visuals.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

constexpr int kResizableFormWaitMs = 20000;

TEST(MainFormOnScreen, TheStatusBarIsBlackAndTheRuleIsOneGreyPixel) {
  test::TestEngine engine;
  resizable_skin_view window;
  window.setGeometry(0, 0, 1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kResizableFormWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window.size() == QSize(1280, 800); }, kResizableFormWaitMs));
  Ui::resizable_skin& f = *window.form();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.widget_10->isVisible(); }, kResizableFormWaitMs));

  const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("main-form-1280x800"), shot).isEmpty());

  // The status bar: black everywhere but the grip and the window's status
  // elements (the progress bar and the totals).
  const QRect bar(f.statusBar->mapTo(&window, QPoint(0, 0)), f.statusBar->size());
  auto inWindow = [&](QWidget* w) {
    return w && w->isVisible() ? QRect(w->mapTo(&window, QPoint(0, 0)), w->size()) : QRect();
  };
  const QRect grip = inWindow(f.statusBar->findChild<QSizeGrip*>());
  const QRect progress = inWindow(f.statusBar->findChild<progress_visual*>());
  const QRect totals = inWindow(f.statusBar->findChild<textzone_total_info*>());
  ASSERT_FALSE(progress.isEmpty());
  int notBlack = 0;
  for (int y = bar.top(); y <= bar.bottom(); ++y)
    for (int x = bar.left(); x <= bar.right(); ++x)
      if (!grip.contains(x, y) && !progress.contains(x, y) && !totals.contains(x, y) &&
          shot.pixel(x, y) != qRgb(0, 0, 0))
        ++notBlack;
  EXPECT_EQ(notBlack, 0);

  // The rule: one row of #333333 between the two side ends, its neighbours
  // not of that colour.
  const QRect rule(f.line_7->mapTo(&window, QPoint(0, 0)), f.line_7->size());
  const QRect leftEnd(f.widget_10->mapTo(&window, QPoint(0, 0)), f.widget_10->size());
  const QRect rightEnd(f.widget_14->mapTo(&window, QPoint(0, 0)), f.widget_14->size());
  ASSERT_EQ(rule.height(), 1);
  EXPECT_EQ(rule.left(), leftEnd.right() + 1);
  EXPECT_EQ(rule.right() + 1, rightEnd.left());
  int grey = 0;
  for (int x = rule.left(); x <= rule.right(); ++x)
    grey += shot.pixel(x, rule.top()) == qRgb(0x33, 0x33, 0x33);
  EXPECT_EQ(grey, rule.width());
  const QRgb above = shot.pixel(rule.center().x(), rule.top() - 1);
  const QRgb below = shot.pixel(rule.center().x(), rule.top() + 1);
  EXPECT_NE(above, qRgb(0x33, 0x33, 0x33));
  EXPECT_NE(below, qRgb(0x33, 0x33, 0x33));
}

}  // namespace
}  // namespace dj::view
