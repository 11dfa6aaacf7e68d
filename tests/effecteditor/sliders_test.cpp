// The three-handle parameter slider: float values over integer positions,
// the limits holding the value, the changed bits reported once per move,
// and the shared number pop-up.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"
#include "tests/support/formtree.h"

namespace {

// Drives a FloatTripleSlider inside a plain host widget through its handles, its setters and the
// shared pop-up, and reads the results from its value signal. A float range is spread over
// positions 0 to 10000, while integer mode uses the whole numbers themselves as positions. Each
// report carries the value, the two limits and a set of bits for what changed: 1 for the value, 2
// for the minimum, 4 for the maximum. The pop-up belongs to no single slider, so its host is set
// before a slider is made and cleared again after the test.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class TripleSliderTest : public ::testing::Test {
 protected:
  // Also called by the table tests for each row, on a fixture already set up; replacing the host
  // then deletes the previous slider with it.
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(600, 200);
    SinglePopUp::useHost(host.get());
    slider = new FloatTripleSlider(host.get());
    slider->setGeometry(50, 100, 445, 24);
  }
  // Takes the host away from the shared pop-up before the fixture deletes that widget.
  void TearDown() override { SinglePopUp::useHost(nullptr); }

  struct Report {
    float value, minimum, maximum;
    int changed;
  };
  // Turns the recorded signals into plain numbers, in the signal's order: value, minimum, maximum,
  // changed bits.
  static std::vector<Report> reports(const QSignalSpy& spy) {
    std::vector<Report> out;
    for (const QList<QVariant>& r : spy)
      out.push_back({r[0].toFloat(), r[1].toFloat(), r[2].toFloat(), r[3].toInt()});
    return out;
  }

  std::unique_ptr<QWidget> host;
  // Owned by the host as its Qt parent, so it is never deleted here.
  FloatTripleSlider* slider = nullptr;
};

