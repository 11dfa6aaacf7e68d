// The reverb's pane: the seven presets refilling the twelve groups with the
// values held within the limits, and the hold combo.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <memory>

#include "audio/effects/zpfilterreverb.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

class ReverbPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterReverb>(48000.0f, 2);
    pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    copy.reset(static_cast<ZPFilterReverb*>(filter->clone()));
  }
  void TearDown() override {
    copy.reset();
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  QString label(int n) {
    return pane->findChild<QLabel*>(QString("_param%1ValueLabel").arg(n))->text();
  }
  FloatTripleSlider* slider(int n) {
    return pane->findChild<FloatTripleSlider*>(QString("_param%1HorizontalSlider").arg(n));
  }
  QComboBox* presets() { return pane->findChild<QComboBox*>("_loadPresetComboBox"); }
  QComboBox* hold() { return pane->findChild<QComboBox*>("_holdComboBox"); }
  std::vector<float> values(ZPFilterReverb& f) {
    std::vector<float> v;
    for (int i = 0; i < 12; ++i) v.push_back(f.getParam(i));
    return v;
  }
  // Every group shows the filter's value, and the copy holds the same.
  void expectShown() {
    for (int n = 1; n <= 12; ++n) {
      SCOPED_TRACE(n);
      const float v = filter->getParam(n - 1);
      EXPECT_EQ(label(n), QString::number(double(v), 'f', 2));
      EXPECT_FLOAT_EQ(slider(n)->value(), v);
      EXPECT_FLOAT_EQ(copy->getParam(n - 1), v);
    }
  }

  QWidget host;
  std::unique_ptr<ZPFilterReverb> filter;
  std::unique_ptr<ZPFilterReverb> copy;
  QWidget* pane = nullptr;
};

TEST_F(ReverbPane, PresetsRefillTheTwelveGroups) {
  EXPECT_EQ(pane->objectName(), "reverb_settings_pane");
  EXPECT_EQ(presets()->currentText(), "Medium sized concert hall");
  EXPECT_EQ(presets()->count(), 7);
  const std::vector<float> hall = values(*filter);
  expectShown();

  presets()->setCurrentIndex(4);
  EXPECT_EQ(presets()->currentText(), "Small room");
  const std::vector<float> room = values(*filter);
  for (int i = 0; i < 12; ++i) EXPECT_NE(room[size_t(i)], hall[size_t(i)]) << i;
  expectShown();

  presets()->setCurrentIndex(0);
  EXPECT_EQ(values(*filter), hall);
  expectShown();

  // Choosing the preset shown again does nothing: a moved value stays.
  slider(1)->valueSlider()->setNewValue(0.9f);
  presets()->setCurrentIndex(0);
  EXPECT_FLOAT_EQ(filter->getParam(0), 0.9f);

  // Indexes outside the table, from a slot: nothing changes.
  for (int bad : {7, -1, 100}) {
    filter->receiveLoadPreset(bad);
    EXPECT_FLOAT_EQ(filter->getParam(0), 0.9f);
  }
}

// Narrowed limits hold a preset's value at the nearer limit, on the source
// and on the copy; the limits themselves stay.
TEST_F(ReverbPane, APresetValueOutsideTheLimitsIsHeldAtTheLimit) {
  const float hall = filter->getParam(5);
  presets()->setCurrentIndex(4);
  const float room = filter->getParam(5);
  ASSERT_NE(hall, room);
  presets()->setCurrentIndex(0);
  const float low = std::min(hall, room), high = std::max(hall, room);
  const float inside = (low + high) / 2.0f;
  // Limits strictly between the two presets' reverberation times.
  slider(6)->valueSlider()->setNewValue(inside);
  slider(6)->minimumSlider()->setNewValue(inside - (inside - low) / 2.0f);
  slider(6)->maximumSlider()->setNewValue(inside + (high - inside) / 2.0f);
  const float lowLimit = filter->record(5).min, highLimit = filter->record(5).max;
  ASSERT_GT(lowLimit, low);
  ASSERT_LT(highLimit, high);
  for (int preset : {4, 0}) {
    SCOPED_TRACE(preset);
    presets()->setCurrentIndex(preset);
    const float expected = (preset == 4) == (room > hall) ? highLimit : lowLimit;
    EXPECT_FLOAT_EQ(filter->getParam(5), expected);
    EXPECT_FLOAT_EQ(copy->getParam(5), expected);
    EXPECT_EQ(filter->record(5).min, lowLimit);
    EXPECT_EQ(filter->record(5).max, highLimit);
    expectShown();
  }
}

TEST_F(ReverbPane, HoldAndShortTimes) {
  EXPECT_EQ(hold()->currentIndex(), filter->hold());
  EXPECT_FALSE(hold()->toolTip().isEmpty());
  for (int mode : {0, 2, 1}) {
    hold()->setCurrentIndex(mode);
    EXPECT_EQ(filter->hold(), mode);
    EXPECT_EQ(copy->hold(), mode);
  }
  for (int bad : {3, -1, -7}) {
    filter->receiveHoldChanged(bad);
    EXPECT_EQ(filter->hold(), 1);
  }
  // A reverberation time under 0.005 s reads 0.00.
  slider(6)->valueSlider()->setNewValue(0.004f);
  EXPECT_GT(filter->getParam(5), 0.0f);
  EXPECT_EQ(label(6), "0.00");
}

}  // namespace
}  // namespace dj::audio
