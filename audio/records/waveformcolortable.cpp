#include "audio/records/waveformcolortable.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

const quint32 kStartColors[] = {0xFFD00000u, 0xFFDCFF00u};

// Set on the GUI thread, copied by the scans on their own threads.
QMutex g_mutex;
WaveformColorTable g_table(2, kStartColors);

}  // namespace

WaveformColorTable::WaveformColorTable(int count, const quint32* colors) {
  if (!colors || count <= 0) return;
  m_count = std::min(count, kMaxColors);
  std::copy(colors, colors + m_count, m_colors.begin());
}

quint32 WaveformColorTable::gradient(double x) const {
  if (m_count == 0) return kDefaultColor;
  if (!(x > 0.0)) x = 0.0;  // also NaN
  if (x > 1.0) x = 1.0;
  const double d = double(m_count - 1) * x;
  const int i = std::min(int(d), m_count - 1);
  const int j = std::min(i + 1, m_count - 1);
  const double f = d - i;
  quint32 result = 0;
  for (int shift = 0; shift < 32; shift += 8) {  // blue, green, red, alpha
    const double low = double((m_colors[i] >> shift) & 0xFFu);
    const double high = double((m_colors[j] >> shift) & 0xFFu);
    // low + f (high - low) rather than f high + (1 - f) low: the same blend,
    // but a byte both colours share comes out unchanged instead of rounding
    // down by one (an opaque table would turn slightly transparent).
    const quint32 byte = std::min(quint32(low + f * (high - low)), 255u);
    result |= byte << shift;
  }
  return result;
}

void setWaveformColorTable(int count, const quint32* colors) {
  const WaveformColorTable table(count, colors);
  QMutexLocker lock(&g_mutex);
  g_table = table;
}

WaveformColorTable waveformColorTable() {
  QMutexLocker lock(&g_mutex);
  return g_table;
}

}  // namespace dj::audio
