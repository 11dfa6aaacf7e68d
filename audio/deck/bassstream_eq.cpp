// The deck EQ: three bands with faders and kill switches.

#include <QDomDocument>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "audio/deck/bassstream.h"
#include "audio/records/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

// Keeps one parameter effect per EQ band and, when the settings ask for it, a separate set of
// peaking filters that cut a killed band. setupEq loads the effects from the resource description
// and hooks both sets to the mixer. A knob value and a fade factor are stored per band and
// combined in applyEqKnob, which is held back while the band's kill flag is set and runs again on
// release. Kill and value changes then pass through updateAllBandsClosed, which mutes the deck's
// gain once no band is open. Settings changes rebuild or unhook either set at run time.
constexpr int kKillFilters = 3;  // per band, in series: a kill cuts three times its depth
constexpr int kKillPriority = 100;
constexpr int kEqPriority = 100;  // replaced by the description's own

struct KillBand {
  float centre;     // Hz
  float bandwidth;  // octaves
};
// The peaking bands of each kill filter: low, mid, high.
constexpr KillBand kKillBands[3][2] = {
    {{30.0f, 2.0f}, {100.0f, 1.0f}},
    {{500.0f, 1.0f}, {1200.0f, 1.0f}},
    {{16000.0f, 1.8f}, {0.0f, 0.0f}},
};
// How many entries of each kKillBands row are used. The high row's second entry is only filler, so
// raising its count would send a band with a centre of 0 Hz.
constexpr int kKillBandCount[3] = {2, 2, 1};

// Indexed by the eqType setting; the range check in loadEq must change along with the number of
// names here.
const char* const kEqTypeNames[] = {"normal", "smooth", "hard", "low"};
const char* const kBandEffects[] = {"LowEQ", "MidEQ", "HighEQ"};
// Indexed by band in the same order as kBandEffects, as are the kill ids below.
constexpr AUDIOEnum kEqIds[] = {AUDIO_EQ_BASS, AUDIO_EQ_MID, AUDIO_EQ_TREBLE};
constexpr AUDIOEnum kKillIds[] = {AUDIO_KILL_BASS, AUDIO_KILL_MID, AUDIO_KILL_TREBLE};

int bandOfEffect(const QString& name) {
  for (int b = 0; b < 3; ++b)
    if (name == QLatin1String(kBandEffects[b])) return b;
  return -1;
}

}  // namespace

// Null for a band outside 0 to 2, so callers can pass an unchecked index.
CAudioEffectZPEffect* BassStream::eqEffect(int band) const {
  return band >= 0 && band < 3 ? m_eqEffects[size_t(band)] : nullptr;
}

void BassStream::setupEq() {
  const auto settings = app_settings::published();
  loadEq(false);
  // loadEq leaves no slot empty, which is why the loop attaches without a null check.
  if (settings->general_options.eqEnabled)
    for (CAudioEffectZPEffect* effect : m_eqEffects) effect->attach(m_mixer);
  installKillFilters(settings->general_options.eqKillEnabled);
}

// Without reload, existing effects are kept and only take the current sample rate; with it, they
// are refilled from the chosen type's description.
void BassStream::loadEq(bool reload) {
  m_eqType = app_settings::published()->mixer_options.eqType;
  QDomDocument document;
  QFile file(QStringLiteral(":/config/eq.xml"));
  if (file.open(QIODevice::ReadOnly) && document.setContent(&file)) {
    const QString wanted =
        m_eqType >= 0 && m_eqType < 4 ? QLatin1String(kEqTypeNames[m_eqType]) : QString();
    const QDomElement root = document.documentElement();
    // The first type is the fallback: it stays selected when the setting is out of range or its
    // name isn't in the description.
    QDomElement type = root.firstChildElement();
    for (QDomElement e = type; !e.isNull(); e = e.nextSiblingElement()) {
      if (e.attribute(QStringLiteral("name")).compare(wanted, Qt::CaseInsensitive) == 0) {
        type = e;
        break;
      }
    }
    for (QDomElement e = type.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      const int band = bandOfEffect(e.attribute(QStringLiteral("name")));
      if (band < 0) continue;
      // A reference to the slot, so a replacement made below lands in m_eqEffects directly.
      CAudioEffectZPEffect*& effect = m_eqEffects[size_t(band)];
      if (effect && !reload) {
        effect->updateSampleRate(m_outputSampleRate);
      } else if (effect && !effect->reloadFromXml(e, false)) {
        // The new type has more filters: a new effect at the same knob.
        const float knob = effect->getParam(0);
        // Read before the old effect is disposed, so that a replacement isn't hooked in while the
        // EQ is switched off.
        const bool attached = effect->channel() != 0;
        CAudioEffectZPEffect::dispose(effect);
        effect = new CAudioEffectZPEffect(kEqPriority);
        effect->loadFromXml(e, false);
        effect->updateSampleRate(m_outputSampleRate);
        effect->setParam(0, knob);
        if (attached) effect->attach(m_mixer);
      } else if (!effect) {
        effect = new CAudioEffectZPEffect(kEqPriority);
        effect->loadFromXml(e, false);
        effect->updateSampleRate(m_outputSampleRate);
      }
      // Set only once a known band was found; receiveSettingsChanged doesn't attempt a type change
      // without it.
      m_eqLoaded = true;
    }
  }
  // Bands the description didn't supply get an effect with nothing loaded, which keeps every slot
  // non-null.
  for (CAudioEffectZPEffect*& effect : m_eqEffects)
    if (!effect) effect = new CAudioEffectZPEffect(kEqPriority);
}

