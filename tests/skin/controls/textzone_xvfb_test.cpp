/*
 * Puts text zones in a real X window and judges them by their pixels as well as by their text. A
 * shared fixture owns the engine and a black parent widget. Tests build zones from a description
 * string, feed them audio records where the format has codes, then grab the screen or render the
 * zone into an image. A window must be exposed before a grab means anything, so showing comes
 * first, and the first look for text is retried until ink appears.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "app/enginetimer.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::textzone_view;

namespace {

QString fontText(int points) {
  return QFontDatabase::families().first() + QStringLiteral(",%1,-1,5,50,0,0,0,0,0").arg(points);
}

// The columns that hold ink (pixels other than the background).
struct Ink {
  // Both stay -1 when the image holds background alone, so right >= 0 is the test for "something
  // was drawn".
  int left = -1;
  int right = -1;
};
Ink inkOf(const QImage& image, QColor background) {
  Ink ink;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (QColor(image.pixel(x, y)) != background) {
        if (ink.left < 0) ink.left = x;
        ink.right = x;
        break;
      }
    }
  }
  return ink;
}

class TextZoneUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no grab runs on a platform without an X screen.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    hub.fillBlack();
    // Room for the tallest layout below: twelve rows from y 4, 22 apart, end at 4 + 11 * 22 + 20 =
    // 266, and 10 + 400 is under 420.
    hub.resize(420, 300);
  }
  textzone_view* make(const QString& format, const QString& align, int width, int height = 24,
                      int x = 10, int y = 10) {
    // The format must not hold a percent sign followed by a digit: the later arg calls for width
    // and height would replace it as their own marker. The hub, as parent, owns the zone.
    auto* zone = new textzone_view(&hub, QStringLiteral("0;1;0;%1;#ffffff;%2;1;1;%3;%4;%5;0")
                                             .arg(format, fontText(11), align)
                                             .arg(width)
                                             .arg(height));
    zone->move(x, y);
    return zone;
  }
  void showHub() {
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  }

  test::TestEngine engine;  // before any manual clock
  // Declared after the engine, so the hub and its child zones are destroyed while the engine still
  // exists.
  test::TestHub hub;
};

TEST_F(TextZoneUnderX, ARightAlignedLabelEndsAtTheRightEdge) {
  textzone_view* zone = make("VOL", "right", 120);
  showHub();
  QImage shot;
  // The comma expression takes a new shot at each retry; a single grab could come before the first
  // paint.
  QTRY_VERIFY((shot = test::onScreen(zone), inkOf(shot, Qt::black).right >= 0));
  const Ink ink = inkOf(shot, Qt::black);
  // In a zone 120 wide the ink must reach column 117 or beyond, and start right of column 60,
  // which a left-aligned label would not.
  EXPECT_GE(ink.right, zone->width() - 1 - 2);
  EXPECT_GT(ink.left, zone->width() / 2);
}

TEST_F(TextZoneUnderX, AScrollingLineMovesOnePixelLeftPerTick) {
  common::ManualTimerClock clock;
  const QString title = QStringLiteral("|A title that is much wider than its zone|");
  textzone_view* zone = make("%title", "left", 150);
  AudioMediaInfo info;
  info.title = title;
  zone->received_audio_property_changed(AUDIO_MEDIA_INFO, 1, QVariant::fromValue(info));
  showHub();
  QTRY_VERIFY(zone->scroll_connected());
  // Past the rest at the start: the text slides from tick 8 on.
  double now = 0.0;
  auto tick = [&] {
    now += 0.066;
    // The small margin keeps rounding in the summed steps from leaving the clock just short of a
    // tick. It is not added to now, so it never accumulates.
    clock.advanceTo(now + 0.0001);
    QCoreApplication::processEvents();
  };
  for (int i = 0; i < 10; ++i) tick();
  ASSERT_GT(zone->scroll_offset(), 0);
  for (int i = 0; i < 5; ++i) {
    const int offset = zone->scroll_offset();
    const QImage before = test::onScreen(zone);
    tick();
    ASSERT_EQ(zone->scroll_offset(), offset + 1);
    const QImage after = test::onScreen(zone);
    // What was at x + 1 is now at x.
    int same = 0, total = 0;
    // For a 150 by 24 shot this compares 149 * 24 = 3576 pairs. More than 3504 must match, so up
    // to 71 may differ. The last column has no right neighbour and is left out.
    for (int x = 0; x + 1 < before.width(); ++x) {
      for (int y = 0; y < before.height(); ++y) {
        ++total;
        same += before.pixel(x + 1, y) == after.pixel(x, y);
      }
    }
    EXPECT_GT(same, total * 98 / 100) << "tick " << i;
  }
  test::saveScreenshot("textzone_marquee", test::onScreen(zone));
}

// One zone per group of codes, as a DJ sees them side by side.
TEST_F(TextZoneUnderX, ScreenshotOfEveryCodeGroup) {
  // Formats, zones and the expected lines go together by index, so a new row needs an entry at the
  // same place in both arrays.
  const char* formats[] = {
      "%title - %author",        "%Pspent / %Pleft",     "%bpm  %Pbpm",
      "%pitchrange %pitch",      "%key %pkey",           "%loop",
      "%effect1 %currenteffect", "%sample1 %mainsample", "%cpu",
      "%cue1 %tocue1",           "%timesignature",       "%level %pitch_percent"};
  QList<textzone_view*> zones;
  int y = 4;
  for (const char* format : formats) {
    zones << make(format, "left", 400, 20, 10, y);
    // Zones 20 high at a step of 22 never overlap, so ink inside one zone's rectangle is its own.
    y += 22;
  }
  AudioMediaInfo info;
  info.title = "Night Drive";
  info.artist = "The Examples";
  info.lengthSeconds = 245.0;
  AUDIOBPMResults bpm;
  bpm.bpm = 124.0;
  bpm.timeSignature = 4;
  AUDIOKeyResults key;
  key.key = 15;
  AUDIOLoop loop;
  loop.lengthBeats = 4.0;
  AUDIOEffects effects;
  AUDIOEffectDescriptor echo;
  echo.name = "Echo";
  effects.effects = {echo};
  effects.order = {0};
  AUDIOSamples samples;
  AUDIOSampleInfo pad;
  pad.title = "Clap";
  samples.entries = {pad};
  AudioCue cue;
  cue.index = 1;
  cue.time = 62.0;
  AudioSongPos pos;
  // Deck 1 is at index 0. The cue at 62 s is then 31 s away, read as 0:00:31.
  pos.deck[0] = 31.0;
  for (textzone_view* zone : zones) {
    zone->received_audio_property_changed(AUDIO_MEDIA_INFO, 1, QVariant::fromValue(info));
    zone->received_audio_property_changed(AUDIO_BPM_RESULTS, 1, QVariant::fromValue(bpm));
    // The tempo scales the P codes: 124 * 1.02 = 126.48 BPM, 31 / 1.02 gives 30 s spent and (245 -
    // 31) / 1.02 gives 209 s, or 3:29, left.
    zone->received_audio_property_changed(AUDIO_TEMPO_RATE, 1, QVariant(1.02));
    zone->received_audio_property_changed(AUDIO_PITCH_RANGE, 1, QVariant(2));
    zone->received_audio_property_changed(AUDIO_PITCH, 1,
                                          QVariant::fromValue(AudioProp{0, 2.0, 0}));
    zone->received_audio_property_changed(AUDIO_KEY_RESULTS, 1, QVariant::fromValue(key));
    zone->received_audio_property_changed(AUDIO_LOOP, 1, QVariant::fromValue(loop));
    zone->received_audio_property_changed(AUDIO_EFFECT_LIST, 1, QVariant::fromValue(effects));
    zone->received_audio_property_changed(AUDIO_SAMPLER_LIST, 1, QVariant::fromValue(samples));
    zone->received_audio_property_changed(AUDIO_CUE_SET, 1, QVariant::fromValue(cue));
    zone->received_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(pos));
  }
  showHub();
  QImage shot;
  QTRY_VERIFY(
      (shot = hub.screen()->grabWindow(hub.winId()).toImage(), inkOf(shot, Qt::black).right > 100));
  EXPECT_FALSE(test::saveScreenshot("textzone_code_groups", shot).isEmpty());

  // What a DJ reads in each zone, and each line drawn in its own zone (the
  // processor load, which the machine gives, only drawn).
  const char* const lines[] = {"Night Drive - The Examples",
                               " 0:00:30 /  0:03:29",
                               "124.00  126.48",
                               "10 2.00",
                               "5A 5A",
                               "4",
                               "Echo Echo",
                               "Clap Clap",
                               nullptr,
                               " 0:01:02  0:00:31",
                               "4/4",
                               "0.0 +2.0%"};
  for (int i = 0; i < zones.size(); ++i) {
    SCOPED_TRACE(formats[i]);
    textzone_view* zone = zones[i];
    if (lines[i]) {
      EXPECT_EQ(zone->format_text(zone->lines()[0].format), QString::fromUtf8(lines[i]));
    }
    EXPECT_GE(inkOf(shot.copy(zone->geometry()), Qt::black).right, 0);
  }
}

// A zone keeps the glyphs of its line between paints: what it draws is
// still, pixel for pixel, the toolkit's own drawing of the line, for each
// alignment, after the text changes (the kept glyphs are dropped) and after
// the zone is resized (a centred or right-aligned line moves).
TEST_F(TextZoneUnderX, AZoneDrawsTheLineItHoldsNowAsTheToolkitDrawsIt) {
  // Only the zone's drawing is rendered, without the window background, so untouched pixels stay
  // transparent as in the reference image.
  auto pixels = [](QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  auto drawn = [](const textzone_view& zone, const QString& text, int align) {
    QImage image(zone.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(zone.lines()[0].color);
    painter.setFont(zone.lines()[0].font);
    painter.drawText(QRect(QPoint(), zone.size()), Qt::TextExpandTabs | align, text);
    return image;
  };
  const struct {
    const char* align;
    int flag;
  } cases[] = {{"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter}, {"right", Qt::AlignRight}};
  showHub();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    // The width goes from odd 151 to even 188, so centring is checked with both roundings.
    textzone_view* zone = make("%title", c.align, 151);
    ASSERT_FALSE(zone->scaled_rendering());
    // A child added to a parent already on screen stays hidden until it is shown itself.
    zone->show();
    AudioMediaInfo info;
    // A shorter title and then one that extends it would reveal glyphs left over from the line
    // before.
    for (const char* title : {"Night Drive", "Dawn", "Dawn 2"}) {
      info.title = title;
      zone->received_audio_property_changed(AUDIO_MEDIA_INFO, 1, QVariant::fromValue(info));
      EXPECT_EQ(pixels(*zone), drawn(*zone, title, c.flag)) << title;
    }
    zone->resize(zone->width() + 37, zone->height());
    EXPECT_EQ(pixels(*zone), drawn(*zone, "Dawn 2", c.flag)) << "resized";
    delete zone;
  }
}

}  // namespace
