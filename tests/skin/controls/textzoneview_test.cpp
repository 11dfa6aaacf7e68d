#include "skin/controls/textzoneview.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "audio/engine/basscontrol.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::textzone_view;

namespace {

// A key analysis result of `key` alone.
AUDIOKeyResults keyResultsOf(int key) {
  AUDIOKeyResults results;
  results.key = key;
  return results;
}

// A definition of one line: editable; channel; upper; format; colour; font;
// scroll; resetcounter; align; width; height; transient.
QString definition(const QString& format, int channel = 1, const QString& size = "200;20",
                   const QString& extra = "0;1;left", bool transient = false,
                   bool editable = false) {
  return QStringLiteral("%1;%2;0;%3;#ffffff;;%4;%5;%6")
      .arg(editable ? 1 : 0)
      .arg(channel)
      .arg(format, extra, size)
      .arg(transient ? 1 : 0);
}

template <class T>
void feed(textzone_view* zone, int property, const T& value, int channel = 1) {
  zone->received_audio_property_changed(AUDIOEnum(property), channel, QVariant::fromValue(value));
}

void position(textzone_view* zone, double seconds) {
  AudioSongPos pos;
  pos.deck[0] = seconds;
  zone->received_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(pos));
}

AudioMediaInfo media(const QString& title, const QString& fileName = QString()) {
  AudioMediaInfo info;
  info.title = title;
  info.fileName = fileName;
  info.path = "/music/" + fileName;
  info.lengthSeconds = 300.0;
  return info;
}

AUDIOLoop loopOf(double beats) {
  AUDIOLoop loop;
  loop.lengthBeats = beats;
  return loop;
}

AUDIOEffects effects(QVector<int> order, QStringList names) {
  AUDIOEffects list;
  for (const QString& name : names) {
    AUDIOEffectDescriptor effect;
    effect.name = name;
    list.effects << effect;
  }
  list.order = order;
  return list;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class TextZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  }
  void TearDown() override {
    app_settings::update(
        [](published_settings& s) { s.general_options.tonalityStandardNotation = false; });
  }
  textzone_view* make(const QString& def) {
    auto* zone = new textzone_view(&hub, def);
    zone->show();
    QCoreApplication::processEvents();  // its first paint
    return zone;
  }
  QString text(textzone_view* zone) { return zone->format_text(zone->lines()[0].format); }

  // Made before any manual clock, so the engine's own timers stay real.
  test::TestEngine engine;
  test::TestHub hub;
};

