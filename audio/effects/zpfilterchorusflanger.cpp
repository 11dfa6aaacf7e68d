/*
 * Wraps the chorus and flanger kit as a filter that can load the kit's presets. Loading one
 * changes the kit's parameters behind the pane's back, so the pane must be refilled afterwards.
 * Several filters can share one pane, and the signal connections are ordered so that each of them
 * loads the preset before the owner refills the controls.
 */
#include "audio/effects/zpfilterchorusflanger.h"

#include <QComboBox>
#include <QLabel>
#include <memory>

#include "audio/effects/oscillatorpane.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/chorusflanger.h"
#include "ui_chorusflanger_settings_pane.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kChorusFlangerTable[] = {
    {0, 0.0f, 0.05f, 0.1f, false, false},       {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 0.0f, 0.075f, 0.15f, false, false},     {3, -0.9999f, 0.0f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},        {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.05f, 1.0f, false, false},
    {8, 0.0f, 0.05f, 1.0f, false, false},
};

}  // namespace

ZPFilterChorusFlanger::ZPFilterChorusFlanger(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kChorusFlangerTable, &dsp::ChorusFlanger::make) {
  // The base class has been constructed by now, so withKit can be used.
  receiveLoadPreset(0);
}

ZPFilterChorusFlanger::~ZPFilterChorusFlanger() = default;

ZPFilterBase* ZPFilterChorusFlanger::clone() {
  auto* copy = new ZPFilterChorusFlanger(sampleRate(), channelCount());
  // Runs after the constructor has loaded preset 0, so the source's settings replace the preset's.
  copy->cloneFrom(*this);
  return copy;
}

void ZPFilterChorusFlanger::receiveLoadPreset(int index) {
  // This also drops the -1 a combo box sends when its selection is cleared.
  if (index < 0 || index >= dsp::ChorusFlanger::kPresets) return;
  // The result of loading becomes the filter's status.
  setStatus(withKit([index](dsp::EffectKit& kit) {
    return static_cast<dsp::ChorusFlanger&>(kit).loadPreset(index);
  }));
  requestTempoRewrite();
  // The pane is refreshed from the kit by the effect editor's panes.
}

QWidget* ZPFilterChorusFlanger::makePane(FilterPane& pane) {
  // One minimum and maximum per parameter, in the table's order and with the same limits; the knob
  // centres are left out.
  static constexpr float kRanges[9][2] = {{0, 0.1f},           {0, 20}, {0, 0.15f},
                                          {-0.9999f, 0.9999f}, {0, 1},  {0, 1},
                                          {0, 0.9999f},        {0, 1},  {0, 1}};
  return makeOscillatorPane<Ui::chorusflanger_settings_pane>(pane, kRanges);
}

void ZPFilterChorusFlanger::connectPaneExtras(FilterPane& pane) {
  QComboBox* presets =
      static_cast<Ui::chorusflanger_settings_pane*>(pane.form.get())->_loadPresetComboBox;
  connect(presets, &QComboBox::currentIndexChanged, this,
          &ZPFilterChorusFlanger::receiveLoadPreset);
  // Slots run in the order they were connected: the refill goes last, so
  // its moves reach filters that all hold the preset already.
  if (auto* owner = qobject_cast<ZPFilterChorusFlanger*>(pane.owner.data())) {
    // Disconnecting first moves the refill to the end and keeps it single. With owner A and then
    // filter B connected, the order goes from load A, refill to load A, load B, refill.
    disconnect(presets, &QComboBox::currentIndexChanged, owner,
               &ZPFilterChorusFlanger::refillAfterPreset);
    connect(presets, &QComboBox::currentIndexChanged, owner,
            &ZPFilterChorusFlanger::refillAfterPreset);
  }
}

void ZPFilterChorusFlanger::refreshAfterUseBpm() { fillPane(); }

void ZPFilterChorusFlanger::refillAfterPreset(int index) {
  // The same check as in receiveLoadPreset: an index that loaded nothing causes no refill.
  if (index < 0 || index >= dsp::ChorusFlanger::kPresets) return;
  fillPane();
}

}  // namespace dj::audio
