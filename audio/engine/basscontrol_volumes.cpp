// The mixer-level volumes of the engine: crossfader and its curves, the band
// faders, master and microphone volume.

#include <algorithm>
#include <cmath>

#include "audio/engine/basscontrol.h"
#include "audio/engine/bassmicstream.h"
#include "audio/records/basserror.h"
#include "audio/records/deck.h"

namespace dj::audio {

namespace {

// A factor of 1 leaves the level as it is, so a curve that can't be evaluated keeps the deck
// audible.
constexpr float kNoGain = 1.0f;

}  // namespace

// The curve's y is an attenuation in percent, so 0 is full level and 100 is silence. With the
// points (0, 0) and (100, 100), position 25 gives y = 25 and a gain of 0.75.
float BassControl::curveGain(const QList<QPointF>& curve, double position) {
  // NaN has to be caught here, because it would pass both range comparisons below.
  if (curve.size() < 2 || !std::isfinite(position)) return kNoGain;
  // Outside the curve there is no segment to follow: full level.
  if (position < curve.front().x() || position > curve.back().x()) return kNoGain;
  // Takes the first segment whose right end reaches the position, which relies on points sorted by
  // ascending x.
  for (qsizetype i = 1; i < curve.size(); ++i) {
    const QPointF& a = curve[i - 1];
    const QPointF& b = curve[i];
    if (!(position <= b.x())) continue;
    const double dx = b.x() - a.x();
    // A vertical step (or points out of order) has no slope to follow.
    double y = dx > 0.0 ? b.y() + (position - b.x()) * (b.y() - a.y()) / dx : b.y();
    // Checked before the clamp, which would let a NaN through.
    if (!std::isfinite(y)) return kNoGain;
    y = std::clamp(y, 0.0, 100.0);
    return 1.0f - static_cast<float>(y) * 0.01f;
  }
  return kNoGain;
}

std::pair<float, float> BassControl::crossfaderGains(float position) const {
  return {curveGain(m_mixerSettings.curveA, position), curveGain(m_mixerSettings.curveB, position)};
}

void BassControl::setCrossfader(float position) {
  const auto [gainA, gainB] = crossfaderGains(position);
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    const int side = deck->crossfaderSide();
    // A deck on neither side stays at full level wherever the crossfader stands.
    deck->applyFade(side == 1 ? gainA : side == 2 ? gainB : 1.0f);
  }
  // The parameter is updated before the emit, since the message is built from it.
  m_params[Crossfader].current = position;
  emit send_audio_property_changed(AUDIO_CROSSFADER, 0,
                                   makeAudioPropVariant(m_params[Crossfader], false));
  updateHeadphoneLevels();
}

float BassControl::getCrossfader() { return static_cast<float>(m_params[Crossfader].current); }

// Only the decks' gains are reset. The stored position stays and no property is sent, so the next
// setCrossfader applies the curves again.
void BassControl::resetCrossfader() {
  for (Deck* deck : m_decks) {
    if (deck) deck->applyFade(1.0f);
  }
  updateHeadphoneLevels();
}

void BassControl::setCrossfaderOnDeck(Deck* deck) {
  float position = 100.0f;
  // The pointer is looked up among the engine's own decks before it is dereferenced. A null or
  // unknown deck leaves the position at 100, the same end as side 2.
  const bool ours = deck && std::find(m_decks.begin(), m_decks.end(), deck) != m_decks.end();
  if (ours && deck->crossfaderSide() != 2) position = 0.0f;
  setCrossfader(position);
}

namespace {

struct BandFader {
  BassControl::Param param;
  AUDIOEnum reflected;
};

// Indexed by band number, so the order must match the 0, 1 and 2 passed by the three setters
// below.
constexpr BandFader kBandFaders[3] = {{BassControl::BassFader, AUDIO_BASS_FADER},
                                      {BassControl::MediumFader, AUDIO_MEDIUM_FADER},
                                      {BassControl::HighFader, AUDIO_HIGH_FADER}};

}  // namespace

// The band faders share the crossfader's curves, but here a deck on neither side follows curve A
// instead of staying at full level. The band must be 0 to 2, as it indexes the table unchecked.
void BassControl::setBandFader(int band, int position) {
  const auto [gainA, gainB] = crossfaderGains(static_cast<float>(position));
  for (Deck* deck : m_decks) {
    if (deck) deck->applyEQFade(deck->crossfaderSide() == 2 ? gainB : gainA, band);
  }
  control_param& p = m_params[kBandFaders[band].param];
  p.current = position;
  emit send_audio_property_changed(kBandFaders[band].reflected, 0, makeAudioPropVariant(p, false));
}

void BassControl::setBassfader(int position) { setBandFader(0, position); }
void BassControl::setMediumfader(int position) { setBandFader(1, position); }
void BassControl::setHighfader(int position) { setBandFader(2, position); }

int BassControl::getBassfader() { return static_cast<int>(m_params[BassFader].current); }
int BassControl::getMediumfader() { return static_cast<int>(m_params[MediumFader].current); }
int BassControl::getHighfader() { return static_cast<int>(m_params[HighFader].current); }

bool BassControl::setDeckVolumeFactors(float factor) {
  bool all = true;
  for (Deck* deck : m_decks) {
    // A refusal doesn't end the loop, so the remaining decks still get the factor.
    if (deck && !deck->applyVolumeFactor(factor)) all = false;
  }
  return all;
}

bool BassControl::setMasterVolume(float volume) {
  // The decks get a neutral factor of 1, because the master volume itself is applied through the
  // gain stored next.
  const bool accepted = setDeckVolumeFactors(1.0f);
  // The outputs follow the new volume whatever the decks answered.
  m_masterVolumeGain.store(volume);
  // After a refusal the parameter keeps its earlier value and the views are not notified.
  if (!accepted) return false;
  m_params[MasterVolume].current = volume;
  emit send_audio_property_changed(AUDIO_MASTER_VOLUME, 0,
                                   makeAudioPropVariant(m_params[MasterVolume], false));
  return true;
}

float BassControl::getMasterVolume() { return static_cast<float>(m_params[MasterVolume].current); }

bool BassControl::setMicVolume(float volume) {
  // NaN and infinity become 0, which mutes the input; other values are limited, so 1.5 becomes 1.
  volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  bool all = true;
  for (BassMicStream* input : m_inputs) {
    if (input && !input->setDeviceVolume(volume)) all = false;
  }
  // One refusing input is enough to leave the parameter and the views unchanged, though inputs
  // that accepted keep the new volume.
  if (!all) {
    logBassError(QStringLiteral("BassControl_Volumes.cpp"),
                 QStringLiteral("dj::audio::BassControl::setMicVolume"), __LINE__);
    return false;
  }
  m_params[MicrophoneVolume].current = volume;
  emit send_audio_property_changed(AUDIO_MIC_VOLUME, 0,
                                   makeAudioPropVariant(m_params[MicrophoneVolume], false));
  return true;
}

float BassControl::readMicVolume() {
  if (m_inputs.empty() || !m_inputs.front()) return 0.0f;
  const float volume = m_inputs.front()->getDeviceVolume();
  // A reading of -1 means failure: the caller gets 0 and the stored parameter is left alone.
  if (volume == -1.0f) return 0.0f;
  m_params[MicrophoneVolume].current = volume;
  return volume;
}

}  // namespace dj::audio
