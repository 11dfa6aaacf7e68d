#pragma once

#include <QMetaType>
#include <array>

namespace dj {

// A chunk of waveform peaks from the peaks thread (state value 0). Fixed
// arrays so the peaks thread fills it without allocating.
struct AudioPeak {
  static constexpr int kMaxWindows = 2000;
  int count = 0;                              // windows in this chunk
  std::array<double, kMaxWindows> time{};     // per window: seconds
  std::array<float, kMaxWindows> left{};      // per window: left peak
  std::array<float, kMaxWindows> right{};     // per window: right peak
  std::array<float, kMaxWindows> reserved{};  // always 0
  int lastIndex = 0;                          // highest window scanned so far
  int total = 0;                              // windows of the track
  bool operator==(const AudioPeak&) const = default;
};

}  // namespace dj

Q_DECLARE_METATYPE(dj::AudioPeak)
