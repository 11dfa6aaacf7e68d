#pragma once

namespace dj::audio {

// Receives the moments at which a deck's playback crosses a beat of its
// beat grid. `beat` is the beat's index in the grid, -1 when the position on
// the grid is unknown (a paused deck reports -1 once per beat); `time` is
// in seconds of the monotonic clock (dj::common::seconds_since_start).
class IBeatNotify {
 public:
  virtual ~IBeatNotify() = default;
  virtual void beat(long long beat, double time) = 0;
};

}  // namespace dj::audio
