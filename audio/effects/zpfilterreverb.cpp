#include "audio/effects/zpfilterreverb.h"

#include <QDomDocument>

#include "platform/dsp/reverb.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kTable[] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},       {1, 0.0f, 0.15f, 0.3f, false, false},
    {2, -18.0f, 0.0f, 18.0f, false, false},    {3, 100.0f, 2000.0f, 20000.0f, false, false},
    {4, 0.0005f, 0.5f, 0.9995f, false, false}, {5, 1e-10f, 50.0f, 100.0f, false, false},
    {6, -1.0f, 0.0f, 1.0f, false, false},      {7, -12.0f, 0.0f, 12.0f, false, false},
    {8, -12.0f, 0.0f, 12.0f, false, false},    {9, 0.0f, 0.5f, 1.0f, false, false},
    {10, 0.0f, 0.5f, 1.0f, false, false},      {11, 0.0f, 0.5f, 1.0f, false, false},
};

dsp::Reverb& reverbOf(dsp::EffectKit& kit) { return static_cast<dsp::Reverb&>(kit); }

}  // namespace

ZPFilterReverb::ZPFilterReverb(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &dsp::Reverb::make) {
  receiveLoadPreset(0);
}

ZPFilterReverb::~ZPFilterReverb() = default;

ZPFilterBase* ZPFilterReverb::clone() {
  auto* copy = new ZPFilterReverb(sampleRate(), channelCount());
  copy->m_mode = m_mode;
  copy->cloneFrom(*this);
  copy->m_bypassed.store(m_bypassed.load());
  return copy;
}

int ZPFilterReverb::setBypassed(bool bypassed) {
  m_bypassed.store(bypassed, std::memory_order_relaxed);
  return dsp::kKitOk;
}

bool ZPFilterReverb::isBypassed() { return m_bypassed.load(std::memory_order_relaxed); }

int ZPFilterReverb::reset() {
  withKit([](dsp::EffectKit& kit) {
    kit.requestReset();
    return int(dsp::kKitOk);
  });
  return status();
}

int ZPFilterReverb::processStage(const float* const* in, float* const* out, int frames) noexcept {
  // Bypassed, the audio stays as it is and the tail stops here.
  if (m_bypassed.load(std::memory_order_relaxed) && kitInRender()) {
    for (int c = 0; c < channelCount(); ++c)
      if (in[c] != out[c])
        for (int i = 0; i < frames; ++i) out[c][i] = in[c][i];
    return status();
  }
  return ZPKitFilter::processStage(in, out, frames);
}

bool ZPFilterReverb::updateSampleRate(int rate) {
  if (!ZPKitFilter::updateSampleRate(rate)) setStatus(lastKitResult());
  return true;
}

int ZPFilterReverb::hold() {
  const int h = withKit([](dsp::EffectKit& kit) { return reverbOf(kit).hold(); });
  return h == dsp::kKitNoInstance ? int(dsp::Reverb::Normal) : h;
}

int ZPFilterReverb::setHold(int hold) {
  const int status = withKit([hold](dsp::EffectKit& kit) { return reverbOf(kit).setHold(hold); });
  setStatus(status);
  return status;
}

void ZPFilterReverb::saveToXml(QDomElement& element) {
  ZPKitFilter::saveToXml(element);
  QDomElement h = element.ownerDocument().createElement(QStringLiteral("hold"));
  h.setAttribute(QStringLiteral("value"), hold());
  element.appendChild(h);
}

void ZPFilterReverb::loadFromXml(QDomElement& element) {
  ZPKitFilter::loadFromXml(element);
  int mode = 0;
  if (readInt(element.firstChildElement(QStringLiteral("hold")), QStringLiteral("value"), &mode))
    setHold(mode);
}

void ZPFilterReverb::receiveHoldChanged(int hold) {
  if (hold != -1) setHold(hold);
}

void ZPFilterReverb::receiveLoadPreset(int index) {
  if (index < 0 || index >= dsp::Reverb::kPresets) return;
  setStatus(withKit([index](dsp::EffectKit& kit) { return reverbOf(kit).loadPreset(index); }));
}

void ZPFilterReverb::receiveParam10Changed(float v, float mn, float mx, int) {
  paramChanged(9, v, mn, mx);
}
void ZPFilterReverb::receiveParam11Changed(float v, float mn, float mx, int) {
  paramChanged(10, v, mn, mx);
}
void ZPFilterReverb::receiveParam12Changed(float v, float mn, float mx, int) {
  paramChanged(11, v, mn, mx);
}
void ZPFilterReverb::receiveParam10MappingChanged(int knob) { setMapping(knob, 10); }
void ZPFilterReverb::receiveParam11MappingChanged(int knob) { setMapping(knob, 11); }
void ZPFilterReverb::receiveParam12MappingChanged(int knob) { setMapping(knob, 12); }

}  // namespace dj::audio
