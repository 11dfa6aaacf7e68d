#include "platform/dsp/keydetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dsp/decimator.h"
#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

namespace {

constexpr float kConcertPitchHz = 440.0f;
// Frames quieter than this (RMS, -80 dBFS) hold no key.
constexpr double kSilenceRms = 1e-4;
constexpr double kTargetRate = 5512.5;
constexpr int kFrameSize = 4096;
constexpr int kHop = 2048;
// The notes that carry harmony: from the bass's lowest strings to the top
// of a piano's melody range.
constexpr double kLowestHz = 50.0;
constexpr double kHighestHz = 2100.0;
// A tonal peak stands kPeakRatio times above the mean of the bins within
// kPeakNeighbourhood of it.
constexpr int kPeakNeighbourhood = 12;
constexpr double kPeakRatio = 3.0;
// How much a key's tonic chord sounding counts beside its profile's
// correlation (see bestKey()).
constexpr double kTonicChordWeight = 0.5;
// Frames per stretch whose own key counts towards the strength.
constexpr int kStretchFrames = 8;

// Key profiles (weights of the scale degrees from the tonic) after
// Temperley's corpus study, which suit popular music better than the
// probe-tone ratings.
constexpr double kMajorProfile[12] = {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0};
constexpr double kMinorProfile[12] = {5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 3.5, 2.5};

double correlation(const double* a, const double* b) {
  double ma = 0, mb = 0;
  for (int i = 0; i < 12; ++i) ma += a[i], mb += b[i];
  ma /= 12, mb /= 12;
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < 12; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace

KeyDetector::KeyDetector(double sampleRate, int channels)
    : m_channels(channels),
      m_decimator(std::make_unique<Decimator>(sampleRate > 0 ? sampleRate : 44100.0, kTargetRate)) {
  const double outRate = m_decimator->outputRate();
  m_fft = std::make_unique<qm::RealFft>(kFrameSize);
  m_window.resize(kFrameSize);
  for (int i = 0; i < kFrameSize; ++i) {
    m_window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrameSize);
  }
  m_frame.assign(kFrameSize, 0.0f);
  m_windowed.resize(kFrameSize);
  m_magnitudes.resize(kFrameSize);
  m_binPitch.assign(kFrameSize / 2, -1);
  for (int k = 1; k < kFrameSize / 2; ++k) {
    const double hz = k * outRate / kFrameSize;
    if (hz < kLowestHz || hz > kHighestHz) continue;
    const double midi = 69.0 + 12.0 * std::log2(hz / kConcertPitchHz);
    m_binPitch[k] = static_cast<int>(std::lround(midi)) % 12;
  }
}

KeyDetector::~KeyDetector() = default;

bool KeyDetector::process(const float* const* planes, int frames) {
  if (frames < 0 || m_channels < 1 || (frames > 0 && planes == nullptr)) return false;
  if (static_cast<int>(m_mono.size()) < frames) m_mono.resize(frames);
  const float scale = 1.0f / static_cast<float>(m_channels);
  for (int i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < m_channels; ++c) sum += planes[c][i];
    m_mono[i] = sum * scale;
  }
  return processMono(m_mono.data(), frames);
}

bool KeyDetector::processMono(const float* samples, int frames) {
  if (frames < 0 || (frames > 0 && samples == nullptr)) return false;
  const int most = m_decimator->maxOutput(frames);
  if (static_cast<int>(m_low.size()) < most) m_low.resize(most);
  take(m_low.data(), m_decimator->process(samples, frames, m_low.data()));
  return true;
}

void KeyDetector::take(const float* samples, int count) {
  for (int i = 0; i < count; ++i) {
    m_frame[m_filled++] = samples[i];
    if (m_filled == kFrameSize) {
      analyseFrame();
      std::copy(m_frame.begin() + kHop, m_frame.end(), m_frame.begin());
      m_filled = kFrameSize - kHop;
    }
  }
}

