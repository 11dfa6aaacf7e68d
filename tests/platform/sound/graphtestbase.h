#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::test {

// Binds the linked sound modules and opens the null device for one test.
class GraphTest : public ::testing::Test {
 protected:
  // With stalledHooks set before SetUp, the modules are bound through
  // StalledHooks.
  bool stalledHooks = false;
  void SetUp() override;
  void TearDown() override;
  // Opens the null device at `rate` with `channels` (already open: reopens).
  void openNullDevice(uint32_t rate, uint32_t channels);

  static const snd_core_api& core() { return dj::snd::core(); }
  static const snd_mix_api& mix() { return dj::snd::mix(); }
};

// A user stream's procedure writing a value per frame that a function of
// the frame number and channel gives.
struct Generator {
  using Fn = float (*)(uint64_t frame, uint32_t channel, const Generator& g);
  Fn fn = nullptr;
  uint32_t channels = 2;
  double rate = 44100.0;
  double frequency = 0.0;
  float value = 0.0f;
  uint64_t frame = 0;
  uint64_t endAt = UINT64_MAX;  // frames, then the stream ends
  static uint32_t proc(uint32_t handle, void* buffer, uint32_t length, void* user);
  static void syncProc(uint32_t, uint32_t, uint32_t, void*) {}
};

// Constant `value` per channel c: value * (c + 1).
float constantPerChannel(uint64_t frame, uint32_t channel, const Generator& g);
float sine(uint64_t frame, uint32_t channel, const Generator& g);
// The frame number itself (as float), the same on every channel.
float ramp(uint64_t frame, uint32_t channel, const Generator& g);

// A DSP hook that keeps every float it sees (for the first `capacity`).
struct Capture {
  explicit Capture(size_t capacity) : data(capacity) {}
  std::vector<float> data;
  std::atomic<size_t> size{0};
  static void proc(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length, void* user);
};

// The linked sound modules with every DSP hook and every user stream's
// procedure run through a gate: the first render to reach a hook of the
// armed priority, or the procedure of the armed stream, stops at its entry
// (holding the hook's or procedure's user data, as the render does once it
// called it), as a device thread stopped inside it would (a hung client),
// and goes on into it once released.
class StalledHooks {
 public:
  static bool bind();  // in place of dj::snd::bindLinkedModules
  static void arm(int priority);
  static void armStream(uint32_t handle);
  static void release();
  // Lets the stalled render go on as a hung client's thread would on its
  // own: ordered with nothing the caller did before (the race checker sees
  // what the two do as unordered). Returns once the render has left the
  // gate and gone into the hook.
  static void releaseUnordered();

  // Runs `render` on a thread until it stops inside the armed hook, then
  // `teardown` on the calling thread: true when the teardown ran and
  // returned within 30 s, the render still inside. Then releases the
  // render, which goes on into the hook, waits for it, and lets a wait free
  // what was kept for it.
  static bool tearDownUnder(const std::function<void()>& render,
                            const std::function<void()>& teardown);
};

}  // namespace dj::test
