#pragma once

#include <array>
#include <vector>

namespace dj::dsp {

// Integrated loudness of a whole track (ITU-R BS.1770-4 / EBU R128: K-weighted
// mean square over 400 ms blocks in 100 ms steps, gated at -70 LUFS and then
// 10 LU below the mean), fed block by block while it decodes.
//
// Channels: 1 is mono played on both speakers (counted twice, as the program
// plays it), 2 is left and right, more follow the 5.1 order (L, R, C, LFE
// unused, Ls, Rs; any further channel unused).
class LoudnessMeter {
 public:
  LoudnessMeter(double sampleRate, int channels);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // False when the meter could not be created for these arguments.
  bool isValid() const { return m_valid; }
  int channels() const { return m_channels; }

  // Planar float input, `frames` frames of channels() planes. False for
  // unusable arguments or an invalid meter.
  bool process(const float* const* planes, int frames);
  // Interleaved float input, as a decoder gives it.
  bool processInterleaved(const float* samples, int frames);

  // LUFS of everything given so far; negative infinity when nothing was
  // loud enough to pass the gate (silence).
  double integratedLoudness() const;

 private:
  static constexpr int kMaxChannels = 8;
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  struct State {
    double s1 = 0, s2 = 0, t1 = 0, t2 = 0;  // the two filters' memories
  };

  // Filters `count` samples of channel `c`, `stride` apart, and returns
  // their weighted sum of squares.
  double filter(int c, const float* samples, int count, int stride);
  // Both channels of interleaved stereo in one pass, added to the sub-block.
  void filterStereo(const float* samples, int count);
  void endSubBlock();
  // Sets channel c's filters as if its first sample x had always been
  // there: a track does not start from a step, so an offset (DC) in it
  // adds nothing, where a step from zero would measure as a loud click.
  void settleOn(int c, double x);

  bool m_valid = false;
  int m_channels;
  Biquad m_shelf, m_highPass;
  std::array<State, kMaxChannels> m_state{};
  std::array<double, kMaxChannels> m_weight{};
  int m_subBlockFrames = 0;
  bool m_started = false;      // the filters were settled on the first frame
  int m_inSubBlock = 0;        // frames of the current sub-block so far
  double m_subBlockSum = 0.0;  // its weighted sum of squares
  std::array<double, 4> m_lastSubBlocks{};
  long m_subBlocks = 0;
  std::vector<double> m_blocks;  // mean square of each 400 ms block
};

}  // namespace dj::dsp