void KeyDetector::analyseFrame() {
  double energy = 0.0;
  for (int i = 0; i < kFrameSize; ++i) {
    const double v = m_frame[i];
    energy += v * v;
    m_windowed[i] = v * m_window[i];
  }
  if (energy / kFrameSize < kSilenceRms * kSilenceRms) return;
  m_fft->magnitudes(m_windowed.data(), m_magnitudes.data());

  // Tonal peaks only: a peak counts by how far it stands above the
  // spectrum around it, so the broadband wash of drums and noise adds
  // next to nothing.
  Profile chroma{};
  const int half = kFrameSize / 2;
  double around = 0.0;
  int lo = 0, hi = 0;  // the running sum covers bins [lo, hi)
  for (int k = 1; k + 1 < half; ++k) {
    const int pitch = m_binPitch[k];
    if (pitch < 0) continue;
    while (hi < std::min(half, k + kPeakNeighbourhood + 1)) around += m_magnitudes[hi++];
    while (lo < k - kPeakNeighbourhood) around -= m_magnitudes[lo++];
    const double m = m_magnitudes[k];
    if (!(m > m_magnitudes[k - 1] && m >= m_magnitudes[k + 1])) continue;
    const double level = around / (hi - lo);
    if (m > kPeakRatio * level) {
      chroma[pitch] += m - level;
    }
  }
  // Each frame weighs the same, so that loud passages do not outvote the
  // rest of the track.
  double sum = 0.0;
  for (double v : chroma) sum += v;
  if (!(sum > 0.0)) return;
  for (double& v : chroma) v /= sum;
  m_total.add(chroma);
  m_stretch.add(chroma);
  if (m_stretch.frames == kStretchFrames) {
    ++m_stretchKeys[bestKey(m_stretch)];
    ++m_stretches;
    m_stretch = Evidence{};
  }
}

void KeyDetector::Evidence::add(const Profile& frame) {
  for (int i = 0; i < 12; ++i) chroma[i] += frame[i];
  for (int key = 0; key < 24; ++key) {
    const int tonic = (key % 12 + 9) % 12;  // pitch class, C = 0
    const int third = tonic + (key < 12 ? 4 : 3);
    tonicChord[key] += std::min({frame[tonic], frame[third % 12], frame[(tonic + 7) % 12]});
  }
  ++frames;
}

// Chroma index 0 is C; ours start at A.
//
// The profiles alone weigh which notes are heard, not which chord is home:
// a loop of i - VII - VI - v (F#m E D C#m) sounds more of the relative
// major's notes than of its own, and I - bVII (E D) every note of the key a
// fourth up, though neither loop ever sounds that key's tonic chord. So
// each key also scores by how fully its tonic triad sounds frame by frame:
// the mean of the triad's weakest tone, counted against an even spread
// over the twelve pitch classes.
int KeyDetector::bestKey(const Evidence& evidence) {
  int best = 0;
  double bestScore = -1e9;
  for (int tonic = 0; tonic < 12; ++tonic) {
    double rotated[12];
    for (int i = 0; i < 12; ++i) rotated[i] = evidence.chroma[(tonic + i) % 12];
    const int fromA = (tonic + 3) % 12;
    for (const bool minor : {false, true}) {
      const int key = (minor ? 12 : 0) + fromA;
      const double chord = 12.0 * evidence.tonicChord[key] / std::max(1, evidence.frames);
      const double score =
          correlation(rotated, minor ? kMinorProfile : kMajorProfile) + kTonicChordWeight * chord;
      if (score > bestScore) bestScore = score, best = key;
    }
  }
  return best;
}

KeyDetector::Result KeyDetector::result() const {
  Result r;
  double sum = 0.0;
  for (double v : m_total.chroma) sum += v;
  if (!(sum > 0.0)) return r;
  r.key = bestKey(m_total);
  long stretches = m_stretches;
  long agreeing = m_stretchKeys[r.key];
  if (m_stretch.frames > 0) {
    ++stretches;
    if (bestKey(m_stretch) == r.key) ++agreeing;
  }
  r.strength = stretches > 0 ? static_cast<float>(agreeing) / static_cast<float>(stretches) : 0.0f;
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
