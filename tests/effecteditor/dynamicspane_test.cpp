// The dynamics processor's editor pane: the mode combo with the ratio rule,
// the channel link and the threshold's reversed range.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <memory>

#include "audio/effects/zpfilterdynamics.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

// Operates the pane's widgets, found by object name, and reads each change back from the filter
// and from the other widgets. The pop-up host is set before a pane is built. The inner blocks
// destroy both filters before the host is cleared.
TEST(DynamicsPane, ModesRatioRuleAndChannelLink) {
  QWidget host;
  SinglePopUp::useHost(&host);
  {
    ZPFilterDynamics filter(48000.0f, 2);
    ASSERT_EQ(filter.setOperationMode(0), 0);
    // Index 1 here is "_param2" in the pane, whose widget names count from one.
    filter.setParam(1, 4.0f);
    QWidget* pane = filter.createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    auto* modes = pane->findChild<QComboBox*>("_operationModeComboBox");
    auto* ratio = pane->findChild<FloatTripleSlider*>("_param2HorizontalSlider");
    auto* ratioLabel = pane->findChild<QLabel*>("_param2ValueLabel");
    auto* threshold = pane->findChild<FloatTripleSlider*>("_param1HorizontalSlider");
    EXPECT_EQ(threshold->valueSlider()->floatMinimum(), -120.0f) << "-120 dB at the left";
    EXPECT_EQ(threshold->valueSlider()->floatMaximum(), 0.0f);
    struct Row {
      int mode;
      const char* text;
      bool ratioUsed;
    } rows[] = {{1, "Limiter", false},
                {0, "Compressor", true},
                {3, "Noise gate", false},
                {2, "Expander", true}};
    // The filter starts in mode 0, so beginning with 1 makes each step a real index change;
    // setting the current index again would emit no signal. The order also flips the ratio's use
    // at each step.
    for (const Row& r : rows) {
      SCOPED_TRACE(r.text);
      modes->setCurrentIndex(r.mode);
      EXPECT_EQ(modes->currentText(), r.text);
      EXPECT_EQ(filter.operationMode(), r.mode);
      EXPECT_EQ(ratio->isEnabled(), r.ratioUsed);
      EXPECT_EQ(ratioLabel->text(), r.ratioUsed ? "4.00" : "N/A");
      EXPECT_EQ(filter.getParam(1), 4.0f) << "the ratio is kept";
    }
    auto* link = pane->findChild<QCheckBox*>("_enableChannelLinkCheckBox");
    // Inverting the current state makes this a real toggle whatever the default is.
    link->setChecked(!filter.channelLink());
    EXPECT_EQ(filter.channelLink(), link->isChecked());
  }
  {
    // A pane built for a limiter shows "N/A".
    ZPFilterDynamics limiter(48000.0f, 2);
    // Set before the pane exists, so "N/A" must come from building it, not from a combo change.
    ASSERT_EQ(limiter.setOperationMode(1), 0);
    QWidget* pane = limiter.createEditorWidget(nullptr);
    EXPECT_EQ(pane->findChild<QLabel*>("_param2ValueLabel")->text(), "N/A");
    EXPECT_FALSE(pane->findChild<FloatTripleSlider*>("_param2HorizontalSlider")->isEnabled());
  }
  SinglePopUp::useHost(nullptr);
}

}  // namespace
}  // namespace dj::audio
