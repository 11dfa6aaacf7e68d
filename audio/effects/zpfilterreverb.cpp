/*
 * Adapts a twelve-parameter reverb kit to the generic kit filter, adding presets, a hold mode and
 * a bypass that is kept outside the kit. Audio enters through processStage(), which either copies
 * the input or hands the block to the base class. Settings reach the kit through withKit() and
 * setParam(), whether they come from XML, a preset or the pane. Controls can be shared by a source
 * filter and its clones, so the order in which their slots are connected matters when a preset is
 * loaded.
 */
#include "audio/effects/zpfilterreverb.h"

#include <QComboBox>
#include <QDomDocument>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <memory>

#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/reverb.h"
#include "ui_reverb_settings_pane.h"

namespace dj::audio {

namespace {

// No row has the tempo flag, so the base leaves these parameters as plain values. A centre need
// not be the midpoint: row 3 has 2000 where the midpoint of 100 and 20000 is 10050.
const ZPKitFilter::Record kReverbTable[] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},       {1, 0.0f, 0.15f, 0.3f, false, false},
    {2, -18.0f, 0.0f, 18.0f, false, false},    {3, 100.0f, 2000.0f, 20000.0f, false, false},
    {4, 0.0005f, 0.5f, 0.9995f, false, false}, {5, 1e-10f, 50.0f, 100.0f, false, false},
    {6, -1.0f, 0.0f, 1.0f, false, false},      {7, -12.0f, 0.0f, 12.0f, false, false},
    {8, -12.0f, 0.0f, 12.0f, false, false},    {9, 0.0f, 0.5f, 1.0f, false, false},
    {10, 0.0f, 0.5f, 1.0f, false, false},      {11, 0.0f, 0.5f, 1.0f, false, false},
};

// The cast is unchecked. It holds because the constructor passes dsp::Reverb::make as the maker,
// and remakeKit() uses that same maker for later kits.
dsp::Reverb& reverbOf(dsp::EffectKit& kit) { return static_cast<dsp::Reverb&>(kit); }

}  // namespace

ZPFilterReverb::ZPFilterReverb(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kReverbTable, &dsp::Reverb::make) {
  // Goes through the same path as a preset chosen in the pane, so the starting values are also
  // held within the table's limits.
  receiveLoadPreset(0);
}

ZPFilterReverb::~ZPFilterReverb() = default;

ZPFilterBase* ZPFilterReverb::clone() {
  auto* copy = new ZPFilterReverb(sampleRate(), channelCount());
  copy->m_mode = m_mode;
  // The copy runs through the XML methods overridden here, so the hold mode travels along with the
  // parameters.
  copy->cloneFrom(*this);
  copy->m_bypassed.store(m_bypassed.load());
  return copy;
}

// Only the flag changes and the kit is not told, so this succeeds whatever state the kit is in.
// The base saves the "enabled" attribute through isBypassed(), which reads this same flag.
int ZPFilterReverb::setBypassed(bool bypassed) {
  m_bypassed.store(bypassed, std::memory_order_relaxed);
  return dsp::kKitOk;
}

bool ZPFilterReverb::isBypassed() { return m_bypassed.load(std::memory_order_relaxed); }

// Unlike the base version this leaves the stored status alone and returns it, so an earlier error
// stays visible after a reset.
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
    // A channel processed in place already holds its input, so only channels with separate buffers
    // are copied.
    for (int c = 0; c < channelCount(); ++c)
      if (in[c] != out[c])
        for (int i = 0; i < frames; ++i) out[c][i] = in[c][i];
    // No kit ran for this block, so the last stored status is returned unchanged.
    return status();
  }
  return ZPKitFilter::processStage(in, out, frames);
}

bool ZPFilterReverb::updateSampleRate(int rate) {
  // On failure the base returns before it stores a status, so the maker's result is fetched and
  // stored here.
  if (!ZPKitFilter::updateSampleRate(rate)) setStatus(lastKitResult());
  return true;
}

int ZPFilterReverb::hold() {
  const int h = withKit([](dsp::EffectKit& kit) { return reverbOf(kit).hold(); });
  // Without a kit the mode reads as Normal, so saving still writes a valid value.
  return h == dsp::kKitNoInstance ? int(dsp::Reverb::Normal) : h;
}

int ZPFilterReverb::setHold(int hold) {
  const int status = withKit([hold](dsp::EffectKit& kit) { return reverbOf(kit).setHold(hold); });
  // A refused mode also becomes the filter's status, not just the return value.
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
  // With a missing or unreadable element readInt() fails and the current hold mode stays.
  int mode = 0;
  if (readInt(element.firstChildElement(QStringLiteral("hold")), QStringLiteral("value"), &mode))
    setHold(mode);
}

void ZPFilterReverb::receiveHoldChanged(int hold) {
  if (hold != -1) setHold(hold);
}

// The kit takes the whole preset first, then each parameter is read back and corrected if it lies
// outside its record. With limits narrowed to 0.2 and 0.6, a preset value of 0.8 ends at 0.6.
void ZPFilterReverb::receiveLoadPreset(int index) {
  if (index < 0 || index >= dsp::Reverb::kPresets) return;
  setStatus(withKit([index](dsp::EffectKit& kit) { return reverbOf(kit).loadPreset(index); }));
  for (int i = 0; i < recordCount(); ++i) {
    const Record r = record(i);
    const float value = getParam(i);
    // Limits can be stored crossed, and std::clamp needs the lower one first.
    const float low = std::min(r.min, r.max);
    const float high = std::max(r.min, r.max);
    if (std::isfinite(value) && (value < low || value > high))
      setParam(i, std::clamp(value, low, high));
  }
}

