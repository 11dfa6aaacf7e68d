#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::fxmodule {

// A 16-band peaking EQ on one channel of the sound layer. Control threads
// write a band's settings into atomics under a sequence count; the mixing
// thread sees the new version at its next block and designs the band's
// biquad there. A band at 0 dB is skipped, so an EQ whose bands are all
// flat leaves the data bit for bit as it was.
class PeakEq {
 public:
  static constexpr int kBands = 16;
  static constexpr int kMaxChannels = 32;

  PeakEq(uint32_t rate, uint32_t channels);

  // SND_OK, or SND_ERROR_ILLPARAM with nothing changed.
  // Control threads, one at a time (the module's lock).
  int set(const snd_fx_peakeq& p);
  int get(snd_fx_peakeq& p) const;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }

  // Interleaved floats; a trailing partial frame stays as it is.
  void process(float* samples, uint32_t count) noexcept DJ_NONBLOCKING;

 private:
  struct Settings {
    std::atomic<float> bandwidth{1.0f};
    std::atomic<float> q{0.0f};
    std::atomic<float> center{1000.0f};
    std::atomic<float> gain{0.0f};
    std::atomic<int32_t> channel{-1};
    std::atomic<uint32_t> version{0};
  };
  // The mixing thread's copy of a band: its design and per-channel state.
  struct Filter {
    uint32_t version = 0;
    bool active = false;
    int32_t channel = -1;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  struct State {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  void design(int band) noexcept DJ_NONBLOCKING;

  const uint32_t m_rate;
  const uint32_t m_channels;
  std::array<Settings, kBands> m_settings;
  std::array<Filter, kBands> m_filters;
  std::unique_ptr<State[]> m_state;  // kBands x m_channels, made at creation
};

}  // namespace dj::snd::fxmodule
