#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsp/timestretcher.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace dj::dsp {

class CountingLogger;

// TimeStretcher on Rubber Band's real-time R2 ("faster") engine.
//
// Rubber Band takes input in chunks of its own choosing and hands out output
// in lumps, so this adapter keeps a staging buffer of input and a FIFO of
// output between the two: framesNeeded() estimates what Rubber Band will ask
// for before the FIFO holds a block, and process() feeds Rubber Band from the
// staging buffer until it does. After reset() the start pad Rubber Band
// prefers is fed as silence and its start delay is cut from the output, so
// the first block begins at the first input frame.
//
// The pitch is ours: Rubber Band always runs at pitch 1 and stretches by
// stretch x pitch; a windowed-sinc resampler between its output (the tape)
// and the FIFO then reads `pitch` frames of the tape per frame out. Rubber
// Band's own resampler recomputes its filter for every sample at ratios it
// cannot tabulate (a semitone is one), which made a key-shifted stretcher
// cost two to three times as much per block and per restart.
class RubberBandTimeStretcher final : public TimeStretcher {
 public:
  RubberBandTimeStretcher(int channels, double sampleRate, int blockFrames, double pitch = 1.0);
  ~RubberBandTimeStretcher() override;

  int channels() const override { return m_channels; }
  int blockFrames() const override { return m_blockFrames; }
  void reset() override;
  bool setStretchPitch(double stretch, double pitch) override;
  // Rubber Band picks its window (and FFT) size from stretch x pitch, and
  // resizing it allocates; so does growing its output ring, which it sizes
  // for the highest stretch x pitch it has met. An instance serves the
  // ratios of the window it was made with, up to twice the ratio it was
  // made for (at least 2): a band measured at construction.
  bool serves(double stretch, double pitch) const override;
  // Moves to the band of these ratios, measuring it anew, and resets.
  bool prepareStretchPitch(double stretch, double pitch) override;
  double stretch() const override { return m_stretch; }
  double pitch() const override { return m_pitch; }
  int framesNeeded() const override;
  int maxFramesNeeded() const override { return m_maxFramesNeeded; }
  int process(const float* const* input, int inputFrames, float* const* output) override;
  // One piece of input beyond the block's needs per period.
  void beginPeriod() override {
    m_periods = true;
    m_shared = false;
    m_periodPieces = 0;
  }
  void beginPeriodAt(double seconds, double periodSeconds) override;
  // One of Rubber Band's chunks of work per call (the first call primes).
  bool needsWarmUp() const override { return m_warming; }
  int warmUpFramesNeeded() const override;
  bool warmUp(const float* const* input, int inputFrames) override;
  double renderedInputFrames() const override { return m_renderedFrames; }
  double latencyFrames() const override { return m_fedFrames - m_renderedFrames; }

  // Blocks since construction that Rubber Band could not fill from the
  // input asked for; their missing tail was silence. Stays 0 in normal use.
  long long shortBlocks() const { return m_shortBlocks; }
  // Warnings Rubber Band gave since construction; in real-time mode they say
  // it had to allocate while processing. Stays 0 in normal use.
  long long allocationWarnings() const;

  // Work done by every instance in the process, for tools that tell which
  // audio callbacks took long: the pieces of input handed to Rubber Band
  // (each lets it run at most a few chunks) and the restart steps taken.
  struct Work {
    uint64_t pieces = 0;
    uint64_t warmUpSteps = 0;
  };
  static Work work();

 private:
  static std::atomic<uint64_t> s_pieces;
  static std::atomic<uint64_t> s_warmUpSteps;

  // The callback shared by the instances that mark their periods with a
  // time: when it began (ns), the pieces done in it, and the instances
  // that said at the end of their block in the callback before that their
  // next block will take a piece (their FIFO short of a block); the pieces
  // a callback takes on average (fixed point) and the budget of one, that
  // average rounded up. Work ahead of need waits for a callback whose
  // pieces done and needed leave room in its budget. Relaxed atomics: a
  // callback misjudged across threads only moves work ahead of need, never
  // the sound.
  static std::atomic<int64_t> s_callbackStart;
  static std::atomic<int> s_callbackPieces;
  static std::atomic<int> s_callbackNeeds;
  static std::atomic<int> s_nextCallbackNeeds;
  static std::atomic<int> s_piecesPerCallback;
  static std::atomic<int> s_callbackBudget;
  bool othersWork() const;

  void prime();
  void pullOutput();
  void resampleIntoFifo();
  int tapeLookahead() const;
  void feedFromStaging(int frames);
  void stage(const float* const* input, int inputFrames);
  int estimateFramesNeeded(bool primed) const;
  void measureBand(double ratio);

  std::shared_ptr<CountingLogger> m_logger;
  std::unique_ptr<RubberBand::RubberBandStretcher> m_rb;
  int m_channels;
  int m_blockFrames;
  double m_stretch = 1.0;
  double m_pitch = 1.0;

  // Input given to process() that Rubber Band has not taken yet.
  std::vector<std::vector<float>> m_staging;
  int m_stagingStart = 0;
  int m_stagingFrames = 0;
  int m_stagingCapacity = 0;
  // Output retrieved from Rubber Band that has not been handed out yet.
  std::vector<std::vector<float>> m_fifo;
  int m_fifoStart = 0;
  int m_fifoFrames = 0;
  int m_fifoCapacity = 0;
  double m_fifoInputFrames = 0.0;  // the input the FIFO's frames stand for
  // Rubber Band's output before the resampler: m_tapeEnd frames, the next
  // frame out at m_tapePosition, with enough frames before it for the
  // filter (silence after a reset).
  std::vector<std::vector<float>> m_tape;
  int m_tapeEnd = 0;
  int m_tapeCapacity = 0;
  double m_tapePosition = 0.0;
  double m_tapeInputFrames = 0.0;   // the input the frames ahead stand for
  const float* m_filter = nullptr;  // the resampler's tabulated filter
  // Silence for the start pad, and a sink for the cut start delay.
  std::vector<std::vector<float>> m_scratch;
  std::vector<const float*> m_inPointers;
  std::vector<float*> m_outPointers;

  bool m_primed = false;
  bool m_started = false;
  bool m_warming = false;  // reset, and no block of output made yet
  std::size_t m_discardFrames = 0;
  double m_fedFrames = 0.0;
  double m_renderedFrames = 0.0;
  int m_maxFramesNeeded = 0;
  // The stretch x pitch that keeps Rubber Band's present window.
  double m_bandLow = 0.0;
  double m_bandHigh = 0.0;
  long long m_shortBlocks = 0;
  // Pieces handed to Rubber Band since beginPeriod(), once it is called.
  bool m_periods = false;
  bool m_shared = false;     // periods marked with beginPeriodAt()
  bool m_announced = false;  // said in this period that the next needs a piece
  bool m_ownNeed = false;    // and so in the period before this one
  int m_periodPieces = 0;
};

}  // namespace dj::dsp
