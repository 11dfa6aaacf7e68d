/*
 * Adapts the gain control kit to the generic kit filter: a table gives each parameter's range, and
 * the base class builds the kit from AgcKit::make. Calls from control threads reach the processor
 * through withKit. The settings pane numbers its rows differently from the parameters, so the last
 * two rows are routed through slots here that shift the number back by one.
 */
#include "audio/effects/zpfilteragc.h"

#include <QComboBox>

#include "effecteditor/widgets/floattripleslider.h"
#include "ui_agc_settings_pane.h"

#include "audio/effects/agckit.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kAgcTable[] = {
    {0, -96.0f, 0.0f, 96.0f, false, false},       // input gain, dB
    {1, -96.0f, 0.0f, 96.0f, false, false},       // threshold, dB
    {2, -96.0f, 0.0f, 96.0f, false, false},       // target level, dB
    {3, 0.0f, 5000.0f, 9999.0f, false, false},    // attack, ms
    {4, 0.0f, 45000.0f, 90000.0f, false, false},  // release, ms
};

// The unchecked cast holds because the constructor hands AgcKit::make to the base class, so the
// kit is an AgcKit.
AgcKit* agcOf(dsp::EffectKit& kit) { return static_cast<AgcKit*>(&kit); }

}  // namespace

ZPFilterAGC::ZPFilterAGC(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kAgcTable, &AgcKit::make) {}

ZPFilterAGC::~ZPFilterAGC() = default;

ZPFilterBase* ZPFilterAGC::clone() {
  auto* copy = new ZPFilterAGC(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

int ZPFilterAGC::setBypassed(bool bypassed) {
  // Bypass is a flag inside the kit, which drops the output but is still run; that is how the gain
  // keeps following the signal.
  withKit([bypassed](dsp::EffectKit& kit) {
    agcOf(kit)->setOutputDropped(bypassed);
    return int(dsp::kKitOk);
  });
  setStatus(dsp::kKitOk);
  return dsp::kKitOk;
}

bool ZPFilterAGC::isBypassed() {
  // Exactly 1 means bypassed; any other result of withKit reads as not bypassed.
  return withKit([](dsp::EffectKit& kit) { return int(agcOf(kit)->isOutputDropped()); }) == 1;
}

double ZPFilterAGC::currentGain() {
  // Unity gain is the answer if the lambda does not get to run.
  double gain = 1.0;
  withKit([&gain](dsp::EffectKit& kit) {
    gain = agcOf(kit)->processor().currentGain();
    return int(dsp::kKitOk);
  });
  return gain;
}

QWidget* ZPFilterAGC::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::agc_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  // The first number is the 0-based parameter. The form has no row 4 here, so its rows 5 and 6
  // carry parameters 3 and 4.
  pane.groups = {
      {0, -96.0f, 96.0f, form->_param1HorizontalSlider, form->_param1ValueLabel,
       form->_param1UIDComboBox},
      {1, -96.0f, 96.0f, form->_param2HorizontalSlider, form->_param2ValueLabel,
       form->_param2UIDComboBox},
      {2, -96.0f, 96.0f, form->_param3HorizontalSlider, form->_param3ValueLabel,
       form->_param3UIDComboBox},
      {3, 0.0f, 9999.0f, form->_param5HorizontalSlider, form->_param5ValueLabel,
       form->_param5UIDComboBox},
      {4, 0.0f, 90000.0f, form->_param6HorizontalSlider, form->_param6ValueLabel,
       form->_param6UIDComboBox},
  };
  // The pane shares ownership of the form, so the widget pointers can still be looked up through
  // it after this method returns.
  pane.form = form;
  return widget;
}

void ZPFilterAGC::connectGroup(const FilterPane::Group& g) {
  if (g.param == 3) {
    connect(g.slider, &FloatTripleSlider::signalChangeValue, this,
            &ZPFilterAGC::receiveParam5Changed);
    connect(g.mapping, &QComboBox::currentIndexChanged, this,
            &ZPFilterAGC::receiveParam5MappingChanged);
  } else if (g.param == 4) {
    connect(g.slider, &FloatTripleSlider::signalChangeValue, this,
            &ZPFilterAGC::receiveParam6Changed);
    connect(g.mapping, &QComboBox::currentIndexChanged, this,
            &ZPFilterAGC::receiveParam6MappingChanged);
  } else {
    ZPKitFilter::connectGroup(g);
  }
}

// Row 5 is parameter number 4 (index 3), hence the base slot one number lower; row 6 goes to the
// base's slot 5 in the same way.
void ZPFilterAGC::receiveParam5Changed(float v, float mn, float mx, int i) {
  ZPKitFilter::receiveParam4Changed(v, mn, mx, i);
}
void ZPFilterAGC::receiveParam6Changed(float v, float mn, float mx, int i) {
  ZPKitFilter::receiveParam5Changed(v, mn, mx, i);
}
// setMapping counts parameters from 1, so attack is 4 here although its group says 3. Combo row 0
// unmaps it.
void ZPFilterAGC::receiveParam5MappingChanged(int knob) { setMapping(knob, 4); }
void ZPFilterAGC::receiveParam6MappingChanged(int knob) { setMapping(knob, 5); }

}  // namespace dj::audio
