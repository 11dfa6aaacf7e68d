// Plugging controllers in and out quickly, and unplugging one that floods
// notes: every editor made is deleted and no input thread reads freed
// bindings (also run under AddressSanitizer).
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <thread>

#include "controllers/editor/controllereditors.h"
#include "controllers/midimessage.h"
#include "tests/settings/hardwarerig.h"

namespace {

using dj::console_id;
using dj::test::HardwareRig;

// Identifies a controller by port name alone; the other identity fields keep their defaults.
console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

TEST(HardwarePageFlood, AHundredPlugChangesInARow) {
  HardwareRig rig;
  rig.store({named("Keys")});
  rig.writeMapping("Keys");
  rig.start();
  // Even rounds plug in and odd rounds unplug, so the last round, 99, leaves no port, and the two
  // checks after the loop rely on that.
  for (int i = 0; i < 100; ++i) {
    const bool plugged = i % 2 == 0;
    if (plugged)
      rig.midi->addPort("Keys", 24, 0);
    else
      rig.midi->removePort(24, 0);
    ASSERT_TRUE(rig.rescan()) << i;
    // Tab and editor are both counted in each round, so an editor left over from one unplug shows
    // at once and not after a hundred.
    ASSERT_EQ(rig.page->controllerTabs()->count(), plugged ? 1 : 0) << i;
    ASSERT_EQ(dj::controllerEditors().size(), plugged ? 1 : 0) << i;
  }
  EXPECT_FALSE(dj::midiMappingStore::contains(named("Keys")));
  EXPECT_TRUE(dj::configuredControllers().isEmpty());
}

TEST(HardwarePageFlood, UnpluggingAControllerThatFloodsNotes) {
  HardwareRig rig;
  rig.store({named("Keys")});
  rig.writeMapping("Keys");
  rig.midi->addPort("Keys", 24, 0);
  rig.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.hub->runningInputs().size() == 1; },
                              HardwareRig::kWatchdogMs));

  // Declared before flooder, so it is destroyed after it: the thread writes to this counter until
  // the join.
  std::atomic<int> pushed{0};
  // Stopped however the test ends.
  struct Flooder {
    std::atomic<bool> stop{false};
    std::thread thread;
    // Joins before the members go, because the thread reads stop. A failed ASSERT returns early,
    // and destroying a std::thread that is still joinable ends the process.
    ~Flooder() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } flooder;
  flooder.thread = std::thread([&] {
    const qint32 note = dj::MidiMessage::swapByteOrder(0x90307F);
    // Bounded, so a slow reader is not buried.
    while (!flooder.stop && pushed < 200000) {
      rig.midi->pushInput(24, 0, note);
      if (++pushed % 64 == 0) std::this_thread::yield();
    }
  });
  // Waits until more than 1000 notes are pushed, so the port is removed with input already
  // flowing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pushed > 1000; }, HardwareRig::kWatchdogMs));
  rig.midi->removePort(24, 0);
  ASSERT_TRUE(rig.rescan());
  EXPECT_EQ(rig.page->controllerTabs()->count(), 0);
  EXPECT_TRUE(dj::controllerEditors().isEmpty());
  EXPECT_FALSE(dj::midiMappingStore::contains(named("Keys")));
  // The hub's input is waited for separately, after the page and the editors have let go.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.hub->runningInputs().size() == 0; },
                              HardwareRig::kWatchdogMs));
}

}  // namespace
