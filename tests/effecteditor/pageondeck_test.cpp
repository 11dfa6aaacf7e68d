// The effects page acting on a deck that plays: a deck on the null device
// plays a 1 kHz sine through a custom effect made on the page, on in bank 1,
// and every edit on the page reaches the deck's mirror before its next
// block.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/effecteditor/pagefixture.h"

namespace dj::audio {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int64_t kBlock = 2048;

// The 1 kHz sine, or with `clickEvery` set a one-frame click of 0.5 at
// every multiple of that many frames and silence between.
struct Sine {
  uint64_t frame = 0;
  uint64_t clickEvery = 0;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
    auto& s = *static_cast<Sine*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i, ++s.frame)
      out[2 * i] = out[2 * i + 1] =
          s.clickEvery
              ? (s.frame % s.clickEvery == 0 ? 0.5f : 0.0f)
              : 0.2f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(s.frame) / kRate));
    return length;
  }
};

class PageOnDeck : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    app_settings::update([](published_settings& s) { s.output_samplerate = int(kRate); });
    effects = std::make_unique<EffectConfig>();
    SinglePopUp::useHost(&popUpHost);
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
    sine = Sine{0, clickEvery};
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
    // The deck's mirror takes the new time at the engine's next tick.
    d.applyEffectRequests();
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
  uint64_t clickEvery = 0;
  uint32_t tone = 0;
  QWidget popUpHost;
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

// A pane's control reaches the deck's copy of the filter within one block:
// a ParamEQ peak at 1 kHz, Q 2, 0 dB, its gain handle moved to +12 dB.
TEST_F(PageOnDeck, APaneMoveReachesTheDeckWithinOneBlock) {
  const auto dry = dryBlocks(3);
  CAudioEffectZPEffect* mirror = customOnDeck();
  ASSERT_TRUE(mirror);
  ui->addFilter("ParamEQ");
  QWidget* pane = ui->tabs()->currentWidget();
  auto* gain = pane->findChild<FloatTripleSlider*>("_param3HorizontalSlider");
  auto* q = pane->findChild<FloatTripleSlider*>("_param2HorizontalSlider");
  auto* fc = pane->findChild<FloatTripleSlider*>("_param1HorizontalSlider");
  ASSERT_TRUE(gain && q && fc);
  fc->valueSlider()->setNewValue(1000.0f);
  q->valueSlider()->setNewValue(2.0f);
  gain->valueSlider()->setNewValue(0.0f);
  EXPECT_LT(maxDifference(render(kBlock), dry[0]), 1e-3) << "0 dB leaves the sine";
  gain->valueSlider()->setNewValue(12.0f);
  const std::vector<float> raised = render(kBlock);
  auto rms = [](const std::vector<float>& x, size_t from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
  };
  EXPECT_NEAR(20.0 * std::log10(rms(raised, raised.size() / 2) / rms(dry[1], dry[1].size() / 2)),
              12.0, 0.5);
  // "Enabled" off: the next block is the dry run.
  pane->findChild<QGroupBox*>("_filterEnabledGroupBox")->setChecked(false);
  EXPECT_LT(maxDifference(render(kBlock), dry[2]), 1e-6);
}

// A Delay on the deck at 120 BPM with its mean delay at "1/4": once the
// transition to that length has run, each click's first echo lies a
// quarter note (0.5 s, 24000 frames) after it. A click every 2 s and no
// feedback, so each echo stands alone.
TEST_F(PageOnDeck, ADelayAtAQuarterNoteEchoesAQuarterNoteLater) {
  constexpr int64_t kEvery = 2 * kRate;
  constexpr int64_t kQuarter = kRate / 2;
  clickEvery = kEvery;
  // Where the clicks come out with no effect on.
  playingDeck();
  const std::vector<float> dry = render(kEvery);
  int64_t first = -1;
  for (size_t i = 0; i < dry.size() / 2 && first < 0; ++i)
    if (std::fabs(dry[2 * i]) > 0.01f) first = int64_t(i);
  ASSERT_GE(first, 0);

  CAudioEffectZPEffect* mirror = customOnDeck();
  ASSERT_TRUE(mirror);
  ASSERT_TRUE(deck->setTrackBpm(120.0));
  ui->addFilter("Delay");
  QWidget* pane = ui->tabs()->currentWidget();
  auto slider = [&](int n) {
    return pane->findChild<FloatTripleSlider*>(QString("_param%1HorizontalSlider").arg(n));
  };
  slider(4)->valueSlider()->setNewValue(0.0f);  // no feedback
  slider(3)->valueSlider()->setNewValue(4.0f);
  ASSERT_EQ(pane->findChild<QLabel*>("_param3ValueLabel")->text(), "1/4");

  // Two fades of 150 ms run within the first click's period.
  const std::vector<float> out = render(3 * kEvery);
  for (int64_t click = first + kEvery; click < 3 * kEvery - kQuarter * 2; click += kEvery) {
    SCOPED_TRACE(click);
    int64_t loudest = click + 1;
    for (int64_t f = click + 1; f < click + kEvery / 2; ++f)
      if (std::fabs(out[size_t(2 * f)]) > std::fabs(out[size_t(2 * loudest)])) loudest = f;
    EXPECT_GT(std::fabs(out[size_t(2 * loudest)]), 0.05f);
    EXPECT_EQ(loudest - click, kQuarter);
  }
}

}  // namespace
}  // namespace dj::audio
