// The parametric EQ's editor pane: the type combo with the Q and gain
// groups switched by type, and the curve handed to the graph.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <memory>

#include "audio/effects/zpfilterprameq.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/equalizergraphwidget.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

// Drives the EQ's pane through its child widgets and checks the filter, the labels and the graph
// after each change. SetUp makes only the filter. Each test builds the pane itself, so it can set
// parameters first, and the lookup helpers work only once `pane` is set. Widget names count
// parameters from 1, while getParam and setParam count from 0.
class ParamEqPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterPramEQ>(44100.0f, 2);
  }
  void TearDown() override {
    // The filter goes first and takes its pane with it, while the pop-up host is still set.
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  template <class T>
  T* find(const QString& name) {
    return pane->findChild<T*>(name);
  }
  QString label(int n) { return find<QLabel>(QString("_param%1ValueLabel").arg(n))->text(); }
  FloatTripleSlider* slider(int n) {
    return find<FloatTripleSlider>(QString("_param%1HorizontalSlider").arg(n));
  }
  EqualizerGraphWidget* graph() { return find<EqualizerGraphWidget>("_graphWidget"); }

  QWidget host;
  std::unique_ptr<ZPFilterPramEQ> filter;
  // Owned by the filter, so a test must not delete it.
  QWidget* pane = nullptr;
};

TEST_F(ParamEqPane, TypesSwitchTheQAndGainGroups) {
  filter->setParam(1, 2.0f);
  filter->setParam(2, 6.0f);
  pane = filter->createEditorWidget(nullptr);
  ASSERT_TRUE(pane);
  auto* types = find<QComboBox>("_eqTypeComboBox");
  EXPECT_EQ(types->count(), 13);
  EXPECT_EQ(types->maxVisibleItems(), 13);
  EXPECT_EQ(types->currentIndex(), 9);
  EXPECT_FALSE(graph()->curve().isEmpty()) << "the curve comes with the pane";
  EXPECT_EQ(slider(2)->valueSlider()->floatMinimum(), 0.1f);
  EXPECT_EQ(slider(3)->valueSlider()->floatMaximum(), 24.0f);
  // Both tables are indexed by type: type 5 uses gain without Q, type 9 uses both, type 11
  // neither.
  const bool q[] = {false, true, false, true, true,  false, true,
                    false, true, true,  true, false, true};
  const bool gain[] = {false, false, false, false, false, true, true,
                       true,  true,  true,  false, false, false};
  // The combo starts at 9, so going up from 0 makes every step a real index change, which the
  // combo needs in order to signal.
  for (int type = 0; type < 13; ++type) {
    SCOPED_TRACE(type);
    types->setCurrentIndex(type);
    EXPECT_EQ(filter->eqType(), type);
    EXPECT_TRUE(slider(1)->isEnabled());
    EXPECT_EQ(slider(2)->isEnabled(), q[type]);
    EXPECT_EQ(slider(3)->isEnabled(), gain[type]);
    EXPECT_EQ(label(2), q[type] ? "2.00" : "N/A");
    EXPECT_EQ(label(3), gain[type] ? "6.00" : "N/A");
  }
  // The kept values come back with a type that uses them.
  types->setCurrentIndex(9);
  // The loop ended on type 12, where gain read "N/A", so "6.00" here shows the value outlived
  // being disabled.
  EXPECT_EQ(filter->getParam(1), 2.0f);
  EXPECT_EQ(filter->getParam(2), 6.0f);
  EXPECT_EQ(label(3), "6.00");
}

TEST_F(ParamEqPane, TheGraphFollowsTheSourceAndACopyComputesNoCurve) {
  pane = filter->createEditorWidget(nullptr);
  // Cloned once the pane exists, so the one slider move below reaches both filters.
  std::unique_ptr<ZPFilterBase> copy(filter->clone());
  slider(3)->valueSlider()->setNewValue(12.0f);
  EXPECT_EQ(copy->getParam(2), 12.0f);
  EXPECT_NEAR(graph()->largestLevel(), 12.0, 0.1);
  EXPECT_EQ(graph()->centreFrequency(), filter->getParam(0));
  // The copy's own change leaves the graph as it was.
  const QPainterPath before = graph()->curve();
  // Called on the copy directly, not through the slider, so the source stays at 12. A curve drawn
  // from -6 would differ.
  static_cast<ZPKitFilter*>(copy.get())->receiveParam3Changed(-6.0f, -24.0f, 24.0f, 1);
  EXPECT_EQ(graph()->curve(), before);
  EXPECT_EQ(label(3), "12.00");
}

}  // namespace
}  // namespace dj::audio
