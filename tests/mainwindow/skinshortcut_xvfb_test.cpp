// The factory keyboard shortcuts on the main window with real X keys,
// under a window manager.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <vector>

#include "app/keyboardbindings.h"
#include "mainwindow/guiview.h"
#include "tests/support/screenshot.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace dj::view {
namespace {

// An upper limit for each wait; the waits return as soon as their condition holds.
constexpr int kShortcutWaitMs = 20000;

// The shortcut file's bindings, as the hardware page will read them.
QList<keyboard_binding> readShortcutFile(const QString& path) {
  // A file that cannot be opened gives an empty list. Malformed XML ends the loop early and
  // returns what was read up to there, so callers should check the size.
  QList<keyboard_binding> list;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return list;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("map")) continue;
    keyboard_binding b;
    // Entries whose action text does not parse are left out, which lowers the count checked in
    // SetUp.
    if (!parseBindingText(xml.attributes().value("action").toString(), &b.action, &b.channel,
                          &b.value))
      continue;
    // The portable form reads names such as Ctrl+Right the same way in every language.
    b.key = QKeySequence::fromString(xml.attributes().value("name").toString(),
                                     QKeySequence::PortableText);
    list.append(b);
  }
  return list;
}

// The value is compared in its text form, as in the expected lists below.
struct Sent {
  UIActionEnum action;
  int channel;
  QString value;
  bool pressed;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << action_name(s.action).toStdString() << "@" << s.channel << " \""
            << s.value.toStdString() << "\" " << (s.pressed ? "pressed" : "released");
}

// Each test gets its own window manager, X input and window, with the mapping store filled from
// the factory file.
class FactoryKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
    ASSERT_TRUE(input.isOpen());
    // No user file yet: the factory copy is read.
    const QString path = keyboardFilePath(
        false, data.path(), qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/share/orvato");
    ASSERT_TRUE(path.endsWith("/share/orvato/keyboard/keyboard.xml")) << path.toStdString();
    keyboardMappingStore = readShortcutFile(path);
    // Catches a missing file or a skipped entry here, before it could show up as a key that times
    // out.
    ASSERT_EQ(keyboardMappingStore.size(), 20);

    // Built only after the store is filled, because no settings change is announced later to make
    // the window read it.
    hub = std::make_unique<GUIView>();
    QObject::connect(hub.get(), &GUIView::send_ui_action,
                     [this](UIActionEnum a, int c, control_value v) {
                       sent.push_back({a, c, format_control_value(v), v.pressed});
                     });
    hub->setAutoFillBackground(true);
    hub->setPalette(QColor(0x20, 0x28, 0x38));
    hub->setGeometry(400, 300, 600, 400);
    hub->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hub.get(), kShortcutWaitMs));
    // Real X keys go to whichever window has the focus, so the test waits for activation as well
    // as for the window to be shown.
    hub->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(hub.get(), kShortcutWaitMs));
  }
  void TearDown() override {
    // Closes the window while sent, which would be destroyed before it, can still take its
    // signals.
    hub.reset();
    keyboardMappingStore.clear();
  }
  // Returns once at least count entries have come; the exact comparison that follows also catches
  // extra ones.
  bool waitForSent(size_t count) {
    return QTest::qWaitFor([&] { return sent.size() >= count; }, kShortcutWaitMs);
  }
  // Window 0 grabs the whole screen, including what the manager draws around the window.
  void screenshot(const QString& name) {
    dj::test::saveScreenshot(name, QGuiApplication::primaryScreen()->grabWindow(0).toImage());
  }

  QTemporaryDir data;
  dj::test::WindowManager manager;
  dj::test::XInput input;
  std::unique_ptr<GUIView> hub;
  std::vector<Sent> sent;
};

TEST_F(FactoryKeys, XPlaysZCuesWhileHeldAndCtrlRightMovesTheCrossfader) {
  input.keyClick("x");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(waitForSent(1));
  EXPECT_EQ(sent, (std::vector<Sent>{{UI_play_pause, 1, "0", true}}));

  sent.clear();
  // Z stays down after play returns, so the first entry and the screenshot both belong to the held
  // state.
  input.keyDown("z");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(waitForSent(1));
  screenshot("shortcuts_cue_held");
  input.keyUp("z");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  // The list is not cleared between down and up, so the count is 2 and both halves are compared in
  // order.
  ASSERT_TRUE(waitForSent(2));
  EXPECT_EQ(sent, (std::vector<Sent>{{UI_cue_stop, 1, "auto temporary", true},
                                     {UI_cue_stop, 1, "auto temporary", false}}));

  sent.clear();
  input.keyClick("Ctrl+Right");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  // X again closes the round: nothing else came before it.
  input.keyClick("x");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(waitForSent(2));
  // A release entry for Ctrl+Right would land between these two and fail the comparison.
  EXPECT_EQ(sent,
            (std::vector<Sent>{{UI_crossfader, 0, "+2048", true}, {UI_play_pause, 1, "0", true}}));
}

}  // namespace
}  // namespace dj::view
