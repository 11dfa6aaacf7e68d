#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/effects/renderguard.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

class AudioMixer;
class PeakMeter;

// The base of every source that feeds the outputs (decks, inputs): one
// splitter of the source per output that should hear it, added paused with
// the output's matrix, started and paused together, with a volume per kind
// of output, and a level meter on what the source sends.
class SplitterManager : public QObject {
 public:
  static constexpr int kMeterBufferFloats = 0x20000;
  // What the sound graph's largest block (2,048 frames) of up to eight
  // channels uses: written when a meter is made, so the mixing thread never
  // meets a first-touch page fault there. The rest of the room stays
  // unbacked unless a wider source comes.
  static constexpr int kTouchedFloats = 0x4000;
  static constexpr int kLevelPriority = -50000;  // the level hook's DSP priority

  explicit SplitterManager(QObject* parent = nullptr);
  // Frees the records, not the splitters (removeSplitters does).
  ~SplitterManager() override;

  // Splits `source` (a decoding channel) onto every output of type 0, 1 or
  // sourceType.
  void CreateSplitters(uint32_t source, const std::vector<AudioMixer*>& outputs, int sourceType);
  void removeSplitters();
  // Starts every splitter on the same frame of all outputs (at their next
  // block); never waits.
  bool PlaySplitters();
  bool PauseSplitters();
  // headphone: the splitters into headphone outputs; otherwise all others.
  bool SetVolumeSplitters(float volume, bool headphone);

  uint32_t firstSplitter() const;
  // Times this source's splitters moved to stay within reach of each other
  // (outputs on two devices whose clocks drift apart), each with a
  // cross-fade; 0 without splitters. Since the splitters were made.
  uint64_t splitRealigns() const;
  float outputVolume() const;  // 0.5 without a main-mix or deck output
  // The meter value of the frame playing now, times the scale factor.
  void readLevel(float& left, float& right) const;

  // The process-wide meter scale (3.0, or the general setting
  // "vumeter-scale-factor" read by the first manager constructed).
  static double meterScale();
  // Back to 3.0 with the setting unread, as at the start of the process.
  static void forgetMeterScale();
  // Where "now" comes from: seconds since start by default.
  using Clock = double (*)();
  static void setClock(Clock clock);

 private:
  // What a splitter needs of its output, copied when it is made: the
  // outputs may be closed before the splitters are removed.
  struct Record {
    uint32_t splitter;
    uint32_t mixer;
    int outputType;
  };
  static void levelDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length, void* user)
      DJ_NONBLOCKING;

  // What the level hook reads and writes, apart from the manager: a render
  // stalled inside the hook past the wait that removed it keeps it.
  struct Level {
    Level();
    ~Level();
    std::unique_ptr<PeakMeter> meter;
    uint32_t frameBytes = 8;
    int channels = 2;
    // The last metered block, exchanged without a lock (each value through
    // std::atomic_ref): the mixing thread writes under an odd sequence
    // number, readers retry when it moved. Only the first kTouchedFloats
    // are written ahead.
    std::unique_ptr<float[]> buffer;
    std::atomic<double> lastBlockTime{-1.0};
    std::atomic<int> lastBlockFrames{0};
    std::atomic<uint32_t> sequence{0};
    std::unique_ptr<float[]> scratch;  // the meter's output before it is published
  };

  std::vector<Record> m_splitters;
  uint32_t m_levelDsp = 0;
  double m_sampleRate = 44100.0;
  RenderBlock<Level> m_level;
};

}  // namespace dj::audio
