#include "audio/deck/tempoprovider.h"

namespace dj::audio {

TempoProvider::TempoProvider(QObject* parent) : QThread(parent) {}

TempoProvider::~TempoProvider() = default;

void TempoProvider::beat(long long index, double time) {
  m_beatIndex = index;
  m_beatTime = time;
}

void TempoProvider::setTiming(double beatSeconds, double rate) {
  if (beatSeconds > 0.0) m_tickSeconds = beatSeconds / 4.0;
  if (rate > 0.01) m_rate = rate;
}

void TempoProvider::setEnabled(bool on) {
  m_enabled = on;
  if (!on) resetPosition();
}

void TempoProvider::resetPosition() {
  m_beatIndex = -1;
  m_beatTime = -1.0;
}

void TempoProvider::receiveBeatFromTrack(long long index, double time) { beat(index, time); }

}  // namespace dj::audio