void BassStream::installKillFilters(bool on) {
  const snd_fx_api* fx = snd::api().fx;
  if (!fx) return;
  // The old set goes first, so a repeated call replaces the filters instead of stacking a second
  // set in series.
  if (m_killFiltersInstalled) {
    for (auto& band : m_killFx)
      for (uint32_t& handle : band) {
        if (handle) fx->channelRemoveFX(m_mixer, handle);
        handle = 0;
      }
    m_killFiltersInstalled = false;
  }
  if (!on || !m_mixer) return;
  for (int band = 0; band < 3; ++band) {
    // A band killed before the mixer was rebuilt stays killed on the new one.
    const float gain = m_kill[size_t(band)] ? float(m_eqDb[size_t(band)].min) : 0.0f;
    for (uint32_t& handle : m_killFx[size_t(band)]) {
      handle = fx->channelSetFX(m_mixer, SND_FX_PEAKEQ, kKillPriority);
      if (!handle) {
        logBassError(QStringLiteral("bassstream_eq.cpp"),
                     QStringLiteral("dj::audio::BassStream::installKillFilters"), __LINE__);
        // The handle stays 0, which killBand treats as a failure and the removal above skips.
        continue;
      }
      for (int b = 0; b < kKillBandCount[band]; ++b) {
        const KillBand& k = kKillBands[band][b];
        const snd_fx_peakeq p{b, k.bandwidth, 0.0f, k.centre, gain, -1};
        fx->fxSetParameters(handle, &p);
      }
    }
  }
  m_killFiltersInstalled = true;
}

// ---------------------------------------------------------------------------
// Knobs, faders and kills

void BassStream::applyEqKnob(int band) {
  CAudioEffectZPEffect* effect = m_eqEffects[size_t(band)];
  if (!effect) return;
  const control_param& p = m_eqValue[size_t(band)];
  // The fade scales the distance above the minimum, not the value itself. With a range of -12 to
  // 12, a knob at 4 and a fade of 0.5, the result is -12 + 16 * 0.5 = -4; a fade of 0 gives the
  // minimum and 1 the knob value.
  effect->setParam(0, float(p.min + (p.current - p.min) * m_eqFade[size_t(band)]));
}

bool BassStream::setEqValue(int band, float value) {
  control_param& p = m_eqValue[size_t(band)];
  if (!(value >= p.min && value <= p.max)) return false;  // NaN included
  p.current = value;
  updateAllBandsClosed();
  // A killed band only stores the value; killBand applies it on release.
  if (!m_kill[size_t(band)]) applyEqKnob(band);
  emit stream_property_changed(kEqIds[band], m_deckNumber, makeAudioPropVariant(p, true));
  return true;
}

bool BassStream::setBass(float value) { return setEqValue(0, value); }

bool BassStream::setMid(float value) { return setEqValue(1, value); }

bool BassStream::setTreble(float value) { return setEqValue(2, value); }

// Reads what the effect holds, so a fade is included and a knob moved during a kill doesn't show
// until release.
float BassStream::getBass() { return m_eqEffects[0] ? m_eqEffects[0]->getParam(0) : 0.0f; }

