// The phaser's pane: nine groups, the stage count in whole steps with a
// plain integer label, and "Use BPM" on the modulation frequency.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <atomic>
#include <memory>

#include "audio/effects/zpfilterphaser.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

TEST(PhaserPane, StagesTempoAndTheEndsBelowOne) {
  QWidget host;
  SinglePopUp::useHost(&host);
  std::atomic<double> bpm{120.0};
  {
    ZPFilterPhaser filter(48000.0f, 2);
    filter.setBpmSource(&bpm);
    QWidget* pane = filter.createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    auto slider = [&](int n) {
      return pane->findChild<FloatTripleSlider*>(QString("_param%1HorizontalSlider").arg(n));
    };
    auto label = [&](int n) {
      return pane->findChild<QLabel*>(QString("_param%1ValueLabel").arg(n))->text();
    };
    EXPECT_EQ(pane->objectName(), "phaser_settings_pane");
    EXPECT_EQ(pane->findChild<QComboBox*>("_lfoTypeComboBox")->currentText(),
              "Sinusoidal oscillator");
    EXPECT_TRUE(pane->findChild<QCheckBox*>("_useBpmCheckBox")->isChecked());
    EXPECT_EQ(pane->findChild<QComboBox*>("_phaseDifferenceComboBox")->maximumWidth(), 45);

    // Stages: whole steps 1..10, the label a plain integer.
    FloatTripleSlider* stages = slider(9);
    EXPECT_TRUE(stages->integerMode());
    EXPECT_EQ(stages->valueSlider()->floatMinimum(), 1.0f);
    EXPECT_EQ(stages->valueSlider()->floatMaximum(), 10.0f);
    EXPECT_EQ(label(9), QString::number(filter.stageCount()));
    for (int n : {1, 7, 10}) {
      stages->valueSlider()->setNewValue(float(n));
      EXPECT_EQ(filter.stageCount(), n);
      EXPECT_EQ(label(9), QString::number(n));
    }

    // Feedback and the feedback low pass stop at 0.9999 and read 1.00.
    for (int n : {3, 6}) {
      SCOPED_TRACE(n);
      slider(n)->maximumSlider()->setNewValue(0.9999f);
      slider(n)->valueSlider()->setNewValue(0.9999f);
      EXPECT_EQ(slider(n)->valueSlider()->floatMaximum(), 0.9999f);
      EXPECT_LT(filter.getParam(n - 1), 1.0f);
      EXPECT_EQ(label(n), "1.00");
    }

    // Position 10 is 1/16 bar: 8 Hz at 120 BPM.
    slider(2)->valueSlider()->setNewValue(10.0f);
    EXPECT_EQ(label(2), "1/16");
    EXPECT_FLOAT_EQ(filter.getParam(1), 8.0f);

    // A "Use BPM" refresh keeps the stage count in whole steps.
    pane->findChild<QCheckBox*>("_useBpmCheckBox")->click();
    EXPECT_FALSE(slider(2)->integerMode());
    EXPECT_TRUE(stages->integerMode());
    EXPECT_EQ(filter.stageCount(), 10);
  }
  SinglePopUp::useHost(nullptr);
}

}  // namespace
}  // namespace dj::audio
