/*
 * Lays strips of loop and hot cue buttons out at several widths in one window, feeds a loop length
 * to the channel 1 strip and reads the screen back to see which button is outlined. The check
 * reads real pixels, so the test stops on any platform but xcb, and it waits for the window to be
 * exposed before feeding the value. Frame corners are mapped into the hub's coordinates because
 * the same points then index the grabbed image.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "skin/controls/buttonview.h"
#include "skin/controls/loopitemhighlight.h"
#include "skin/controls/resizableelementpanel.h"
#include "skin/controls/resizablelooppanel.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;
using namespace dj::view;

namespace {

// The order sets each button's slot and must match the frames the test looks up: 16 is entry 9 and
// 8 is entry 8.
const char* const kLoopImages[] = {"1_32", "1_16", "1_8", "1_4", "1_2", "1",
                                   "2",    "4",    "8",   "16",  "32"};

resizable_loop_panel* loopStrip(QWidget* parent, int channel, int width, int y) {
  auto* strip = new resizable_loop_panel(parent, channel);
  strip->setGeometry(10, y, width, 29);
  for (int i = 0; i < 11; ++i) {
    auto* button =
        new button_view(strip, QStringLiteral("buttons/2d_track_loop_fixed_%1;%2;loop;0;;;;;;;;")
                                   .arg(QLatin1String(kLoopImages[i]))
                                   .arg(channel));
    button->setFixedSize(28, 25);
    // Eleven buttons of 28 pixels span 308, so of the widths used only 333 holds them all as
    // placed here.
    button->move(i * 28, 2);
  }
  return strip;
}

resizable_element_panel* cueStrip(QWidget* parent, int width, int y) {
  auto* strip = new resizable_element_panel(parent, 2);
  strip->setGeometry(10, y, width, 26);
  for (int i = 1; i <= 5; ++i) {
    auto* button = new button_view(
        strip, QStringLiteral("buttons/2d_track_hotcue_%1;2;hot_cue;%1;;;;;;;;").arg(i));
    button->setFixedSize(25, 24);
    // Cue numbers start at 1 but positions at 0. Five buttons span 125 pixels, which fits the 130
    // strip but not 80 or 100.
    button->move((i - 1) * 25, 1);
  }
  return strip;
}

}  // namespace

// The strips at the sizes the deck forms allow, with the current loop
// length outlined in a real window.
TEST(StripsUnderX, TheCurrentLoopLengthIsOutlinedOnScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  test::TestEngine engine;
  test::TestHub hub;
  QPalette dark = hub.palette();
  dark.setColor(QPalette::Window, Qt::black);
  hub.setPalette(dark);
  hub.setAutoFillBackground(true);
  hub.resize(360, 250);
  resizable_loop_panel* current = loopStrip(&hub, 1, 200, 10);
  loopStrip(&hub, 2, 114, 50);
  loopStrip(&hub, 2, 333, 90);
  cueStrip(&hub, 80, 140);
  cueStrip(&hub, 100, 175);
  cueStrip(&hub, 130, 210);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));

  hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, 16.0);
  const loop_item_highlight* nine = current->frames()[9];
  ASSERT_TRUE(nine->isVisible());
  const QRect frame(nine->mapTo(&hub, QPoint(0, 0)), nine->size());
  // QRect::right() is left + width - 1, so the + 1 gives the first pixel past the frame.
  EXPECT_EQ(frame.right() - current->x() + 1, 199);  // ends one pixel short of the strip
  const QColor outline(142, 10, 141);
  const QPoint border[] = {frame.topLeft(),
                           frame.topRight(),
                           frame.bottomLeft(),
                           frame.bottomRight(),
                           QPoint(frame.center().x(), frame.top()),
                           QPoint(frame.left(), frame.center().y())};
  QImage shot;
  // Each poll grabs the window afresh, as the outline can reach the screen some time after the
  // value is fed. The last grab stays in shot for the checks below.
  QTRY_VERIFY((shot = hub.screen()->grabWindow(hub.winId()).toImage(),
               shot.pixelColor(frame.topLeft()) == outline));
  for (const QPoint& at : border)
    EXPECT_EQ(shot.pixelColor(at), outline) << at.x() << "," << at.y();
  // The other frames have no outline.
  const QRect eight(current->frames()[8]->mapTo(&hub, QPoint(0, 0)), nine->size());
  EXPECT_NE(shot.pixelColor(eight.topLeft()), outline);
  EXPECT_FALSE(test::saveScreenshot("skin_strips", shot).isEmpty());
}
