#pragma once

namespace dj::dsp {

// Integrated loudness of a whole track (ITU-R BS.1770 / EBU R128, gated),
// fed block by block while it decodes; libebur128 underneath.
//
// Channels: 1 is mono played on both speakers (counted twice, as the program
// plays it), 2 is left and right, more follow the 5.1 order (L, R, C, LFE
// unused, Ls, Rs).
class LoudnessMeter {
 public:
  LoudnessMeter(double sampleRate, int channels);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // False when the meter could not be created for these arguments.
  bool isValid() const { return m_state != nullptr; }
  int channels() const { return m_channels; }

  // Planar float input, `frames` frames of channels() planes. False for
  // unusable arguments or an invalid meter.
  bool process(const float* const* planes, int frames);
  // Interleaved float input, as a decoder gives it (no copy is made).
  bool processInterleaved(const float* samples, int frames);

  // LUFS of everything given so far; negative infinity when nothing was
  // loud enough to pass the gate (silence).
  double integratedLoudness() const;

 private:
  struct State;  // libebur128's state, kept out of this header
  State* m_state = nullptr;
  int m_channels;
  float* m_interleaved = nullptr;
};

}  // namespace dj::dsp
