// The bit crusher's editor pane: built, filled and connected by the filter;
// every control acts on the filter and on the copies that share the pane.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "audio/effects/zpfilterbitcrush.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace dj::audio {
namespace {

// Unlike the filter, the pane is not built in SetUp, because a test may first set parameters and
// mappings that the pane has to show. The child helpers need pane to be set before they are
// called.
class BitCrushPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SinglePopUp::useHost(&host);
    filter = std::make_unique<ZPFilterBitCrush>(48000.0f, 2);
  }
  void TearDown() override {
    filter.reset();
    SinglePopUp::useHost(nullptr);
  }
  template <class T>
  T* child(const char* name) {
    return pane->findChild<T*>(QString::fromLatin1(name));
  }
  // The text from qPrintable lives until the end of the full expression, long enough for child()
  // to copy it into a QString.
  QString label(int n) {
    return child<QLabel>(qPrintable(QString("_param%1ValueLabel").arg(n)))->text();
  }
  FloatTripleSlider* slider(int n) {
    return child<FloatTripleSlider>(qPrintable(QString("_param%1HorizontalSlider").arg(n)));
  }
  QComboBox* mapping(int n) {
    return child<QComboBox>(qPrintable(QString("_param%1UIDComboBox").arg(n)));
  }

  QWidget host;
  std::unique_ptr<ZPFilterBitCrush> filter;
  QWidget* pane = nullptr;
};

TEST_F(BitCrushPane, BuiltFilledAndConnected) {
  // 0.5 is neither of the values a check box would write. The box shows it as checked, and finding
  // 0.5 again after building proves that filling the pane did not write back to the filter.
  filter->setParam(3, 0.5f);
  // Parameters count from 1 here, so this is index 2, shown in group 3.
  filter->setMapping(2, 3);  // knob 2 drives parameter 3
  const float before[] = {filter->getParam(0), filter->getParam(1), filter->getParam(2)};
  const auto r = filter->record(2);
  pane = filter->createEditorWidget(nullptr);
  ASSERT_TRUE(pane);
  EXPECT_EQ(filter->createEditorWidget(nullptr), pane) << "built once";
  EXPECT_EQ(pane->objectName(), "bitcrush_settings_pane");
  // Building sends nothing back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(filter->getParam(i), before[i]);
  EXPECT_EQ(filter->record(2).min, r.min);
  EXPECT_EQ(filter->record(2).max, r.max);
  EXPECT_EQ(filter->getParam(3), 0.5f);

  // Filled.
  EXPECT_TRUE(child<QGroupBox>("_filterEnabledGroupBox")->isChecked());
  // The pane itself is not shown, so isVisible would be false for any child. isVisibleTo tells
  // whether the button would appear along with the pane.
  EXPECT_FALSE(child<QWidget>("_resetFilterPushButton")->isVisibleTo(pane));
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(label(n), QString::number(double(before[n - 1]), 'f', 2)) << n;
  EXPECT_EQ(label(1), "8.00");
  EXPECT_TRUE(child<QCheckBox>("_overflowCheckBox")->isChecked());
  EXPECT_EQ(mapping(1)->currentIndex(), 0);
  EXPECT_EQ(mapping(2)->currentText(), "NA");
  EXPECT_EQ(mapping(3)->currentText(), "2");
  EXPECT_EQ(slider(3)->valueSlider()->floatMinimum(), -96.0f);
  EXPECT_EQ(slider(3)->valueSlider()->floatMaximum(), 0.0f);

  // Each control acts on the filter.
  slider(1)->valueSlider()->setNewValue(12.0f);
  EXPECT_EQ(filter->getParam(0), 12.0f);
  EXPECT_EQ(label(1), "12.00");
  slider(2)->minimumSlider()->setNewValue(3.0f);
  EXPECT_EQ(filter->record(1).min, 3.0f);
  // Two choices in a row check that the new knob replaces the old one: the result must be 5 alone,
  // not 2 and 5.
  mapping(1)->setCurrentIndex(2);
  mapping(1)->setCurrentIndex(5);
  EXPECT_EQ(filter->getMappings(0), QList<int>{5});
  mapping(1)->setCurrentIndex(0);
  EXPECT_TRUE(filter->getMappings(0).isEmpty());
  child<QCheckBox>("_overflowCheckBox")->setChecked(false);
  EXPECT_EQ(filter->getParam(3), 0.0f);
  // Label 3 belongs to parameter index 2, while the overflow box drives index 3, so a mix-up of
  // the two counts would show here.
  EXPECT_EQ(label(3), QString::number(double(before[2]), 'f', 2)) << "overflow moves no label";
  child<QGroupBox>("_filterEnabledGroupBox")->setChecked(false);
  EXPECT_TRUE(filter->isBypassed());
  child<QGroupBox>("_filterEnabledGroupBox")->setChecked(true);
  EXPECT_FALSE(filter->isBypassed());
}

// Copies share the source's pane: one move reaches all; only the source
// writes into the pane; a copy outliving its source lets go of the pane.
TEST_F(BitCrushPane, CopiesShareThePaneAndOnlyTheSourceWrites) {
  pane = filter->createEditorWidget(nullptr);
  // clone returns a plain pointer that the caller owns. The copies are made after the pane exists
  // and so share it.
  std::unique_ptr<ZPFilterBase> a(filter->clone());
  std::unique_ptr<ZPFilterBase> b(filter->clone());
  EXPECT_EQ(a->createEditorWidget(nullptr), pane);
  slider(1)->valueSlider()->setNewValue(4.0f);
  for (ZPFilterBase* f : {static_cast<ZPFilterBase*>(filter.get()), a.get(), b.get()})
    EXPECT_EQ(f->getParam(0), 4.0f);
  // A copy's own change writes nothing into the pane.
  static_cast<ZPKitFilter*>(a.get())->receiveParam1Changed(6.0f, 1.0f, 16.0f, 1);
  // The copy now holds 6 while the label keeps the 4 from the slider.
  EXPECT_EQ(label(1), "4.00");
  // QPointer turns null when its widget is destroyed, which makes the deletion visible. The
  // fixture's own pane pointer is not cleared, so pane and the child helpers must not be used
  // after the reset below.
  QPointer<QWidget> guard(pane);
  filter.reset();
  EXPECT_FALSE(guard);
  EXPECT_EQ(a->createEditorWidget(nullptr), nullptr);
  static_cast<ZPKitFilter*>(a.get())->receiveParam1Changed(7.0f, 1.0f, 16.0f, 1);
  // Without a pane the copy still takes parameter changes; it has just lost the widget.
  EXPECT_EQ(a->getParam(0), 7.0f);
}

}  // namespace
}  // namespace dj::audio
