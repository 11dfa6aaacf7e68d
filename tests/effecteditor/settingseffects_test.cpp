// The effects page over the preset list: creating, selecting, renaming,
// editing and deleting effects, and the filter tabs kept in step with the
// current effect's chain.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <functional>
#include <memory>

#include "settings/settingswindow.h"
#include "tests/effecteditor/pagefixture.h"
#include "tests/support/formtree.h"

namespace dj::audio {
namespace {

using test::EffectsPage;

// Builds an effects page on a fresh effect list and drives it through its child widgets, checking
// the list model, the widgets and the chain of filters against each other. Most cases sit in one
// table of small functions that share this fixture, and each starts from a rebuilt list and page.
// The page works on the list through a bare pointer, so the list has to exist before the page and
// outlive it. The members are public because the table's functions reach them through a reference
// to the fixture.
class EffectsPageTest : public ::testing::Test {
 public:
  void SetUp() override {
    app_settings::update([](published_settings& s) { s.output_samplerate = 48000; });
    // The old page goes first: assigning the new list below destroys the old one, which that page
    // still points to. This matters because the table test calls SetUp again on a fixture that is
    // already built.
    ui.reset();
    effects = std::make_unique<EffectConfig>();
    ui = std::make_unique<EffectsPage>(effects.get());
  }
  void TearDown() override {
    ui.reset();
    effects.reset();
    test::installBoxAnswerer();
  }
  CAudioEffectZPEffect* named(const QString& name) const {
    return effects->effectAt(effects->indexOfName(name));
  }
  // Works because a row of the list widget has the same index as its effect. A name that is not
  // found gives -1, which clears the current row.
  void select(const QString& name) { ui->list()->setCurrentRow(effects->indexOfName(name)); }