QWidget* ZPFilterReverb::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::reverb_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  // The three arrays run in parameter order: entry i of each belongs to row i of kReverbTable. The
  // loop below counts to 12, so arrays and table must keep that length.
  FloatTripleSlider* sliders[] = {form->_param1HorizontalSlider,  form->_param2HorizontalSlider,
                                  form->_param3HorizontalSlider,  form->_param4HorizontalSlider,
                                  form->_param5HorizontalSlider,  form->_param6HorizontalSlider,
                                  form->_param7HorizontalSlider,  form->_param8HorizontalSlider,
                                  form->_param9HorizontalSlider,  form->_param10HorizontalSlider,
                                  form->_param11HorizontalSlider, form->_param12HorizontalSlider};
  QLabel* labels[] = {form->_param1ValueLabel,  form->_param2ValueLabel,  form->_param3ValueLabel,
                      form->_param4ValueLabel,  form->_param5ValueLabel,  form->_param6ValueLabel,
                      form->_param7ValueLabel,  form->_param8ValueLabel,  form->_param9ValueLabel,
                      form->_param10ValueLabel, form->_param11ValueLabel, form->_param12ValueLabel};
  QComboBox* mappings[] = {
      form->_param1UIDComboBox,  form->_param2UIDComboBox,  form->_param3UIDComboBox,
      form->_param4UIDComboBox,  form->_param5UIDComboBox,  form->_param6UIDComboBox,
      form->_param7UIDComboBox,  form->_param8UIDComboBox,  form->_param9UIDComboBox,
      form->_param10UIDComboBox, form->_param11UIDComboBox, form->_param12UIDComboBox};
  // The sliders span the records' own ranges.
  for (int i = 0; i < 12; ++i)
    pane.groups << FilterPane::Group{i,          kReverbTable[i].min, kReverbTable[i].max,
                                     sliders[i], labels[i],           mappings[i]};
  // fillPaneExtras() and connectPaneExtras() cast this pointer back to Ui::reverb_settings_pane,
  // so no other type may be stored here.
  pane.form = form;
  return widget;
}

void ZPFilterReverb::fillPaneExtras(FilterPane& pane) {
  static_cast<Ui::reverb_settings_pane*>(pane.form.get())->_holdComboBox->setCurrentIndex(hold());
}

void ZPFilterReverb::connectPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::reverb_settings_pane*>(pane.form.get());
  connect(form->_holdComboBox, &QComboBox::currentIndexChanged, this,
          &ZPFilterReverb::receiveHoldChanged);
  connect(form->_loadPresetComboBox, &QComboBox::currentIndexChanged, this,
          &ZPFilterReverb::receiveLoadPreset);
  // Slots run in the order they were connected: the refill goes last, so
  // its moves reach filters that all hold the preset already.
  if (auto* owner = qobject_cast<ZPFilterReverb*>(pane.owner.data())) {
    // Removing and re-adding the slot moves it to the end. With a source A and a clone B the order
    // becomes A loads, B loads, A refills.
    disconnect(form->_loadPresetComboBox, &QComboBox::currentIndexChanged, owner,
               &ZPFilterReverb::refillAfterPreset);
    connect(form->_loadPresetComboBox, &QComboBox::currentIndexChanged, owner,
            &ZPFilterReverb::refillAfterPreset);
  }
}

void ZPFilterReverb::connectGroup(const FilterPane::Group& g) {
  using Moved = void (ZPFilterReverb::*)(float, float, float, int);
  using Mapped = void (ZPFilterReverb::*)(int);
  static constexpr Moved kMoved[] = {&ZPFilterReverb::receiveParam10Changed,
                                     &ZPFilterReverb::receiveParam11Changed,
                                     &ZPFilterReverb::receiveParam12Changed};
  static constexpr Mapped kMapped[] = {&ZPFilterReverb::receiveParam10MappingChanged,
                                       &ZPFilterReverb::receiveParam11MappingChanged,
                                       &ZPFilterReverb::receiveParam12MappingChanged};
  // The base's slot tables end at parameter 8 and it silently skips higher ones, so 9 to 11 must
  // be connected here or their controls would do nothing.
  if (g.param < 9 || g.param > 11) {
    ZPKitFilter::connectGroup(g);
    return;
  }
  connect(g.slider, &FloatTripleSlider::signalChangeValue, this, kMoved[g.param - 9]);
  connect(g.mapping, &QComboBox::currentIndexChanged, this, kMapped[g.param - 9]);
}

// Accepts the same indexes as receiveLoadPreset(): where no preset was loaded there is nothing new
// to show.
void ZPFilterReverb::refillAfterPreset(int index) {
  if (index < 0 || index >= dsp::Reverb::kPresets) return;
  fillPane();
}

// paramChanged() counts parameters from 0 and setMapping() from 1, hence 9 here and 10 in the
// matching mapping slot.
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
