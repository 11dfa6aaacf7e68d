/*
 * Reads one controller on a thread of its own and turns its messages into actions. run() opens the
 * device and stays in runMidi() or runHid(), which pass what they read to the evaluator and
 * advance its timers; the evaluator answers through Sink, which emits this object's signals on the
 * same thread. The bindings come from the other side: the settings slot copies them from the
 * mapping store into the evaluator on the GUI thread. m_mutex guards only the stop flag, which the
 * destructor sets before it joins.
 */
#include "controllers/midiinputthread.h"

#include <chrono>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "controllers/hidhandleregistry.h"
#include "controllers/inputevaluator.h"
#include "controllers/mappingstore.h"
#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadscheduling.h"

namespace dj::midi {

namespace {

constexpr int kInputBufferEvents = 512;
constexpr int kPollMs = 1;
constexpr int kHidReportBytes = 2048;
// Limits one turn, so a device that sends without pause cannot hold up the timers or the stop
// check.
constexpr int kHidReportsPerTurn = 64;
// Drop SysEx, MIDI clock and active sensing (PortMidi's filter bits).
constexpr int kInputFilter = 0x4101;
// After a long stall the timers resume, they do not catch up.
constexpr qint64 kMaxTicksPerTurn = 100;

qint64 steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Asked anew for each batch read, so switching learn mode takes effect without restarting the
// input.
bool learnMode() { return app_settings::published()->learn_mode; }

}  // namespace

// Hands the evaluator's results on as this thread's signals.
class MidiInputThread::Sink : public InputSink {
 public:
  explicit Sink(MidiInputThread* thread) : m_thread(thread) {}
  void action(UIActionEnum action, int channel, const control_value& value) override {
    emit m_thread->send_midi_action(action, channel, value);
  }
  void rawInput(qint32 message, qint32 timestamp) override {
    emit m_thread->send_midi_input(m_thread->m_device.id, message, timestamp);
  }
  void learned(qint32 message) override {
    emit app_settings::instance().midi_control_learned(m_thread->m_device.id, message);
  }

 private:
  MidiInputThread* m_thread;
};

// The evaluator keeps using the sink, so m_sink must stay declared before m_evaluator: it is built
// first and destroyed last. The slot is called directly to load the bindings before the thread
// starts.
MidiInputThread::MidiInputThread(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                                 platform::HidBackend* hid, Clock clock)
    : m_device(device),
      m_midi(midi),
      m_hid(hid),
      m_clock(clock ? std::move(clock) : Clock(steadyMs)),
      m_sink(std::make_unique<Sink>(this)),
      m_evaluator(std::make_unique<InputEvaluator>(
          m_sink.get(),
          device.id.hid ? 0 : InputEvaluator::baseChannelFromIdentity(device.id.sysex))) {
  midi_settings_changed(Settings_Midi);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &MidiInputThread::midi_settings_changed);
}

MidiInputThread::~MidiInputThread() {
  {
    // Set under the mutex, so idle() cannot miss the wake-up between testing the flag and going to
    // sleep.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
  // wait() gives the race checker no ordering; this does.
  while (isFinished() && !m_finished.load(std::memory_order_acquire)) std::this_thread::yield();
}

void MidiInputThread::midi_settings_changed(SettingsCategory_enum category) {
  // The contains() test matters because bindingsFor() would create an empty entry for an unknown
  // device. Without an entry the evaluator keeps the bindings it has.
  if (category != Settings_Midi || !midiMappingStore::contains(m_device.id)) return;
  m_evaluator->setBindings(
      InputEvaluator::inputBindings(midiMappingStore::bindingsFor(m_device.id)));
}

bool MidiInputThread::idle(int ms) {
  std::unique_lock lock(m_mutex);
  m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
  return !m_stop;
}

void MidiInputThread::advanceTicks() {
  const qint64 now = m_clock();
  if (now < m_nextTickMs) return;
  // Counts the ticks owed, including the one due now. When 2.5 tick lengths late, the division
  // gives 2 and due becomes 3; the deadline then moves by 3 ticks and lies half a tick ahead.
  // Beyond 100 owed ticks a single one runs and the next is due one tick length from now.
  qint64 due = (now - m_nextTickMs) / InputEvaluator::kTickMs + 1;
  if (due > kMaxTicksPerTurn) {
    m_nextTickMs = now;
    due = 1;
  }
  for (qint64 i = 0; i < due; ++i) m_evaluator->tick();
  m_nextTickMs += due * InputEvaluator::kTickMs;
}

void MidiInputThread::run() {
  platform::add_signal_stack();
  // A controller's moves reach the engine as fast as the audio plays them.
  platform::ThreadScheduler::shared().applyToCurrentThread(platform::ThreadRole::ControllerInput);
  int stream = -1;
  if (m_device.id.hid) {
    stream = m_hid ? HidHandleRegistry::instance().open(*m_hid, m_device.id) : -1;
  } else if (m_midi) {
    stream = m_midi->openInput(m_device.inputPortIndex, kInputBufferEvents);
  }
  if (stream >= 0) {
    m_opened = true;
    // The tick count starts when the device is open, so time spent opening it does not count as
    // ticks owed.
    m_nextTickMs = m_clock() + InputEvaluator::kTickMs;
    if (m_device.id.hid) {
      runHid(stream);
      HidHandleRegistry::instance().close(*m_hid, m_device.id);
    } else {
      m_midi->setFilter(stream, kInputFilter);
      // Sent once the port is open and filtered, so that the hub asks for the controls' state only
      // when the answers can be received.
      emit midi_input_running();
      runMidi(stream);
      m_midi->close(stream);
    }
  }
  m_finished.store(true, std::memory_order_release);
}

void MidiInputThread::runMidi(int stream) {
  std::vector<platform::MidiEvent> events(InputEvaluator::kMaxEventsPerRead);
  for (;;) {
    bool read = false;
    bool failed = false;
    // Everything waiting, a read of up to 200 at a time.
    while (m_midi->poll(stream)) {
      const int n = m_midi->read(stream, events.data(), InputEvaluator::kMaxEventsPerRead);
      if (n < 0) failed = true;
      if (n <= 0) break;
      read = true;
      m_evaluator->midiEvents(events.data(), n, learnMode());
      // A read that was not full has emptied the queue. With 450 events waiting, the reads return
      // 200, 200 and 50, and the third ends the loop.
      if (n < InputEvaluator::kMaxEventsPerRead) break;
    }
    advanceTicks();
    {
      // Tested on every turn, because idle() is skipped while events keep coming.
      std::lock_guard lock(m_mutex);
      if (m_stop) return;
    }
    // Sleeps only when nothing came or a read failed. After a success the loop polls again at
    // once, while a failing port is retried at the poll interval and does not take up a whole
    // core.
    if ((!read || failed) && !idle(kPollMs)) return;
  }
}

void MidiInputThread::runHid(int handle) {
  std::vector<unsigned char> report(kHidReportBytes, 0);
  for (;;) {
    bool read = false;
    bool failed = false;
    for (int i = 0; i < kHidReportsPerTurn; ++i) {
      const int n = m_hid->read(handle, report.data(), kHidReportBytes);
      if (n < 0) failed = true;  // unplugged: wait, do not spin
      if (n <= 0) break;
      read = true;
      // The buffer is reused between reports, so only its first n bytes belong to this one.
      m_evaluator->hidReport(report.data(), n, learnMode());
    }
    advanceTicks();
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) return;
    }
    if ((!read || failed) && !idle(kPollMs)) return;
  }
}

}  // namespace dj::midi