float BassStream::getMid() { return m_eqEffects[1] ? m_eqEffects[1]->getParam(0) : 0.0f; }

float BassStream::getTreble() { return m_eqEffects[2] ? m_eqEffects[2]->getParam(0) : 0.0f; }

bool BassStream::applyEQFade(float fade, int band) {
  if (!m_mixer || band < 0 || band > 2) return false;
  // NaN counts as fully faded, which puts the band at its minimum.
  const float f = std::isnan(fade) ? 0.0f : std::clamp(fade, 0.0f, 1.0f);
  m_eqFade[size_t(band)] = f;
  if (!m_kill[size_t(band)]) applyEqKnob(band);
  return true;
}

bool BassStream::killBand(int band, bool on) {
  // Without kill filters nothing would cut the band: the flag stays, so
  // the views never show a kill the deck does not play (nor mute for it).
  const snd_fx_api* fx = snd::api().fx;
  if (!m_killFiltersInstalled || !fx) return false;
  m_kill[size_t(band)] = on;
  updateAllBandsClosed();
  const float gain = on ? float(m_eqDb[size_t(band)].min) : 0.0f;
  bool ok = true;
  for (uint32_t handle : m_killFx[size_t(band)]) {
    for (int b = 0; b < kKillBandCount[band] && ok; ++b) {
      snd_fx_peakeq p{};
      p.band = b;
      // The current settings are read back first, so that only the gain changes and centre and
      // bandwidth survive.
      ok = handle && fx->fxGetParameters(handle, &p);
      p.gain = gain;
      ok = ok && fx->fxSetParameters(handle, &p);
    }
    if (!ok) break;
  }
  // Catches up with knob and fade changes that were held back during the kill.
  if (!on) applyEqKnob(band);
  if (!ok) return false;
  emit stream_property_changed(kKillIds[band], m_deckNumber, on);
  return true;
}

bool BassStream::killBass(bool on) { return killBand(0, on); }

bool BassStream::killMid(bool on) { return killBand(1, on); }

bool BassStream::killTreble(bool on) { return killBand(2, on); }

bool BassStream::toggleKillBass() { return killBand(0, !m_kill[0]); }

bool BassStream::toggleKillMid() { return killBand(1, !m_kill[1]); }

bool BassStream::toggleKillTreble() { return killBand(2, !m_kill[2]); }

void BassStream::updateAllBandsClosed() {
  bool all = true;
  for (size_t b = 0; b < 3; ++b) all = all && (m_kill[b] || m_eqDb[b].current == m_eqDb[b].min);
  // Acts only on a transition, so the gain target isn't rewritten on each knob move.
  if (all == m_allBandsClosed) return;
  m_allBandsClosed = all;
  if (all)
    m_hooks->gainRamp.target.store(0.0f, std::memory_order_relaxed);
  else
    setGain(float(m_gain.current));
}

void BassStream::receiveSettingsChanged(SettingsCategory_enum category) {
  const auto settings = app_settings::published();
  switch (category) {
    case Settings_Mixer:
      if (settings->mixer_options.eqType != m_eqType && m_eqLoaded) {
        loadEq(true);
        // A new EQ type starts from flat knobs.
        setTreble(float(m_eqValue[2].default_value));
        setMid(float(m_eqValue[1].default_value));
        setBass(float(m_eqValue[0].default_value));
      }
      return;
    case Settings_EqEnabled:
      // Attaching to 0 unhooks the effect but keeps the object for switching the EQ back on.
      for (CAudioEffectZPEffect* effect : m_eqEffects)
        if (effect) effect->attach(settings->general_options.eqEnabled ? m_mixer : 0);
      return;
    case Settings_EqKill: {
      const bool on = settings->general_options.eqKillEnabled;
      installKillFilters(on);
      if (on) return;
      // No filter cuts a band any more: no band shows killed or mutes.
      for (int band = 0; band < 3; ++band) {
        const bool was = m_kill[size_t(band)];
        // Cleared directly because killBand refuses to act once the filters are gone.
        m_kill[size_t(band)] = false;
        if (was) applyEqKnob(band);
        emit stream_property_changed(kKillIds[band], m_deckNumber, false);
      }
      // Runs after all flags are cleared, so a deck muted by three kills gets its gain back.
      updateAllBandsClosed();
      return;
    }
    default:
      return;
  }
}

}  // namespace dj::audio
