#pragma once

#include <vector>

namespace dj::dsp {

// Low-passes a mono signal and keeps every factor()-th sample, for analyses
// that need no more than the lower part of the spectrum. Streaming, with
// the filter's delay taken out: output sample n stands for input sample
// n * factor(), and finish() gives the tail. Nothing is allocated once
// constructed.
class Decimator {
 public:
  // The factor that brings `inputRate` nearest to `targetRate` (at least 1).
  Decimator(double inputRate, double targetRate);

  int factor() const { return m_factor; }
  double outputRate() const { return m_outputRate; }
  // Output samples for `frames` more input samples at most.
  int maxOutput(int frames) const { return frames / m_factor + 2; }

  // Takes `frames` input samples; writes the output samples now due into
  // `out` (room for maxOutput(frames)) and returns how many.
  int process(const float* in, int frames, float* out);
  // Ends the input: the last samples held back by the filter's delay.
  int finish(float* out);
  // Output samples finish() gives at most.
  int tailLength() const { return m_delay + 1; }

 private:
  int m_factor;
  double m_outputRate;
  std::vector<float> m_taps;     // reversed, so a dot product with history runs forward
  std::vector<float> m_history;  // the newest taps' worth of input, kept twice
  int m_at = 0;
  int m_phase = 0;               // input samples since the last output
  int m_delay;                   // the filter's delay in output samples
  int m_skip;                    // outputs still to drop for that delay
  bool m_finished = false;
};

}  // namespace dj::dsp
