#include "audio/effects/caudioeffectzpeffect.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "audio/effects/limiteroption.h"
#include "audio/effects/renderguard.h"
#include "audio/effects/zpfilterbase.h"
#include "audio/effects/zpfilterdynamics.h"
#include "platform/dsp/effectkit.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

std::atomic<int> g_nextInstanceId{0};

// The shortest scratch, in frames and in seconds: longer blocks run in pieces.
constexpr uint32_t kScratchMinFrames = 2048;
constexpr double kScratchSeconds = 0.1;
// A fade closer to its end than this has ended.
constexpr double kFadeEpsilon = 1e-9;
// A gliding knob moves once per this many frames (the kits glide their own
// coefficients over a longer span, so the steps never reach the signal).
constexpr uint32_t kGlideBlock = 32;

int maxChannels() { return 32; }

}  // namespace

CAudioEffectZPEffect::CAudioEffectZPEffect(int priority)
    : m_priority(priority), m_instanceId(g_nextInstanceId.fetch_add(1)) {
  m_sampleRate = app_settings::published()->output_samplerate;
  if (!(m_sampleRate > 0.0)) m_sampleRate = 44100.0;
  for (int k = 0; k < kKnobs; ++k) {
    m_targets[k].store(500.0);
    m_current[k].store(500.0);
    m_minima[k].store(0.0);
    m_maxima[k].store(1000.0);
    m_defaults[k].store(0.0);
  }
  recomputeSteps();
  // Always on by default: it may run as soon as it is attached.
  QMutexLocker lock(&m_mutex);
  allocateScratch(m_channels);
}

CAudioEffectZPEffect::CAudioEffectZPEffect(const CAudioEffectZPEffect& master, int priority)
    : m_priority(priority), m_instanceId(master.m_instanceId) {
  m_sampleRate = app_settings::published()->output_samplerate;
  if (!(m_sampleRate > 0.0)) m_sampleRate = 44100.0;
  m_always.store(master.isAllwayEnabled());
  m_hidden.store(master.isHidden());
  m_onTime.store(master.getOnTransitionTime());
  m_offTime.store(master.getOffTransitionTime());
  recomputeSteps();
  for (int k = 0; k < kKnobs; ++k) {
    m_minima[k].store(master.m_minima[k].load());
    m_maxima[k].store(master.m_maxima[k].load());
    m_defaults[k].store(master.m_defaults[k].load());
    m_targets[k].store(master.m_targets[k].load());
    m_current[k].store(master.m_current[k].load());
  }
  m_name = master.m_name;
  m_followsLimiter.store(master.followsLimiterOption());
  {
    QMutexLocker lock(&master.m_mutex);
    dsp::EffectKitFactory::Dormant dormant;
    for (ZPFilterBase* filter : master.m_filters)
      if (ZPFilterBase* clone = ZPFilterBase::cloneFilter(filter)) m_filters.push_back(clone);
  }
  if (m_always.load(std::memory_order_relaxed)) prepareFilters();
  m_mirror = true;
  {
    QMutexLocker lock(&m_mutex);
    publishChain();
  }
  connect(&master, &CAudioEffectZPEffect::notifyAddFilter, this, &CAudioEffectZPEffect::addFilter);
  connect(&master, &CAudioEffectZPEffect::notifyRemoveFilter, this,
          &CAudioEffectZPEffect::removeFilter);
  connect(&master, &CAudioEffectZPEffect::notifySwapFilters, this,
          &CAudioEffectZPEffect::swapFilters);
  connect(&master, &CAudioEffectZPEffect::notifySetAllwayEnabled, this,
          &CAudioEffectZPEffect::setAllwayEnabled);
  connect(&master, &CAudioEffectZPEffect::notifySetHidden, this, &CAudioEffectZPEffect::setHidden);
  connect(&master, &CAudioEffectZPEffect::notifySetPriority, this,
          &CAudioEffectZPEffect::setPriority);
  connect(&master, &CAudioEffectZPEffect::notifySetOnTransitionTime, this,
          &CAudioEffectZPEffect::setOnTransitionTime);
  connect(&master, &CAudioEffectZPEffect::notifySetOffTransitionTime, this,
          &CAudioEffectZPEffect::setOffTransitionTime);
  connect(&master, &CAudioEffectZPEffect::notifySetSmoothingEnabled, this,
          &CAudioEffectZPEffect::setSmoothingEnabled);
  connect(&master, &CAudioEffectZPEffect::notifySetSmoothFactor, this,
          &CAudioEffectZPEffect::setSmoothFactor);
  m_smoothing.store(master.isSmoothingEnabled());
  const double factor = master.getSmoothFactor();
  m_smoothFactor.store(factor);
  m_smoothStep.store(factor > 0.0 ? factor : 0.01);
}

