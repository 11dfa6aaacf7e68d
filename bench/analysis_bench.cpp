// Track analysis as the program runs it: decoding plus tempo, beats, key and
// loudness of one minute of stereo music, per file format. The analysis
// runs in one thread, so the process CPU time is the share of one core.
//
// The same files go through the plain libraries the analysis builds on
// (bench/plainanalysis.*), decoded by the same decoder, and
// BM_AgainstPlainLibraries reports the analysis's CPU time as a ratio of
// theirs (counter "ratio").

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/deck/bassdetectbpmthread.h"
#include "bench/plainanalysis.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/audiofixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// A chord, a kick on the beats and noise hats on the eighths at 128 BPM.
std::vector<float> music() {
  std::vector<float> s(std::size_t(kRate) * kSeconds * 2);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const double beat = 60.0 / 128.0;
  for (std::size_t i = 0; i < s.size() / 2; ++i) {
    const double t = double(i) / kRate;
    const double inBeat = std::fmod(t, beat);
    const double inHalf = std::fmod(t, beat / 2);
    double v = 0.0;
    for (double hz : {220.0, 261.63, 329.63}) v += 0.08 * std::sin(2 * std::numbers::pi * hz * t);
    v += 0.6 * std::exp(-inBeat / 0.05) * std::sin(2 * std::numbers::pi * 55.0 * inBeat);
    s[2 * i] = static_cast<float>(v + 0.15 * std::exp(-inHalf / 0.01) * noise(random));
    s[2 * i + 1] = static_cast<float>(v + 0.15 * std::exp(-inHalf / 0.01) * noise(random));
  }
  return s;
}

struct Fixtures {
  std::string folder;
  std::vector<std::string> files;
  Fixtures() {
    char pattern[] = "/tmp/orvato-bench-XXXXXX";
    folder = mkdtemp(pattern);
    const auto signal = music();
    for (const char* kind : {"wav16", "mp3", "flac"}) {
      files.push_back(folder + "/minute." + kind);
      dj::test::writeAudioFile(files.back(), kind, kRate, 2, signal);
    }
    dj::snd::bindLinkedModules();
  }
  ~Fixtures() {
    dj::snd::unbindModules();
    for (const auto& f : files) unlink(f.c_str());
    rmdir(folder.c_str());
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void analyseAsTheProgramDoes(const std::string& path) {
  const QString file = QString::fromStdString(path);
  dj::audio::BassDetectBPMThread thread({dj::audio::AnalyzeRequest{file, 0, 1, false, 0.0f}});
  thread.start();
  thread.wait();
}

double analyseWithPlainLibraries(const std::string& path) {
  const auto& core = dj::snd::core();
  const uint32_t h =
      core.streamCreateFile(path.c_str(), 0, 0, SND_STREAM_PRESCAN | SND_STREAM_DECODE);
  snd_channel_info info{};
  core.channelGetInfo(h, &info);
  const int channels = int(info.chans);
  PlainAnalysis plain(int(info.freq), channels);
  std::vector<float> block(std::size_t(4096) * channels);
  for (;;) {
    const int32_t got = core.channelGetData(h, block.data(),
                                            uint32_t(block.size() * 4) | SND_DATA_FLOAT);
    if (got <= 0) break;
    plain.process(block.data(), got / (channels * 4));
  }
  core.streamFree(h);
  return plain.finish();
}

double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string label(const std::string& path) {
  return path.substr(path.rfind('.') + 1) + ", per minute of audio";
}

void BM_AnalysisPerMinute(benchmark::State& state) {
  const std::string& path = fixtures().files[state.range(0)];
  for (auto _ : state) analyseAsTheProgramDoes(path);
  state.SetLabel(label(path));
}
BENCHMARK(BM_AnalysisPerMinute)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlainLibrariesPerMinute(benchmark::State& state) {
  const std::string& path = fixtures().files[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(analyseWithPlainLibraries(path));
  state.SetLabel(label(path));
}
BENCHMARK(BM_PlainLibrariesPerMinute)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Both in turn on the same file; the counters give each one's CPU seconds
// per minute of audio and ours as a share of theirs.
void BM_AgainstPlainLibraries(benchmark::State& state) {
  const std::string& path = fixtures().files[state.range(0)];
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state) {
    const double t0 = processSeconds();
    analyseAsTheProgramDoes(path);
    const double t1 = processSeconds();
    benchmark::DoNotOptimize(analyseWithPlainLibraries(path));
    const double t2 = processSeconds();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["plain_s"] = theirs / n;
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
  state.SetLabel(label(path));
}
BENCHMARK(BM_AgainstPlainLibraries)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
