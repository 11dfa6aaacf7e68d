// What every filter pane shares: building sends nothing to the filter, a
// master's pane shared by the mirrors that run on the decks is never touched
// once freed, and descriptions with bad values still give a pane of finite,
// ordered values (run under AddressSanitizer too).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>

#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/zpfilteragc.h"
#include "audio/effects/zpfilterbitcrush.h"
#include "audio/effects/zpfilterchorusflanger.h"
#include "audio/effects/zpfilterdelay.h"
#include "audio/effects/zpfilterdynamics.h"
#include "audio/effects/zpfilterphaser.h"
#include "audio/effects/zpfilterprameq.h"
#include "audio/effects/zpfilterresonancelp.h"
#include "audio/effects/zpfilterreverb.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"
#include "tests/audio/effects/recordingfilter.h"
#include "tests/support/formtree.h"

namespace dj::audio {
namespace {

// The recording filter with a plain pane of its three parameters.
class PanedRecordingFilter : public test::RecordingFilter {
 protected:
  QWidget* makePane(FilterPane& pane) override {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    pane.enabled = new QGroupBox(QStringLiteral("Enabled"), widget);
    pane.enabled->setCheckable(true);
    layout->addWidget(pane.enabled);
    auto* inner = new QVBoxLayout(pane.enabled);
    const float ranges[3][2] = {{0.0f, 2.0f}, {0.0f, 10.0f}, {0.0f, 1000.0f}};
    for (int i = 0; i < 3; ++i) {
      auto* box = new QGroupBox(pane.enabled);
      auto* row = new QVBoxLayout(box);
      auto* slider = new FloatTripleSlider(box);
      auto* label = new QLabel(box);
      auto* combo = new QComboBox(box);
      combo->addItems({"NA", "1", "2", "3", "4", "5", "6"});
      slider->setObjectName(QStringLiteral("_param%1HorizontalSlider").arg(i + 1));
      row->addWidget(slider);
      row->addWidget(label);
      row->addWidget(combo);
      inner->addWidget(box);
      pane.groups << FilterPane::Group{i, ranges[i][0], ranges[i][1], slider, label, combo};
    }
    return widget;
  }
};

class Panes : public ::testing::Test {
 protected:
  void SetUp() override { SinglePopUp::useHost(&host); }
  void TearDown() override { SinglePopUp::useHost(nullptr); }
  QWidget host;
};

TEST_F(Panes, BuildingSendsNothingToTheFilter) {
  PanedRecordingFilter filter;
  filter.setMapping(3, 1);
  filter.setBypassed(true);
  const int before = filter.valuesSet.load();
  QWidget* pane = filter.createEditorWidget(nullptr);
  ASSERT_TRUE(pane);
  EXPECT_EQ(filter.valuesSet.load(), before) << "filling reports no value back";
  EXPECT_EQ(filter.createEditorWidget(nullptr), pane) << "built once";
  EXPECT_EQ(filter.valuesSet.load(), before);
  EXPECT_FALSE(pane->findChild<QGroupBox*>()->isChecked());
  // Connected: a move reaches the filter once.
  pane->findChild<FloatTripleSlider*>("_param1HorizontalSlider")->valueSlider()->setNewValue(1.5f);
  EXPECT_EQ(filter.valuesSet.load(), before + 1);
  EXPECT_EQ(filter.getParam(0), 1.5f);
  delete pane;
}

// A master effect whose filter built the pane, and two mirrors (as two
// decks make them) whose clones share it: one move reaches all three; the
// mirrors go first, then the master takes the pane with it.
TEST_F(Panes, AMasterWithTwoMirrorsSharingItsPane) {
  auto master = std::make_unique<CAudioEffectZPEffect>(0);
  auto* eq = new ZPFilterPramEQ(48000.0f, 2);
  QPointer<QWidget> pane = eq->createEditorWidget(nullptr);
  ASSERT_TRUE(pane);
  master->addFilter(eq);
  auto first = std::make_unique<CAudioEffectZPEffect>(*master, 1000);
  auto second = std::make_unique<CAudioEffectZPEffect>(*master, 2000);
  auto* gain = pane->findChild<FloatTripleSlider*>("_param3HorizontalSlider");
  ASSERT_TRUE(gain);
  gain->valueSlider()->setNewValue(6.0f);
  for (CAudioEffectZPEffect* e : {master.get(), first.get(), second.get()})
    EXPECT_EQ(e->filters().first()->getParam(2), 6.0f);
  EXPECT_EQ(pane->findChild<QLabel*>("_param3ValueLabel")->text(), "6.00");

  first.reset();
  gain->valueSlider()->setNewValue(-3.0f);
  EXPECT_EQ(second->filters().first()->getParam(2), -3.0f);
  second.reset();
  gain->valueSlider()->setNewValue(2.0f);
  EXPECT_EQ(master->filters().first()->getParam(2), 2.0f);
  master.reset();
  EXPECT_FALSE(pane) << "the source filter deletes its pane";
}

// Descriptions with bad values: knobs outside 1..6, every knob, limits
// outside the range or crossed, values outside the range. The pane shows
// finite values with ordered limits, and the kit keeps what it refused.
TEST_F(Panes, BadDescriptionsGiveFiniteOrderedPanes) {
  struct Case {
    const char* name;
    std::function<ZPKitFilter*()> make;
    const char* attributes;  // of the filter element
    QStringList params;      // the parameter elements' names
  };
  const QStringList kNumbered{"param1", "param2", "param3"};
  const Case cases[] = {
      {"AGC", [] { return new ZPFilterAGC(48000.0f, 2); }, "", kNumbered},
      {"ParamEQ",
       [] { return new ZPFilterPramEQ(48000.0f, 2); },
       "eq-type=\"9\"",
       {"paramFC", "paramQ", "paramGain"}},
      {"Dynamics", [] { return new ZPFilterDynamics(48000.0f, 2); }, "", kNumbered},
      {"BitCrush", [] { return new ZPFilterBitCrush(48000.0f, 2); }, "", kNumbered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ZPKitFilter> filter(c.make());
    const float kept = filter->getParam(0);
    QDomDocument document;
    document.setContent(
        QStringLiteral("<filter %1>"
                       "<%2 value=\"1e30\" min=\"-1e30\" max=\"1e30\" "
                       "mappings=\"0,7,99\"/>"
                       "<%3 value=\"nan\" min=\"50\" max=\"-50\" "
                       "mappings=\"1,2,3,4,5,6\"/>"
                       "<%4 value=\"inf\" min=\"nan\" max=\"-inf\"/>"
                       "</filter>")
            .arg(QString::fromLatin1(c.attributes), c.params[0], c.params[1], c.params[2]));
    QDomElement element = document.documentElement();
    filter->loadFromXml(element);
    EXPECT_EQ(filter->getParam(0), kept) << "a value outside the kit's range is refused";
    QWidget* pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      auto* slider =
          pane->findChild<FloatTripleSlider*>(QStringLiteral("_param%1HorizontalSlider").arg(n));
      auto* label = pane->findChild<QLabel*>(QStringLiteral("_param%1ValueLabel").arg(n));
      ASSERT_TRUE(slider && label);
      EXPECT_TRUE(std::isfinite(slider->value()));
      EXPECT_TRUE(std::isfinite(slider->minimumValue()) && std::isfinite(slider->maximumValue()));
      EXPECT_LE(slider->minimumValue(), slider->maximumValue());
      EXPECT_LE(slider->minimumValue(), slider->value());
      EXPECT_LE(slider->value(), slider->maximumValue());
      bool ok = false;
      const double shown = label->text().toDouble(&ok);
      EXPECT_TRUE(ok && std::isfinite(shown)) << label->text().toStdString();
    }
    EXPECT_EQ(pane->findChild<QComboBox*>("_param1UIDComboBox")->currentText(), "NA");
    EXPECT_EQ(pane->findChild<QComboBox*>("_param2UIDComboBox")->currentText(), "6")
        << "on every knob: the highest shown";
    // Knob 7 is the engine's (no combo item): the filter keeps it, the pane shows none.
    EXPECT_EQ(filter->getMappings(0), QList<int>{7});
    EXPECT_EQ(filter->getMappings(1), (QList<int>{1, 2, 3, 4, 5, 6}));
  }
}

// An EQ type outside the table is refused: the kit and the combo keep the
// type, the groups their state.
TEST_F(Panes, AnEqTypeOutsideTheTableIsRefused) {
  ZPFilterPramEQ eq(48000.0f, 2);
  eq.receiveEQTypeChanged(9);
  QWidget* pane = eq.createEditorWidget(nullptr);
  auto* type = pane->findChild<QComboBox*>("_eqTypeComboBox");
  ASSERT_TRUE(type);
  for (int bad : {13, -5}) {
    SCOPED_TRACE(bad);
    eq.receiveEQTypeChanged(bad);
    EXPECT_EQ(eq.eqType(), 9);
    EXPECT_EQ(type->currentIndex(), 9);
    EXPECT_TRUE(pane->findChild<FloatTripleSlider*>("_param3HorizontalSlider")->isEnabled());
  }
  delete pane;
}

// Each pane's objects in creation order, as built for a new filter.
TEST_F(Panes, FormTrees) {
  struct Case {
    const char* form;
    std::function<ZPKitFilter*()> make;
  };
  const Case cases[] = {
      {"agc_settings_pane", [] { return new ZPFilterAGC(48000.0f, 2); }},
      {"parameq_settings_pane", [] { return new ZPFilterPramEQ(48000.0f, 2); }},
      {"dynamics_settings_pane", [] { return new ZPFilterDynamics(48000.0f, 2); }},
      {"bitcrush_settings_pane", [] { return new ZPFilterBitCrush(48000.0f, 2); }},
      {"resonancelp_settings_pane", [] { return new ZPFilterResonanceLp(48000.0f, 2); }},
      {"phaser_settings_pane", [] { return new ZPFilterPhaser(48000.0f, 2); }},
      {"delay_settings_pane", [] { return new ZPFilterDelay(48000.0f, 2); }},
      {"reverb_settings_pane", [] { return new ZPFilterReverb(48000.0f, 2); }},
      {"chorusflanger_settings_pane", [] { return new ZPFilterChorusFlanger(48000.0f, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::unique_ptr<ZPKitFilter> filter(c.make());
    QWidget* pane = filter->createEditorWidget(nullptr);
    ASSERT_TRUE(pane);
    const QString path = qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/tests/effecteditor/forms/" +
                         QString::fromLatin1(c.form) + ".txt";
    const auto rows = test::formTree(pane);
    const auto expected = test::readFormTree(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(rows, expected);
  }
}

}  // namespace
}  // namespace dj::audio
