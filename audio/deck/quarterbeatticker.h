#pragma once

#include <optional>

namespace dj::audio {

// The arithmetic of a deck's beat clock, without its thread: given the time
// now and the last beat the deck reported, says whether a quarter-beat tick
// is due and which quarter it is. The clock ticks four times per beat at its
// own steady pace and only leans its phase towards the reported beats, by an
// eighth of the difference and never more than a tenth of a tick per tick,
// so it never jumps.
//
// Times are seconds of one monotonic clock. Single-threaded: the beat clock's
// thread owns it.
class QuarterBeatTicker {
 public:
  struct Tick {
    long long quarter;  // 4 x beat index + sub-tick, or -4..-1 while the beat is unknown
    double time;        // seconds
  };

  // Reported beat times are taken this much earlier.
  static constexpr double kReportOffsetSeconds = 0.1;
  static constexpr double kCorrectionShare = 0.125;
  static constexpr double kCorrectionLimitShare = 0.1;

  explicit QuarterBeatTicker(double nowSeconds = 0.0) : m_lastTickSeconds(nowSeconds) {}

  // A tick is a quarter of beatSeconds, when that is positive and finite;
  // rate (the playback speed factor) is taken when above 0.01.
  void setTiming(double beatSeconds, double rate);
  double tickSeconds() const { return m_tickSeconds; }
  double rate() const { return m_rate; }
  // Seconds between ticks at the current rate, before any correction.
  double intervalSeconds() const { return m_tickSeconds / m_rate; }

  // The phase correction for the reported beat `beat` at `beatTime`: 0 while
  // the beat is unknown (negative index); positive makes the next tick come
  // earlier.
  double correction(long long beat, double beatTime) const;

  // One look at the clock: the tick that is due now, if any, stamped with
  // the time it fell due.
  std::optional<Tick> advance(double nowSeconds, long long beat, double beatTime);

 private:
  double m_tickSeconds = 1.0 / 6.0;  // a beat of 2/3 s: 90 BPM
  double m_rate = 1.0;
  double m_lastTickSeconds;
  double m_beatStartSeconds = 0.0;  // the last tick that began a beat
  int m_subTick = 0;                // 0..3
};

}  // namespace dj::audio
