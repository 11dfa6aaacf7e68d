// The main window's live keyboard shortcuts, offscreen: key events go in
// through the active window as the platform delivers them.
#include "mainwindow/skinshortcut.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "mainwindow/guiview.h"

namespace dj::view {
namespace {

// The using declaration makes the window's shortcut list public, so the tests can check its keys,
// grouping and pressed flags directly.
class TestHub : public GUIView {
 public:
  using GUIView::shortcuts;
};

// One sent action, reduced to plain fields. The value is kept as text so that the defaulted
// comparison can match whole lists of them.
struct Sent {
  UIActionEnum action;
  int channel;
  QString value;  // the value's text form
  bool pressed;
  bool operator==(const Sent&) const = default;
};

// Test failures print each entry through this instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << action_name(s.action).toStdString() << "@" << s.channel << " \""
            << s.value.toStdString() << "\" " << (s.pressed ? "pressed" : "released");
}

// Goes through the same text parser as stored bindings' values, so expected values are written in
// text form too. An empty key string gives an empty key sequence.
keyboard_binding binding(const char* key, UIActionEnum action, int channel, const char* value) {
  keyboard_binding b;
  b.key = QKeySequence(QString::fromLatin1(key));
  b.action = action;
  b.channel = channel;
  b.value = parse_control_value(QString::fromLatin1(value));
  return b;
}

// A momentary binding sends the same action, channel and value twice; only the pressed flag tells
// start from end.
const Sent kCueDown{UI_cue_stop, 1, "auto temporary", true};
const Sent kCueUp{UI_cue_stop, 1, "auto temporary", false};

class Shortcuts : public ::testing::Test {
 protected:
  // The mapping store is global, so it is emptied before the window is built. The window must be
  // active before a test begins, because Qt matches window shortcuts only there.
  void SetUp() override {
    keyboardMappingStore.clear();
    hub = std::make_unique<TestHub>();
    QObject::connect(hub.get(), &GUIView::send_ui_action,
                     [this](UIActionEnum a, int c, control_value v) {
                       sent.push_back({a, c, format_control_value(v), v.pressed});
                     });
    hub->resize(400, 300);
    hub->show();
    hub->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(hub.get()));
  }
  void TearDown() override {
    // The connected lambda writes into sent, which is declared after hub and so would be destroyed
    // before it. Resetting the window here keeps the list alive for anything sent while it closes.
    hub.reset();
    keyboardMappingStore.clear();
  }
  // Setting the store alone changes nothing in the window; the settings call rebuilds the
  // shortcuts before it returns, so tests can look at them at once.
  void load(const QList<keyboard_binding>& list) {
    keyboardMappingStore = list;
    hub->app_settings_changed(Settings_Keyboard);
  }
  // One key event through the window, with the modifiers the platform
  // reports for it (for a modifier key, the state before the event).
  void key(bool press, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           bool repeat = false) {
    // Letters carry the text a keyboard would give, and a text field needs it to type. Q is 16
    // past A, so it gives 'q', or 'Q' with Shift. With Ctrl or Alt the text stays empty.
    QString text;
    if (code >= Qt::Key_A && code <= Qt::Key_Z && !(modifiers & ~Qt::ShiftModifier))
      text = QChar(modifiers & Qt::ShiftModifier ? code : code - Qt::Key_A + 'a');
    QTest::simulateEvent(hub->windowHandle(), press, code, modifiers, text, repeat);
  }
  void tap(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    key(true, code, modifiers);
    key(false, code, modifiers);
  }

  std::unique_ptr<TestHub> hub;
  std::vector<Sent> sent;
};

TEST_F(Shortcuts, BindingsOnOneKeyShareOneShortcutAndSendInListOrder) {
  // The two X bindings stand on either side of Y, so grouping has to work across the list and not
  // just on neighbours.
  load({binding("X", UI_play_pause, 1, "0"), binding("Y", UI_sync, 2, "auto"),
        binding("X", UI_cue_stop, 2, "boost")});
  ASSERT_EQ(hub->shortcuts.size(), 2);
  EXPECT_EQ(hub->shortcuts[0]->key(), QKeySequence("X"));
  EXPECT_EQ(hub->shortcuts[0]->bindings.size(), 2);
  EXPECT_FALSE(hub->shortcuts[0]->autoRepeat());
  tap(Qt::Key_X);
  EXPECT_EQ(sent,
            (std::vector<Sent>{{UI_play_pause, 1, "0", true}, {UI_cue_stop, 2, "boost", true}}));
}

// One shortcut per distinct key that is not empty, however many bindings
// share it, and a rebuild replaces the shortcuts rather than adding to them.
TEST_F(Shortcuts, RebuildsGiveOneShortcutPerDistinctKey) {
  load({});
  EXPECT_TRUE(hub->shortcuts.isEmpty());

  // Ten keys, the first of them empty, so nine shortcuts are expected and shortcut k has keys[k +
  // 1]. The 5000 bindings spread evenly, 500 to each key.
  const QStringList keys = {
      "",     "Ctrl+Alt+Shift+F35", "A", "Shift+A", "Ctrl+Left", "F1", "Num+5", "Space", "Meta+Z",
      "Alt+1"};
  QList<keyboard_binding> list;
  for (int i = 0; i < 5000; ++i) {
    keyboard_binding b = binding("", UI_play_pause, 1 + i % 2, "0");
    b.key = QKeySequence(keys[i % keys.size()]);
    list.append(b);
  }
  for (int round = 0; round < 2; ++round) {
    load(list);
    ASSERT_EQ(hub->shortcuts.size(), keys.size() - 1);
    // Counts the window's child objects as well as the list: shortcuts left over from the first
    // round would make this 18 in the second.
    EXPECT_EQ(hub->findChildren<SkinShortcut*>().size(), keys.size() - 1);
    for (int k = 0; k < hub->shortcuts.size(); ++k) {
      EXPECT_EQ(hub->shortcuts[k]->key(), QKeySequence(keys[k + 1]));
      EXPECT_EQ(hub->shortcuts[k]->bindings.size(), 500);
    }
  }
  // The keyboard category alone rebuilds.
  const QList<SkinShortcut*> before = hub->shortcuts;
  // With the store now empty, any rebuild would drop the shortcuts, so unchanged pointers prove
  // that the other category left them alone.
  keyboardMappingStore.clear();
  hub->app_settings_changed(Settings_Midi);
  EXPECT_EQ(hub->shortcuts, before);
}