  // Declared before ui so that, if TearDown is skipped, the members are still destroyed page
  // first.
  std::unique_ptr<EffectConfig> effects;
  std::unique_ptr<EffectsPage> ui;
};

TEST_F(EffectsPageTest, EditingTheList) {
  struct Case {
    const char* name;
    std::function<void(EffectsPageTest&)> run;
  };
  const Case cases[] = {
      {"create fills the first gap",
       [](EffectsPageTest& t) {
         // The 13 presets take indices 0 to 12, so the first effect created here stands at 13.
         // Other cases count on this number too.
         ASSERT_EQ(t.effects->count(), 13);
         ASSERT_TRUE(t.ui->detail()->isHidden());
         t.ui->create();
         EXPECT_EQ(t.effects->effectNames().last(), "Custom effect 1");
         // Adds number 3 behind the page's back, so 1 and 3 are taken. The next create has to pick
         // 2, not 4, and its row still goes to the end.
         auto* three = new CAudioEffectZPEffect(0);
         three->setName("Custom effect 3");
         t.effects->addCustomEffect(three);
         t.ui->create();
         EXPECT_EQ(t.effects->effectNames().last(), "Custom effect 2");
         // 13 presets plus three effects. The one added straight to the list has a row as well,
         // and the last one created is current.
         EXPECT_EQ(t.ui->list()->count(), 16);
         EXPECT_EQ(t.ui->list()->currentRow(), 15);
       }},
      {"a created effect's defaults",
       [](EffectsPageTest& t) {
         t.ui->create();
         CAudioEffectZPEffect* e = t.effects->effectAt(13);
         EXPECT_EQ(t.ui->page.currentEffect(), e);
         EXPECT_FALSE(t.ui->detail()->isHidden());
         EXPECT_EQ(t.ui->child<QLineEdit>("_currentEffectName")->text(), "Custom effect 1");
         EXPECT_TRUE(t.ui->child<QCheckBox>("_allwaysEnabledCheckBox")->isChecked());
         EXPECT_FALSE(t.ui->child<QCheckBox>("_hiddenCheckBox")->isChecked());
         EXPECT_EQ(t.ui->child<QSpinBox>("_effectOnTransitionTimeSpinBox")->value(), 1000);
         EXPECT_EQ(t.ui->child<QSpinBox>("_effectOffTransitionTimeSpinBox")->value(), 1000);
         EXPECT_TRUE(t.ui->child<QGroupBox>("_smoothGroupBox")->isChecked());
         EXPECT_EQ(t.ui->child<QSlider>("_smoothingHorizontalSlider")->value(), 0);
         EXPECT_EQ(t.ui->tabs()->count(), 0);
         // isVisibleTo asks whether the button would show if the page did, so the check does not
         // depend on the page being on screen.
         EXPECT_TRUE(t.ui->plus()->isVisibleTo(&t.ui->page));
         EXPECT_TRUE(e->filters().isEmpty());
       }},
      {"a preset selected, edited and deleted",
       [](EffectsPageTest& t) {
         t.select("Reverb");
         CAudioEffectZPEffect* reverb = t.named("Reverb");
         // The preset's own times differ from the 1000 of a created effect, which shows that the
         // boxes are filled from the selected effect.
         EXPECT_EQ(t.ui->child<QSpinBox>("_effectOnTransitionTimeSpinBox")->value(), 5);
         EXPECT_EQ(t.ui->child<QSpinBox>("_effectOffTransitionTimeSpinBox")->value(), 5500);
         EXPECT_EQ(t.ui->tabLabels(), EffectsPage::chain(reverb));
         EXPECT_FALSE(t.ui->tabLabels().isEmpty());
         t.ui->child<QCheckBox>("_allwaysEnabledCheckBox")->setChecked(true);
         t.ui->child<QCheckBox>("_hiddenCheckBox")->setChecked(true);
         t.ui->child<QSpinBox>("_effectOnTransitionTimeSpinBox")->setValue(250);
         t.ui->child<QSpinBox>("_effectOffTransitionTimeSpinBox")->setValue(30000);
         t.ui->child<QSlider>("_smoothingHorizontalSlider")->setValue(2500);
         t.ui->child<QGroupBox>("_smoothGroupBox")->setChecked(false);
         EXPECT_TRUE(reverb->isAllwayEnabled());
         EXPECT_TRUE(reverb->isHidden());
         EXPECT_EQ(reverb->getOnTransitionTime(), 250);
         EXPECT_EQ(reverb->getOffTransitionTime(), 30000);
         // The slider counts in ten-thousandths: 2500 / 10000 = 0.25.
         EXPECT_DOUBLE_EQ(reverb->getSmoothFactor(), 0.25);
         EXPECT_FALSE(reverb->isSmoothingEnabled());
         // The boxes take no negative time.
         auto* on = t.ui->child<QSpinBox>("_effectOnTransitionTimeSpinBox");
         // The box still holds 250, so -100 clamped to 0 is a real change and reaches the effect.
         // Had it held 0 already, no change would be signalled and the next checks would prove
         // little.
         on->setValue(-100);
         EXPECT_EQ(on->value(), 0);
         EXPECT_EQ(reverb->getOnTransitionTime(), 0);
         t.ui->child<QPushButton>("_deleteEffectPushButton")->click();
         // From here the effect is looked up by name only; the pointer taken before the deletion
         // is not used again.
         EXPECT_EQ(t.effects->indexOfName("Reverb"), -1);
         EXPECT_EQ(t.ui->list()->count(), 12);
         // Deleting selects no neighbour: the current row is cleared, and with it the detail pane
         // and the tabs.
         EXPECT_EQ(t.ui->list()->currentRow(), -1);
         EXPECT_TRUE(t.ui->detail()->isHidden());
         EXPECT_EQ(t.ui->tabs()->count(), 0);
       }},
      {"renaming only to a new name that is not empty",
       [](EffectsPageTest& t) {
         t.select("Flanger");
         CAudioEffectZPEffect* flanger = t.named("Flanger");
         auto* edit = t.ui->child<QLineEdit>("_currentEffectName");
         // A name used by another effect, an empty one and the effect's own. The own name comes
         // last because the box starts with it, and a QLineEdit signals only a text that differs.
         for (const QString& taken : {QString("Phaser"), QString(), QString("Flanger")}) {
           edit->setText(taken);
           EXPECT_EQ(flanger->getName(), "Flanger");
           EXPECT_EQ(t.effects->indexOfName("Phaser"), 1);
           EXPECT_EQ(t.ui->list()->item(0)->text(), "Flanger");
         }
         // Names are kept as typed: markup is not interpreted, a line break stays, and 10000
         // characters are not cut.
         for (const QString& fresh : {QString("Phaser 2"), QString("<b>bold</b>"),
                                      QString("two\nlines"), QString(10000, QChar('x'))}) {
           edit->setText(fresh);
           // The pointer is kept from before the loop, since looking up "Flanger" would find
           // nothing after the first rename.
           EXPECT_EQ(flanger->getName(), fresh);
           EXPECT_EQ(t.ui->list()->item(0)->text(), fresh);
         }
         EXPECT_EQ(t.ui->list()->count(), 13);
       }},
      {"selecting writes nothing back",
       [](EffectsPageTest& t) {
         // A QSignalSpy cannot be copied or moved, so the vector holds pointers to them.
         std::vector<std::unique_ptr<QSignalSpy>> spies;
         for (int i = 0; i < t.effects->count(); ++i) {
           CAudioEffectZPEffect* e = t.effects->effectAt(i);
           // A braced list needs a single element type, so only signals of the same pointer type
           // can share a loop. With the two spies added singly this makes six for each effect.
           for (auto signal : {&CAudioEffectZPEffect::notifySetAllwayEnabled,
                               &CAudioEffectZPEffect::notifySetHidden})
             spies.push_back(std::make_unique<QSignalSpy>(e, signal));
           for (auto signal : {&CAudioEffectZPEffect::notifySetOnTransitionTime,
                               &CAudioEffectZPEffect::notifySetOffTransitionTime})
             spies.push_back(std::make_unique<QSignalSpy>(e, signal));
           spies.push_back(
               std::make_unique<QSignalSpy>(e, &CAudioEffectZPEffect::notifySetSmoothingEnabled));
           spies.push_back(
               std::make_unique<QSignalSpy>(e, &CAudioEffectZPEffect::notifySetSmoothFactor));
         }
         // Names have no spy here, so they are compared before and after. Filling the name box on
         // a selection must not rename the effect that was current.
         const QStringList names = t.effects->effectNames();
         for (int i = 0; i < t.effects->count(); ++i) t.ui->list()->setCurrentRow(i);
         // Row 0 was first chosen with nothing selected; choosing it again covers arriving there
         // from another effect.
         t.ui->list()->setCurrentRow(0);
         for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
         EXPECT_EQ(t.effects->effectNames(), names);
       }},
      {"no current row",
       [](EffectsPageTest& t) {
         QSignalSpy edited(t.effects.get(), &EffectConfig::customEffectEdit);
         QSignalSpy changed(&app_settings::instance(), &app_settings::settings_changed);
         t.ui->child<QPushButton>("_deleteEffectPushButton")->click();
         // Calls the slot directly, as a text change would, while there is no effect to take the
         // name.
         t.ui->page.currentCustomEffectNameChanged("Nobody");
         t.ui->page.save_settings();
         EXPECT_EQ(t.effects->count(), 13);
         EXPECT_EQ(t.effects->indexOfName("Nobody"), -1);
         EXPECT_EQ(edited.count(), 0);
         // Saving reports the effects category even with no effect to announce. The assertion
         // stops the case here because the next line reads the first report.
         ASSERT_EQ(changed.count(), 1);
         EXPECT_EQ(changed[0][0].value<SettingsCategory_enum>(), Settings_Effects);
       }},
      {"filters: add, a dismissed menu, close and move",
       [](EffectsPageTest& t) {
         t.ui->create();
         CAudioEffectZPEffect* e = t.ui->page.currentEffect();
         t.ui->addFilter("ParamEQ");
         EXPECT_EQ(t.ui->tabLabels(), QStringList{"ParamEQ"});
         EXPECT_EQ(EffectsPage::chain(e), QStringList{"ParamEQ"});
         EXPECT_EQ(t.ui->tabs()->currentIndex(), 0);
         t.ui->addFilter(QString());  // dismissed
         t.ui->addFilter("NoSuchFilter");
         // Neither the dismissed menu nor the unknown name adds a tab.
         EXPECT_EQ(t.ui->tabs()->count(), 1);
         t.ui->addFilter("BitCrush");
         t.ui->addFilter("Delay");
         EXPECT_EQ(t.ui->tabs()->currentIndex(), 2);
         const QStringList three{"ParamEQ", "BitCrush", "Delay"};
         EXPECT_EQ(EffectsPage::chain(e), three);
         // A move between neighbours, where shifting and swapping give the same order. The longer
         // moves below tell them apart.
         t.ui->tabs()->tabBar()->moveTab(0, 1);
         EXPECT_EQ(t.ui->tabLabels(), (QStringList{"BitCrush", "ParamEQ", "Delay"}));
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // A move over two places (the keyboard's, not a drag's) shifts.
         t.ui->tabs()->tabBar()->moveTab(2, 0);
         // From BitCrush, ParamEQ, Delay, moving 2 to 0 shifts the other two right. A swap of the
         // ends would give Delay, ParamEQ, BitCrush.
         EXPECT_EQ(t.ui->tabLabels(), (QStringList{"Delay", "BitCrush", "ParamEQ"}));
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         t.ui->tabs()->tabBar()->moveTab(0, 2);
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // A move outside the chain leaves chain and tabs in step.
         emit t.ui->tabs()->tabMoved(2, 7);
         emit t.ui->tabs()->tabMoved(-1, 0);
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // The order is BitCrush, ParamEQ, Delay again after the last move, so the button of tab 1
         // closes ParamEQ.
         qobject_cast<QAbstractButton*>(t.ui->tabs()->tabBar()->tabButton(1, QTabBar::RightSide))
             ->click();
         EXPECT_EQ(t.ui->tabLabels(), (QStringList{"BitCrush", "Delay"}));
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // Two filters are left, so index 5 names none of them and nothing is removed.
         t.ui->page.removeFilter(5);
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // Back on the effect after another one: the same tabs.
         t.select("Flanger");
         // Row 13 is the created effect, whose tabs are rebuilt from its chain.
         t.ui->list()->setCurrentRow(13);
         EXPECT_EQ(t.ui->tabLabels(), (QStringList{"BitCrush", "Delay"}));
       }},
      {"thirty filters in one chain",
       [](EffectsPageTest& t) {
         t.ui->create();
         for (int i = 0; i < 30; ++i) t.ui->addFilter(i % 2 ? "BitCrush" : "ParamEQ");
         CAudioEffectZPEffect* e = t.ui->page.currentEffect();
         EXPECT_EQ(e->filters().size(), 30);
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // Carries the first filter one place at a time to the end, with chain and tabs following
         // through 29 moves.
         for (int i = 0; i < 29; ++i) t.ui->tabs()->tabBar()->moveTab(i, i + 1);
         EXPECT_EQ(EffectsPage::chain(e), t.ui->tabLabels());
         // Even positions were ParamEQ, so the chain began with ParamEQ and ended with BitCrush. A
         // last tab of ParamEQ shows that the first one really travelled.
         EXPECT_EQ(t.ui->tabLabels().last(), "ParamEQ");
       }},
      {"a thousand effects",
       [](EffectsPageTest& t) {
         // Takes the numbers 1 to 999, so the first free one is 1000.
         for (int n = 1; n < 1000; ++n) {
           auto* e = new CAudioEffectZPEffect(0);
           e->setName(QStringLiteral("Custom effect %1").arg(n));
           t.effects->addCustomEffect(e);
         }
         t.ui->create();
         EXPECT_EQ(t.ui->list()->count(), 13 + 1000);
         EXPECT_EQ(t.ui->page.currentEffect()->getName(), "Custom effect 1000");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once for the whole test; this call gives each case
    // its own list. A failed ASSERT leaves only the case's function, so TearDown below still runs
    // and the next case follows.
    SetUp();
    c.run(*this);
    TearDown();
  }
}

// Ok and Cancel save the page alike: the effect current then is announced
// (the decks take its name) and the effects category is changed; an effect
// renamed before another row was chosen is not announced.
TEST_F(EffectsPageTest, OkAndCancelAnnounceTheCurrentEffect) {
  // Drops the fixture's page but keeps the list, so the page in the window is the only one working
  // on it.
  ui.reset();
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ok" : "Cancel");
    settings_window window;
    auto* page = new settings_effects(effects.get());
    window.add_tab(QStringLiteral("effects"), page);
    window.show_pages(false);
    auto* list = page->findChild<QListWidget*>("_customFilterListWidget");
    list->setCurrentRow(0);
    // The list outlives the round, so row 0 is already called "Renamed" in the second one; another
    // name makes it a real rename again.
    page->findChild<QLineEdit*>("_currentEffectName")->setText(ok ? "Renamed" : "Renamed 2");
    list->setCurrentRow(2);
    // The spies start after the rename and the change of row, so they count only what Ok or Cancel
    // sends.
    QSignalSpy edited(effects.get(), &EffectConfig::customEffectEdit);
    QSignalSpy changed(&app_settings::instance(), &app_settings::settings_changed);
    if (ok)
      window.apply_settings();
    else
      window.cancel_settings();
    ASSERT_EQ(edited.count(), 1);
    // The announced effect is the one at row 2, not the renamed one at row 0.
    EXPECT_EQ(edited[0][0].value<CAudioEffectZPEffect*>(), effects->effectAt(2));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<SettingsCategory_enum>(), Settings_Effects);
  }
}

TEST_F(EffectsPageTest, FormTree) {
  const auto expected = test::readFormTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                           "/tests/effecteditor/forms/settings_effects.txt");
  // Stops on an empty expected tree, so that a comparison with nothing is not mistaken for a
  // result.
  ASSERT_FALSE(expected.empty());
  // The tab bar's own scroll buttons are Qt's.
  std::vector<test::FormRow> rows = test::formTree(&ui->page);
  // Filters by the parent's name, so what lies inside such a widget is dropped while a row of that
  // name under another parent stays.
  std::erase_if(rows, [](const test::FormRow& r) { return r.parent.startsWith("qt_"); });
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace dj::audio
