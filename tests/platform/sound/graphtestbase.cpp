/*
 * Supplies sound tests with bound modules on a null device, generated signals, a recorder, and
 * gates that stop a render on entry to a chosen hook or stream procedure. For the gates, the
 * core's function table is copied and two entries are replaced, so a registered procedure is
 * wrapped in a record that the gated procedure unpacks on the render thread. Test and render meet
 * through global atomics, which track one stall at a time. The order is bind, arm, render,
 * release; a stalled render spins until released.
 */
#include "tests/platform/sound/graphtestbase.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "platform/sound/soundlinked.h"
#include "tests/support/boundedwait.h"

namespace dj::test {

void GraphTest::SetUp() {
  ASSERT_TRUE(stalledHooks ? StalledHooks::bind() : dj::snd::bindLinkedModules());
  openNullDevice(48000, 2);
}

void GraphTest::TearDown() { dj::snd::unbindModules(); }

void GraphTest::openNullDevice(uint32_t rate, uint32_t channels) {
  // Success here means the device is already open, so it is freed first; the channel count is set
  // before init opens it anew.
  if (core().setDevice(SND_DEVICE_NULL)) {
    ASSERT_TRUE(core().free());
  }
  ASSERT_TRUE(core().setConfig(SND_CONFIG_NULL_CHANNELS, channels));
  ASSERT_TRUE(core().init(SND_DEVICE_NULL, rate, 0));
}

uint32_t Generator::proc(uint32_t, void* buffer, uint32_t length, void* user) {
  auto& g = *static_cast<Generator*>(user);
  auto* out = static_cast<float*>(buffer);
  uint64_t frames = length / (4 * g.channels);
  bool end = false;
  // Lengths are in bytes, 4 per float. With 2 channels, endAt 1000 and frame 768, a request of
  // 4096 bytes is 512 frames; 1280 passes the end, so 232 frames are written and 1856 is returned
  // with the end flag. A block stopping exactly at endAt also ends the stream.
  if (g.frame + frames >= g.endAt) {
    frames = g.endAt - g.frame;
    end = true;
  }
  for (uint64_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < g.channels; ++c) out[f * g.channels + c] = g.fn(g.frame + f, c, g);
  g.frame += frames;
  return uint32_t(frames * 4 * g.channels) | (end ? SND_STREAMPROC_END : 0u);
}

float constantPerChannel(uint64_t, uint32_t channel, const Generator& g) {
  return g.value * float(channel + 1);
}

// The phase comes from the absolute frame number, so consecutive blocks join without a jump; the
// peak is 0.5.
float sine(uint64_t frame, uint32_t, const Generator& g) {
  return float(0.5 * std::sin(2.0 * std::numbers::pi * g.frequency * double(frame) / g.rate));
}

// Frame 0 gives 1, so the first frame differs from silence.
float ramp(uint64_t frame, uint32_t, const Generator&) { return float(frame + 1); }

void Capture::proc(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto& c = *static_cast<Capture*>(user);
  const size_t at = c.size.load();
  const size_t n = std::min<size_t>(length / 4, c.data.size() - at);
  std::copy_n(buffer, n, c.data.begin() + ptrdiff_t(at));
  // Stored after the copy, so a thread that reads the size finds those floats written. Once the
  // buffer is full, n is 0 and further input is dropped.
  c.size.store(at + n);
}

namespace {

struct Gate {
  snd_dsp_proc proc;
  void* user;
  int priority;
};

struct StreamGate {
  snd_stream_proc proc;
  void* user;
};

const snd_core_api* g_realCore = nullptr;
snd_core_api g_gatedCore;
std::vector<std::unique_ptr<Gate>> g_gates;  // control threads; freed at the next bind
std::vector<std::unique_ptr<StreamGate>> g_streamGates;
std::atomic<bool> g_armed{false};
std::atomic<int> g_armedPriority{0};
std::atomic<bool> g_streamArmed{false};
std::atomic<uint32_t> g_armedStream{0};
std::atomic<bool> g_inside{false};
std::atomic<bool> g_released{false};
std::atomic<bool> g_releasedUnordered{false};
std::atomic<bool> g_left{false};

// The unordered flag is read relaxed, so leaving through it creates no ordering with the releasing
// thread.
void stall() {
  g_inside.store(true);
  while (!g_released.load() && !g_releasedUnordered.load(std::memory_order_relaxed)) {
  }
  g_left.store(true);
}

void rearm() {
  g_inside.store(false);
  g_released.store(false);
  g_releasedUnordered.store(false);
  g_left.store(false);
}

void gatedProc(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length, void* user) {
  const Gate& gate = *static_cast<Gate*>(user);
  bool armed = true;
  // The exchange disarms as it matches: one render stalls, and later ones pass straight through.
  if (gate.priority == g_armedPriority.load() && g_armed.compare_exchange_strong(armed, false))
    stall();
  gate.proc(dsp, channel, buffer, length, gate.user);
}

uint32_t gatedStreamProc(uint32_t handle, void* buffer, uint32_t length, void* user) {
  const StreamGate& gate = *static_cast<StreamGate*>(user);
  void* const data = gate.user;
  bool armed = true;
  if (handle == g_armedStream.load() && g_streamArmed.compare_exchange_strong(armed, false))
    stall();
  return gate.proc(handle, buffer, length, data);
}

uint32_t gatedStreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, snd_stream_proc proc,
                           void* user) {
  // Neither value is a procedure a gate could call, so both go to the real core unwrapped.
  if (!proc || proc == SND_STREAMPROC_PUSH)
    return g_realCore->streamCreate(freq, chans, flags, proc, user);
  auto gate = std::make_unique<StreamGate>(StreamGate{proc, user});
  const uint32_t handle =
      g_realCore->streamCreate(freq, chans, flags, &gatedStreamProc, gate.get());
  // Kept even after the stream is freed, because a stalled render still reads its gate; a failed
  // creation drops it here.
  if (handle) g_streamGates.push_back(std::move(gate));
  return handle;
}

uint32_t gatedSetDsp(uint32_t handle, snd_dsp_proc proc, void* user, int priority) {
  auto gate = std::make_unique<Gate>(Gate{proc, user, priority});
  const uint32_t dsp = g_realCore->channelSetDSP(handle, &gatedProc, gate.get(), priority);
  if (dsp) g_gates.push_back(std::move(gate));
  return dsp;
}

const snd_core_api* gatedCoreEntry(uint32_t version) {
  g_realCore = dj::snd::linkedModuleEntries().core(version);
  if (!g_realCore) return nullptr;
  g_gatedCore = *g_realCore;
  g_gatedCore.channelSetDSP = &gatedSetDsp;
  g_gatedCore.streamCreate = &gatedStreamCreate;
  return &g_gatedCore;
}

}  // namespace

