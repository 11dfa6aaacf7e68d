/*
 * Drives the MIDI debug dialog through its child widgets and checks what it sends and logs. Typed
 * hex digits become one packed number carried by a signal, and received numbers become rows of the
 * log. Up to the last test the messages are handed straight to the dialog; the last one passes
 * them through the real hub and a fake port. The fixture installs the fake backends before a test
 * asks for the hub, and afterwards deletes the hub and empties the global list of configured
 * controllers.
 */
#include "controllers/editor/mididebugwidget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "controllers/configuredcontrollers.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/controllers/fakecontrollerbackends.h"

namespace {

using dj::midiDebugWidget;
using dj::midi::MidiController;

constexpr int kWatchdogMs = 10000;

dj::console_id named(const QString& name) {
  dj::console_id id;
  id.names = {name};
  return id;
}

class DebugTool : public testing::Test {
 protected:
  void SetUp() override {
    midi = std::make_shared<dj::platform::FakeMidiBackend>();
    MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
  }
  void TearDown() override {
    MidiController::deleteInstance();
    dj::configuredControllers().clear();
  }
  QLineEdit* input(QDialog& d) { return d.findChild<QLineEdit*>("_inputLineEdit"); }
  QPushButton* send(QDialog& d) { return d.findChild<QPushButton*>("_sendPushButton"); }
  QString log(QDialog& d) { return d.findChild<QTextEdit*>("_logTextEdit")->toPlainText(); }

  std::atomic<qint64> ms{0};
  std::shared_ptr<dj::platform::FakeMidiBackend> midi;
};

TEST_F(DebugTool, TheForm) {
  midiDebugWidget tool(named("Deck"));
  EXPECT_EQ(tool.objectName(), "midiDebugWidget");
  EXPECT_EQ(tool.windowTitle(), "MIDI debug tool");
  EXPECT_EQ(tool.size(), QSize(328, 247));
  EXPECT_FALSE(send(tool)->isEnabled());
  EXPECT_TRUE(send(tool)->isDefault());
  EXPECT_EQ(input(tool)->toolTip(), "STATUS DATA1 DATA2");
  EXPECT_EQ(tool.findChild<QPushButton*>("_exitPushButton")->text(), "Exit");
}

TEST_F(DebugTool, TypingBuildsThreeBytesAndSendEmitsThem) {
  midiDebugWidget tool(named("Deck"));
  QSignalSpy sent(&tool, &midiDebugWidget::send_RAW_midi_message);
  QTest::keyClicks(input(tool), "9040");
  EXPECT_EQ(input(tool)->text(), "90 40");  // a blank before the third digit
  QTest::keyClick(input(tool), Qt::Key_Space);  // a blank is dropped
  QTest::keyClicks(input(tool), "7f");
  EXPECT_EQ(input(tool)->text(), "90 40 7f");
  EXPECT_TRUE(send(tool)->isEnabled());
  QTest::keyClicks(input(tool), "1g ");  // a seventh digit, a letter, a blank
  EXPECT_EQ(input(tool)->text(), "90 40 7f");

  send(tool)->click();
  ASSERT_EQ(sent.size(), 1);
  // The first byte typed is the lowest: 90 40 7f is packed as 0x7f4090.
  EXPECT_EQ(sent[0][1].toInt(), 0x7f4090);
  EXPECT_TRUE(input(tool)->text().isEmpty());
  EXPECT_FALSE(send(tool)->isEnabled());

  QTest::keyClicks(input(tool), "904");
  EXPECT_EQ(input(tool)->text(), "90 4");
  QTest::keyClick(input(tool), Qt::Key_Backspace);
  EXPECT_EQ(input(tool)->text(), "90");
}

TEST_F(DebugTool, TheLogKeepsTheTenNewestOfItsController) {
  midiDebugWidget tool(named("Deck"));
  // i lands in the middle byte, DATA1, and is also the timestamp: i = 2 gives 0x7f0290, logged as
  // 90 02 7f 2. With the later message for this device there are twelve, so i = 0 and i = 1 drop
  // out.
  for (int i = 0; i < 11; ++i) tool.receive_midi_input(named("Deck"), 0x7f0090 | (i << 8), i);
  tool.receive_midi_input(named("Other"), 0x123456, 99);
  tool.receive_midi_input(named("Deck"), 0x000009, 0x1ab);
  const QStringList lines = log(tool).split('\n', Qt::SkipEmptyParts);
  // Ten rows and the heading.
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], "STATUS\tDATA1\tDATA2\tTIMESTAMP");
  EXPECT_EQ(lines[1], "90\t02\t7f\t2");
  // Bytes are padded to two hex digits, the timestamp is hex without padding.
  EXPECT_EQ(lines[10], "09\t00\t00\t1ab");
  // The other controller's message would have been logged as 56 34 12.
  EXPECT_FALSE(log(tool).contains("56"));
}

// With the real hub and input thread on a fake port.
TEST_F(DebugTool, SeesAndSendsThroughTheHub) {
  midi->addPort("Deck", 20, 0);
  dj::configuredControllers() = {named("Deck")};
  MidiController* hub = MidiController::instance();
  // The spy has to exist before init(), or a change reported early would be missed.
  QSignalSpy changed(hub, &MidiController::midi_device_changed);
  hub->init();
  ASSERT_TRUE(changed.wait(kWatchdogMs));
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);

  midiDebugWidget tool(named("Deck"));
  // The timestamp 16 shows up in the log as hex 10.
  midi->pushInput(20, 0, 0x7f4090, 16);
  QTRY_VERIFY_WITH_TIMEOUT(log(tool).contains("90\t40\t7f\t10"), kWatchdogMs);

  QTest::keyClicks(input(tool), "b0077f");
  send(tool)->click();
  bool found = false;
  // Looks through everything written to the port, so other messages sent there do not matter.
  for (const QByteArray& b : midi->written(20, 0)) found = found || b.toHex() == "b0077f";
  EXPECT_TRUE(found);
}

}  // namespace
