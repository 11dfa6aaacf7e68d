// The resonant low pass's pane: the oscillator block and "Use BPM" on the
// modulation frequency, which turns its slider into whole steps over the
// bar lengths and back, for the source filter and the copies sharing it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <atomic>
#include <memory>

#include "audio/effects/zpfilterresonancelp.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

class ResonancePane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterResonanceLp>(48000.0f, 2);
    filter->setBpmSource(&bpm);
    pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
  }
  void TearDown() override {
    copy.reset();
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  template <class T>
  T* child(const char* name) {
    return pane->findChild<T*>(QString::fromLatin1(name));
  }
  QString label(int n) {
    return child<QLabel>(qPrintable(QString("_param%1ValueLabel").arg(n)))->text();
  }
  FloatTripleSlider* slider(int n) {
    return child<FloatTripleSlider>(qPrintable(QString("_param%1HorizontalSlider").arg(n)));
  }
  QCheckBox* useBpm() { return child<QCheckBox>("_useBpmCheckBox"); }
  // Whole steps over 0..top, limits at both ends and disabled.
  void expectTempoSlider(float top, float position) {
    FloatTripleSlider* s = slider(2);
    EXPECT_TRUE(s->integerMode());
    EXPECT_EQ(s->valueSlider()->floatMinimum(), 0.0f);
    EXPECT_EQ(s->valueSlider()->floatMaximum(), top);
    EXPECT_EQ(s->minimumValue(), 0.0f);
    EXPECT_EQ(s->maximumValue(), top);
    EXPECT_EQ(s->value(), position);
    EXPECT_FALSE(s->minimumSlider()->isEnabled());
  }

  QWidget host;
  std::atomic<double> bpm{120.0};
  std::unique_ptr<ZPFilterResonanceLp> filter;
  std::unique_ptr<ZPFilterBase> copy;
  QWidget* pane = nullptr;
};

TEST_F(ResonancePane, NewFilterAndUseBpm) {
  EXPECT_EQ(pane->objectName(), "resonancelp_settings_pane");
  EXPECT_EQ(child<QComboBox>("_lfoTypeComboBox")->currentText(), "No oscillator");
  EXPECT_EQ(child<QComboBox>("_phaseDifferenceComboBox")->currentText(), "90");
  EXPECT_TRUE(child<QCheckBox>("_enableNosieAdditionCheckBox")->isChecked());
  EXPECT_TRUE(useBpm()->isChecked());
  EXPECT_TRUE(filter->tempoSynced());
  EXPECT_EQ(label(1), "5000.00");
  EXPECT_EQ(label(3), "1000.00");
  EXPECT_EQ(label(4), "3.00");
  expectTempoSlider(10.0f, 0.0f);

  // Position 4 is one bar: at 120 BPM, 0.5 Hz.
  slider(2)->valueSlider()->setNewValue(4.0f);
  EXPECT_EQ(label(2), "4/4");
  EXPECT_EQ(filter->tempoRow(), 4);
  EXPECT_FLOAT_EQ(filter->getParam(1), 0.5f);
  slider(2)->valueSlider()->setNewValue(10.0f);
  EXPECT_EQ(label(2), "1/16");

  // Off: the plain range, limits and value, continuous, handles enabled.
  useBpm()->click();
  EXPECT_FALSE(filter->tempoSynced());
  FloatTripleSlider* s = slider(2);
  EXPECT_FALSE(s->integerMode());
  EXPECT_EQ(s->valueSlider()->floatMinimum(), 0.0f);
  EXPECT_EQ(s->valueSlider()->floatMaximum(), 20.0f);
  EXPECT_EQ(s->minimumValue(), 0.0f);
  EXPECT_EQ(s->maximumValue(), 20.0f);
  EXPECT_TRUE(s->minimumSlider()->isEnabled());

  // On again: position 0 whatever it had, and that move reaches the filter
  // (16 bars at 120 BPM: 1/32 Hz).
  useBpm()->click();
  expectTempoSlider(10.0f, 0.0f);
  EXPECT_EQ(filter->tempoRow(), 0);
  EXPECT_FLOAT_EQ(filter->getParam(1), 1.0f / 32.0f);
  EXPECT_EQ(label(2), "16 bars");
}

// After "Use BPM" on and off, a knob at its top reaches 20 Hz again, on the
// source and on a copy sharing the pane (each filter holds the new flag
// before the refresh reports its moves), however often it is clicked.
TEST_F(ResonancePane, UseBpmOnAndOffKeepsTheKnobRange) {
  copy.reset(filter->clone());
  auto* shared = static_cast<ZPKitFilter*>(copy.get());
  for (int clicks = 0; clicks < 100; ++clicks) useBpm()->click();
  EXPECT_TRUE(filter->tempoSynced());
  useBpm()->click();
  ASSERT_FALSE(filter->tempoSynced());
  ASSERT_FALSE(shared->tempoSynced());
  for (ZPKitFilter* f : {static_cast<ZPKitFilter*>(filter.get()), shared}) {
    EXPECT_EQ(f->record(1).min, 0.0f);
    EXPECT_EQ(f->record(1).max, 20.0f);
    f->applyMapping(1, 1000);
    EXPECT_FLOAT_EQ(f->getParam(1), 20.0f);
    EXPECT_TRUE(std::isfinite(f->getParam(1)));
  }
}

// A tempo of 0 or NaN: the label shows the bar length, the rate is 0 Hz.
TEST_F(ResonancePane, NoTempoGivesARateOfZero) {
  for (double tempo : {0.0, -5.0, std::nan("")}) {
    SCOPED_TRACE(tempo);
    bpm = tempo;
    slider(2)->valueSlider()->setNewValue(tempo == 0.0 ? 3.0f : 5.0f);
    EXPECT_EQ(label(2), tempo == 0.0 ? "2 bars" : "2/4");
    EXPECT_EQ(filter->getParam(1), 0.0f);
  }
}

}  // namespace
}  // namespace dj::audio