CAudioEffectZPEffect::~CAudioEffectZPEffect() {
  // Once the hook is removed the mixing thread never reaches the chain again.
  unhook();
  delete m_chain.exchange(nullptr);
  for (ZPFilterBase* filter : m_filters) delete filter;
}

void CAudioEffectZPEffect::dispose(CAudioEffectZPEffect* effect) {
  if (!effect) return;
  // The unhooking's wait tells whether a render may still be inside it.
  effect->unhook();
  RenderGuard::deleteAfterRemoval(effect);
}

// ---- the interface ------------------------------------------------------------

void CAudioEffectZPEffect::attach(uint32_t channel) {
  // Whatever was asked for is taken below: the steps at the channel's rate,
  // the hook at the priority asked for last.
  m_requests.store(0, std::memory_order_relaxed);
  unhook();
  m_channel = channel;
  recomputeSteps();
  if (!channel) return;
  const snd_core_api* core = snd::api().core;
  if (!core) return;
  snd_channel_info info{};
  if (core->channelGetInfo(channel, &info)) {
    const int channels = std::clamp(static_cast<int>(info.chans), 1, maxChannels());
    if (channels != m_channels) {
      QMutexLocker lock(&m_mutex);
      m_channels = channels;
      for (ZPFilterBase* filter : m_filters) filter->updateChannelCount(channels);
    }
    if (info.freq > 0 && double(info.freq) != m_sampleRate) {
      m_sampleRate = info.freq;
      recomputeSteps();
    }
  }
  {
    // Re-made for this channel's channels and rate if the effect holds one
    // or may run now; otherwise made once it is switched on.
    QMutexLocker lock(&m_mutex);
    if (m_scratch || m_prepared || mayRun()) allocateScratch(m_channels);
  }
  hook();
}

bool CAudioEffectZPEffect::setActive(bool on, int) {
  if (on) prepareFilters();
  m_active.store(on, std::memory_order_relaxed);
  return true;
}

