#include "platform/dsp/keydetector.h"

#include <algorithm>

#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

namespace {

constexpr float kConcertPitchHz = 440.0f;
// Blocks quieter than this (RMS, -80 dBFS) hold no key: the estimator would
// still name one.
constexpr double kSilenceRms = 1e-4;

// qm-dsp numbers keys 1 to 24, major then minor, each from C; ours start at A.
int fromEstimator(int key) {
  if (key < 1 || key > 24) return -1;
  const bool minor = key > 12;
  const int fromC = (key - 1) % 12;
  const int fromA = (fromC + 3) % 12;
  return minor ? 12 + fromA : fromA;
}

}  // namespace

KeyDetector::KeyDetector(double sampleRate, int channels)
    : m_channels(channels),
      m_estimator(std::make_unique<qm::KeyEstimator>(sampleRate > 0 ? sampleRate : 44100.0)) {
  m_window.reserve(m_estimator->blockFrames());
  m_block.resize(m_estimator->blockFrames());
}

KeyDetector::~KeyDetector() = default;

bool KeyDetector::process(const float* const* planes, int frames) {
  if (frames < 0 || m_channels < 1 || (frames > 0 && planes == nullptr)) return false;
  const int block = m_estimator->blockFrames();
  const int hop = m_estimator->hopFrames();
  for (int i = 0; i < frames; ++i) {
    double sum = 0.0;
    for (int c = 0; c < m_channels; ++c) sum += planes[c][i];
    m_window.push_back(sum / m_channels);
    if (static_cast<int>(m_window.size()) == block) {
      std::copy(m_window.begin(), m_window.end(), m_block.begin());
      double energy = 0.0;
      for (double v : m_block) energy += v * v;
      const int key = fromEstimator(m_estimator->process(m_block.data()));
      if (key >= 0 && energy / block >= kSilenceRms * kSilenceRms) ++m_counts[key];
      ++m_blocks;
      m_window.erase(m_window.begin(), m_window.begin() + hop);
    }
  }
  return true;
}

KeyDetector::Result KeyDetector::result() const {
  Result r;
  const auto best = std::max_element(m_counts.begin(), m_counts.end());
  if (m_blocks == 0 || *best == 0) return r;
  r.key = static_cast<int>(best - m_counts.begin());
  r.strength = static_cast<float>(*best) / static_cast<float>(m_blocks);
  r.tuningHz = kConcertPitchHz;
  return r;
}

std::string KeyDetector::keyName(int key) {
  static const char* const kNotes[12] = {"A",  "A#", "B", "C",  "C#", "D",
                                         "D#", "E",  "F", "F#", "G",  "G#"};
  if (key < 0 || key > 23) return {};
  return std::string(kNotes[key % 12]) + (key < 12 ? " major" : " minor");
}

}  // namespace dj::dsp