// Each row sets state through the view's slots and formats its template.
TEST_F(TextZoneTest, TemplatesGiveTheirValues) {
  const auto cue3At30AndDeckAt20 = [](textzone_view* z) {
    AudioCue cue;
    cue.index = 3;
    cue.time = 30.5;
    feed(z, 6, cue);
    position(z, 20.0);
  };
  common::ManualTimerClock clock;  // the counter starts at zero
  struct Row {
    const char* format;
    std::function<void(textzone_view*)> state;
    const char* expected;
    bool standardKeys = false;
  } rows[] = {
      {"%pitchrange%", [](textzone_view* z) { feed(z, 51, 4); }, "16%"},
      {"%Title", [](textzone_view* z) { feed(z, 22, media("Song")); }, "Song"},
      {"%title", [](textzone_view* z) { feed(z, 22, media("", "My Track.final.mp3")); },
       "My Track"},
      {"%bpm %Pbpm %pitch_percent",
       [](textzone_view* z) {
         AUDIOBPMResults bpm;
         bpm.bpm = 120.0;
         feed(z, 40, bpm);
         feed(z, 28, 1.05);
       },
       "120.00 126.00 +5.0%"},
      {"%pitch_percent", [](textzone_view* z) { feed(z, 28, 0.95); }, "-5.0%"},
      {"%pitch_percent", [](textzone_view* z) { feed(z, 28, 1.0); }, "0.0%"},
      // A tempo ratio of 0, below 0 or not finite is ignored.
      {"%pitch_percent",
       [](textzone_view* z) {
         feed(z, 28, 1.1);
         feed(z, 28, 0.0);
         feed(z, 28, -2.0);
         feed(z, 28, std::nan(""));
       },
       "+10.0%"},
      {"%bpm", [](textzone_view* z) {}, "90.00"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(0.125)); }, "1/8"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(0.25)); }, "1/4"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(1.0)); }, "1"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(32.0)); }, "32"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(3.0)); }, "<->"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(64.0)); }, "<->"},
      {"%loop", [](textzone_view* z) { feed(z, 50, loopOf(1.0 / 16)); }, "<->"},
      {"%loop",
       [](textzone_view* z) {
         feed(z, 50, loopOf(4.0));
         feed(z, 50, loopOf(-1.0));
       },
       "<->"},
      {"%counter", [](textzone_view* z) {}, "00:00:00:0"},
      {"%cue3|%tocue3|%fromcue3|%cue0|%namecue3|%Pspent", cue3At30AndDeckAt20,
       " 0:00:30| 0:00:10|-0:00:10|not set|Cue 3| 0:00:20"},
      // The distances to and from a cue follow the deck on their own.
      {"%tocue3|%fromcue3", cue3At30AndDeckAt20, " 0:00:10|-0:00:10"},
      {"%effect2|%effect|%effect9|%effect0",
       [](textzone_view* z) {
         feed(z, 44, effects({4, 1}, {"e0", "Echo", "e2", "e3", "Flanger"}));
       },
       "Echo|No effect| | "},
      {"%key", [](textzone_view* z) { feed(z, 25, keyResultsOf(12)); }, "a  min", true},
      {"%pkey", [](textzone_view* z) { feed(z, 25, keyResultsOf(12)); }, "8A"},
      {"%key", [](textzone_view* z) {}, " - "},
      {"%key", [](textzone_view* z) { feed(z, 25, keyResultsOf(24)); }, ""},
      // Without "%Pspent" or "%Pleft" the elapsed and remaining codes stay.
      {"%spent %left", [](textzone_view* z) { position(z, 20.0); }, "%spent %left"},
      // "%pitch" only beside "%pitchrange".
      {"%pitch",
       [](textzone_view* z) {
         feed(z, 27, AudioProp{0, 3.5, 0});
       },
       "%pitch"},
      {"%pitchrange/%pitch",
       [](textzone_view* z) {
         feed(z, 27, AudioProp{0, 3.5, 0});
       },
       "6/3.50"},
      {"%pitchrange", [](textzone_view* z) { feed(z, 51, 10); }, ""},
      {"%CPU %cpu", [](textzone_view* z) {}, "%CPU 0%"},
      // A payload of another type gives the type's default.
      {"%title|%album", [](textzone_view* z) { feed(z, 22, 42); }, "|"},
      // Inserted values are never read again as codes.
      {"%title %loop",
       [](textzone_view* z) {
         feed(z, 22, media("100%loop"));
         feed(z, 50, loopOf(1.0));
       },
       "100%loop 1"},
      {"%title", [](textzone_view* z) { feed(z, 22, media("%cpu")); }, "%cpu"},
      {"%effect1", [](textzone_view* z) { feed(z, 44, effects({0}, {"%effect1"})); }, "%effect1"},
      {"%title|%comment",
       [](textzone_view* z) {
         AudioMediaInfo info = media("T");
         info.comment = "%title";
         feed(z, 22, info);
       },
       "T|%title"},
  };
  for (const Row& row : rows) {
    app_settings::update([&](published_settings& s) {
      s.general_options.tonalityStandardNotation = row.standardKeys;
    });
    // Not shown: no paint has formatted it before the row's state is set.
    auto* zone = new textzone_view(&hub, definition(row.format));
    row.state(zone);
    EXPECT_EQ(text(zone), QString::fromUtf8(row.expected)) << row.format;
    delete zone;
  }
}

TEST(TextZoneFormat, TimeTable) {
  EXPECT_EQ(textzone_view::format_time(65000), " 0:01:05");
  EXPECT_EQ(textzone_view::format_time(-5500), "-0:00:05");
  EXPECT_EQ(textzone_view::format_time(std::numeric_limits<qint64>::min()), "--:--:--");
  EXPECT_EQ(textzone_view::format_seconds(7325), " 2:02:05");
  EXPECT_EQ(textzone_view::format_seconds(359999.999), " 99:59:59");
  EXPECT_EQ(textzone_view::format_seconds(360000), "--:--:--");
  EXPECT_EQ(textzone_view::format_seconds(std::nan("")), "--:--:--");
  EXPECT_EQ(textzone_view::format_seconds(INFINITY), "--:--:--");
  EXPECT_EQ(textzone_view::format_seconds(-INFINITY), "--:--:--");
  EXPECT_EQ(textzone_view::format_seconds(1e300), "--:--:--");
}

