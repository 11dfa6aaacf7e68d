#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::test {

// The linked sound layer with a gate in front of whole-block decodes
// (reads of exactly 65,536 frames), so a test can stall or fail the decode
// ring's block decoder while its other reads (the loop start) go through,
// and can see which blocks were decoded. Every data read and position change
// on any handle is recorded.
class GatedSoundLayer {
 public:
  enum class Mode {
    Pass,  // block reads go through
    Fail,  // block reads fail at once with a decode error
    Hold,  // block reads wait until allowed (or the mode changes)
  };
  struct Event {
    enum Kind { Read, Seek } kind;
    uint32_t handle;
    int64_t frame;   // first frame read, or the frame asked for
    int64_t frames;  // frames asked for (reads)
    bool ok;
  };

  // Binds the linked modules with the gate in place; false when binding failed.
  static bool bind();
  static void unbind();
  // The layer without the gate, for direct reads to compare with.
  static const snd_core_api& direct();

  static void setMode(Mode mode);
  // Lets that many held block reads through.
  static void allow(int reads);
  // Makes every position change fail (or work again).
  static void failSeeks(bool fail);
  static std::vector<Event> events();
  static void clearEvents();
  // Waits until an event matching `pred` was recorded; false after the timeout.
  template <typename Pred>
  static bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The block numbers of whole-block reads that delivered data.
  static std::vector<int64_t> decodedBlocks();

 private:
  static bool waitForImpl(bool (*test)(const Event&, const void*), const void* ctx,
                          std::chrono::milliseconds timeout);
};

template <typename Pred>
bool GatedSoundLayer::waitFor(Pred pred, std::chrono::milliseconds timeout) {
  return waitForImpl(
      [](const Event& e, const void* ctx) { return (*static_cast<const Pred*>(ctx))(e); }, &pred,
      timeout);
}

// Noise that differs at every sample, so a frame from the wrong place shows.
std::vector<float> noiseSignal(int64_t frames, int channels, uint32_t seed = 1);

}  // namespace dj::test
