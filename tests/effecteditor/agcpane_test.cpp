// The automatic gain control's editor pane: its five groups, the form's
// groups 5 and 6 acting on parameters 4 and 5, and "Enabled".

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/effects/zpfilteragc.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

// The pane is a plain pointer because the filter that built it also looks after it; the fixture
// must not delete it.
class AgcPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterAGC>(48000.0f, 2);
    pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
  }
  // The filter goes while the host widget is still registered. The host is a member of this
  // fixture, so its address is withdrawn before the fixture is destroyed.
  void TearDown() override {
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  // Gives null when no child has both this type and this name. The helpers below use the result
  // unchecked, so they suit groups that exist.
  template <class T>
  T* find(const QString& name) {
    return pane->findChild<T*>(name);
  }
  QString label(int n) { return find<QLabel>(QString("_param%1ValueLabel").arg(n))->text(); }
  FloatTripleSlider* slider(int n) {
    return find<FloatTripleSlider>(QString("_param%1HorizontalSlider").arg(n));
  }
  QComboBox* mapping(int n) { return find<QComboBox>(QString("_param%1UIDComboBox").arg(n)); }

  QWidget host;
  std::unique_ptr<ZPFilterAGC> filter;
  QWidget* pane = nullptr;
};

TEST_F(AgcPane, FilledStateAndEveryGroupsParameter) {
  EXPECT_EQ(pane->objectName(), "agc_settings_pane");
  EXPECT_TRUE(find<QGroupBox>("_filterEnabledGroupBox")->isChecked());
  // Group numbers skip 4, so groups 1 to 3 drive the parameter one below their number, and groups
  // 5 and 6 the one two below.
  struct Row {
    int group;  // the form's number
    int param;  // 0-based parameter it drives
    const char* shown;
    float low, high;
  } rows[] = {{1, 0, "6.00", -96, 96},
              {2, 1, "-42.00", -96, 96},
              {3, 2, "-12.00", -96, 96},
              {5, 3, "5000.00", 0, 9999},
              {6, 4, "35000.00", 0, 90000}};
  EXPECT_EQ(find<QLabel>("_param4ValueLabel"), nullptr) << "no group 4";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.group);
    EXPECT_EQ(label(r.group), r.shown);
    EXPECT_EQ(mapping(r.group)->currentText(), "NA");
    EXPECT_EQ(slider(r.group)->valueSlider()->floatMinimum(), r.low);
    EXPECT_EQ(slider(r.group)->valueSlider()->floatMaximum(), r.high);
    // The slider's top end reaches the parameter with its exact value.
    slider(r.group)->valueSlider()->setNewValue(r.high);
    EXPECT_EQ(filter->getParam(r.param), r.high);
    EXPECT_EQ(label(r.group), QString::number(double(r.high), 'f', 2));
    // Entry 0 is "NA", so an entry's index equals its knob number. Going back to 0 has to remove
    // the mapping, not map a knob 0.
    mapping(r.group)->setCurrentIndex(2);
    EXPECT_EQ(filter->getMappings(r.param), QList<int>{2});
    mapping(r.group)->setCurrentIndex(0);
    EXPECT_TRUE(filter->getMappings(r.param).isEmpty());
  }
  EXPECT_EQ(label(6), "90000.00");
}

TEST_F(AgcPane, MappingFromTheDescriptionAndTwoParametersOnOneKnob) {
  ZPFilterAGC described(48000.0f, 2);
  // setMapping counts parameters from 1: parameter 4 is index 3, shown in group 5. It is set
  // before the pane is built, so the combo box must pick it up while being filled.
  described.setMapping(2, 4);  // the attack on knob 2
  QWidget* p = described.createEditorWidget(nullptr);
  EXPECT_EQ(p->findChild<QComboBox*>("_param5UIDComboBox")->currentText(), "2");
  EXPECT_EQ(p->findChild<QComboBox*>("_param6UIDComboBox")->currentText(), "NA");
  // Two parameters on knob 1 both follow it; the sliders stay.
  mapping(1)->setCurrentIndex(1);
  mapping(6)->setCurrentIndex(1);
  const float before = slider(1)->value();
  // applyKnob counts knobs from 0, so 0 is the combo's knob 1, and it returns how many parameters
  // it moved. At 1000 each parameter reaches the top of its own range, 96 and 90000.
  ASSERT_EQ(filter->applyKnob(0, 1000.0f), 2);
  EXPECT_EQ(filter->getParam(0), 96.0f);
  EXPECT_EQ(filter->getParam(4), 90000.0f);
  EXPECT_EQ(slider(1)->value(), before);
}

TEST_F(AgcPane, EnabledOffPassesTheAudioUnchanged) {
  constexpr int kFrames = 512;
  std::vector<float> left(kFrames), right(kFrames), outL(kFrames), outR(kFrames);
  for (int i = 0; i < kFrames; ++i) left[i] = right[i] = 0.3f * std::sin(0.05f * float(i));
  const float* in[] = {left.data(), right.data()};
  float* out[] = {outL.data(), outR.data()};
  // Output goes to separate buffers, so the input stays intact for both comparisons. The enabled
  // run comes first to show that the filter changes this signal; otherwise equality after
  // switching off would prove nothing.
  filter->processStage(in, out, kFrames);
  EXPECT_NE(outL, left) << "the gain stage works";
  find<QGroupBox>("_filterEnabledGroupBox")->setChecked(false);
  filter->processStage(in, out, kFrames);
  EXPECT_EQ(outL, left);
  EXPECT_EQ(outR, right);
}

}  // namespace
}  // namespace dj::audio