// A label without live codes is formatted at its first paint, answered from
// the cache within 100 ms, and formatted again by the update timer.
TEST_F(TextZoneTest, ThrottledLabelFormatsFirstThenCachesThenRefreshes) {
  common::ManualTimerClock clock;
  auto* zone = new textzone_view(&hub, definition("%album"));
  AudioMediaInfo info = media("x");
  info.album = "One";
  feed(zone, 22, info);
  zone->show();
  QCoreApplication::processEvents();  // the first paint
  const QImage first = zone->grab().toImage();
  EXPECT_EQ(zone->format_text("%album"), "One");  // the first paint formatted it

  info.album = "Two";
  feed(zone, 22, info);
  clock.advanceTo(0.05);
  EXPECT_EQ(zone->grab().toImage(), first);
  EXPECT_EQ(zone->format_text("%album"), "One");

  // Another template is never answered from this cache.
  EXPECT_EQ(zone->format_text("Album: %album"), "Album: Two");

  PaintCounter counter(zone);
  clock.advanceTo(1.2);  // the update timer fires and asks for a paint
  QCoreApplication::sendPostedEvents();
  EXPECT_GE(counter.paints, 1);
  EXPECT_NE(zone->grab().toImage(), first);
}

TEST_F(TextZoneTest, TransientViewShowsForExactlyOneSecondAfterAPitchChange) {
  common::ManualTimerClock clock;
  textzone_view* zone = make(definition("%pitchrange %pitch", 1, "200;20", "0;1;left", true));
  EXPECT_FALSE(zone->text_visible());
  clock.advanceTo(5.0);
  feed(zone, 27, AudioProp{0, 1.5, 0});
  EXPECT_TRUE(zone->text_visible());
  clock.advanceTo(5.999);
  EXPECT_TRUE(zone->text_visible());
  clock.advanceTo(6.0);
  EXPECT_FALSE(zone->text_visible());
}

// The paint comes from the event loop, once for all the views that changed,
// never inside the engine's message.
TEST_F(TextZoneTest, PositionsRepaintOncePerSecondOfTrackTime) {
  textzone_view* zone = make(definition("%Pspent"));
  PaintCounter counter(zone);
  const auto paintsAfter = [&](double seconds) {
    const int before = counter.paints;
    position(zone, seconds);
    EXPECT_EQ(counter.paints, before) << "painted inside the message at " << seconds;
    QCoreApplication::sendPostedEvents();
    return counter.paints;
  };
  EXPECT_EQ(paintsAfter(59.0), 1);
  EXPECT_EQ(paintsAfter(59.9), 1);
  EXPECT_EQ(paintsAfter(60.0), 2);
  paintsAfter(-3.0);
  EXPECT_EQ(paintsAfter(std::nan("")), 2);
  EXPECT_EQ(text(zone), " 0:01:00");
}

// The engine's positions and meters are connected only where the text needs
// them.
TEST_F(TextZoneTest, EngineConnectionsFollowTheTemplate) {
  auto positions = [&](const char* format) {
    std::unique_ptr<textzone_view> zone(make(definition(format)));
    return QObject::disconnect(engine.engine(), &audio::BassControl::send_audio_position_changed,
                               zone.get(), nullptr);
  };
  auto meters = [&](const char* format) {
    std::unique_ptr<textzone_view> zone(make(definition(format)));
    return QObject::disconnect(engine.engine(), &audio::BassControl::send_audio_visuals_changed,
                               zone.get(), nullptr);
  };
  EXPECT_TRUE(positions("%Pleft"));
  EXPECT_TRUE(positions("%Pspent"));
  EXPECT_FALSE(positions("%left"));
  EXPECT_TRUE(positions("%tocue1"));
  EXPECT_TRUE(positions("%Pfromcue2"));
  EXPECT_FALSE(positions("%cue1"));
  EXPECT_TRUE(meters("%cpu"));
  EXPECT_FALSE(meters("%CPU"));
  EXPECT_FALSE(meters(" %cpu"));

  // A meter value reaches a CPU zone, queued from the engine.
  common::ManualTimerClock clock;
  textzone_view* cpu = make(definition("%cpu"));
  clock.advanceTo(1.0);  // past the label's throttle
  PaintCounter counter(cpu);
  VisualsSource visuals;
  visuals.cpuLoad = 0.257f;
  engine.sendVisuals(AUDIO_VISUALS, 1, QVariant::fromValue(visuals));
  QTRY_COMPARE(counter.paints, 1);
  EXPECT_EQ(text(cpu), "25%");
  engine.sendVisuals(AUDIO_VISUALS, 1, QVariant::fromValue(visuals));
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);  // the same value draws nothing
}

