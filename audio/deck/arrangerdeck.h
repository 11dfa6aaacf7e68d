#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <array>
#include <atomic>
#include <cstdint>

#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"

namespace dj::audio {

class BassArrangerSample;

// A deck's step sequencer: four rows of short samples fired on the steps of
// a 16-step pattern, one step per quarter beat of the deck's beat clock,
// mixed in a mixer of its own that plugs into the deck mixer, so the rows
// follow the deck's volume, crossfader and effects.
//
// Threads: the operations run on the engine thread; the beats arrive in the
// sequencer's own thread (it lives there, with an event loop). Running,
// started and the step are atomics shared by the two. A row sounds a step
// at the beat's time plus the clock's lead, to the frame.
class ArrangerDeck : public QThread {
  Q_OBJECT

 public:
  static constexpr int kRows = 4;
  static constexpr int kSteps = AUDIOArrangerSampleConfig::kSteps;

  explicit ArrangerDeck(QObject* parent = nullptr);
  ~ArrangerDeck() override;

  // Builds (or moves) the sequencer mixer for the deck mixer and plugs it
  // in; `channelBase` is deck x 10000. The first call loads the rows from
  // the sequencer samples folder.
  bool init(int channelBase, uint32_t deckMixer, int sampleRate);
  void plugToMixer();
  void unplugFromMixer();
  void start();
  void stop();
  void pause();
  bool isRunning() const { return m_running.load(std::memory_order_acquire); }
  float volume() const { return m_volume; }
  // -1 without a mixer or while stopped, else the next step / 16 (1.0
  // after the 16th step, 0.0 before the first).
  double position() const;
  void setVolume(float volume);
  // Row 0..3; a file that cannot be played empties the row.
  void loadSample(const QString& path, int row);
  void toggleStep(int row, int step);
  void sendState();
  // Loads the rows with the first sounds of the sequencer's folder that
  // open; defaultSampleFiles lists that folder's sounds in order (any
  // thread).
  void loadDefaultSamples();
  static QStringList defaultSampleFiles();
  BassArrangerSample* row(int index) const;  // 0..3, null before init
  uint32_t mixer() const { return m_sequencerMixer; }
  // Returns once every beat queued to the sequencer's thread was handled.
  void flush();

 signals:
  void arranger_property_changed(AUDIOEnum property, int channel, QVariant value);
  void sample_error(DJErrorEnum category, int channel, QVariant value);

 public slots:
  // A quarter-beat tick of the deck's clock; `time` is when it is due.
  void receiveBeatFromTrack(long long quarterIndex, double time);

 protected:
  void run() override;

 private:
  int m_channelBase = 0;
  uint32_t m_deckMixer = 0;
  uint32_t m_sequencerMixer = 0;
  int m_sampleRate = 0;
  bool m_wasRunning = false;
  float m_volume = 50.0f;  // 0..100
  std::array<BassArrangerSample*, kRows> m_rows{};
  std::array<AUDIOArrangerSampleConfig, kRows> m_patterns{};

  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_started{false};
  std::atomic<int> m_step{0};
};

}  // namespace dj::audio
