// The master recorder's two halves. The tap: what the mixing thread pays
// per 512-frame stereo block at 44.1 kHz to copy it (times the recording
// volume) into the ring, shown as the share of one core ("core_percent").
// The pump: one iteration moves 60 s of audio from the ring through the
// push stream and splitter into the float WAV writer until the file is
// complete; "x_realtime" is how many times faster than real time that is.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/settingsmanager.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/bassrecordthread.h"
#include "audio/engine/recordring.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlockFrames = 512;

QString g_records;

void tap(benchmark::State& state) {
  dj::audio::RecordRing ring(size_t(kRate) * 2 * 10);
  std::vector<float> block(kBlockFrames * 2, 0.25f);
  for (auto _ : state) {
    // A full ring is emptied at once (the pump's side costs nothing here).
    if (!ring.write(block.data(), block.size(), 0.8f)) ring.clear();
  }
  // Seconds per block x blocks per second x 100.
  state.counters["core_percent"] = benchmark::Counter(
      double(kBlockFrames) / (100.0 * kRate),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(tap);

void pumpToWav(benchmark::State& state) {
  using dj::audio::AudioMixer;
  using dj::audio::BassRecordThread;
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kRate, 0);
  std::atomic<float> gain{1.0f};
  constexpr int kSeconds = 60;
  {
    AudioMixer master({0, false, 0, 0, 2, 0});
    master.openStream(kRate, false, &gain);
    std::vector<float> block(kBlockFrames * 2, 0.25f);
    double seconds = 0.0;
    for (auto _ : state) {
      QDir(g_records).removeRecursively();
      QDir().mkpath(g_records);
      BassRecordThread thread;
      BassRecordThread::Options options;
      options.directory = g_records;
      options.fileName = QStringLiteral("bench.wav");
      const auto start = std::chrono::steady_clock::now();
      thread.beginRecording(&master, options);
      // The tap's side as fast as the ring takes it (a refused block would
      // end the recording).
      for (uint64_t frames = 0; frames < uint64_t(kRate) * kSeconds;) {
        if (thread.backlogSeconds() > 5.0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        thread.writeSamples(block.data(), uint32_t(block.size() * 4), 1.0f);
        frames += kBlockFrames;
      }
      thread.stopRecording();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] = double(kSeconds) * double(state.iterations()) / seconds;
  }
  dj::snd::unbindModules();
}
BENCHMARK(pumpToWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_records = home.filePath(QStringLiteral("records"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
