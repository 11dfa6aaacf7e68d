#pragma once

#include <QThread>
#include <cstdint>

namespace dj {
struct AUDIOBPMResults;
}

namespace dj::audio {

// One sampler pad of a deck: a short sound played into the deck mixer, in
// time with the deck's beat grid.
//
// This form holds no sound.
class BassSample3 : public QThread {
  Q_OBJECT

 public:
  explicit BassSample3(QObject* parent = nullptr);
  ~BassSample3() override;

  void plugToMixer(uint32_t deckMixer);
  void unplugFromMixer();
  // Seconds into the sound, -1 when it has none.
  double position() const { return -1.0; }
  bool isPlaying() const { return false; }
  // Starts again from the beginning at the next block.
  void restart();
  void setBeatInfo(const AUDIOBPMResults& results, double sampleRate);
  // The deck's playback speed factor (tempo x sample-rate ratio).
  void setTempoFactor(float factor);
  // Recomputes the waveform colours after a theme change.
  void rescanPeaks();
};

}  // namespace dj::audio
