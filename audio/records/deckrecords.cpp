/*
 * Allocates and zeroes the shared waveform arrays, and defines how tempo results are assigned and
 * compared. withWindows gives all three arrays one size and stores it as count, the bound
 * clearArrays uses.
 */
#include "audio/records/deckrecords.h"

#include <algorithm>

namespace dj {

AUDIOLength AUDIOLength::withWindows(int windows) {
  AUDIOLength record;
  // Clamped before the cast, since -1 turned into size_t would ask for a huge allocation.
  const std::size_t n = windows > 0 ? static_cast<std::size_t>(windows) : 0;
  record.count = static_cast<int>(n);
  record.peaks = std::make_shared<WaveformPeakPair[]>(n);
  record.maxima = std::make_shared<float[]>(n);
  record.colours = std::make_shared<std::uint32_t[]>(n);
  return record;
}

void AUDIOLength::clearArrays() const {
  if (count <= 0) return;
  if (peaks) std::fill_n(peaks.get(), count, WaveformPeakPair{});
  // A null maxima ends this loop at once, and the colours are still cleared.
  for (int i = 0; maxima && i < count; ++i) storePeak(i, 0.0f);
  for (int i = 0; colours && i < count; ++i) storeColour(i, 0u);
}

AUDIOBPMResults& AUDIOBPMResults::operator=(const AUDIOBPMResults& other) {
  if (this != &other) {
    bpm = other.bpm;
    gridOffset = other.gridOffset;
    beats = other.beats;
    timeSignature = other.timeSignature;
    trackerValue = other.trackerValue;
    path = other.path;
  }
  return *this;
}

AUDIOBPMResults& AUDIOBPMResults::operator=(AUDIOBPMResults&& other) noexcept {
  if (this != &other) {
    bpm = other.bpm;
    gridOffset = other.gridOffset;
    beats = std::move(other.beats);
    timeSignature = other.timeSignature;
    trackerValue = other.trackerValue;
    path = std::move(other.path);
  }
  return *this;
}

bool AUDIOBPMResults::operator==(const AUDIOBPMResults& other) const {
  // Path and beats don't count: two tracks at 120 BPM with the same offset and tracker values
  // compare equal.
  return bpm == other.bpm && gridOffset == other.gridOffset &&
         timeSignature == other.timeSignature && trackerValue == other.trackerValue;
}

}  // namespace dj
