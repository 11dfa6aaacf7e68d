// The delay's pane: nine groups, "Use BPM" on the mean delay with its own
// note lengths (1/32 to 4/4), and the modulation range that stays at 0.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <atomic>
#include <cmath>
#include <memory>

#include "audio/effects/zpfilterdelay.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

class DelayPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterDelay>(48000.0f, 2);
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
  T* child(const QString& name) {
    return pane->findChild<T*>(name);
  }
  QString label(int n) { return child<QLabel>(QString("_param%1ValueLabel").arg(n))->text(); }
  FloatTripleSlider* slider(int n) {
    return child<FloatTripleSlider>(QString("_param%1HorizontalSlider").arg(n));
  }
  QCheckBox* useBpm() { return child<QCheckBox>("_useBpmCheckBox"); }
  // Whole steps over the seven note lengths, limits at both ends, disabled.
  void expectNoteSlider(float position) {
    FloatTripleSlider* s = slider(3);
    EXPECT_TRUE(s->integerMode());
    EXPECT_EQ(s->valueSlider()->floatMinimum(), 0.0f);
    EXPECT_EQ(s->valueSlider()->floatMaximum(), 6.0f);
    EXPECT_EQ(s->minimumValue(), 0.0f);
    EXPECT_EQ(s->maximumValue(), 6.0f);
    EXPECT_EQ(s->value(), position);
    EXPECT_FALSE(s->minimumSlider()->isEnabled());
    EXPECT_FALSE(s->maximumSlider()->isEnabled());
  }

  QWidget host;
  std::atomic<double> bpm{120.0};
  std::unique_ptr<ZPFilterDelay> filter;
  std::unique_ptr<ZPFilterBase> copy;
  QWidget* pane = nullptr;
};

TEST_F(DelayPane, NewPaneAndTheNoteLengths) {
  EXPECT_EQ(pane->objectName(), "delay_settings_pane");
  EXPECT_TRUE(useBpm()->isChecked());
  EXPECT_TRUE(filter->tempoSynced());
  expectNoteSlider(0.0f);
  // Until the handle moves the label shows the mean delay itself.
  EXPECT_EQ(label(3), QString::number(double(filter->getParam(2)), 'f', 2));
  auto* lfo = child<QComboBox>("_lfoTypeComboBox");
  EXPECT_EQ(lfo->itemText(3), "No oscillator");
  EXPECT_LE(child<QComboBox>("_phaseDifferenceComboBox")->maximumWidth(), 40);

  struct Case {
    float position;
    const char* text;
  };
  for (const Case& c : {Case{4, "1/4"}, Case{6, "4/4"}, Case{0, "1/32"}, Case{3, "3/16"}}) {
    SCOPED_TRACE(c.text);
    slider(3)->valueSlider()->setNewValue(c.position);
    EXPECT_EQ(label(3), c.text);
    EXPECT_EQ(filter->tempoRow(), int(c.position));
  }

  // The modulation range sends 0 wherever its handles go.
  FloatTripleSlider* range = slider(1);
  for (float v : {1.0f, 0.5f, -1.0f, 8.0f}) {
    range->maximumSlider()->setNewValue(v);
    range->valueSlider()->setNewValue(v);
    EXPECT_EQ(filter->getParam(0), 0.0f);
    EXPECT_EQ(label(1), "0.00");
  }

  // Off: 0..8 s continuous with the limits held before and enabled handles.
  useBpm()->click();
  EXPECT_FALSE(filter->tempoSynced());
  FloatTripleSlider* s = slider(3);
  EXPECT_FALSE(s->integerMode());
  EXPECT_EQ(s->valueSlider()->floatMinimum(), 0.0f);
  EXPECT_EQ(s->valueSlider()->floatMaximum(), 8.0f);
  EXPECT_EQ(s->maximumValue(), 8.0f);
  EXPECT_TRUE(s->maximumSlider()->isEnabled());
  s->valueSlider()->setNewValue(1.25f);
  EXPECT_EQ(label(3), "1.25");
  EXPECT_FLOAT_EQ(filter->getParam(2), 1.25f);

  // On again: position 0, "1/32", and that move reached the filter.
  useBpm()->click();
  expectNoteSlider(0.0f);
  EXPECT_EQ(label(3), "1/32");
  EXPECT_EQ(filter->tempoRow(), 0);
}

// "Use BPM" on and off, 101 clicks and one more: the source and a copy
// sharing the pane end as after two, and a knob at its top reaches 8 s.
TEST_F(DelayPane, UseBpmOnAndOffKeepsTheKnobRange) {
  copy.reset(filter->clone());
  auto* shared = static_cast<ZPKitFilter*>(copy.get());
  for (int clicks = 0; clicks < 101; ++clicks) {
    useBpm()->click();
    ASSERT_TRUE(std::isfinite(filter->getParam(2)));
  }
  useBpm()->click();
  EXPECT_TRUE(filter->tempoSynced());
  expectNoteSlider(0.0f);
  useBpm()->click();
  for (ZPKitFilter* f : {static_cast<ZPKitFilter*>(filter.get()), shared}) {
    ASSERT_FALSE(f->tempoSynced());
    EXPECT_EQ(f->record(2).min, 0.0f);
    EXPECT_EQ(f->record(2).max, 8.0f);
    f->applyMapping(2, 1000);
    EXPECT_FLOAT_EQ(f->getParam(2), 8.0f);
  }
}

}  // namespace
}  // namespace dj::audio