void CAudioEffectZPEffect::setRunsWhenAlways(bool runs) {
  if (runs && m_always.load(std::memory_order_relaxed)) prepareFilters();
  m_runsWhenAlways.store(runs, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::prepareFilters() {
  QMutexLocker lock(&m_mutex);
  if (m_prepared) return;
  m_prepared = true;
  for (ZPFilterBase* filter : m_filters) filter->prepareToRun();
  // One already made (the effect may have run before) may be in use.
  if (!m_scratch) allocateScratch(m_channels);
}

QString CAudioEffectZPEffect::getName() { return m_name; }

void CAudioEffectZPEffect::setName(const QString& name) { m_name = name; }

int CAudioEffectZPEffect::getParamCount() { return kKnobs; }

QString CAudioEffectZPEffect::getParamName(int index) {
  return QStringLiteral("Param ") + QString::number(index);
}

float CAudioEffectZPEffect::getParamMin(int index) {
  if (index < 0 || index >= kKnobs) return 100000.0f;
  return static_cast<float>(m_minima[index].load(std::memory_order_relaxed));
}

float CAudioEffectZPEffect::getParamMax(int index) {
  if (index < 0 || index >= kKnobs) return 100000.0f;
  return static_cast<float>(m_maxima[index].load(std::memory_order_relaxed));
}

float CAudioEffectZPEffect::getParamDefault(int index) {
  if (index < 0 || index >= kKnobs) return 0.0f;
  return static_cast<float>(m_defaults[index].load(std::memory_order_relaxed));
}

void CAudioEffectZPEffect::setParam(int index, float value) {
  if (index < 0 || index >= kKnobs || !std::isfinite(value)) return;
  m_targets[index].store(value, std::memory_order_relaxed);
}

float CAudioEffectZPEffect::getParam(int index) const {
  if (index < 0 || index >= kKnobs) return 0.0f;
  return static_cast<float>(m_targets[index].load(std::memory_order_relaxed));
}

void CAudioEffectZPEffect::setParamRange(int which, int index, float value) {
  if (index < 0 || index >= kKnobs || !std::isfinite(value)) return;
  switch (which) {
    case 0:
      m_minima[index].store(value, std::memory_order_relaxed);
      break;
    case 1:
      m_maxima[index].store(value, std::memory_order_relaxed);
      break;
    case 2:
      m_defaults[index].store(value, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void CAudioEffectZPEffect::resetParams() {
  for (int k = 0; k < kKnobs; ++k) {
    m_minima[k].store(0.0, std::memory_order_relaxed);
    m_maxima[k].store(1000.0, std::memory_order_relaxed);
    m_defaults[k].store(0.0, std::memory_order_relaxed);
  }
}

bool CAudioEffectZPEffect::hasEditor() { return false; }

bool CAudioEffectZPEffect::updateSampleRate(int rate) {
  applyRequests();
  if (rate > 0) m_sampleRate = rate;
  recomputeSteps();
  QMutexLocker lock(&m_mutex);
  for (ZPFilterBase* filter : m_filters)
    if (!filter->updateSampleRate(rate)) return false;
  return true;
}

QList<ZPFilterBase*> CAudioEffectZPEffect::filters() const {
  QMutexLocker lock(&m_mutex);
  return QList<ZPFilterBase*>(m_filters.begin(), m_filters.end());
}

void CAudioEffectZPEffect::setBpmSource(const std::atomic<double>* bpm) {
  QMutexLocker lock(&m_mutex);
  m_bpm = bpm;
  for (ZPFilterBase* filter : m_filters) filter->setBpmSource(bpm);
}

void CAudioEffectZPEffect::setFollowsLimiterOption(bool follows) {
  QMutexLocker lock(&m_mutex);
  m_followsLimiter.store(follows, std::memory_order_relaxed);
  for (ZPFilterBase* filter : m_filters)
    if (filter->type() == ZPFilterBase::TypeDynamics)
      static_cast<ZPFilterDynamics*>(filter)->setFollowsLimiterOption(follows);
}

// ---- descriptions ---------------------------------------------------------------

namespace {

// An attribute as an int or a float; false when absent or when it does not
// convert (or is not finite), so that it counts as absent.
bool intAttribute(const QDomElement& element, const char* name, int* value) {
  const QString key = QString::fromLatin1(name);
  if (!element.hasAttribute(key)) return false;
  bool ok = false;
  const int v = element.attribute(key).toInt(&ok, 10);
  if (ok) *value = v;
  return ok;
}

bool floatAttribute(const QDomElement& element, const char* name, float* value) {
  const QString key = QString::fromLatin1(name);
  if (!element.hasAttribute(key)) return false;
  bool ok = false;
  const float v = element.attribute(key).toFloat(&ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

QString numberText(double value) { return QString::number(value, 'g', 6); }

}  // namespace

void CAudioEffectZPEffect::readAttributes(const QDomElement& element) {
  if (element.hasAttribute(QStringLiteral("name")))
    setName(element.attribute(QStringLiteral("name")));
  int value = 0;
  // The priority is stored; the hook keeps its place until re-attached.
  if (intAttribute(element, "priority", &value)) m_priority.store(value);
  if (intAttribute(element, "always", &value)) setAllwayEnabled(value != 0);
  if (intAttribute(element, "hidden", &value)) setHidden(value != 0);
  if (intAttribute(element, "on-transition-time", &value)) setOnTransitionTime(value);
  if (intAttribute(element, "off-transition-time", &value)) setOffTransitionTime(value);
  float factor = 0.0f;
  if (floatAttribute(element, "smooth-factor", &factor)) {
    setSmoothingEnabled(true);
    setSmoothFactor(factor);
  } else {
    setSmoothingEnabled(false);
    setSmoothFactor(0.0f);
  }
}

void CAudioEffectZPEffect::loadFromXml(const QDomElement& element, bool withEditor) {
  {
    QMutexLocker lock(&m_mutex);
    if (!m_filters.empty()) return;
  }
  m_withEditor = withEditor;
  readAttributes(element);
  // Always on (also by default): it runs as soon as it is attached.
  if (m_always.load(std::memory_order_relaxed) &&
      m_runsWhenAlways.load(std::memory_order_relaxed)) {
    prepareFilters();
  } else {
    // Off until switched on: the scratch the constructor made goes.
    QMutexLocker lock(&m_mutex);
    releaseScratch();
  }
  const float rate = static_cast<float>(app_settings::published()->output_samplerate);
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    ZPFilterBase* filter = nullptr;
    {
      dsp::EffectKitFactory::Dormant dormant;
      filter = ZPFilterBase::createFilterByName(child.attribute(QStringLiteral("name")), rate, 2);
    }
    if (!filter) continue;
    filter->loadFromXml(child);
    if (!addFilter(filter)) delete filter;
  }
}

bool CAudioEffectZPEffect::reloadFromXml(const QDomElement& element, bool withEditor) {
  // Child elements count; comments and text between them do not.
  QList<QDomElement> children;
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    children << child;
  const QList<ZPFilterBase*> chain = filters();
  if (chain.size() < children.size()) return false;
  m_withEditor = withEditor;
  readAttributes(element);
  for (int i = 0; i < chain.size(); ++i) {
    chain[i]->setSkipped(i >= children.size());
    QDomElement child = i < children.size() ? children[i] : QDomElement();
    chain[i]->loadFromXml(child);
  }
  return true;
}

void CAudioEffectZPEffect::saveToXml(QDomElement& parent) const {
  QDomDocument document = parent.ownerDocument();
  QDomElement effect = document.createElement(QStringLiteral("effect"));
  effect.setAttribute(QStringLiteral("name"), m_name);
  effect.setAttribute(QStringLiteral("priority"), priority());
  effect.setAttribute(QStringLiteral("always"), isAllwayEnabled() ? 1 : 0);
  effect.setAttribute(QStringLiteral("hidden"), isHidden() ? 1 : 0);
  effect.setAttribute(QStringLiteral("on-transition-time"), getOnTransitionTime());
  effect.setAttribute(QStringLiteral("off-transition-time"), getOffTransitionTime());
  if (isSmoothingEnabled())
    effect.setAttribute(QStringLiteral("smooth-factor"), numberText(getSmoothFactor()));
  for (ZPFilterBase* filter : filters()) {
    QDomElement element = document.createElement(QStringLiteral("filter"));
    element.setAttribute(QStringLiteral("name"), filter->name());
    filter->saveToXml(element);
    effect.appendChild(element);
  }
  parent.appendChild(effect);
}

// ---- slots ---------------------------------------------------------------------

bool CAudioEffectZPEffect::addFilter(ZPFilterBase* filter) {
  if (!filter) return false;
  {
    QMutexLocker lock(&m_mutex);
    if (std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end()) return false;
  }
  if (!m_mirror) {
    if (m_withEditor) filter->createEditorWidget(nullptr);
    emit notifyAddFilter(filter);
  } else {
    dsp::EffectKitFactory::Dormant dormant;
    filter = ZPFilterBase::cloneFilter(filter);
    if (!filter) return false;
    filter->setBpmSource(m_bpm);
  }
  if (m_followsLimiter.load(std::memory_order_relaxed) &&
      filter->type() == ZPFilterBase::TypeDynamics)
    static_cast<ZPFilterDynamics*>(filter)->setFollowsLimiterOption(true);
  QMutexLocker lock(&m_mutex);
  if (filter->channelCount() != m_channels) filter->updateChannelCount(m_channels);
  if (m_prepared) filter->prepareToRun();
  m_filters.push_back(filter);
  publishChain();
  return true;
}

bool CAudioEffectZPEffect::removeFilter(int index) {
  ZPFilterBase* removed = nullptr;
  {
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= static_cast<int>(m_filters.size())) return false;
  }
  if (!m_mirror) emit notifyRemoveFilter(index);
  {
    QMutexLocker lock(&m_mutex);
    if (index >= static_cast<int>(m_filters.size())) return false;
    removed = m_filters[size_t(index)];
    m_filters.erase(m_filters.begin() + index);
    removed->setNext(nullptr);
    publishChain();
  }
  // As with the chain it left: the effects page does not wait for the
  // renders that may still run the filter; it goes with the engine's tick.
  RenderGuard::deleteLater(removed);
  return true;
}

bool CAudioEffectZPEffect::swapFilters(int a, int b) {
  {
    QMutexLocker lock(&m_mutex);
    const int n = static_cast<int>(m_filters.size());
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
  }
  if (!m_mirror) emit notifySwapFilters(a, b);
  QMutexLocker lock(&m_mutex);
  const int n = static_cast<int>(m_filters.size());
  if (a >= n || b >= n) return false;
  std::swap(m_filters[size_t(a)], m_filters[size_t(b)]);
  publishChain();
  return true;
}

void CAudioEffectZPEffect::setAllwayEnabled(bool on) {
  if (!m_mirror) emit notifySetAllwayEnabled(on);
  if (on && m_runsWhenAlways.load(std::memory_order_relaxed)) prepareFilters();
  m_always.store(on, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setHidden(bool hidden) {
  if (!m_mirror) emit notifySetHidden(hidden);
  m_hidden.store(hidden, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setSmoothingEnabled(bool on) {
  if (!m_mirror) emit notifySetSmoothingEnabled(on);
  m_smoothing.store(on, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setSmoothFactor(float factor) {
  if (!m_mirror) emit notifySetSmoothFactor(factor);
  if (!std::isfinite(factor)) return;
  m_smoothFactor.store(factor, std::memory_order_relaxed);
  m_smoothStep.store(factor > 0.0f ? double(factor) : 0.01, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setPriority(int priority) {
  if (priority == m_priority.load(std::memory_order_relaxed)) return;
  if (!m_mirror) emit notifySetPriority(priority);
  m_priority.store(priority, std::memory_order_relaxed);
  request(kRequestPriority);
}

void CAudioEffectZPEffect::setOnTransitionTime(int ms) {
  if (ms < 0) return;
  if (!m_mirror) emit notifySetOnTransitionTime(ms);
  m_onTime.store(ms, std::memory_order_relaxed);
  request(kRequestSteps);
}

void CAudioEffectZPEffect::setOffTransitionTime(int ms) {
  if (ms < 0) return;
  if (!m_mirror) emit notifySetOffTransitionTime(ms);
  m_offTime.store(ms, std::memory_order_relaxed);
  request(kRequestSteps);
}

void CAudioEffectZPEffect::request(unsigned what) {
  // The values are stored before the flag is raised, so the controlling
  // thread that sees the flag also sees them.
  m_requests.fetch_or(what, std::memory_order_release);
  if (!m_mirror) applyRequests();
}

void CAudioEffectZPEffect::applyRequests() {
  const unsigned pending = m_requests.exchange(0, std::memory_order_acquire);
  if (pending & kRequestSteps) recomputeSteps();
  if ((pending & kRequestPriority) && m_dsp &&
      m_hookedPriority != m_priority.load(std::memory_order_relaxed)) {
    unhook();
    hook();
  }
}

// ---- control-side helpers ----------------------------------------------------------

double CAudioEffectZPEffect::stepFor(int ms) const {
  // One step per frame, so that a fade lasts exactly its time at the rate
  // of the channel it runs on.
  const double frames = double(ms) * m_sampleRate / 1000.0;
  return frames >= 1.0 ? 1.0 / frames : 1.0;
}

void CAudioEffectZPEffect::recomputeSteps() {
  m_onStep.store(stepFor(getOnTransitionTime()), std::memory_order_relaxed);
  m_offStep.store(stepFor(getOffTransitionTime()), std::memory_order_relaxed);
}

bool CAudioEffectZPEffect::mayRun() const {
  return (m_always.load(std::memory_order_relaxed) &&
          m_runsWhenAlways.load(std::memory_order_relaxed)) ||
         m_active.load(std::memory_order_relaxed);
}

bool CAudioEffectZPEffect::hasScratch() const {
  QMutexLocker lock(&m_mutex);
  return m_scratch != nullptr;
}

void CAudioEffectZPEffect::allocateScratch(int channels) {
  // A first scratch at any time (the mixing thread takes it once it is
  // published); another only while unhooked: the mixing thread owns the
  // scratch otherwise.
  const uint32_t frames =
      std::max(kScratchMinFrames, static_cast<uint32_t>(m_sampleRate * kScratchSeconds));
  if (m_scratch && m_scratchFrames == frames && channels == m_scratchChannels) return;
  releaseScratch();
  m_scratch.reset(new float[size_t(frames) * size_t(channels)]());
  m_scratchFrames = frames;
  m_scratchChannels = channels;
  m_scratchMade.store(true, std::memory_order_release);
}

void CAudioEffectZPEffect::releaseScratch() {
  if (!m_scratch) return;
  m_scratchMade.store(false, std::memory_order_relaxed);
  // A render that outlasted the unhooking's wait may still be writing it.
  RenderGuard::releaseAfterRemoval([](void* p) { delete[] static_cast<float*>(p); },
                                   m_scratch.release());
}

void CAudioEffectZPEffect::publishChain() {
  for (size_t i = 0; i < m_filters.size(); ++i)
    m_filters[i]->setNext(i + 1 < m_filters.size() ? m_filters[i + 1] : nullptr);
  auto* chain = new Chain{m_filters};
  const Chain* old = m_chain.exchange(chain, std::memory_order_acq_rel);
  // An edit from the effects page must not wait for the renders: the old
  // snapshot (plain pointers, it owns no filter) goes with the engine's tick.
  RenderGuard::deleteLater(const_cast<Chain*>(old));
}

void CAudioEffectZPEffect::hook() {
  const snd_core_api* core = snd::api().core;
  if (!core || !m_channel) return;
  m_hookedPriority = m_priority.load(std::memory_order_relaxed);
  m_dsp =
      core->channelSetDSP(m_channel, &CAudioEffectZPEffect::effectDspProc, this, m_hookedPriority);
}

void CAudioEffectZPEffect::unhook() {
  if (!m_dsp) return;
  if (const snd_core_api* core = snd::api().core) core->channelRemoveDSP(m_channel, m_dsp);
  m_dsp = 0;
}

// ---- the mixing thread ------------------------------------------------------------

void CAudioEffectZPEffect::effectDspProc(uint32_t, uint32_t, float* buffer, uint32_t length,
                                         void* user) noexcept {
  static_cast<CAudioEffectZPEffect*>(user)->run(buffer, length);
}

void CAudioEffectZPEffect::run(float* buffer, uint32_t length) noexcept {
  // A limiter with the limiter option off counts as switched off.
  const bool on = ((m_always.load(std::memory_order_relaxed) &&
                    m_runsWhenAlways.load(std::memory_order_relaxed)) ||
                   m_active.load(std::memory_order_relaxed)) &&
                  (!m_followsLimiter.load(std::memory_order_relaxed) || LimiterOption::isEnabled());
  if (!on && m_gain <= 0.0) return;
  const Chain* chain = m_chain.load(std::memory_order_acquire);
  if (!chain || chain->filters.empty()) return;
  // Made by the control thread when the effect may first run; until it is
  // there the channel stays dry.
  if (!m_scratchMade.load(std::memory_order_acquire)) return;
  const int channels = m_channels;
  // Trailing bytes that do not make a whole frame stay as they are.
  const uint32_t total = length / (sizeof(float) * uint32_t(channels));
  if (total == 0) return;

  // A filter whose kit was replaced takes every knob again.
  for (ZPFilterBase* filter : chain->filters)
    if (filter->takeKnobRefresh())
      for (int k = 0; k < kKnobs; ++k)
        filter->applyKnobStage(k, static_cast<float>(m_current[k].load(std::memory_order_relaxed)));

  const double step = m_smoothStep.load(std::memory_order_relaxed);
  const bool smoothing = m_smoothing.load(std::memory_order_relaxed);
  bool moves = false;
  for (int k = 0; k < kKnobs && !moves; ++k)
    moves = std::fabs(m_targets[k].load(std::memory_order_relaxed) -
                      m_current[k].load(std::memory_order_relaxed)) >= step;
  bool gliding = moves && smoothing;
  if (!gliding) {
    // Knobs jump: without smoothing, or when they are closer than one step.
    for (int k = 0; k < kKnobs; ++k) {
      const double target = m_targets[k].load(std::memory_order_relaxed);
      if (target == m_current[k].load(std::memory_order_relaxed)) continue;
      m_current[k].store(target, std::memory_order_relaxed);
      applyKnobToChain(*chain, k, target);
    }
  }

  uint32_t done = 0;
  while (done < total) {
    uint32_t n = std::min(total - done, m_scratchFrames);
    // While a knob glides the block runs in short pieces; after each, the
    // knobs move as far as a step per frame would have taken them. (Taking
    // them at a piece's start, as here, follows a step per frame closer
    // than taking them at its end: the kits' own glide lags about as much.)
    if (gliding) n = std::min(n, kGlideBlock);
    float* block = buffer + size_t(done) * size_t(channels);
    // De-interleave into planar scratch.
    for (uint32_t f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c)
        m_scratch[size_t(c) * n + f] = block[size_t(f) * size_t(channels) + size_t(c)];
    runChain(*chain, static_cast<int>(n));
    if (!mixBack(*chain, block, static_cast<int>(n), on)) break;
    if (gliding) gliding = stepKnobs(*chain, step, n);
    done += n;
  }
}

void CAudioEffectZPEffect::runChain(const Chain& chain, int frames) noexcept {
  float* planes[32];
  const int channels = m_channels;
  for (int c = 0; c < channels; ++c) planes[c] = m_scratch.get() + size_t(c) * size_t(frames);
  for (ZPFilterBase* filter : chain.filters) {
    // A filter not (yet) made for this many channels ends the chain here.
    if (filter->channelCount() != channels) break;
    if (filter->processStage(planes, planes, frames) != 0) break;
  }
}

void CAudioEffectZPEffect::applyKnobToChain(const Chain& chain, int knob, double value) noexcept {
  for (ZPFilterBase* filter : chain.filters)
    filter->applyKnobStage(knob, static_cast<float>(value));
}

bool CAudioEffectZPEffect::stepKnobs(const Chain& chain, double step, uint32_t frames) noexcept {
  // `frames` steps of `step` at once; a knob that would come closer to its
  // target than one step snaps to it, as the last of single steps would.
  const double span = step * double(frames);
  bool moving = false;
  for (int k = 0; k < kKnobs; ++k) {
    const double target = m_targets[k].load(std::memory_order_relaxed);
    double current = m_current[k].load(std::memory_order_relaxed);
    const double distance = std::fabs(target - current);
    if (distance >= span && distance > 0.0) {
      current += current < target ? span : -span;
      moving = moving || current != target;
    } else if (current != target) {
      current = target;
    } else {
      continue;
    }
    m_current[k].store(current, std::memory_order_relaxed);
    applyKnobToChain(chain, k, current);
  }
  return moving;
}

bool CAudioEffectZPEffect::mixBack(const Chain& chain, float* block, int frames, bool on) noexcept {
  const int channels = m_channels;
  const float* wet = m_scratch.get();
  const double onStep = m_onStep.load(std::memory_order_relaxed);
  const double offStep = m_offStep.load(std::memory_order_relaxed);
  for (int f = 0; f < frames; ++f) {
    float* frame = block + size_t(f) * size_t(channels);
    if (on) {
      if (m_gain < 1.0) {
        m_gain += onStep;
        if (m_gain > 1.0 - kFadeEpsilon) m_gain = 1.0;
      }
    } else {
      m_gain -= offStep;
      if (m_gain < kFadeEpsilon) m_gain = 0.0;
    }
    if (m_gain >= 1.0) {
      for (int c = 0; c < channels; ++c) frame[c] = wet[size_t(c) * size_t(frames) + size_t(f)];
    } else {
      // One gain for every channel of the frame.
      const float g = static_cast<float>(m_gain);
      for (int c = 0; c < channels; ++c)
        frame[c] = wet[size_t(c) * size_t(frames) + size_t(f)] * g + frame[c] * (1.0f - g);
    }
    if (!on && m_gain <= 0.0) {
      // Faded out: the chain forgets its signal and the rest stays dry.
      for (ZPFilterBase* filter : chain.filters) filter->clearStageState();
      return false;
    }
  }
  return true;
}

}  // namespace dj::audio
