/*
 * Puts hooks in front of two calls of the linked core sound table, reading data and setting the
 * position, so a test decides what happens to whole-block reads and gets a log of both calls.
 * bind() hands the module loader a core entry that copies the real table and swaps in the hooks,
 * which run on the calling thread and forward to the real functions. Mode, permits, the seek
 * failure flag and the log share one mutex; its condition variable wakes held reads as well as
 * tests waiting for an event.
 */
#include "tests/audio/deck/gatedsoundlayer.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/sound/soundlinked.h"


namespace dj::test {

namespace {

constexpr int64_t kBlockFrames = 65536;

struct Gate {
  std::mutex mutex;
  // Held reads and waitForImpl() wait here on different conditions, so changes use notify_all:
  // notify_one could wake the wrong waiter and leave the right one asleep.
  std::condition_variable changed;
  GatedSoundLayer::Mode mode = GatedSoundLayer::Mode::Pass;
  int permits = 0;
  bool failSeeks = false;
  std::vector<GatedSoundLayer::Event> events;
};

Gate& gate() {
  static Gate g;
  return g;
}

const snd_core_api* g_real = nullptr;
snd_core_api g_gated;

// Gives 0 when the handle has no info; callers check for that before dividing by it.
uint32_t channelsOf(uint32_t handle) {
  snd_channel_info info{};
  return g_real->channelGetInfo(handle, &info) ? info.chans : 0;
}

void record(GatedSoundLayer::Event e) {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.events.push_back(e);
  }
  g.changed.notify_all();
}

int32_t gatedGetData(uint32_t handle, void* buffer, uint32_t length) {
  const uint32_t channels = channelsOf(handle);
  // Taken before the read, which moves the position on.
  const uint64_t bytePos = g_real->channelGetPosition(handle, SND_POS_BYTE);
  const int64_t frame = channels ? int64_t(bytePos / (channels * 4)) : -1;
  // Only the low 28 bits of length count as bytes, at 4 bytes a sample: 524,288 bytes in stereo
  // are 65,536 frames, a whole block.
  const int64_t frames = channels ? int64_t((length & 0x0FFFFFFFu) / (channels * 4)) : 0;
  if (frames == kBlockFrames) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return g.mode != GatedSoundLayer::Mode::Hold || g.permits > 0; });
    // A permit is spent only while still holding; a read woken by a mode change leaves the count
    // alone.
    if (g.mode == GatedSoundLayer::Mode::Hold) --g.permits;
    if (g.mode == GatedSoundLayer::Mode::Fail) {
      // Pushed directly because record() would lock the mutex this thread already holds.
      g.events.push_back({GatedSoundLayer::Event::Read, handle, frame, frames, false});
      lock.unlock();
      g.changed.notify_all();
      g_real->errorSetCode(SND_ERROR_FILEFORM);
      return -1;
    }
  }
  // The gate's mutex is no longer held here, so other threads can use the gate during a slow
  // decode.
  const int32_t got = g_real->channelGetData(handle, buffer, length);
  record({GatedSoundLayer::Event::Read, handle, frame, frames, got > 0});
  return got;
}

int gatedSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) {
  const uint32_t channels = channelsOf(handle);
  bool fail = false;
  {
    std::lock_guard lock(gate().mutex);
    fail = gate().failSeeks;
  }
  int ok = 0;
  if (fail)
    g_real->errorSetCode(SND_ERROR_FILEFORM);
  else
    ok = g_real->channelSetPosition(handle, pos, mode);
  record({GatedSoundLayer::Event::Seek, handle, channels ? int64_t(pos / (channels * 4)) : -1, 0,
          ok != 0});
  return ok;
}

const snd_core_api* gatedCoreEntry(uint32_t version) {
  g_real = dj::snd::linkedModuleEntries().core(version);
  if (!g_real) return nullptr;
  g_gated = *g_real;
  g_gated.channelGetData = gatedGetData;
  g_gated.channelSetPosition = gatedSetPosition;
  return &g_gated;
}

}  // namespace

bool GatedSoundLayer::bind() {
  setMode(Mode::Pass);
  clearEvents();
  dj::snd::ModuleEntries entries = dj::snd::linkedModuleEntries();
  entries.core = gatedCoreEntry;
  return dj::snd::bindModules(entries, nullptr, nullptr);
}

// Opening the gate first releases any read still held in it.
void GatedSoundLayer::unbind() {
  setMode(Mode::Pass);
  dj::snd::unbindModules();
}

// Valid only once bind() has fetched the real table, as the pointer is null before that.
const snd_core_api& GatedSoundLayer::direct() { return *g_real; }

void GatedSoundLayer::setMode(Mode mode) {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.mode = mode;
    // Unused permits are dropped, so allow() has to come after setMode(Hold), not before.
    g.permits = 0;
    if (mode == GatedSoundLayer::Mode::Pass) g.failSeeks = false;
  }
  g.changed.notify_all();
}

void GatedSoundLayer::failSeeks(bool fail) {
  std::lock_guard lock(gate().mutex);
  gate().failSeeks = fail;
}

void GatedSoundLayer::allow(int reads) {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.permits += reads;
  }
  g.changed.notify_all();
}

std::vector<GatedSoundLayer::Event> GatedSoundLayer::events() {
  std::lock_guard lock(gate().mutex);
  return gate().events;
}

void GatedSoundLayer::clearEvents() {
  std::lock_guard lock(gate().mutex);
  gate().events.clear();
}

std::vector<int64_t> GatedSoundLayer::decodedBlocks() {
  std::vector<int64_t> blocks;
  for (const Event& e : events())
    if (e.kind == Event::Read && e.ok && e.frames == kBlockFrames)
      blocks.push_back(e.frame / kBlockFrames);
  return blocks;
}

// Looks through the whole log, so an event recorded before the call matches too. The test runs
// with the mutex held and must not call back into functions that lock it.
bool GatedSoundLayer::waitForImpl(bool (*test)(const Event&, const void*), const void* ctx,
                                  std::chrono::milliseconds timeout) {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  return g.changed.wait_for(lock, timeout, [&] {
    for (const Event& e : g.events)
      if (test(e, ctx)) return true;
    return false;
  });
}

std::vector<float> noiseSignal(int64_t frames, int channels, uint32_t seed) {
  std::vector<float> out(size_t(frames) * channels);
  uint32_t state = seed * 2654435761u + 12345u;
  for (float& v : out) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state are centred on zero and scaled to -0.9 up to just under 0.9.
    v = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23) * 0.9f;
  }
  return out;
}

}  // namespace dj::test
