#pragma once

#include <memory>

// The analysis done with the plain libraries the program's own builds on,
// as their documentation shows them used: qm-dsp's DetectionFunction
// (complex spectral difference, 1024-frame windows in 512-frame steps),
// TempoTrackV2 and GetKeyMode, and libebur128's integrated loudness. The
// benchmark weighs the program's analysis against it. qm-dsp's headers open
// namespace std, so they stay in plainanalysis.cpp.
class PlainAnalysis {
 public:
  PlainAnalysis(int rate, int channels);
  ~PlainAnalysis();
  // Interleaved float frames as the decoder gives them.
  void process(const float* interleaved, int frames);
  // Tempo and beats; returns the BPM (0 for none). The key and loudness
  // are measured too.
  double finish();
  int key() const { return m_key; }
  double loudness() const { return m_loudness; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  int m_key = 0;
  double m_loudness = 0.0;
};
