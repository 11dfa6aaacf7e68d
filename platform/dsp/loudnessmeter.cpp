#include "platform/dsp/loudnessmeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dj::dsp {

namespace {
constexpr int kChunkFrames = 4096;
}

struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;
};

LoudnessMeter::LoudnessMeter(double sampleRate, int channels) : m_channels(channels) {
  if (channels < 1 || channels > 8 || !(sampleRate >= 8000.0)) return;
  ebur128_state* meter =
      ebur128_init(static_cast<unsigned>(channels),
                   static_cast<unsigned long>(std::lround(sampleRate)), EBUR128_MODE_I);
  if (meter == nullptr) return;
  if (channels == 1) ebur128_set_channel(meter, 0, EBUR128_DUAL_MONO);
  m_state = new State{meter};
  m_interleaved = new float[static_cast<std::size_t>(kChunkFrames) * channels];
}

LoudnessMeter::~LoudnessMeter() {
  if (m_state != nullptr) ebur128_destroy(&m_state->meter);
  delete m_state;
  delete[] m_interleaved;
}

bool LoudnessMeter::process(const float* const* planes, int frames) {
  if (m_state == nullptr || frames < 0 || (frames > 0 && planes == nullptr)) return false;
  for (int done = 0; done < frames;) {
    const int n = std::min(kChunkFrames, frames - done);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < m_channels; ++c) m_interleaved[i * m_channels + c] = planes[c][done + i];
    }
    if (ebur128_add_frames_float(m_state->meter, m_interleaved, static_cast<std::size_t>(n)) !=
        EBUR128_SUCCESS) {
      return false;
    }
    done += n;
  }
  return true;
}

bool LoudnessMeter::processInterleaved(const float* samples, int frames) {
  if (m_state == nullptr || frames < 0 || (frames > 0 && samples == nullptr)) return false;
  return frames == 0 || ebur128_add_frames_float(m_state->meter, samples,
                                                 static_cast<std::size_t>(frames)) == EBUR128_SUCCESS;
}

double LoudnessMeter::integratedLoudness() const {
  double lufs = -std::numeric_limits<double>::infinity();
  if (m_state == nullptr || ebur128_loudness_global(m_state->meter, &lufs) != EBUR128_SUCCESS) {
    return -std::numeric_limits<double>::infinity();
  }
  return lufs;
}

}  // namespace dj::dsp