TEST_F(TripleSliderTest, FillingAndIntegerMode) {
  // Integer mode cuts fractions off: 1.4, 5.6 and 2.5 become 1, 5 and 2. Inverted ends are put in
  // order, and limits outside the range are brought to its ends. The value is held between the
  // limits, so 9.5 and infinity both become 8 under a maximum of 8, while NaN becomes the minimum.
  struct Case {
    const char* name;
    float low, high, minimum, maximum, value;
    bool integer;
    int positions[2];  // integer range
    int pageStep;
    float expected[3];  // minimum, maximum, value
  } cases[] = {
      {"whole steps", 0, 10, 0, 10, 0, true, {0, 10}, 1, {0, 10, 0}},
      {"whole steps, values truncated", 0, 6, 1.4f, 5.6f, 2.5f, true, {0, 6}, 1, {1, 5, 2}},
      {"floats", 20, 20000, 20, 20000, 1000, false, {0, 10000}, 10, {20, 20000, 1000}},
      {"narrowed limits hold the value", 0, 10, 2, 8, 9.5f, false, {0, 10000}, 10, {2, 8, 8}},
      {"equal ends", 5, 5, 5, 5, 5, false, {0, 10000}, 10, {5, 5, 5}},
      {"inverted ends", 10, 0, 0, 10, 3, false, {0, 10000}, 10, {0, 10, 3}},
      {"values outside the range", 0, 1, -5, 7, 0.5f, false, {0, 10000}, 10, {0, 1, 0.5f}},
      {"infinite value", 0, 10, 2, 8, kInf, false, {0, 10000}, 10, {2, 8, 8}},
      {"NaN value", 0, 10, 0, 10, kNaN, false, {0, 10000}, 10, {0, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QSignalSpy spy(slider, &FloatTripleSlider::signalChangeValue);
    slider->setRangeAndValues(c.low, c.high, c.minimum, c.maximum, c.value);
    EXPECT_EQ(spy.count(), 0) << "filling reports nothing";
    // The mode is set after filling, so the switch has to convert the positions and values already
    // there.
    slider->setIntegerMode(c.integer);
    slider->setLimitsEnabled(!c.integer);
    for (CustomSlider* s :
         {slider->minimumSlider(), slider->maximumSlider(), slider->valueSlider()}) {
      EXPECT_EQ(s->minimum(), c.positions[0]);
      EXPECT_EQ(s->maximum(), c.positions[1]);
      EXPECT_EQ(s->pageStep(), c.pageStep);
    }
    EXPECT_FLOAT_EQ(slider->minimumValue(), c.expected[0]);
    EXPECT_FLOAT_EQ(slider->maximumValue(), c.expected[1]);
    EXPECT_FLOAT_EQ(slider->value(), c.expected[2]);
    // Turning the limits off disables their handles but never the value's.
    EXPECT_EQ(slider->minimumSlider()->isEnabled(), !c.integer);
    EXPECT_TRUE(slider->valueSlider()->isEnabled());
    TearDown();
  }
}

TEST_F(TripleSliderTest, NonFiniteRangesKeepFiniteValues) {
  slider->setRangeAndValues(0, 10, 0, 10, 4);
  for (float bad : {kNaN, kInf, -kInf}) {
    // First the low end and all the values are bad, then the high end with a bad maximum. Only
    // finiteness is asked for, not a particular number.
    slider->setRangeAndValues(bad, 10, bad, bad, bad);
    slider->setRangeAndValues(0, bad, 3, bad, 4);
    for (float v : {slider->minimumValue(), slider->maximumValue(), slider->value()})
      EXPECT_TRUE(std::isfinite(v));
    // The handle and the slider's own setter are two ways in, and both have to keep a bad number
    // out.
    slider->valueSlider()->setNewValue(bad);
    slider->setCursorValue(bad);
    EXPECT_TRUE(std::isfinite(slider->value()));
  }
}

// Every move is reported once, with the bits of what moved; a float given
// to a handle comes back exactly, not quantised to a position.
TEST_F(TripleSliderTest, OneReportPerMoveWithItsBits) {
  // Every row starts from limits 0.1 and 0.8 and value 0.5. Moving the minimum to 0.7 takes the
  // value along, giving bits 2 + 1 = 3; moving the maximum to 0.25 gives 4 + 1 = 5. For the exact
  // float, 0.123456 would be position 1234.56, which no whole position can hold.
  struct Case {
    const char* name;
    int handle;  // 0 minimum, 1 maximum, 2 value
    float to;
    float value;  // reported
    int changed;
  } cases[] = {
      {"value, an exact float", 2, 0.123456f, 0.123456f, 1},
      {"minimum below the value", 0, 0.2f, 0.5f, 2},
      {"minimum above the value pushes it", 0, 0.7f, 0.7f, 3},
      {"maximum above the value", 1, 0.9f, 0.5f, 4},
      {"maximum below the value pulls it", 1, 0.25f, 0.25f, 5},
      {"value above the maximum is held", 2, 0.95f, 0.8f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    slider->setRangeAndValues(0, 1, 0.1f, 0.8f, 0.5f);
    {
      // The first report after filling carries the limits' bits too.
      QSignalSpy first(slider, &FloatTripleSlider::signalChangeValue);
      slider->setCursorValue(0.4f);
      ASSERT_EQ(first.count(), 1);
      EXPECT_EQ(first[0][3].toInt(), 7);
      // Puts the value back to the 0.5 the rows start from. The limits' bits went out with the
      // report before, so the measured move carries only its own.
      slider->setCursorValue(0.5f);
      EXPECT_EQ(first[1][3].toInt(), 1);
    }
    QSignalSpy spy(slider, &FloatTripleSlider::signalChangeValue);
    QSignalSpy moves(slider->valueSlider(), &CustomSlider::floatValueChanged);
    // In the order of the handle numbers used in the table.
    CustomSlider* handles[] = {slider->minimumSlider(), slider->maximumSlider(),
                               slider->valueSlider()};
    handles[c.handle]->setNewValue(c.to);
    const auto r = reports(spy);
    ASSERT_EQ(r.size(), 1u);
    // Compared exactly, since a value rebuilt from a position could be slightly off.
    EXPECT_EQ(r[0].value, c.value);
    EXPECT_EQ(r[0].changed, c.changed);
    EXPECT_EQ(r[0].minimum, slider->minimumValue());
    EXPECT_EQ(r[0].maximum, slider->maximumValue());
    // Up to two signals of the value handle are accepted; handles that kept setting each other
    // would give more.
    EXPECT_LE(moves.count(), 2) << "no re-entry loop";
    TearDown();
  }
}

TEST_F(TripleSliderTest, DraggingAcrossTheRangeReportsEachStepOnce) {
  slider->setRangeAndValues(-1, 1, -1, 1, -1);
  QSignalSpy spy(slider, &FloatTripleSlider::signalChangeValue);
  CustomSlider* value = slider->valueSlider();
  value->setSliderDown(true);
  // Position p stands for -1 + 2p / 10000, so the first real step, 100, gives -0.98. Of the 101
  // positions set, 0 changes nothing, which leaves 100 reports.
  for (int p = 0; p <= 10000; p += 100) value->setValue(p);
  value->setSliderDown(false);
  const auto r = reports(spy);
  ASSERT_EQ(r.size(), 100u);  // position 0 was already there
  EXPECT_FLOAT_EQ(r.front().value, -0.98f);
  EXPECT_EQ(r.back().value, 1.0f) << "the top limit's own value";
  EXPECT_EQ(slider->popUp()->label(), "Center");
}

TEST_F(TripleSliderTest, CrossedHandlesHoldTheValueBetweenThem) {
  slider->setRangeAndValues(0, 10, 2, 8, 5);
  // Maximum 1 left of minimum 2: a value above the minimum comes down to it.
  slider->maximumSlider()->setNewValue(1);
  EXPECT_FLOAT_EQ(slider->value(), 2);
  slider->minimumSlider()->setNewValue(9);
  // The value 2 already lies between maximum 1 and minimum 9, so moving the minimum past it does
  // not push it, as it would with uncrossed handles.
  EXPECT_FLOAT_EQ(slider->value(), 2);
  // Maximum 1 left of minimum 9: the value stays between them.
  slider->setCursorValue(0.5f);
  EXPECT_FLOAT_EQ(slider->value(), 1);
  slider->setCursorValue(9.5f);
  EXPECT_FLOAT_EQ(slider->value(), 9);
  slider->setCursorValue(4);
  EXPECT_FLOAT_EQ(slider->value(), 4);
}

TEST_F(TripleSliderTest, EqualEndsMapEveryPositionToTheirValue) {
  // The range has no width, so turning a value into a position by dividing by the width would give
  // 0 / 0.
  slider->setRangeAndValues(3, 3, 3, 3, 3);
  slider->setLimitsEnabled(true);
  for (int p : {0, 5000, 10000}) {
    slider->valueSlider()->setValue(p);
    EXPECT_EQ(slider->value(), 3.0f);
  }
}

// The pop-up: Return commits the typed number, Escape leaves the value, a
// click elsewhere commits; while hidden every key reaches its widget.
TEST_F(TripleSliderTest, PopUpCommitsOnReturnAndDropsOnEscape) {
  // A second widget on the host, clear of the slider, to click on and type into later.
  auto* edit = new QLineEdit(host.get());
  edit->setGeometry(10, 10, 100, 20);
  // A child counts as visible only when its parents are shown, and the pop-up's visibility is
  // checked below.
  host->show();
  slider->setRangeAndValues(0, 1, 0, 1, 0.5f);
  SinglePopUp* popUp = slider->popUp();
  ASSERT_TRUE(popUp);
  EXPECT_EQ(popUp->parentWidget(), host.get());
  QSignalSpy spy(slider, &FloatTripleSlider::signalChangeValue);

  // Opens the pop-up by the value handle's press, without a real mouse.
  auto pressValue = [&] {
    slider->valueSlider()->setSliderDown(true);
    emit slider->valueSlider()->sliderPressed();
    slider->valueSlider()->setSliderDown(false);
  };
  pressValue();
  ASSERT_TRUE(popUp->isVisible());
  EXPECT_EQ(popUp->label(), "Center");
  EXPECT_EQ(popUp->spinBox()->value(), 0.5);
  popUp->spinBox()->setValue(0.75);
  QTest::keyClick(popUp->spinBox(), Qt::Key_Return);
  EXPECT_FALSE(popUp->isVisible());
  EXPECT_FLOAT_EQ(slider->value(), 0.75f);
  // One report for the whole edit: changing the number in the box sends nothing until Return
  // commits it.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toFloat(), 0.75f);

  pressValue();
  popUp->spinBox()->setValue(0.25);
  QTest::keyClick(popUp->spinBox(), Qt::Key_Escape);
  EXPECT_FALSE(popUp->isVisible());
  EXPECT_FLOAT_EQ(slider->value(), 0.75f);
  // Still the one report from before, so the 0.25 never reached the slider.
  EXPECT_EQ(spy.count(), 1);

  // A limit's pop-up commits to that handle, here by a click elsewhere.
  slider->minimumSlider()->setSliderDown(true);
  emit slider->minimumSlider()->sliderPressed();
  slider->minimumSlider()->setSliderDown(false);
  ASSERT_TRUE(popUp->isVisible());
  EXPECT_EQ(popUp->label(), "Min");
  popUp->spinBox()->setValue(0.9);
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_FALSE(popUp->isVisible());
  EXPECT_FLOAT_EQ(slider->minimumValue(), 0.9f);
  // The new minimum of 0.9 lies above the value 0.75 and pushes it up, just as dragging that
  // handle would.
  EXPECT_FLOAT_EQ(slider->value(), 0.9f);

  // Hidden, the pop-up takes no key.
  QSignalSpy returns(edit, &QLineEdit::returnPressed);
  QTest::keyClicks(edit, "ab");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  // The letters arrived, and Return reached the line edit exactly once, so nothing took the keys
  // on their way.
  EXPECT_EQ(edit->text(), "ab");
  EXPECT_EQ(returns.count(), 1);
}

TEST_F(TripleSliderTest, FormTree) {
  // The handles are listed under the layout, not under the slider, and in its order from top to
  // bottom: maximum, value, minimum.
  const std::vector<dj::test::FormRow> rows = {
      {"FloatTripleSlider", "FloatTripleSlider", "", ""},
      {"verticalLayout_5", "QVBoxLayout", "FloatTripleSlider", ""},
      {"_maxFloatSlider", "CustomSlider", "verticalLayout_5", ""},
      {"_valFloatSlider", "CustomSlider", "verticalLayout_5", ""},
      {"_minFloatSlider", "CustomSlider", "verticalLayout_5", ""},
  };
  EXPECT_EQ(dj::test::formTree(slider), rows);
  EXPECT_EQ(slider->maximumSlider()->maximumHeight(), 8);
  EXPECT_TRUE(slider->valueSlider()->limitsEnabled());
  EXPECT_FALSE(slider->minimumSlider()->limitsEnabled());
}

TEST_F(TripleSliderTest, OnePopUpForEverySlider) {
  auto* second = new FloatTripleSlider(host.get());
  // Compares the pointers: both sliders on this host use the very same pop-up.
  EXPECT_EQ(second->popUp(), slider->popUp());
}

}  // namespace
