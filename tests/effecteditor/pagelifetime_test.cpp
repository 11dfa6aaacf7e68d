// Panes belong to their filters, the empty tabs to the page: whichever of
// the page and the effect list goes first, nothing is deleted twice and no
// freed pane is touched (run under AddressSanitizer too).

#include <gtest/gtest.h>

#include <QPointer>
#include <QTabBar>
#include <memory>

#include "tests/audio/effects/recordingfilter.h"
#include "tests/effecteditor/pagefixture.h"

namespace dj::audio {
namespace {

// A filter with a pane of its own, deleted with the filter.
class PaneFilter : public test::RecordingFilter {
 public:
  ~PaneFilter() override { delete m_pane; }
  QWidget* createEditorWidget(QWidget* parent) override {
    if (!m_pane) m_pane = new QWidget(parent);
    return m_pane;
  }
  QPointer<QWidget> m_pane;
};

class PageLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    app_settings::update([](published_settings& s) { s.output_samplerate = 48000; });
    effects = std::make_unique<EffectConfig>();
    ui = std::make_unique<test::EffectsPage>(effects.get());
    ui->create();
    effect = ui->page.currentEffect();
    for (int i = 0; i < 2; ++i) {
      auto* f = new PaneFilter;
      panes << QPointer<QWidget>(f->createEditorWidget(nullptr));
      effect->addFilter(f);
    }
    effect->addFilter(new test::RecordingFilter);  // no pane: an empty tab of the page's
    // Show the effect again, so its tabs come from the chain.
    ui->list()->setCurrentRow(0);
    ui->list()->setCurrentRow(effects->count() - 1);
    placeholder = ui->tabs()->widget(2);
  }
  void TearDown() override { test::installBoxAnswerer(); }

  std::unique_ptr<EffectConfig> effects;
  std::unique_ptr<test::EffectsPage> ui;
  CAudioEffectZPEffect* effect = nullptr;
  QList<QPointer<QWidget>> panes;
  QPointer<QWidget> placeholder;
};

TEST_F(PageLifetime, PageFirstHandsThePanesBack) {
  ASSERT_EQ(ui->tabs()->count(), 3);
  EXPECT_EQ(ui->tabs()->widget(0), panes[0]);
  ui.reset();
  for (const auto& pane : panes) {
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->parent(), nullptr);
  }
  EXPECT_FALSE(placeholder);
  effects.reset();
  for (const auto& pane : panes) EXPECT_FALSE(pane);
}

TEST_F(PageLifetime, ListFirstTakesThePanesWithTheirTabs) {
  effects.reset();
  for (const auto& pane : panes) EXPECT_FALSE(pane);
  EXPECT_EQ(ui->tabs()->count(), 1);  // the page's own empty tab
  ui->page.save_settings();
  ui->create();
  ui->page.removeFilter(0);
  ui.reset();
  EXPECT_FALSE(placeholder);
}

TEST_F(PageLifetime, ClosingDeletingAndSwitchingKeepTabsAndPanesApart) {
  ui->tabs()->tabBar()->moveTab(0, 2);
  EXPECT_EQ(test::EffectsPage::chain(effect), ui->tabLabels());
  // The filter's own pane goes with it, and so does its tab.
  const int at = ui->tabs()->indexOf(panes[0]);
  ASSERT_GE(at, 0);
  qobject_cast<QAbstractButton*>(ui->tabs()->tabBar()->tabButton(at, QTabBar::RightSide))->click();
  EXPECT_FALSE(panes[0]);
  EXPECT_EQ(ui->tabs()->count(), 2);
  ui->list()->setCurrentRow(0);
  EXPECT_TRUE(placeholder) << "the page keeps its empty tabs for reuse";
  EXPECT_TRUE(panes[1]) << "switching keeps the pane, it does not delete it";
  ui->list()->setCurrentRow(effects->count() - 1);
  ui->child<QPushButton>("_deleteEffectPushButton")->click();
  EXPECT_FALSE(panes[1]);
  EXPECT_EQ(ui->tabs()->count(), 0);
}

}  // namespace
}  // namespace dj::audio
