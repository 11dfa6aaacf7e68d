#pragma once

#include <QThread>

#include "audio/deck/ibeatnotify.h"

namespace dj::audio {

// A deck's beat clock: ticks four times per beat of the playing track and
// sends each tick as beatSignal(quarter index, time) to the step sequencer
// and the pads. The deck forwards the beats its playback crosses to beat().
//
// This form keeps the timing it is given and ticks nothing yet.
class TempoProvider : public QThread, public IBeatNotify {
  Q_OBJECT

 public:
  explicit TempoProvider(QObject* parent = nullptr);
  ~TempoProvider() override;

  void beat(long long index, double time) override;
  // The beat length in seconds (ignored when not above 0) and the playback
  // rate (ignored when not above 0.01).
  void setTiming(double beatSeconds, double rate);
  void setEnabled(bool on);
  bool isEnabled() const { return m_enabled; }
  double rate() const { return m_rate; }
  double tickSeconds() const { return m_tickSeconds; }
  // Forgets the last reported beat: the position on the grid is unknown.
  void resetPosition();

 signals:
  void beatSignal(long long quarterIndex, double time);

 public slots:
  void receiveBeatFromTrack(long long index, double time);

 private:
  double m_tickSeconds = 1.0 / 6.0;
  double m_rate = 1.0;
  bool m_enabled = false;
  long long m_beatIndex = -1;
  double m_beatTime = -1.0;
};

}  // namespace dj::audio