// A title 40 px wider than its zone slides by the marquee's rule with the
// shared 66 ms timer, and a shorter title leaves the timer.
TEST_F(TextZoneTest, MarqueeFollowsItsRuleAndStopsForAShortText) {
  common::ManualTimerClock clock;
  const QString family = QFontDatabase::families().first();
  const QString font = family + ",10,-1,5,50,0,0,0,0,0";
  const QString title = "A long title that does not fit in its zone";
  QFont metricsFont;
  metricsFont.fromString(font);
  const int textWidth = QFontMetrics(metricsFont).horizontalAdvance(title);
  const int width = textWidth - 40;
  textzone_view* zone = new textzone_view(
      &hub, QStringLiteral("0;1;0;%title;#ffffff;%1;1;1;left;%2;40;0").arg(font).arg(width));
  zone->show();
  QCoreApplication::processEvents();
  feed(zone, 22, media(title));
  zone->repaint();
  ASSERT_TRUE(zone->scroll_connected());
  EXPECT_EQ(zone->scroll_offset(), 0);

  for (int tick = 1; tick <= 120; ++tick) {
    clock.advanceTo(tick * 0.066 + 0.0001);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(zone->scroll_counter(), tick);
    int phase = tick % 110;  // half = 40 + 15, period 110
    if (phase > 55) phase = 110 - phase;
    EXPECT_EQ(zone->scroll_offset(), qBound(0, phase - 7, 40)) << tick;
  }
  feed(zone, 22, media("Short"));
  zone->repaint();
  EXPECT_FALSE(zone->scroll_connected());
  EXPECT_EQ(zone->scroll_counter(), 0);
  clock.advanceTo(20.0);
  EXPECT_EQ(zone->scroll_counter(), 0);
}

TEST_F(TextZoneTest, APressRestartsTheCounterAndReachesTheParent) {
  common::ManualTimerClock clock;
  struct Parent : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
  };
  auto* parent = new Parent;
  parent->setParent(&hub);
  auto* zone = new textzone_view(parent, definition("%counter"));
  parent->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(text(zone), "00:00:00:0");
  clock.advanceTo(1.5);
  EXPECT_EQ(text(zone), "00:00:01:5");
  QTest::mousePress(zone, Qt::LeftButton);
  clock.advanceTo(1.75);  // past the label's throttle
  EXPECT_EQ(text(zone), "00:00:00:2");
  EXPECT_EQ(parent->presses, 1);  // one line: the press goes on to the parent
}

TEST_F(TextZoneTest, BpmFieldSendsOnlyAUsableTempo) {
  textzone_view* zone = make(definition("%bpm", 1, "60;20", "0;1;left", false, true));
  QLineEdit* entry = zone->entry_field();
  ASSERT_NE(entry, nullptr);
  feed(zone, 22, media("Song", "song.mp3"));
  AUDIOBPMResults bpm;
  bpm.bpm = 126.0;
  feed(zone, 40, bpm);
  EXPECT_EQ(entry->text(), "126.00");

  entry->clear();
  QTest::keyClicks(entry, "128.5");
  QTest::keyClick(entry, Qt::Key_Return);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_edit_bpm);
  EXPECT_EQ(hub.actions[0].channel, 1);
  EXPECT_EQ(hub.actions[0].value.kind, CV_auto);
  EXPECT_EQ(hub.actions[0].value.text, "/music/song.mp3");
  EXPECT_EQ(hub.actions[0].value.payload.toDouble(), 128.5);

  for (const char* bad : {"0", "-5", "1e3", "0.5", "12.345", "abc"}) {
    entry->setText(bad);  // past the validator, as a paste might be
    QTest::keyClick(entry, Qt::Key_Return);
    zone->bpmEdited();
  }
  EXPECT_EQ(hub.actions.size(), 1);
}

// Zones too low for any line, and a size that is not a number, build and
// paint (the font stops at one point).
TEST_F(TextZoneTest, TinyZonesBuildAndPaint) {
  for (const char* size : {"200;0", "200;3", "wide;20"}) {
    textzone_view* zone = make(definition("%title", 1, size));
    feed(zone, 22, media("Song"));
    zone->repaint();
    zone->grab();
    EXPECT_GE(zone->lines()[0].font.pointSize(), 1) << size;
  }
  EXPECT_EQ(make(definition("%title", 1, "wide;20"))->size(), QSize(0, 0));
}

TEST_F(TextZoneTest, ToolTipNamesTheShownValues) {
  textzone_view* zone = make(definition("%title - %author %Pleft %bpm"));
  EXPECT_EQ(zone->toolTip(), "Song Title\nArtist Name\nRemaining Time\nBPM for song");
  EXPECT_TRUE(make(definition("VOL"))->toolTip().isEmpty());
}

}  // namespace
