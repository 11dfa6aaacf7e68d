#include "audio/deck/quarterbeatticker.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

void QuarterBeatTicker::setTiming(double beatSeconds, double rate) {
  if (beatSeconds > 0.0 && std::isfinite(beatSeconds)) m_tickSeconds = beatSeconds / 4.0;
  if (rate > 0.01 && std::isfinite(rate)) m_rate = rate;
}

double QuarterBeatTicker::correction(long long beat, double beatTime) const {
  if (beat < 0) return 0.0;
  const double t = beatTime - kReportOffsetSeconds;
  const double beatLength = m_tickSeconds * 4.0 / m_rate;
  // The report may belong to this beat or to the next one, whichever is nearer.
  const double toThis = m_beatStartSeconds - t;
  const double toNext = m_beatStartSeconds + beatLength - t;
  const double difference = std::fabs(toThis) <= std::fabs(toNext) ? toThis : toNext;
  const double limit = intervalSeconds() * kCorrectionLimitShare;
  return std::clamp(difference * kCorrectionShare, -limit, limit);
}

std::optional<QuarterBeatTicker::Tick> QuarterBeatTicker::advance(double nowSeconds, long long beat,
                                                                  double beatTime) {
  const double e = correction(beat, beatTime);
  if (!(nowSeconds - m_lastTickSeconds > intervalSeconds() - e)) return std::nullopt;
  const long long quarter = beat < 0 ? m_subTick - 4 : m_subTick + 4 * beat;
  // A tick carries the time it was due, not the moment somebody looked, so
  // how long the clock's thread sleeps costs no accuracy. One more than an
  // interval late (the thread was held up) starts again from now.
  double due = m_lastTickSeconds + intervalSeconds() - e;
  if (!(nowSeconds - due <= intervalSeconds())) due = nowSeconds;
  m_lastTickSeconds = due;
  if (m_subTick == 0) m_beatStartSeconds = due;
  m_subTick = (m_subTick + 1) % 4;
  return Tick{quarter, due};
}

}  // namespace dj::audio
