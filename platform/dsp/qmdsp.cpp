#include "platform/dsp/qmdsp.h"

#include <algorithm>
#include <cmath>

// qm-dsp opens namespace std in its headers; they stay in this file.
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>
#include <dsp/transforms/FFT.h>

namespace dj::dsp::qm {

struct OnsetDetector::Impl {
  explicit Impl(const DFConfig& config) : df(config) {}
  DetectionFunction df;
};

namespace {
DFConfig onsetConfig(int step, int window) {
  DFConfig config{};
  config.stepSize = static_cast<unsigned>(step);
  config.frameLength = static_cast<unsigned>(window);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3.0;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1.0;
  config.whiteningFloor = -1.0;
  return config;
}
}  // namespace

namespace {
int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}
}  // namespace

// Steps of 11.6 ms (512 frames at 44.1 kHz), the resolution qm-dsp's tempo
// tracker was tuned for, over windows of at least 20 ms rounded up to a power
// of two (its FFT is slow at other sizes): 1024 frames at 44.1 or 48 kHz.
OnsetDetector::OnsetDetector(double sampleRate)
    : m_step(std::max(64, static_cast<int>(std::lround(sampleRate * 0.01161)))),
      m_window(powerOfTwoAtLeast(static_cast<int>(std::lround(sampleRate / 50.0)))) {
  d = std::make_unique<Impl>(onsetConfig(m_step, m_window));
}

OnsetDetector::~OnsetDetector() = default;

double OnsetDetector::process(const double* window) { return d->df.processTimeDomain(window); }

std::vector<double> trackBeats(const std::vector<double>& onsets, double sampleRate, int stepFrames,
                               double tempoHintBpm) {
  std::vector<double> beats;
  if (onsets.size() < 4) return beats;
  TempoTrackV2 tracker(static_cast<float>(sampleRate), static_cast<size_t>(stepFrames));
  // The tracker writes one period per onset value into a vector it does
  // not size itself.
  std::vector<double> beatPeriods(onsets.size(), 0.0);
  std::vector<double> tempi;
  if (tempoHintBpm > 0.0) {
    tracker.calculateBeatPeriod(onsets, beatPeriods, tempi, tempoHintBpm, true);
  } else {
    tracker.calculateBeatPeriod(onsets, beatPeriods, tempi);
  }
  tracker.calculateBeats(onsets, beatPeriods, beats);
  return beats;
}

struct RealFft::Impl {
  explicit Impl(int size) : fft(size) {}
  FFTReal fft;
};

RealFft::RealFft(int size) : d(std::make_unique<Impl>(size)), m_size(size) {}

RealFft::~RealFft() = default;

void RealFft::magnitudes(const double* in, double* out) { d->fft.forwardMagnitude(in, out); }

void RealFft::forward(const double* in, double* re, double* im) { d->fft.forward(in, re, im); }

}  // namespace dj::dsp::qm
