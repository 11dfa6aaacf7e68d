// The waveform scan of one minute of 44.1 kHz stereo audio (a float WAV, so
// decoding costs little), with the scan's pauses and without them, beside
// reading the same file in windows with no analysis. Each iteration is one
// minute of audio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/deck/bassdetectpeaksthread.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
QString g_path;

void scanMinute(benchmark::State& state) {
  const bool pacing = state.range(0) != 0;
  for (auto _ : state) {
    dj::AUDIOLength arrays =
        dj::AUDIOLength::withWindows(dj::audio::BassDetectPeaksThread::windowCount(kSeconds));
    dj::audio::BassDetectPeaksThread thread(g_path, 1, arrays);
    thread.setPacing(pacing);
    thread.start(QThread::LowPriority);
    thread.wait();
    if (!thread.isCompleted()) state.SkipWithError("the scan did not finish");
  }
  state.counters["audio_s"] = kSeconds;
}
BENCHMARK(scanMinute)
    ->ArgName("pacing")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void readMinute(benchmark::State& state) {
  const snd_core_api& snd = dj::snd::core();
  std::vector<float> window(441 * 2);
  for (auto _ : state) {
    const quint32 stream = snd.streamCreateFile(g_path.toUtf8().constData(), 0, 0, 0x80220100u);
    while (snd.channelGetData(stream, window.data(), quint32(window.size() * 4) | SND_DATA_FLOAT) >
           0) {
    }
    snd.streamFree(stream);
  }
  state.counters["audio_s"] = kSeconds;
}
BENCHMARK(readMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The scan logs its ranges; keep the report readable.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(message));
  });
  QTemporaryDir dir;
  if (!dir.isValid() || !dj::snd::bindLinkedModules()) return 1;
  g_path = dir.filePath("minute.wav");
  const auto sound =
      dj::test::makeSound(kRate, 2, int64_t(kSeconds) * kRate, [](int64_t f, int ch) {
        const float t = float(f) / kRate;
        return 0.6f * std::sin(6.2831853f * (110.0f + 40.0f * ch) * t) *
               (0.5f + 0.5f * std::sin(t));
      });
  if (!dj::test::writeFloatWav(g_path, sound)) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return 0;
}
