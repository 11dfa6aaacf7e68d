#pragma once

#include <QWidget>
#include <memory>

#include "audio/effects/filterpane.h"

namespace dj::audio {

// Builds the pane of a filter modulated by an oscillator from its form:
// nine parameter groups with the records' slider ranges, the oscillator
// block and "Use BPM". The delay, phaser and chorus/flanger forms name
// their controls alike (_param1HorizontalSlider .. _param9UIDComboBox).
template <typename Form>
QWidget* makeOscillatorPane(FilterPane& pane, const float (&ranges)[9][2]) {
  auto form = std::make_shared<Form>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  FloatTripleSlider* sliders[] = {
      form->_param1HorizontalSlider, form->_param2HorizontalSlider, form->_param3HorizontalSlider,
      form->_param4HorizontalSlider, form->_param5HorizontalSlider, form->_param6HorizontalSlider,
      form->_param7HorizontalSlider, form->_param8HorizontalSlider, form->_param9HorizontalSlider};
  QLabel* labels[] = {form->_param1ValueLabel, form->_param2ValueLabel, form->_param3ValueLabel,
                      form->_param4ValueLabel, form->_param5ValueLabel, form->_param6ValueLabel,
                      form->_param7ValueLabel, form->_param8ValueLabel, form->_param9ValueLabel};
  QComboBox* mappings[] = {
      form->_param1UIDComboBox, form->_param2UIDComboBox, form->_param3UIDComboBox,
      form->_param4UIDComboBox, form->_param5UIDComboBox, form->_param6UIDComboBox,
      form->_param7UIDComboBox, form->_param8UIDComboBox, form->_param9UIDComboBox};
  for (int i = 0; i < 9; ++i)
    pane.groups << FilterPane::Group{i,          ranges[i][0], ranges[i][1],
                                     sliders[i], labels[i],    mappings[i]};
  pane.lfoType = form->_lfoTypeComboBox;
  pane.phase = form->_phaseDifferenceComboBox;
  pane.noise = form->_enableNosieAdditionCheckBox;
  pane.useBpm = form->_useBpmCheckBox;
  pane.form = form;
  return widget;
}

}  // namespace dj::audio
