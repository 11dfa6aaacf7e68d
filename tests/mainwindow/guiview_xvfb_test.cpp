// The main window's own actions under a real window manager: maximise,
// minimise and the manager's close (Alt+F4), with real keys.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "mainwindow/guiview.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace dj::view {
namespace {

// Drives a real GUIView window under a window manager and checks that its state follows maximise,
// minimise and Alt+F4. The fixture starts the manager before it shows the window, then waits until
// toolkit and server agree on the geometry; the tests then send actions through act() or keys
// through input. Results come back as window state, polled while events are processed, and as
// UI_close values gathered in closes. Message boxes are answered from a shared answer text that a
// test sets before the key press and TearDown resets.
constexpr int kGuiViewWaitMs = 20000;

class ManagedHub : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    // A fatal failure here leaves SetUp at once; the test body is then skipped, but TearDown still
    // runs.
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
    ASSERT_TRUE(input.isOpen());
    hub.setAutoFillBackground(true);
    hub.setPalette(QColor(0x20, 0x28, 0x38));
    hub.setGeometry(500, 300, 800, 500);
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub, kGuiViewWaitMs));
    ASSERT_TRUE(settled()) << test::describe(hub.geometry());
    // The size of closes tells how often the window asked to close; other actions on the same
    // signal are dropped.
    QObject::connect(&hub, &GUIView::send_ui_action,
                     [this](UIActionEnum action, int, control_value value) {
                       if (action == UI_close) closes.push_back(value.value);
                     });
  }
  void TearDown() override {
    dj::test::setBoxAnswerText(QString());
    dj::test::installBoxAnswerer();
  }
  // The toolkit's idea of the window is the server's.
  bool settled() {
    return QTest::qWaitFor([this] { return hub.geometry() == input.serverGeometry(&hub); },
                           kGuiViewWaitMs);
  }
  void act(UIActionEnum action) { hub.receive_action(action, 0, control_value()); }

  dj::test::WindowManager manager;
  dj::test::XInput input;
  GUIView hub;
  std::vector<double> closes;
};

TEST_F(ManagedHub, MaximizeFillsTheAvailableScreenAndRestores) {
  // Taken before the first action, since the restored window must return to exactly this
  // rectangle.
  const QRect before = hub.geometry();
  const QRect available = hub.screen()->availableGeometry();
  act(UI_maximize);
  EXPECT_TRUE(QTest::qWaitFor([&] { return hub.isMaximized() && hub.geometry() == available; },
                              kGuiViewWaitMs))
      << test::describe(hub.geometry()) << " in " << test::describe(available);
  EXPECT_TRUE(settled());
  test::saveScreenScreenshot("hub_managed_maximized");
  // The same action toggles: on a maximised window it restores.
  act(UI_maximize);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hub.isMaximized() && hub.geometry() == before; },
                              kGuiViewWaitMs))
      << test::describe(hub.geometry()) << ", was " << test::describe(before);
  test::saveScreenScreenshot("hub_managed_restored");
}

TEST_F(ManagedHub, MinimizeUnmapsAndTheManagerBringsItBack) {
  act(UI_minimize);
  // The minimised state and the exposure can change with separate events, so both are waited for
  // together.
  EXPECT_TRUE(QTest::qWaitFor([&] { return hub.isMinimized() && !hub.windowHandle()->isExposed(); },
                              kGuiViewWaitMs));
  test::saveScreenScreenshot("hub_managed_minimized");
  ASSERT_TRUE(manager.restore(&hub));
  EXPECT_TRUE(QTest::qWaitFor([&] { return hub.windowHandle()->isExposed() && !hub.isMinimized(); },
                              kGuiViewWaitMs));
  test::saveScreenScreenshot("hub_managed_restored_from_minimized");
}

TEST_F(ManagedHub, AltF4AsksAndOnlyOkCloses) {
  // The manager's close reaches the window as a close event.
  input.waitUntil([&] { return hub.isActiveWindow(); });
  // Empties the list so that the sizes 1 and 2 below count this test's boxes alone.
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswerText("Cancel");
  input.keyClick("Alt+F4");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([] { return dj::test::answeredBoxes().size() == 1; }, kGuiViewWaitMs));
  EXPECT_TRUE(hub.isVisible());
  EXPECT_TRUE(closes.empty());
  test::saveScreenScreenshot("hub_managed_alt_f4_cancelled");

  dj::test::setBoxAnswerText("Ok");
  input.keyClick("Alt+F4");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes.size() == 1; }, kGuiViewWaitMs));
  EXPECT_EQ(closes[0], -1.0);
  // The list was not cleared between the two key presses, so the cancelled box and the confirmed
  // one add up to 2.
  EXPECT_EQ(dj::test::answeredBoxes().size(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hub.isVisible(); }, kGuiViewWaitMs));
}

}  // namespace
}  // namespace dj::view
