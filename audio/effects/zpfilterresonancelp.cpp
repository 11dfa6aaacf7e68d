/*
 * Supplies a resonant low pass on top of ZPKitFilter with its parameter table, starting settings,
 * pane controls and copy routine, while the base does the audio, tempo and XML work.
 */
#include "audio/effects/zpfilterresonancelp.h"

#include <QCheckBox>
#include <QComboBox>
#include <memory>

#include "platform/dsp/resonancelp.h"
#include "ui_resonancelp_settings_pane.h"

namespace dj::audio {

namespace {

// The columns are index, minimum, centre, maximum, integer flag and tempo flag. Only row 1 has the
// tempo flag, so the base makes it the tempo parameter and its saved value is a table row, not Hz.
const ZPKitFilter::Record kResonanceLpTable[] = {
    {0, 20.0f, 2000.0f, 19980.0f, false, false},
    {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 20.0f, 2000.0f, 20000.0f, false, false},
    {3, 0.0f, 2.0f, 4.0f, false, false},
};

}  // namespace

ZPFilterResonanceLp::ZPFilterResonanceLp(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kResonanceLpTable, &dsp::ResonanceLp::make) {
  // The starting state of every new filter (a clone's too, before its
  // source's settings arrive); a kit re-made for a new rate copies its
  // predecessor instead.
  setLfoType(dsp::Lfo::None);
  setPhaseCode(1);
  // The 0.2 for parameter 1 is a plain rate; with its tempo flag on, tempoStep() replaces it once
  // it writes a rate.
  const float start[] = {5000.0f, 0.2f, 1000.0f, 3.0f};
  for (int i = 0; i < 4; ++i) setParam(i, start[i]);
  setNoiseAddition(true);
  setBypassed(false);
}

ZPFilterResonanceLp::~ZPFilterResonanceLp() = default;

QWidget* ZPFilterResonanceLp::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::resonancelp_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  // Parameters count from 0 here, the widgets from 1. The spans repeat kResonanceLpTable and must
  // change with it.
  pane.groups = {
      {0, 20.0f, 19980.0f, form->_param1HorizontalSlider, form->_param1ValueLabel,
       form->_param1UIDComboBox},
      {1, 0.0f, 20.0f, form->_param2HorizontalSlider, form->_param2ValueLabel,
       form->_param2UIDComboBox},
      {2, 20.0f, 20000.0f, form->_param3HorizontalSlider, form->_param3ValueLabel,
       form->_param3UIDComboBox},
      {3, 0.0f, 4.0f, form->_param4HorizontalSlider, form->_param4ValueLabel,
       form->_param4UIDComboBox},
  };
  pane.lfoType = form->_lfoTypeComboBox;
  pane.phase = form->_phaseDifferenceComboBox;
  pane.noise = form->_enableNosieAdditionCheckBox;
  pane.useBpm = form->_useBpmCheckBox;
  // Sharing ownership keeps the form alive after this function returns.
  pane.form = form;
  return widget;
}

ZPFilterBase* ZPFilterResonanceLp::clone() {
  auto* copy = new ZPFilterResonanceLp(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

}  // namespace dj::audio
