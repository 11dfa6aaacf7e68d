#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

#include "app/threadexit.h"
#include "audio/deck/ibeatnotify.h"
#include "platform/system/wakeup.h"

namespace dj::audio {

// A deck's beat clock: a high-priority thread that ticks four times per beat
// (beatSignal) and leans its phase towards the beats the deck reports, so
// the deck's step sequencer and sampler pads follow the music even though
// the reports come in uneven blocks.
//
// Threads: beat(), resetPosition(), setTiming() and setEnabled() are for
// control threads (the engine's), never an audio thread: the report goes
// through a sequence-counted pair of atomics and a wake-up given to the
// clock, and a writer that finds another inside spins until it leaves.
// Readers never hold a writer up. beatSignal() is emitted from the clock's
// own thread (queued to receivers in other threads).
class TempoProvider final : public QThread, public IBeatNotify {
  Q_OBJECT

 public:
  using Clock = std::function<double()>;

  // The longest the clock sleeps between looks at the time.
  static constexpr int kSleepMs = 15;

  // `clock` gives seconds of a monotonic clock (dj::common::seconds_since_start
  // when empty). The thread starts at once.
  explicit TempoProvider(QObject* parent = nullptr, Clock clock = {});
  ~TempoProvider() override;

  // An offline render's clock. Beat clocks made while one is set read it
  // and look at it only when a step asks, never on their own, so a render
  // gives the same ticks on any machine. Null: clocks made later run free.
  static void setStepClock(double (*clock)());
  // Stepped clocks: startStep() wakes the thread, finishStep() returns once
  // it has looked at the clock (and emitted the tick that was due), so that
  // several clocks look at once; each startStep() is followed by one
  // finishStep(). Free clocks: both return at once.
  void startStep();
  void finishStep();

  // A beat of the track's grid was crossed at `time`; index -1 means the
  // position on the grid is unknown.
  void beat(long long index, double time) override;

  // A tick is a quarter of beatSeconds (when positive); ticks come rate times
  // faster (when rate is above 0.01).
  void setTiming(double beatSeconds, double rate);
  double tickSeconds() const { return m_tickSeconds.load(std::memory_order_relaxed); }
  double rate() const { return m_rate.load(std::memory_order_relaxed); }

  // Disabling also forgets the reported beat: the ticks go negative.
  void setEnabled(bool on);
  bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }

  // Forgets the last reported beat: the position on the grid is unknown.
  void resetPosition();

  // The last beat report: its index (-1 unknown) and time.
  void lastReport(long long* index, double* time) const;

 signals:
  void beatSignal(long long quarter, double time);

 public slots:
  void receiveBeatFromTrack(long long index, double time);

 protected:
  void run() override;

 private:
  void storeReport(long long index, double time);
  double lastReportTime() const;
  void wake();

  Clock m_clock;
  std::atomic<double> m_tickSeconds{1.0 / 6.0};
  std::atomic<double> m_rate{1.0};
  std::atomic<bool> m_enabled{false};
  std::atomic<bool> m_stop{false};
  common::ThreadExit m_exit;

  // The report: odd sequence while a writer is inside.
  std::atomic<uint32_t> m_reportSequence{0};
  std::atomic<long long> m_reportIndex{-1};
  std::atomic<double> m_reportTime{-1.0};

  platform::Wakeup m_wake;
  platform::Wakeup m_looked;
  bool m_stepped = false;
  double m_startSeconds;
};

}  // namespace dj::audio
