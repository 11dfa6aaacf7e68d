#pragma once

#include <memory>
#include <vector>

// The analysis done with the plain libraries the program's own builds on,
// as their documentation shows them used: qm-dsp's DetectionFunction
// (complex spectral difference, 1024-frame windows in 512-frame steps),
// TempoTrackV2 and GetKeyMode, and libebur128's integrated loudness. The
// benchmark weighs the program's analysis against it. qm-dsp's headers open
// namespace std, so they stay in plainanalysis.cpp.
class PlainTempo;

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
  std::unique_ptr<PlainTempo> m_tempo;
  int m_key = 0;
  double m_loudness = 0.0;
};

// The tempo part alone: qm-dsp's onset function and tempo tracker over mono
// audio, the raw tracker the program's tempo is scored against.
class PlainTempo {
 public:
  explicit PlainTempo(int rate);
  ~PlainTempo();
  void process(const float* mono, int frames);
  // The BPM of the tracker's beats, from the first to the last (0 for none).
  double finish();
  // The tracker's beats after finish(), in seconds: each onset frame's
  // start, as the tracker's own plugins report them.
  const std::vector<double>& beats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
