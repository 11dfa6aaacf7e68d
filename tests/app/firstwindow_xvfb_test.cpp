// The program's window on a first run under a real window manager: how it
// opens, and what its title-bar buttons show as they are used with real
// clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "mainwindow/guiview.h"
#include "settings/settingswindow.h"
#include "skin/controls/buttonview.h"
#include "tests/support/screenshot.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace {

using dj::main::MainController;
using dj::view::button_view;

constexpr int kWaitMs = 30000;

dj::view::GUIView* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "resizable_skin") return qobject_cast<dj::view::GUIView*>(widget);
  }
  return nullptr;
}

// The window's visible button for that action.
button_view* titleButton(QWidget* window, dj::UIActionEnum action) {
  for (button_view* button : window->findChildren<button_view*>())
    if (button->state_action() == action && button->isVisible()) return button;
  return nullptr;
}

QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

// Waits until the skin has laid the button out in the window's title bar
// (the top right corner) at the window's present size.
bool inTitleBar(const QWidget* window, const QWidget* button) {
  return QTest::qWaitFor(
      [&] {
        const QRect corner(window->geometry().topRight() - QPoint(400, 0), QSize(400, 60));
        return corner.contains(centreOf(button));
      },
      kWaitMs);
}

}  // namespace

// No stored size: the window opens maximised, and restoring it makes it
// smaller than the screen. Maximise is lit exactly while the window is
// maximised; the gear lights only while it is held.
TEST(FirstRunWindow, OpensMaximisedRestoresSmallerAndLightsItsButtonsByState) {
  dj::test::WindowManager manager;
  QString why;
  ASSERT_TRUE(manager.start(&why)) << why.toStdString();
  dj::test::XInput input;
  ASSERT_TRUE(input.isOpen());
  dj::settings_manager::instance()->removeValue(Settings_General, "resolution");

  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  const QRect available = window->screen()->availableGeometry();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window->isMaximized() && input.serverGeometry(window) == available &&
               window->geometry() == available;
      },
      kWaitMs))
      << dj::test::describe(window->geometry());
  button_view* maximise = titleButton(window, dj::UI_maximize);
  button_view* gear = titleButton(window, dj::UI_settings);
  ASSERT_NE(maximise, nullptr);
  ASSERT_NE(gear, nullptr);
  EXPECT_TRUE(maximise->isChecked());
  dj::test::saveScreenScreenshot("first-run-maximised");

  // Restored by its own button: smaller than the screen, the button off.
  ASSERT_TRUE(inTitleBar(window, maximise));
  input.moveTo(centreOf(maximise)).press().release();
  ASSERT_TRUE(input.play());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QRect server = input.serverGeometry(window);
        return !window->isMaximized() && server == window->geometry() &&
               server.width() < available.width() && server.height() < available.height();
      },
      kWaitMs))
      << dj::test::describe(window->geometry());
  EXPECT_FALSE(maximise->isChecked());
  dj::test::saveScreenScreenshot("first-run-restored");

  // The gear opens the settings; once they are closed it is dark, with the
  // pointer away from it.
  ASSERT_TRUE(inTitleBar(window, gear));
  input.moveTo(centreOf(gear)).press().release();
  ASSERT_TRUE(input.play());
  dj::settings_window* settings = dj::settings_manager::instance()->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isVisible(); }, kWaitMs));
  dj::settings_manager::instance()->close_window(false);
  input.moveTo(available.center() + QPoint(0, available.height() / 4));
  ASSERT_TRUE(input.play());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !settings->isVisible(); }, kWaitMs));
  EXPECT_FALSE(gear->isChecked());
  dj::test::saveScreenshot("first-run-title-bar",
                           dj::test::onScreen(window).copy(0, 0, window->width(), 60));
  delete controller;
}
