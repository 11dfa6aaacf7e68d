// The real-time checker: in the RealtimeSanitizer tree, a lock or an
// allocation inside a function marked DJ_NONBLOCKING ends the run with a
// report, so a hook that would click on stage fails its test instead.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "tests/platform/sound/graphtestbase.h"

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define ORVATO_REALTIME_CHECKED 1
#endif
#endif

namespace dj::test {
namespace {

std::mutex g_hookMutex;
int* volatile g_allocated = nullptr;

class RealtimeCheckerTest : public GraphTest {
 protected:
  void SetUp() override {
#ifndef ORVATO_REALTIME_CHECKED
    GTEST_SKIP() << "built without the real-time checker";
#endif
    // The child re-runs the test binary: no forked copy of our threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GraphTest::SetUp();
  }

  // Plays a stream through `hook` on the null device for a few blocks.
  static bool renderThrough(snd_dsp_proc hook) {
    Generator tone{sine, 2};
    tone.frequency = 440.0;
    tone.rate = 48000.0;
    const uint32_t stream =
        core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &tone);
    if (!stream || !core().channelSetDSP(stream, hook, nullptr, 0) ||
        !core().channelPlay(stream, 0))
      return false;
    std::vector<float> out(2 * 4096);
    bool rendered = true;
    for (const uint32_t frames : {64u, 256u, 4096u})
      rendered = core().nullDeviceRender(out.data(), frames) && rendered;
    return core().streamFree(stream) && rendered;
  }
};

TEST_F(RealtimeCheckerTest, LockOrAllocationInAMarkedHookEndsTheRun) {
  // Hooks are written the way audio code marks a lambda: after the
  // parameter list, before the body.
  const snd_dsp_proc locks = [](uint32_t, uint32_t, float* buffer, uint32_t, void*)
                                 DJ_NONBLOCKING {
                                   std::lock_guard lock(g_hookMutex);
                                   buffer[0] = 0.0f;
                                 };
  const snd_dsp_proc allocates = [](uint32_t, uint32_t, float*, uint32_t length, void*)
                                     DJ_NONBLOCKING {
                                       g_allocated = new int(int(length));
                                       delete g_allocated;
                                     };
  const struct {
    const char* name;
    snd_dsp_proc hook;
    const char* report;
  } cases[] = {
      {"lock", locks, "RealtimeSanitizer.*pthread_mutex_lock"},
      {"new", allocates, "RealtimeSanitizer.*malloc"},
  };
  for (const auto& c : cases)
    EXPECT_DEATH(renderThrough(c.hook), c.report) << c.name;
}

TEST_F(RealtimeCheckerTest, QuietHookRendersThroughTheWholeDevicePath) {
  // The device render, the channel render, the stream procedure and the
  // hook are all checked here: none of them may lock or allocate.
  const snd_dsp_proc halves = [](uint32_t, uint32_t, float* buffer, uint32_t length, void*)
                                  DJ_NONBLOCKING {
                                    for (uint32_t i = 0; i < length / 4; ++i) buffer[i] *= 0.5f;
                                  };
  EXPECT_TRUE(renderThrough(halves));
}

// What an audio thread may meet: a handle whose stream is gone, and a
// retire from inside its render. Neither may reach a lock or allocate.
int32_t readStale(uint32_t stale, float* out) noexcept DJ_NONBLOCKING {
  return snd::core().channelGetData(stale, out, 256 * 8 | SND_DATA_FLOAT);
}
std::atomic<int> g_released{0};
void retireInRender(int rounds) noexcept DJ_NONBLOCKING {
  snd::core().graphEnter();
  for (int i = 0; i < rounds; ++i)
    snd::core().graphRetire([](void*) { g_released.fetch_add(1); }, nullptr);
  snd::core().graphLeave();
}

TEST_F(RealtimeCheckerTest, AStaleHandleOrARetireInARenderTakesNoLock) {
  Generator tone{sine, 2};
  const uint32_t stale = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &tone);
  ASSERT_NE(stale, 0u);
  ASSERT_TRUE(core().streamFree(stale));
  std::vector<float> out(2 * 256);
  EXPECT_EQ(readStale(stale, out.data()), -1);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);

  // Kept until a control thread's next retire or drain, then run once.
  g_released = 0;
  retireInRender(3);
  EXPECT_EQ(g_released.load(), 0);
  core().graphRetire([](void*) {}, nullptr);
  EXPECT_EQ(g_released.load(), 3);
}

}  // namespace
}  // namespace dj::test