bool StalledHooks::bind() {
  // Destroys the records that earlier gated procedures point to, so no render may still be using
  // them.
  g_gates.clear();
  g_streamGates.clear();
  g_armed.store(false);
  g_streamArmed.store(false);
  rearm();
  dj::snd::ModuleEntries entries = dj::snd::linkedModuleEntries();
  entries.core = &gatedCoreEntry;
  return dj::snd::bindModules(entries, nullptr, nullptr);
}

void StalledHooks::arm(int priority) {
  // Clearing comes before arming; the other way round could wipe the mark of a render that had
  // just stalled.
  rearm();
  g_armedPriority.store(priority);
  g_armed.store(true);
}

void StalledHooks::armStream(uint32_t handle) {
  rearm();
  g_armedStream.store(handle);
  g_streamArmed.store(true);
}

void StalledHooks::release() { g_released.store(true); }

void StalledHooks::releaseUnordered() {
  g_releasedUnordered.store(true, std::memory_order_relaxed);
  // A render that never leaves fails the test that asked, instead of
  // holding it.
  dj::test::waitUntil([] { return g_left.load(); });
}

bool StalledHooks::tearDownUnder(const std::function<void()>& render,
                                 const std::function<void()>& teardown) {
  std::thread renderer(render);
  const auto start = std::chrono::steady_clock::now();
  while (!g_inside.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    std::this_thread::yield();
  bool returned = false;
  // If the render never reached the gate, the teardown is skipped and the result is false.
  if (g_inside.load()) {
    const auto begun = std::chrono::steady_clock::now();
    teardown();
    returned = std::chrono::steady_clock::now() - begun < std::chrono::seconds(30);
  }
  // Must come before the join, which would otherwise wait forever on the spinning render.
  release();
  renderer.join();
  // The render returned: the next wait frees what was kept for it.
  dj::snd::core().graphRetire([](void*) {}, nullptr);
  return returned;
}

}  // namespace dj::test
