#pragma once

#include <QThread>
#include <QVariant>
#include <cstdint>

#include "audio/engine/audioenums.h"

namespace dj::audio {

// A deck's step sequencer: four rows of short samples fired on the steps of
// a 16-step pattern, one step per quarter beat of the deck's beat clock,
// mixed in a mixer of its own that plugs into the deck mixer.
//
// This form has no rows and never runs.
class ArrangerDeck : public QThread {
  Q_OBJECT

 public:
  explicit ArrangerDeck(QObject* parent = nullptr);
  ~ArrangerDeck() override;

  // Builds the rows for the deck mixer; `channelBase` numbers them.
  bool init(int channelBase, uint32_t deckMixer, int sampleRate);
  void plugToMixer();
  void unplugFromMixer();
  void start();
  void stop();
  bool isRunning() const { return false; }
  double position() const { return -1.0; }

 signals:
  void arranger_property_changed(AUDIOEnum property, int channel, QVariant value);
  void sample_error(DJErrorEnum category, int channel, QVariant value);

 public slots:
  void receiveBeatFromTrack(long long quarterIndex, double time);
};

}  // namespace dj::audio
