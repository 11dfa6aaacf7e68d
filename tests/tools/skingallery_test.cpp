/*
 * Draws the skin's controls through the gallery tool and checks the pictures, both as PNG sheets
 * written to the screenshot folder and as items held in memory. Each item carries a name, an idle
 * image and a lit one; a control counts as reacting to state when the two differ. Each test builds
 * its TestEngine before it calls the gallery.
 */
#include "tools/skingallery/gallery.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QSet>

#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// Counts distinct pixel values, alpha included, but stops at two: 0 for a null image, 1 for a
// uniform one, 2 for anything richer. Callers can therefore ask only whether something was drawn,
// not how many colours it has.
int colours(const QImage& image) {
  QSet<QRgb> seen;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height() && seen.size() < 2; ++y)
    for (int x = 0; x < argb.width() && seen.size() < 2; ++x) seen << argb.pixel(x, y);
  return int(seen.size());
}

}  // namespace

TEST(SkinGallery, WritesTheSheets) {
  test::TestEngine engine;
  QString error;
  const QStringList written = tools::write_gallery(
      test::screenshotDir(), {"buttons", "drop-zones", "logos", "waveforms", "text-zones"}, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_EQ(written.size(), 5);
  for (const char* sheet : {"buttons", "drop-zones", "logos", "waveforms", "text-zones"}) {
    const QString path = test::screenshotDir() + QString("/skin-gallery-%1.png").arg(sheet);
    EXPECT_TRUE(written.contains(path)) << path.toStdString();
    // Read back from disk, so a path that was listed but holds no decodable picture fails here.
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << sheet;
    EXPECT_GT(image.height(), 100) << sheet;
  }
}

// Every button draws something, idle and lit, and the lit state reaches the
// buttons it concerns.
TEST(SkinGallery, EveryButtonDrawsAndTheLitStateShows) {
  test::TestEngine engine;
  const QList<tools::gallery_item> items = tools::draw_family("skin_buttons");
  // The exact size of the family: adding or removing a button means changing this number too.
  ASSERT_EQ(items.size(), 312);
  QSet<QString> changed;
  for (const tools::gallery_item& item : items) {
    EXPECT_GE(colours(item.idle), 2) << item.name.toStdString();
    EXPECT_GE(colours(item.lit), 2) << item.name.toStdString();
    if (item.idle != item.lit) changed << item.name;
  }
  for (const char* lit : {"play_button_deck1", "play_button_deck2", "loop4_deck1", "loop_out_deck2",
                          "hot_cue1_deck1", "hot_cue1_deck2"})
    EXPECT_TRUE(changed.contains(lit)) << lit;
  // The counterpart of the loop above: these must look the same idle and lit, which catches a lit
  // state that spills over to neighbouring buttons, such as loop8 lighting along with loop4.
  EXPECT_FALSE(changed.contains("hot_cue2_deck1"));
  EXPECT_FALSE(changed.contains("loop8_deck1"));
}

// The panels and the two strips at three widths; lit, hot cue 1 lights and
// the four-beat frame is outlined (and scrolled into the narrow loop strip).
TEST(SkinGallery, DrawsThePanelsAndTheStrips) {
  test::TestEngine engine;
  QString error;
  const QStringList written =
      tools::write_gallery(test::screenshotDir(), {"panels", "strips"}, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(written.size(), 2);
  const QList<tools::gallery_item> strips = tools::draw_strips();
  // Fatal on a mismatch, because strips[1] is indexed below.
  ASSERT_EQ(strips.size(), 6);
  for (const tools::gallery_item& item : strips) {
    EXPECT_GE(colours(item.idle), 2) << item.name.toStdString();
    // Stricter than for the buttons: every strip has to change between idle and lit, at each
    // width.
    EXPECT_NE(item.idle, item.lit) << item.name.toStdString();
  }
  EXPECT_EQ(strips[1].idle.width(), 114);
}

// The slider sheet: every fader and knob draws, and the lit mixer moves
// the ones bound to it; the two bound to nothing stay as built.
TEST(SkinGallery, DrawsTheSliders) {
  test::TestEngine engine;
  QString error;
  const QStringList written = tools::write_gallery(test::screenshotDir(), {"sliders"}, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  // Stops the test here, since written.first() needs an entry.
  ASSERT_EQ(written.size(), 1);
  EXPECT_FALSE(QImage(written.first()).isNull());
  const QList<tools::gallery_item> items = tools::draw_family("skin_sliders");
  ASSERT_EQ(items.size(), 51);
  QSet<QString> changed;
  for (const tools::gallery_item& item : items) {
    EXPECT_GE(colours(item.idle), 2) << item.name.toStdString();
    if (item.idle != item.lit) changed << item.name;
  }
  // Matched letter for letter against the item names, deck1_efect_parameter included, so renaming
  // a slider in the skin has to be followed here.
  for (const char* lit : {"main_volume_slider", "deck1_volume_fader", "deck2_pitch_slider",
                          "crossfader_slider", "deck2_low_slider", "deck1_effect2_double_slider",
                          "deck2_wetness_double_slider", "deck1_efect_parameter"})
    EXPECT_TRUE(changed.contains(lit)) << lit;
  EXPECT_FALSE(changed.contains("microphone_slider"));
  EXPECT_FALSE(changed.contains("bass_slider"));
}
