#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "platform/dsp/timestretcher.h"

namespace dj::audio {

// A deck's time-stretcher for its next track, made ahead on a worker thread.
// Making one (Rubber Band's windows, and the band of ratios it is measured
// over) costs 3-5 ms of processor time (bench_dsp's BM_StretcherMade), more
// on a busy machine; made during a load on the engine's thread, it would
// hold every other action (the other deck's play, the crossfader) back as
// long.
//
// Engine thread only: prepare() once a track is loaded, take() at the next
// load. The worker only makes the stretcher and hands it over under the
// lock; nothing here runs on the mixing thread.
class SpareStretcher {
 public:
  SpareStretcher();
  ~SpareStretcher();  // waits for a worker still making one
  SpareStretcher(const SpareStretcher&) = delete;
  SpareStretcher& operator=(const SpareStretcher&) = delete;

  // Starts making a stereo stretcher at the deck's own key (pitch 1) for
  // `sampleRate`, unless one for that rate is made or being made. Returns
  // at once.
  void prepare(int sampleRate);
  // The stretcher made for `sampleRate` and `pitch`, once; null when none
  // is ready for them (the worker still busy, another rate or key): the
  // caller then makes its own.
  std::unique_ptr<dsp::TimeStretcher> take(int sampleRate, double pitch);

 private:
  struct Slot {
    std::mutex lock;
    int rate = 0;
    bool making = false;
    std::unique_ptr<dsp::TimeStretcher> made;
  };
  Slot m_slot;
  std::thread m_worker;  // joined before the slot goes
};

}  // namespace dj::audio
