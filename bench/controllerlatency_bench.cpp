// From a controller message to the engine: a note pushed into a fake MIDI
// port travels through the real input thread and the controller hub to a
// receiver on a thread of its own with the engine's action slot. Each
// iteration is one message, sent after an untimed random pause; the
// counters give the median and the 99th percentile of the latencies in
// microseconds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"

namespace {

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stands where the engine stands: its own thread, the action slot.
class Receiver : public QObject {
  Q_OBJECT
 public:
  std::atomic<qint64> arrivedNs{0};
  QSemaphore arrived;

 public slots:
  void received_ui_action(dj::UIActionEnum action, int, dj::control_value) {
    if (action != dj::UI_play_pause) return;
    arrivedNs.store(nowNs());
    arrived.release();
  }
};

std::shared_ptr<dj::platform::FakeMidiBackend> g_midi;
Receiver* g_receiver = nullptr;

void BM_ControllerMessageToEngine(benchmark::State& state) {
  std::vector<double> latencies;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pauseUs(0, 2000);
  for (auto _ : state) {
    // A hand moves at any moment, not just after the last action arrived:
    // untimed, a random pause of up to two poll intervals.
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
    const qint64 sent = nowNs();
    g_midi->pushInput(20, 0, 0x7F3090);  // note 30 on channel 1, pressed
    if (!g_receiver->arrived.tryAcquire(1, 5000)) {
      state.SkipWithError("an action did not arrive");
      break;
    }
    const double us = double(g_receiver->arrivedNs.load() - sent) / 1000.0;
    state.SetIterationTime(us / 1e6);
    latencies.push_back(us);
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(BM_ControllerMessageToEngine)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  dj::register_core_metatypes();

  dj::console_id device;
  device.names = {"Bench deck"};
  dj::MidiBinding play;
  play.action = dj::UI_play_pause;
  play.channel = 1;
  dj::MidiInputElement in;
  in.message.parse("9{channel1} 30 {value}");
  play.control.name = "play";
  play.control.inputs.append(in);
  dj::midiMappingStore::bindingsFor(device) = {play};
  dj::configuredControllers() = {device};

  g_midi = std::make_shared<dj::platform::FakeMidiBackend>();
  g_midi->addPort("Bench deck", 20, 0);
  dj::midi::ControllerBackends backends;
  backends.midi = g_midi;
  backends.hid = std::make_shared<dj::platform::FakeHidBackend>();
  // Virtual time for the identity inquiry: the silent port is given up at once.
  auto pauses = std::make_shared<std::atomic<int>>(0);
  backends.clock.seconds = [pauses] { return pauses->load() * 1.0; };
  backends.clock.pause = [pauses] { ++*pauses; };
  backends.monitorIntervalMs = 3600000;
  dj::midi::MidiController::setBackends(backends);
  dj::midi::MidiController* hub = dj::midi::MidiController::instance();

  QThread engineThread;
  Receiver receiver;
  receiver.moveToThread(&engineThread);
  engineThread.start();
  g_receiver = &receiver;
  QObject::connect(hub, &dj::midi::MidiController::send_midi_action, &receiver,
                   &Receiver::received_ui_action);

  hub->init();
  QElapsedTimer waited;
  waited.start();
  while (hub->runningInputs().isEmpty() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (hub->runningInputs().isEmpty()) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  dj::midi::MidiController::deleteInstance();
  engineThread.quit();
  engineThread.wait();
  return 0;
}

#include "controllerlatency_bench.moc"
