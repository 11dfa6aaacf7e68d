// The chorus/flanger's pane: the five presets and "Use BPM" each refill the
// whole pane from the filter; the preset combo shows the preset last chosen
// in it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <atomic>
#include <cmath>
#include <memory>

#include "audio/effects/zpfilterchorusflanger.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

class ChorusFlangerPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterChorusFlanger>(48000.0f, 2);
    filter->setBpmSource(&bpm);
    pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    copy.reset(static_cast<ZPKitFilter*>(filter->clone()));
    copy->setBpmSource(&bpm);
  }
  void TearDown() override {
    copy.reset();
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  template <class T>
  T* child(const QString& name) {
    return pane->findChild<T*>(name);
  }
  QString label(int n) { return child<QLabel>(QString("_param%1ValueLabel").arg(n))->text(); }
  FloatTripleSlider* slider(int n) {
    return child<FloatTripleSlider>(QString("_param%1HorizontalSlider").arg(n));
  }
  QComboBox* presets() { return child<QComboBox>("_loadPresetComboBox"); }
  QCheckBox* useBpm() { return child<QCheckBox>("_useBpmCheckBox"); }
  // The copy sharing the pane holds what the source holds.
  void expectCopyAgrees() {
    EXPECT_EQ(copy->tempoSynced(), filter->tempoSynced());
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(copy->getParam(i), filter->getParam(i)) << i;
  }

  QWidget host;
  std::atomic<double> bpm{120.0};
  std::unique_ptr<ZPFilterChorusFlanger> filter;
  std::unique_ptr<ZPKitFilter> copy;
  QWidget* pane = nullptr;
};

TEST_F(ChorusFlangerPane, PresetsRefillThePane) {
  EXPECT_EQ(pane->objectName(), "chorusflanger_settings_pane");
  EXPECT_EQ(presets()->currentText(), "default chorus");
  EXPECT_TRUE(useBpm()->isChecked());
  EXPECT_LE(child<QComboBox>("_phaseDifferenceComboBox")->maximumWidth(), 40);
  useBpm()->click();
  ASSERT_FALSE(filter->tempoSynced());

  // Another oscillator first, so the preset's own one shows.
  child<QComboBox>("_lfoTypeComboBox")->setCurrentIndex(2);
  child<QComboBox>("_phaseDifferenceComboBox")->setCurrentIndex(3);
  presets()->setCurrentIndex(4);
  EXPECT_EQ(presets()->currentText(), "vibrato");
  EXPECT_EQ(label(2), "3.00");
  EXPECT_EQ(label(5), "1.00");
  EXPECT_EQ(label(6), "0.00");
  EXPECT_FLOAT_EQ(slider(2)->value(), 3.0f);
  EXPECT_EQ(child<QComboBox>("_lfoTypeComboBox")->currentText(), "Sinusoidal oscillator");
  EXPECT_EQ(child<QComboBox>("_phaseDifferenceComboBox")->currentText(), "90");
  expectCopyAgrees();

  presets()->setCurrentIndex(3);
  EXPECT_EQ(label(4), "-0.71");
  EXPECT_EQ(label(7), "0.30");
  expectCopyAgrees();

  // The preset shown chosen again does nothing; indexes outside the table
  // from a slot neither; a preset loaded by a slot leaves the combo alone.
  slider(4)->valueSlider()->setNewValue(0.5f);
  presets()->setCurrentIndex(3);
  for (int bad : {5, -1}) filter->receiveLoadPreset(bad);
  EXPECT_FLOAT_EQ(filter->getParam(3), 0.5f);
  filter->receiveLoadPreset(4);
  EXPECT_EQ(presets()->currentText(), "flanger (feedback)");
}

TEST_F(ChorusFlangerPane, PresetsWithUseBpm) {
  // Handle at 0: the preset's own rate, shown with two decimals.
  ASSERT_EQ(slider(2)->value(), 0.0f);
  presets()->setCurrentIndex(4);
  EXPECT_EQ(slider(2)->value(), 0.0f);
  EXPECT_TRUE(slider(2)->integerMode());
  EXPECT_FLOAT_EQ(filter->getParam(1), 3.0f);
  EXPECT_EQ(label(2), "3.00");
  expectCopyAgrees();

  // Handle elsewhere: the refill moves it to 0, and the filter takes 16
  // bars (1/32 Hz at 120 BPM) in place of the preset's rate.
  slider(2)->valueSlider()->setNewValue(4.0f);
  EXPECT_EQ(label(2), "4/4");
  presets()->setCurrentIndex(2);
  EXPECT_EQ(slider(2)->value(), 0.0f);
  EXPECT_EQ(filter->tempoRow(), 0);
  EXPECT_FLOAT_EQ(filter->getParam(1), 1.0f / 32.0f);
  EXPECT_EQ(label(2), "0.03");
  expectCopyAgrees();

  // Off: 0..20 continuous with enabled handles.
  useBpm()->click();
  EXPECT_FALSE(slider(2)->integerMode());
  EXPECT_EQ(slider(2)->valueSlider()->floatMaximum(), 20.0f);
  EXPECT_TRUE(slider(2)->maximumSlider()->isEnabled());
}

// 100 clicks end as two do, with a tempo, none or a broken one: finite
// throughout; one more, and the knob reaches 20 Hz again on the source and
// the copy.
TEST_F(ChorusFlangerPane, UseBpmClickedOverAndOver) {
  for (double tempo : {120.0, 0.0, std::nan("")}) {
    SCOPED_TRACE(tempo);
    bpm = tempo;
    for (int clicks = 0; clicks < 100; ++clicks) {
      useBpm()->click();
      for (int i = 0; i < 9; ++i) ASSERT_TRUE(std::isfinite(filter->getParam(i)));
    }
    ASSERT_TRUE(filter->tempoSynced());
    EXPECT_TRUE(slider(2)->integerMode());
    EXPECT_EQ(slider(2)->value(), 0.0f);
    EXPECT_EQ(filter->tempoRow(), 0);
    useBpm()->click();
    ASSERT_FALSE(filter->tempoSynced());
    for (ZPKitFilter* f : {static_cast<ZPKitFilter*>(filter.get()), copy.get()}) {
      ASSERT_FALSE(f->tempoSynced());
      EXPECT_EQ(f->record(1).max, 20.0f);
      f->applyMapping(1, 1000);
      EXPECT_FLOAT_EQ(f->getParam(1), 20.0f);
    }
    useBpm()->click();
  }
}

}  // namespace
}  // namespace dj::audio
