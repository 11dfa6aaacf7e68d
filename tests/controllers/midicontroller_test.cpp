/*
 * Runs the controller hub, a single shared instance, against fake MIDI and HID backends. A case
 * adds its fake ports, then calls start(), which installs the backends, creates the hub and waits
 * for the signal of the first scan. The list of configured controllers is process-wide; cases edit
 * it directly and then have the hub apply it with updateDevices() or midi_settings_changed(), or
 * leave that to the monitor. Inputs start asynchronously, so their effects are polled with a time
 * limit.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "controllers/configuredcontrollers.h"
#include "controllers/hidhandleregistry.h"
#include "controllers/midicontroller.h"
#include "controllers/midimonitorthread.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"

namespace {

using dj::console_id;
using dj::midi::MidiController;
using dj::platform::FakeHidBackend;
using dj::platform::FakeMidiBackend;

// Upper limit for a wait, not its length: a wait ends once its condition holds, so a generous
// value costs time on failure alone.
constexpr int kWatchdogMs = 10000;

console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

// A hub on fake ports. The inquiry runs on virtual time (each pause moves it
// 20 ms) so a silent port costs little real time.
class Hub : public testing::Test {
 protected:
  void SetUp() override {
    // The fake reads the same counter as the hub's clock, so both sides agree on the virtual time.
    midi = std::make_shared<FakeMidiBackend>([this] { return ms.load(); });
    hid = std::make_shared<FakeHidBackend>();
  }
  void TearDown() override {
    // The hub must go before the fixture does, because its clock functions read `ms` through the
    // captured `this`. Clearing the list keeps one case's controllers out of the next.
    MidiController::deleteInstance();
    dj::configuredControllers().clear();
  }
  // The default monitor interval is one hour, which keeps the hub's own monitor from rescanning
  // during a case. A case that wants it passes a short interval.
  MidiController* start(int monitorMs = 3600000, std::function<void()> pause = {}) {
    dj::midi::ControllerBackends backends;
    backends.midi = midi;
    backends.hid = hid;
    backends.clock.seconds = [this] { return ms.load() / 1000.0; };
    backends.clock.pause = pause ? pause : [this] {
      ms += 20;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    backends.monitorIntervalMs = monitorMs;
    backends.statusDelayMs = statusDelayMs;
    // The order matters: the backends are set before the instance is first asked for, and the spy
    // is attached before init(), so the signal of the first scan cannot be missed.
    MidiController::setBackends(backends);
    MidiController* hub = MidiController::instance();
    QSignalSpy changed(hub, &MidiController::midi_device_changed);
    hub->init();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(changed.wait(kWatchdogMs));
    return hub;
  }

  // Virtual time in milliseconds, atomic so that one thread may advance it while another reads it.
  std::atomic<qint64> ms{0};
  // start() copies this into the backends, so a case must change it before calling start().
  int statusDelayMs = 3000;
  std::shared_ptr<FakeMidiBackend> midi;
  std::shared_ptr<FakeHidBackend> hid;
};

TEST_F(Hub, ScanPairsPortsPerClientAndSkipsItsOwn) {
  midi->addPort("Deck", 20, 0);
  midi->addPort("Deck", 24, 0);  // a second identical controller
  midi->addPort("Keys", 28, 0, true, false);
  midi->addPort("Announce", 0, 1);
  midi->addPort("Midi Through Port-0", 14, 0);
  midi->addPort("orvato", 129, 0, true, true, true);  // this process
  midi->addPort(QString(4096, 'x') + "/\n", 30, 0);
  midi->setReplies(20, 0,
                   {{0, QByteArray::fromHex("F07E000602"
                                            "7D0000"
                                            "0102"
                                            "0304"
                                            "F7")}});
  hid->addDevice({"/dev/hidraw0", 0x1A2B, 0x0C, "S1", "Pad"});

  MidiController* hub = start();
  const QList<dj::midi::MidiDeviceInfo> devices = hub->getMidiDevices();
  ASSERT_EQ(devices.size(), 5);
  // Indexes follow the client number, not the order of the addPort() calls, and a two-way port
  // takes two, output first. Clients 0 and 14 use 0 to 3, so client 20 gets output 4 and input 5,
  // client 24 gets 6 and 7, and the input-only client 28 gets just 8. A device id is client * 256
  // + port, so 20:0 gives 5120.
  const struct {
    QString name;
    bool in, out;
    int inIndex, outIndex, inId, outId;
  } expected[] = {
      {"Deck", true, true, 5, 4, 20 * 256, 20 * 256},  // indexes 0..3: clients 0 and 14
      {"Deck", true, true, 7, 6, 24 * 256, 24 * 256},
      {"Keys", true, false, 8, -1, 28 * 256, -1},
      {QString(4096, 'x') + "/\n", true, true, 10, 9, 30 * 256, 30 * 256},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& d = devices[i];
    EXPECT_EQ(d.interface, "ALSA");
    EXPECT_EQ(d.id.names, QStringList{expected[i].name});
    EXPECT_EQ(d.hasInput, expected[i].in);
    EXPECT_EQ(d.hasOutput, expected[i].out);
    EXPECT_EQ(d.inputPortIndex, expected[i].inIndex);
    EXPECT_EQ(d.outputPortIndex, expected[i].outIndex);
    EXPECT_EQ(d.inputDeviceId, expected[i].inId);
    EXPECT_EQ(d.outputDeviceId, expected[i].outId);
    EXPECT_FALSE(d.id.hid);
  }
  // The bytes answered on client 20 become the identity's sysex as upper-case hex. Its twin on
  // client 24 has no reply set and keeps an empty one, which does not drop it from the list.
  EXPECT_EQ(devices[0].id.sysex, "F07E0006027D000001020304F7");
  EXPECT_EQ(devices[1].id.sysex, "");
  EXPECT_EQ(devices[4].interface, "HID");
  EXPECT_EQ(devices[4].id.path, "/dev/hidraw0");
  EXPECT_EQ(devices[4].id.vendorId, 0x1A2B);
  EXPECT_TRUE(devices[4].id.hid);
  EXPECT_EQ(devices[4].inputPortIndex, -1);
  // Nobody is configured: nothing runs, nothing stays open.
  EXPECT_TRUE(hub->runningInputs().isEmpty());
  EXPECT_EQ(midi->openStreams(), 0);
}

TEST_F(Hub, ConfiguredControllersStartOnceAndStopWhenDropped) {
  midi->addPort("Deck", 20, 0);
  midi->addPort("Deck", 24, 0);
  hid->addDevice({"/dev/hidraw0", 0x1A2B, 0x0C, "S1", "Pad"});
  // No port is called "Absent", so that identity must neither start anything nor hold up the
  // other.
  dj::configuredControllers() = {named("Deck"), named("Absent")};
  MidiController* hub = start();

  // One configured identity, two matching devices: the first one runs.
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
  EXPECT_EQ(hub->openOutputs().size(), 1);
  EXPECT_EQ(midi->openStreams(), 2);

  // Vendor and product are enough here: the identity leaves out the path and the serial "S1" of
  // the plugged device and still matches it.
  console_id pad;
  pad.vendorId = 0x1A2B;
  pad.productId = 0x0C;
  pad.hid = true;
  dj::configuredControllers().append(pad);
  hub->midi_settings_changed(Settings_Midi);
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 2, kWatchdogMs);
  // Input and output share one HID handle.
  EXPECT_EQ(hid->opens("/dev/hidraw0"), 1);
  EXPECT_EQ(dj::midi::HidHandleRegistry::instance().users("/dev/hidraw0"), 2);

  hub->updateDevices();  // nothing new
  EXPECT_EQ(hub->runningInputs().size(), 2);
  EXPECT_EQ(midi->openStreams(), 2);

  dj::configuredControllers().clear();
  hub->updateDevices();
  // Stopping must be complete when updateDevices() returns, so these checks do not poll as those
  // after a start do.
  EXPECT_TRUE(hub->runningInputs().isEmpty());
  EXPECT_TRUE(hub->openOutputs().isEmpty());
  EXPECT_EQ(midi->openStreams(), 0);
  EXPECT_EQ(hid->openHandles(), 0);
}

TEST_F(Hub, StatusCheckTexts) {
  // Runs one status check and returns its message, or "(nothing)" if no signal came. The spy is
  // new on each call and no event loop runs in between, so it sees just what CheckMidiStatus()
  // emits directly.
  const auto statusText = [](MidiController* hub) {
    QSignalSpy actions(hub, &MidiController::send_midi_action);
    hub->CheckMidiStatus();
    if (actions.isEmpty()) return QString("(nothing)");
    EXPECT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0][0].value<dj::UIActionEnum>(), dj::UI_midi_status);
    EXPECT_EQ(actions[0][1].toInt(), 0);
    const auto value = actions[0][2].value<dj::control_value>();
    EXPECT_EQ(value.kind, dj::CV_auto);
    return value.text;
  };
  midi->addPort("Deck", 20, 0);
  MidiController* hub = start();
  EXPECT_EQ(statusText(hub), "MIDI input device not present");

  dj::configuredControllers() = {named("Deck")};
  hub->updateDevices();
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
  EXPECT_EQ(statusText(hub), "(nothing)");

  // The port goes without a rescan: the input cannot open.
  dj::configuredControllers().clear();
  hub->updateDevices();
  midi->removePort(20, 0);
  dj::configuredControllers() = {named("Deck")};
  hub->updateDevices();
  // The macro evaluates statusText() again on each try, so the check is repeated until the failed
  // opening has reached the hub.
  QTRY_COMPARE_WITH_TIMEOUT(statusText(hub),
                            QString("MIDI input device is being used in another application"),
                            kWatchdogMs);
}

// The controllers' events reach the program's log, a line each: an input
// opened and closed, and the status line's alarm.
QStringList g_controllerLines;
// The category pointer is tested before use because it may be null. Messages of other categories
// are dropped while this handler is installed, as it does not pass them on.
void keepControllerLine(QtMsgType, const QMessageLogContext& context, const QString& text) {
  if (context.category && QByteArray(context.category) == "orvato.controllers")
    g_controllerLines.append(text);
}

TEST_F(Hub, ControllerEventsAreLogged) {
  g_controllerLines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepControllerLine);
  midi->addPort("Deck", 20, 0);
  MidiController* hub = start();
  hub->CheckMidiStatus();
  dj::configuredControllers() = {named("Deck")};
  hub->updateDevices();
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
  dj::configuredControllers().clear();
  hub->updateDevices();
  // Restored before the comparison, so a failure there cannot leave the handler in place. The
  // closing line is already in the list, since updateDevices() has returned.
  qInstallMessageHandler(previous);
  EXPECT_EQ(g_controllerLines,
            QStringList({"MIDI input device not present", "Controller input opened: Deck (ALSA)",
                         "Controller input closed: Deck"}));
}

TEST_F(Hub, StatusCheckRunsOnceAfterStartUp) {
  statusDelayMs = 100;
  MidiController* hub = start();
  QSignalSpy actions(hub, &MidiController::send_midi_action);
  EXPECT_TRUE(actions.wait(kWatchdogMs));
  hub->updateDevices();
  // Ten of the check's delays: a rescan does not start it again.
  QTest::qWait(10 * statusDelayMs);
  EXPECT_EQ(actions.size(), 1);
}

TEST_F(Hub, EventLoopRunsWhileASilentPortIsAsked) {
  midi->addPort("Silent", 20, 0);
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  // Real pauses: the silent inquiry takes about half a second.
  MidiController* hub = start(3600000, [this] {
    ms += 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // 10000 ms of virtual time at 20 ms a pause means 500 pauses of at least 1 ms each, which gives
  // the 5 ms timer ample time for more than five ticks if the event loop is not blocked.
  EXPECT_GE(ms.load(), 10000);
  EXPECT_GT(ticks, 5);
  EXPECT_EQ(hub->getMidiDevices().size(), 1);
}

TEST_F(Hub, MonitorReportsChangesUntilTheRescan) {
  midi->addPort("Deck", 20, 0);
  MidiController* hub = start();
  // A separate monitor asking every 10 ms, while the hub's own stays at one hour. It is a local
  // object, so it is destroyed before TearDown() deletes the hub its function points to.
  dj::midi::MidiMonitorThread monitor([hub] { return hub->deviceListChanged(); }, 10);
  // Counted where it is emitted, on the monitor's thread.
  std::atomic<int> turns{0};
  QObject::connect(&monitor, &dj::midi::MidiMonitorThread::midiChanged, [&turns] { ++turns; });
  monitor.start();
  // Long enough for about 15 turns of the monitor, so a false report would show.
  QTest::qWait(150);
  EXPECT_EQ(turns.load(), 0);

  // Ports of this process and the kernel's loop-back ports change nothing.
  midi->addPort("orvato in", 129, 0, true, true, true);
  midi->addPort("Midi Through Port-0", 14, 0);
  QTest::qWait(150);
  EXPECT_EQ(turns.load(), 0);

  midi->addPort("Keys", 28, 0);
  QTRY_VERIFY_WITH_TIMEOUT(turns.load() >= 3, kWatchdogMs);  // every turn until the rescan

  QSignalSpy changed(hub, &MidiController::midi_device_changed);
  hub->receiveMIDIDevChanged();
  ASSERT_TRUE(changed.wait(kWatchdogMs));
  EXPECT_EQ(hub->getMidiDevices().size(), 2);
  turns = 0;
  QTest::qWait(150);
  EXPECT_EQ(turns.load(), 0);

  // A HID device plugged in is a change too.
  hid->addDevice({"/dev/hidraw3", 1, 2, "", "Pad"});
  QTRY_VERIFY_WITH_TIMEOUT(turns.load() >= 1, kWatchdogMs);

  // Without a change the hub still announces, once per report.
  changed.clear();
  hub->receiveMIDIDevChanged();
  ASSERT_TRUE(changed.wait(kWatchdogMs));
  // The previous report took in the HID device and nothing has changed since. The count is read
  // without waiting, so this signal must be emitted within the call.
  hub->receiveMIDIDevChanged();
  EXPECT_EQ(changed.size(), 2);
}

TEST_F(Hub, HubMonitorRescansAndRestartsControllers) {
  dj::configuredControllers() = {named("Deck")};
  // With its own monitor at 10 ms, the hub has to notice the port, rescan, and start or stop the
  // controller without any further call from the test.
  MidiController* hub = start(10);
  EXPECT_TRUE(hub->runningInputs().isEmpty());
  midi->addPort("Deck", 20, 0);
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
  midi->removePort(20, 0);
  QTRY_COMPARE_WITH_TIMEOUT(hub->getMidiDevices().size(), 0, kWatchdogMs);
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 0, kWatchdogMs);
}

}  // namespace
