#include "audio/effects/zpfilterchorusflanger.h"

#include "platform/dsp/chorusflanger.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kTable[] = {
    {0, 0.0f, 0.05f, 0.1f, false, false},        {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 0.0f, 0.075f, 0.15f, false, false},      {3, -0.9999f, 0.0f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},         {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false},  {7, 0.0f, 0.05f, 1.0f, false, false},
    {8, 0.0f, 0.05f, 1.0f, false, false},
};

}  // namespace

ZPFilterChorusFlanger::ZPFilterChorusFlanger(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &dsp::ChorusFlanger::make) {
  receiveLoadPreset(0);
}

ZPFilterChorusFlanger::~ZPFilterChorusFlanger() = default;

ZPFilterBase* ZPFilterChorusFlanger::clone() {
  auto* copy = new ZPFilterChorusFlanger(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

void ZPFilterChorusFlanger::receiveLoadPreset(int index) {
  if (index < 0 || index >= dsp::ChorusFlanger::kPresets) return;
  setStatus(withKit([index](dsp::EffectKit& kit) {
    return static_cast<dsp::ChorusFlanger&>(kit).loadPreset(index);
  }));
  requestTempoRewrite();
  // The pane is refreshed from the kit by the effect editor's panes.
}

}  // namespace dj::audio