TEST_F(Shortcuts, AHeldKeySendsOnceAndItsReleaseClearsPressed) {
  load({binding("X", UI_play_pause, 1, "0")});
  key(true, Qt::Key_X);
  for (int i = 0; i < 3; ++i) {
    // Auto-repeat arrives as release and press pairs marked as repeats. Neither half may send
    // anything or clear the pressed flag.
    key(false, Qt::Key_X, Qt::NoModifier, true);
    key(true, Qt::Key_X, Qt::NoModifier, true);
  }
  EXPECT_EQ(sent, (std::vector<Sent>{{UI_play_pause, 1, "0", true}}));
  EXPECT_TRUE(hub->shortcuts[0]->pressed);
  key(false, Qt::Key_X);
  EXPECT_EQ(sent.size(), 1u);  // not momentary: nothing on release
  EXPECT_FALSE(hub->shortcuts[0]->pressed);
}

// The end is sent at the first release that leaves no modifier held, whichever key it belongs to.
// The flag is then clear, so the bound key's own later release sends nothing more.
TEST_F(Shortcuts, AMomentaryShortcutEndsOnAnyPlainRelease) {
  load({binding("Z", UI_cue_stop, 1, "auto temporary")});
  key(true, Qt::Key_Z);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown}));
  // Another key goes down and up while Z is held; a modifier's press
  // releases nothing.
  key(true, Qt::Key_Control);
  // Ctrl is still held when Q goes up, so this release does not count.
  key(false, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(sent.size(), 1u);
  // The event still reports Ctrl as held, since the modifiers are those from before it. The key's
  // own modifier has to be discounted for this to end the cue.
  key(false, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  EXPECT_FALSE(hub->shortcuts[0]->pressed);
  key(false, Qt::Key_Z);
  EXPECT_EQ(sent.size(), 2u);

  sent.clear();
  key(true, Qt::Key_Z);
  // Q has no binding, yet its release without modifiers ends the cue that Z started.
  tap(Qt::Key_Q);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  key(false, Qt::Key_Z);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Shortcuts, ShiftFIsReleasedInEitherOrder) {
  load({binding("Shift+F", UI_cue_stop, 1, "auto temporary")});
  // F first: Shift is still held, so nothing yet; then Shift.
  key(true, Qt::Key_Shift);
  key(true, Qt::Key_F, Qt::ShiftModifier);
  key(false, Qt::Key_F, Qt::ShiftModifier);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown}));
  key(false, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  // Shift first: released at once.
  sent.clear();
  key(true, Qt::Key_Shift);
  key(true, Qt::Key_F, Qt::ShiftModifier);
  // F is still down, but no modifier remains once Shift is up, so the cue ends here and F's
  // release below adds nothing.
  key(false, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  key(false, Qt::Key_F);
  EXPECT_EQ(sent.size(), 2u);
}

// The keypad flag is set on both events, yet the press must match the plain 5 and the release must
// count as having no modifier.
TEST_F(Shortcuts, AKeypadKeysOwnReleaseReleasesIt) {
  load({binding("5", UI_cue_stop, 1, "auto temporary")});
  key(true, Qt::Key_5, Qt::KeypadModifier);
  ASSERT_EQ(sent, (std::vector<Sent>{kCueDown}));
  key(false, Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
}

TEST_F(Shortcuts, ARebuildWhileAKeyIsHeldSendsItsReleaseFirst) {
  load({binding("Z", UI_cue_stop, 1, "auto temporary")});
  key(true, Qt::Key_Z);
  ASSERT_EQ(sent.size(), 1u);
  // The same binding is loaded again, so the new shortcut has the same key but must start
  // unpressed. Without the release sent first, the cue would have no end, as the later key-up
  // finds nothing pressed.
  load({binding("Z", UI_cue_stop, 1, "auto temporary")});
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  EXPECT_FALSE(hub->shortcuts[0]->pressed);
  key(false, Qt::Key_Z);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Shortcuts, LosingTheActiveStateReleases) {
  load({binding("Z", UI_cue_stop, 1, "auto temporary")});
  key(true, Qt::Key_Z);
  ASSERT_EQ(sent.size(), 1u);
  // A modal box or another program takes the keyboard; Z's release goes there.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(sent, (std::vector<Sent>{kCueDown, kCueUp}));
  EXPECT_FALSE(hub->shortcuts[0]->pressed);
}

// The library's search box sits in this window: typing there types.
TEST_F(Shortcuts, ATextFieldWithTheFocusTakesTheKey) {
  auto* field = new QLineEdit(hub.get());
  hub->setCentralWidget(field);
  // The field must really hold the focus before the key is sent; only then can it claim a
  // printable key ahead of the shortcut.
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  load({binding("X", UI_play_pause, 1, "0")});
  tap(Qt::Key_X);
  EXPECT_EQ(field->text(), "x");
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace dj::view
