#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// One turn of a looping sound, time-stretched ahead of need off the audio
// thread, so that a looping pad plays at its deck's speed with its pitch
// kept and no stretcher at work in the mixing thread.
//
// The stretcher runs through the loop's end into its start and on through
// one whole turn, so the turn kept is what a stretcher playing the loop for
// ever would give once settled, its seam included: the turn's last frames
// fade into the stretched frames that came before its start, which are the
// ones that follow its end. A player maps its position in the loop's own
// frames onto the turn (`frameAt`), so the loop keeps time with the deck to
// the frame whatever the stretcher's rounding, and plays a turn made for a
// slightly different ratio slightly faster or slower until the next one is
// made.
struct StretchedCycle {
  // The most output a turn may hold (frames): beyond, the player plays the
  // sound's frames at the new speed instead.
  static constexpr int64_t kMaxFrames = int64_t(1) << 23;
  // The fade over the seam, at most a quarter of the turn.
  static constexpr int kSeamFadeFrames = 2048;

  double ratio = 1.0;        // output / input duration
  int64_t inputFrames = 0;   // the loop's own length
  double period = 0.0;       // output frames of one turn
  std::vector<float> data;   // interleaved stereo, kLead frames before the turn's start
  static constexpr int kLead = 2;

  // The turn's stretched stereo frame at the loop's frame `position`
  // (0 <= position < inputFrames; fractional), interpolated (cubic).
  void frameAt(double position, float* frame) const noexcept DJ_NONBLOCKING;

  // Stretches a loop of `frames` interleaved stereo frames at `sampleRate`
  // by `ratio`. Null when the arguments are unusable, the turn would exceed
  // kMaxFrames, the stretcher cannot be made, or `cancelled` says so (asked
  // every few blocks). Takes a good fraction of the loop's length in
  // processor time: never on an audio or control thread.
  static std::unique_ptr<StretchedCycle> render(const float* data, int64_t frames,
                                                int sampleRate, double ratio,
                                                const std::function<bool()>& cancelled);
};

// Where a worker hands a player its turns: the worker puts a finished turn
// in `next` (dropping one the player had not taken), the player takes it
// from there and leaves the turn it stops playing in `retired`, which the
// control side or the next worker frees. The player takes a turn only while
// `retired` is empty, so it never frees one. `generation` names the request
// in force: a worker whose request was superseded stops and delivers
// nothing.
struct CycleMailbox {
  std::atomic<StretchedCycle*> next{nullptr};
  std::atomic<StretchedCycle*> retired{nullptr};
  std::atomic<uint64_t> generation{0};
  ~CycleMailbox();
  // Control side: frees what the player retired.
  void collect();
};

// Runs `request` on the one worker thread that renders every pad's turns,
// in the order asked.
void renderCycleLater(std::function<void()> request);

}  // namespace dj::audio
