#pragma once

#include <vector>

#include "audio/records/waveformcolortable.h"

namespace dj::test {

// The waveform colour table is process-wide: a case that sets it holds one
// of these, which puts the table back as it found it.
class KeepWaveformColorTable {
 public:
  KeepWaveformColorTable() : m_saved(audio::waveformColorTable()) {}
  ~KeepWaveformColorTable() {
    std::vector<quint32> colors;
    for (int i = 0; i < m_saved.count(); ++i) colors.push_back(m_saved.color(i));
    audio::setWaveformColorTable(int(colors.size()), colors.data());
  }
  KeepWaveformColorTable(const KeepWaveformColorTable&) = delete;
  KeepWaveformColorTable& operator=(const KeepWaveformColorTable&) = delete;

 private:
  audio::WaveformColorTable m_saved;
};

}  // namespace dj::test
