#pragma once

#include <QtGlobal>
#include <array>

namespace dj::audio {

// The colours a waveform is painted with: up to 16 ARGB colours, from smooth
// (first) to sharp, percussive sound (last). A level between 0 and 1 maps
// linearly onto them.
class WaveformColorTable {
 public:
  static constexpr int kMaxColors = 16;
  // What an empty table paints with.
  static constexpr quint32 kDefaultColor = 0xFFD00000u;

  WaveformColorTable() = default;
  // Copies the first min(count, 16) colours; a negative count or no colours
  // give an empty table.
  WaveformColorTable(int count, const quint32* colors);

  int count() const { return m_count; }
  quint32 color(int index) const { return m_colors.at(index); }

  // The colour at level x: x is limited to 0..1 (anything not a number reads
  // as 0), the table's count - 1 segments are interpolated per byte, and
  // x = 1 gives the last colour. Never reads outside the table.
  quint32 gradient(double x) const;

  bool operator==(const WaveformColorTable&) const = default;

 private:
  std::array<quint32, kMaxColors> m_colors{};
  int m_count = 0;
};

// The table the settings hand to every waveform scan that starts afterwards;
// it keeps no pointer to the caller's colours. Safe from any thread.
void setWaveformColorTable(int count, const quint32* colors);
// A copy of the current table (two colours until the settings set one).
WaveformColorTable waveformColorTable();

}  // namespace dj::audio
