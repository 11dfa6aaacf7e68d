// The deck panel forms painted in a real X window at 1280 x 800: each
// panel of deck 1 shown in turn, and deck 2's deck panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QSet>
#include <QTest>

#include "audio/records/enginerecords.h"
#include "mainwindow/resizableskinview.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

constexpr int kDeckPanelWaitMs = 20000;

// How many colours the rectangle of image holds.
int coloursIn(const QImage& image, const QRect& rect) {
  QSet<QRgb> colours;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

class PanelsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kDeckPanelWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.size() == QSize(1280, 800); }, kDeckPanelWaitMs));
  }

  QWidget* host(int deck) const {
    return deck == 1 ? window.form()->Deck1_subwidget : window.form()->Deck2_subwidget;
  }
  // Shows one panel of the deck's four, as the panel switching does, and
  // grabs it once it fills the row.
  QImage showAndGrab(int deck, const char* shown, const QString& screenshot) {
    for (const char* panel : {"deck", "sampler", "arranger", "input"})
      host(deck)->findChild<QWidget*>(panel)->setVisible(qstrcmp(panel, shown) == 0);
    QWidget* panel = host(deck)->findChild<QWidget*>(shown);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel->width() == host(deck)->width(); }, kDeckPanelWaitMs));
    const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(test::saveScreenshot(screenshot, image).isEmpty());
    return image;
  }
  QRect on(QWidget* panel, QWidget* child) const {
    return QRect(child->mapTo(panel, QPoint(0, 0)), child->size());
  }

  test::TestEngine engine;
  resizable_skin_view window;
};

TEST_F(PanelsOnScreen, ThePlayButtonIsDrawnOnBothDecks) {
  for (int deck : {1, 2}) {
    const QImage image = showAndGrab(deck, "deck", deck == 1 ? "deck1-deck" : "deck2-deck");
    QWidget* panel = host(deck)->findChild<QWidget*>("deck");
    QWidget* play = host(deck)->findChild<QWidget*>("play_button_deck1");
    ASSERT_NE(play, nullptr);
    EXPECT_GT(coloursIn(image, on(panel, play)), 1) << deck;
  }
}

TEST_F(PanelsOnScreen, SamplerAndSequencerOfDeck1) {
  // The pad list each deck sends when the engine starts: the pad titles
  // name the loaded sample, and the empty pads say so.
  AUDIOSamples pads;
  for (int pad = 1; pad <= 4; ++pad) {
    AUDIOSampleInfo entry;
    entry.pad = pad;
    entry.title = pad == 2 ? QStringLiteral("Air horn") : QStringLiteral("<not loaded>");
    pads.entries.append(entry);
  }
  window.received_audio_property_changed(AUDIO_SAMPLER_LIST, 1, QVariant::fromValue(pads));
  showAndGrab(1, "sampler", "deck1-sampler");
  const QStringList titles = {"<NOT LOADED>", "AIR HORN", "<NOT LOADED>", "<NOT LOADED>"};
  for (int pad = 1; pad <= 4; ++pad) {
    auto* title = host(1)->findChild<textzone_view*>(QStringLiteral("sample%1_title_text").arg(pad));
    ASSERT_NE(title, nullptr) << pad;
    EXPECT_EQ(title->format_text(title->lines()[0].format), titles[pad - 1]) << pad;
  }
  const QImage image = showAndGrab(1, "arranger", "deck1-arranger");
  QWidget* panel = host(1)->findChild<QWidget*>("arranger");
  int steps = 0;
  for (QAbstractButton* step : host(1)
                                   ->findChild<QWidget*>("widget_8")
                                   ->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    const QRect square = on(panel, step);
    ASSERT_EQ(square.size(), QSize(16, 16));
    const QRgb gap = image.pixel(square.right() + 2, square.center().y());
    int differing = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
      for (int x = square.left(); x <= square.right(); ++x) differing += image.pixel(x, y) != gap;
    EXPECT_GT(differing, 0) << step->objectName().toStdString();
    ++steps;
  }
  EXPECT_EQ(steps, 64);
}

}  // namespace
}  // namespace dj::view
