// The effects page acting on a deck that plays: a deck on the null device
// plays a 1 kHz sine through a custom effect made on the page, on in bank 1,
// and every edit on the page reaches the deck's mirror before its next
// block.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/audio/deck/deckfixture.h"
#include "tests/effecteditor/pagefixture.h"

namespace dj::audio {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int64_t kBlock = 2048;

struct Sine {
  uint64_t frame = 0;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
    auto& s = *static_cast<Sine*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i, ++s.frame)
      out[2 * i] = out[2 * i + 1] =
          0.2f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(s.frame) / kRate));
    return length;
  }
};

class PageOnDeck : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    app_settings::update([](published_settings& s) { s.output_samplerate = int(kRate); });
    effects = std::make_unique<EffectConfig>();
  }
  void TearDown() override {
    ui.reset();
    if (tone) core().streamFree(tone);
    deck.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    effects.reset();
    test::installBoxAnswerer();
    DeckTest::TearDown();
  }
  // The deck with the list's effects, bank 1 on at level 1, playing the sine.
  BassStream& playingDeck() {
    if (tone) core().streamFree(tone);
    tone = 0;
    deck.reset();
    BassStream& d = makeDeck(kRate);
    d.connectEffectList(effects.get());
    for (int b = 0; b < 2; ++b) {
      QVector<int> order;
      for (int i = 0; i < d.effectCount(b); ++i) order << i;
      d.setEffectOrder(b, order);
      d.setEffectBankLevel(b, 1.0f);
    }
    sine = Sine{};
    tone = core().streamCreate(kRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, &Sine::proc, &sine);
    EXPECT_TRUE(mix().mixerStreamAddChannel(d.deckMixer(), tone, 0));
    d.play();
    return d;
  }
  // The same sine played with no effect on, `blocks` blocks of it.
  std::vector<std::vector<float>> dryBlocks(int blocks) {
    playingDeck();
    std::vector<std::vector<float>> out;
    for (int i = 0; i < blocks; ++i) out.push_back(render(kBlock));
    return out;
  }
  // A deck playing a custom effect made on the page, its on-transition set
  // to 0 on the page, switched on in bank 1; returns its mirror.
  CAudioEffectZPEffect* customOnDeck() {
    BassStream& d = playingDeck();
    ui = std::make_unique<test::EffectsPage>(effects.get());
    ui->create();
    ui->child<QSpinBox>("_effectOnTransitionTimeSpinBox")->setValue(0);
    const int entry = effects->count() - 1;
    d.setSelectedEffect(entry);
    EXPECT_TRUE(d.setEffectActive(0, true, 0));
    return qobject_cast<CAudioEffectZPEffect*>(d.effectBank(0).entries[entry].effect);
  }
  static double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      worst = std::max(worst, double(std::fabs(a[i] - b[i])));
    return worst;
  }
  static QStringList chain(const CAudioEffectZPEffect* e) { return test::EffectsPage::chain(e); }

  std::unique_ptr<EffectConfig> effects;
  std::unique_ptr<test::EffectsPage> ui;
  Sine sine;
  uint32_t tone = 0;
};

TEST_F(PageOnDeck, AddingAndClosingAFilterActsOnTheNextBlock) {
  const auto dry = dryBlocks(4);
  CAudioEffectZPEffect* mirror = customOnDeck();
  ASSERT_TRUE(mirror);
  ASSERT_TRUE(mirror->isMirror());
  EXPECT_EQ(mirror->getOnTransitionTime(), 0);
  EXPECT_LT(maxDifference(render(kBlock), dry[0]), 1e-6) << "an empty chain is dry";

  ui->addFilter("BitCrush");
  EXPECT_EQ(chain(mirror), QStringList{"BitCrush"});
  EXPECT_GT(maxDifference(render(kBlock), dry[1]), 1e-3);

  qobject_cast<QAbstractButton*>(ui->tabs()->tabBar()->tabButton(0, QTabBar::RightSide))->click();
  EXPECT_TRUE(chain(mirror).isEmpty());
  EXPECT_EQ(ui->tabs()->count(), 0);
  EXPECT_LT(maxDifference(render(kBlock), dry[2]), 1e-6);
}

TEST_F(PageOnDeck, TheMirrorFollowsThePage) {
  CAudioEffectZPEffect* mirror = customOnDeck();
  ASSERT_TRUE(mirror);
  ui->addFilter("BitCrush");
  ui->addFilter("ParamEQ");
  ui->addFilter("Delay");
  render(kBlock);
  ui->tabs()->tabBar()->moveTab(2, 1);
  EXPECT_EQ(chain(mirror), (QStringList{"BitCrush", "Delay", "ParamEQ"}));
  render(kBlock);

  ui->child<QSpinBox>("_effectOffTransitionTimeSpinBox")->setValue(250);
  ui->child<QSlider>("_smoothingHorizontalSlider")->setValue(5000);
  EXPECT_EQ(mirror->getOffTransitionTime(), 250);
  EXPECT_DOUBLE_EQ(mirror->getSmoothFactor(), 0.5);

  // The name reaches the deck with Ok (or Cancel).
  ui->child<QLineEdit>("_currentEffectName")->setText("Crushed");
  EXPECT_EQ(mirror->getName(), "Custom effect 1");
  ui->page.save_settings();
  EXPECT_EQ(mirror->getName(), "Crushed");
  EXPECT_EQ(deck->effectBank(0).entries.last().name, "Crushed");
  render(kBlock);
}

}  // namespace
}  // namespace dj::audio
