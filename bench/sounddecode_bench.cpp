// Decoding speed of the sound layer (seconds of audio decoded per second of
// one core) and the cost of opening a file, exact length included.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/audiofixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;  // a typical track

// Owns the temporary folder with its two encoded tracks and the binding of the sound modules. Both
// tracks hold the same signal, so the MP3 and FLAC figures compare like with like.
struct Fixtures {
  std::string folder;
  std::string mp3, flac;
  Fixtures() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/orvato-bench-XXXXXX";
    folder = mkdtemp(pattern);
    mp3 = folder + "/track.mp3";
    flac = folder + "/track.flac";
    const auto signal = dj::test::testSignal(int64_t(kRate) * kSeconds, 2, kRate);
    dj::test::writeAudioFile(mp3, "mp3", kRate, 2, signal);
    dj::test::writeAudioFile(flac, "flac", kRate, 2, signal);
    dj::snd::bindLinkedModules();
  }
  // The files go first because rmdir removes only an empty folder.
  ~Fixtures() {
    dj::snd::unbindModules();
    unlink(mp3.c_str());
    unlink(flac.c_str());
    rmdir(folder.c_str());
  }
};

// Built on the first call and shared by the benchmarks after it, so the tracks are encoded once
// per process; destroyed at normal exit.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// Float samples make a stereo frame 8 bytes, which the byte and frame conversions below rely on.
constexpr uint32_t kOpenFlags =
    SND_UNICODE | SND_STREAM_PRESCAN | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;

void decodeAll(benchmark::State& state, const std::string& path) {
  const snd_core_api& core = dj::snd::core();
  std::vector<float> block(65536 * 2);
  double seconds = 0;
  for (auto _ : state) {
    // Opening and freeing the stream are kept off the clock, leaving only the decoding loop timed.
    state.PauseTiming();
    const uint32_t h = core.streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
    state.ResumeTiming();
    // The count is signed, so a negative result ends the loop just as zero does. Bytes become
    // seconds at 8 * 44100 = 352800 per second.
    for (int32_t got; (got = core.channelGetData(h, block.data(), uint32_t(block.size() * 4))) > 0;)
      seconds += double(got) / (8.0 * kRate);
    state.PauseTiming();
    core.streamFree(h);
    state.ResumeTiming();
  }
  // Seconds of audio per second of the benchmark's time: the real-time factor.
  state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void openFile(benchmark::State& state, const std::string& path) {
  const snd_core_api& core = dj::snd::core();
  for (auto _ : state) {
    const uint32_t h = core.streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
    // Asked for inside the timed part, so the cost of finding the length counts towards opening.
    benchmark::DoNotOptimize(core.channelGetLength(h, SND_POS_BYTE));
    state.PauseTiming();
    core.streamFree(h);
    state.ResumeTiming();
  }
}

void seekAndRead(benchmark::State& state, const std::string& path) {
  const snd_core_api& core = dj::snd::core();
  const uint32_t h = core.streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
  const uint64_t frames = core.channelGetLength(h, SND_POS_BYTE) / 8;
  std::vector<float> block(4096 * 2);
  uint64_t at = 12345;
  for (auto _ : state) {
    // A fixed pseudo-random walk, repeatable between runs. The modulus leaves a whole 4096-frame
    // block after each position and needs a track longer than that. With 7938000 frames, 12345
    // leads to 97864784 % 7933904 = 2657936.
    at = (at * 7919 + 104729) % (frames - 4096);
    core.channelSetPosition(h, at * 8, SND_POS_BYTE);
    benchmark::DoNotOptimize(core.channelGetData(h, block.data(), uint32_t(block.size() * 4)));
  }
  core.streamFree(h);
}

// The argument is evaluated before the helper's body, so the modules are bound before it calls
// core(), and building the fixtures stays outside the timed loop.
void BM_DecodeMp3(benchmark::State& state) { decodeAll(state, fixtures().mp3); }
void BM_DecodeFlac(benchmark::State& state) { decodeAll(state, fixtures().flac); }
void BM_OpenMp3(benchmark::State& state) { openFile(state, fixtures().mp3); }
void BM_OpenFlac(benchmark::State& state) { openFile(state, fixtures().flac); }
void BM_SeekMp3(benchmark::State& state) { seekAndRead(state, fixtures().mp3); }
void BM_SeekFlac(benchmark::State& state) { seekAndRead(state, fixtures().flac); }

BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekMp3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekFlac)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
