// The effects page and a parameter slider as the X server shows them: the
// "+" button in its corner square with no tab open, tabs that keep their
// width beside it, and the slider's band. Screenshots in build/screenshots/.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "effecteditor/alwaysshowcornerwidgetstyle.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"
#include "settings/settingsstyles.h"
#include "tests/effecteditor/pagefixture.h"
#include "tests/support/screenshot.h"

namespace dj::audio {
namespace {

class EffectsPageOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    app_settings::update([](published_settings& s) { s.output_samplerate = 48000; });
    effects = std::make_unique<EffectConfig>();
    window = std::make_unique<QWidget>();
    window->resize(900, 520);
    window->setObjectName("host");
    window->setStyleSheet("QWidget#host{background:#202020;}");
    SinglePopUp::useHost(window.get());
    auto* layout = new QVBoxLayout(window.get());
    // The page as the settings window hosts it, under the window's sheet
    // (its labels and check boxes take their light text from there).
    auto* settingsWindow = new QWidget;
    settingsWindow->setStyleSheet(QString::fromLatin1(settings_styles::kPage));
    auto* pageLayout = new QVBoxLayout(settingsWindow);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    page = new settings_effects(effects.get());
    pageLayout->addWidget(page);
    layout->addWidget(settingsWindow);
    slider = new FloatTripleSlider;
    slider->setFixedHeight(24);
    layout->addWidget(slider);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    SinglePopUp::useHost(nullptr);
    effects.reset();
    test::installBoxAnswerer();
  }
  template <class T>
  T* child(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  // The pixel the X server shows at `at` of the slider, once painted.
  QColor sliderPixel(QPoint at) {
    QColor seen;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      seen = test::onScreen(slider).pixelColor(at);
      return seen != QColor(0x59, 0x59, 0x59) && seen.isValid();
    }));
    return seen;
  }

  std::unique_ptr<EffectConfig> effects;
  std::unique_ptr<QWidget> window;
  settings_effects* page = nullptr;
  FloatTripleSlider* slider = nullptr;
};

TEST_F(EffectsPageOnScreen, CornerButtonTabsAndBand) {
  child<QPushButton>("_createEffectPushButton")->click();
  auto* tabs = child<FilterTabWidget>("tabWidget");
  auto* plus = child<QPushButton>("addFilterPushButton");
  ASSERT_EQ(tabs->count(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return plus->isVisible(); }));
  const QRect square = AlwaysShowCornerWidgetStyle::cornerSquare(tabs->width());
  EXPECT_TRUE(square.contains(plus->geometry()))
      << plus->geometry().x() << "," << plus->geometry().y() << " " << plus->width() << "x"
      << plus->height() << " in a tab widget " << tabs->width() << " wide";

  for (const char* name : {"ParamEQ", "BitCrush", "Delay"}) {
    test::answerMenusWith(QString::fromLatin1(name));
    plus->click();
  }
  ASSERT_EQ(tabs->count(), 3);
  QTest::qWait(0);
  for (int i = 0; i < 3; ++i) EXPECT_GT(tabs->tabBar()->tabRect(i).width(), 40) << i;
  EXPECT_TRUE(square.contains(plus->geometry()));

  // The band between the limit handles: light green, and a bluer green
  // with the handles crossed.
  slider->setRangeAndValues(0, 10, 2, 8, 5);
  const QPoint middle(slider->width() / 2, 1);
  EXPECT_EQ(sliderPixel(middle), QColor(144, 238, 144));
  test::saveScreenshot("effects_page", *window);
  slider->maximumSlider()->setNewValue(3);
  slider->minimumSlider()->setNewValue(7);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return test::onScreen(slider).pixelColor(middle) == QColor(142, 229, 183); }));
  EXPECT_EQ(test::onScreen(slider).pixelColor(QPoint(2, 1)), QColor(0x59, 0x59, 0x59));
  test::saveScreenshot("effects_page_crossed_limits", *window);
}

// Each built pane as a DJ sees it on the page's black tab pane.
TEST_F(EffectsPageOnScreen, PaneScreenshots) {
  child<QPushButton>("_createEffectPushButton")->click();
  auto* tabs = child<FilterTabWidget>("tabWidget");
  for (const char* name : {"AGC", "BitCrush", "ParamEQ", "Dynamics", "Resonance", "Phaser", "Delay",
                           "Reverb", "ChorusFlanger"}) {
    test::answerMenusWith(QString::fromLatin1(name));
    child<QPushButton>("addFilterPushButton")->click();
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), QString::fromLatin1(name));
    QWidget* pane = tabs->currentWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->isVisible(); }));
    QTest::qWait(50);
    EXPECT_FALSE(test::saveScreenshot(QStringLiteral("effects_pane_%1").arg(name).toLower(),
                                      test::onScreen(window.get()))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace dj::audio
