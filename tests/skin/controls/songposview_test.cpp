// The song-position views: seeking on the bar and the ring, the whole-track
// waveform built from the analysis, the cue markers' menu, the loop drag and
// the picture-built bar with its end-of-track wash.
#include "skin/controls/songposview.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <limits>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "app/messageboxprovider.h"
#include "audio/records/audiopeak.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/songposviews.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;
using dj::view::songpos_view;

constexpr const char* kRing = "wheel2/2d_track_wheel_position;circular;1;;;;";
// A bar 100 pixels wide: one column per window of a 200-window track.
constexpr const char* kBar = "misc/d2_track_songpos;waveform_color;1;100;20;1000;";
constexpr const char* kPadBar = "misc/d2_track_sample;waveform_color;1001;100;20;500;";

// A track of `count` windows, 0.01 s each, every window at full peak in
// colour.
AUDIOLength track(int count, std::uint32_t colour = 0xFFCC2020u) {
  AUDIOLength w = AUDIOLength::withWindows(count);
  w.length = count / 100.0;
  w.path = QStringLiteral("/music/track.wav");
  for (int i = 0; i < count; ++i) {
    w.storePeak(i, 1.0f);
    w.storeColour(i, colour);
  }
  return w;
}

AUDIOLength lengthOnly(double seconds) {
  AUDIOLength w;
  w.length = seconds;
  return w;
}

AudioSongPos deckAt(double seconds, int deck = 1) {
  AudioSongPos p;
  p.deck[std::size_t(deck - 1)] = seconds;
  return p;
}

// The alpha of the bar's middle row at column x.
int alphaAt(const QImage& image, int x) { return qAlpha(image.pixel(x, image.height() / 2)); }

class SongPosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_settings::update([](published_settings& s) { s.general_options.songEndAlert = 30; });
    hub.resize(600, 400);
    hub.show();
  }
  void TearDown() override {
    MessageBoxProvider::setMenuAnswerer({});
    MessageBoxProvider::setDialogAnswerer({});
    MessageBoxProvider::setDragAnswerer({});
  }

  songpos_view* make(const char* definition, QSize size = QSize()) {
    auto* view = new songpos_view(&hub, QString::fromLatin1(definition));
    if (size.isValid()) view->resize(size);
    view->show();
    QCoreApplication::processEvents();
    return view;
  }
  void position(songpos_view* view, const AudioSongPos& p) {
    view->received_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(p));
  }
  // A left click: press at `from`, moves through `path`, release at the
  // last point.
  void drag(QWidget* view, QPoint from, const QList<QPoint>& path = {}) {
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QPoint at = from;
    for (QPoint p : path) {
      QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       {});
      QApplication::sendEvent(view, &move);
      at = p;
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, at);
  }
  // The values of the "song_pos" actions sent, in order.
  QList<double> seeks() const {
    QList<double> values;
    for (const test::SentAction& a : hub.actions) {
      if (a.action == UI_song_pos) values << a.value.value;
    }
    return values;
  }

  test::TestEngine engine;
  test::TestHub hub;
};

TEST_F(SongPosTest, TheBarSeeksWhereItIsReleasedAndOnlyOnADeckWithATrack) {
  songpos_view* bar = make(kBar);
  ASSERT_EQ(bar->size(), QSize(100, 20));
  hub.feedValue(AUDIO_LENGTH, 1, lengthOnly(200.0));
  const struct {
    int x;
    double expected;
  } cases[] = {{100, 32766}, {200, 32766}, {99, std::trunc(99 / 100.0 * 32766)},
               {50, 16383},  {0, 0},       {-3, 0}};
  for (const auto& c : cases) {
    hub.actions.clear();
    drag(bar, QPoint(10, 5), {QPoint(c.x, 5)});
    EXPECT_EQ(seeks(), QList<double>{c.expected}) << c.x;
    ASSERT_EQ(hub.actions.size(), 1);
    EXPECT_EQ(hub.actions[0].value.kind, CV_set);
    EXPECT_EQ(hub.actions[0].channel, 1);
  }

  hub.actions.clear();
  songpos_view* pad = make(kPadBar);
  hub.feedValue(AUDIO_LENGTH, 1001, lengthOnly(2.0));
  drag(pad, QPoint(50, 5));
  songpos_view* empty = make("misc/d2_track_songpos;waveform_color;2;100;20;1000;");
  drag(empty, QPoint(50, 5));
  EXPECT_TRUE(hub.actions.isEmpty());
}

TEST_F(SongPosTest, TheRingSeeksByTheAngleInWholeSeconds) {
  songpos_view* ring = make(kRing);
  ASSERT_EQ(ring->size(), QSize(174, 174));
  hub.feedValue(AUDIO_LENGTH, 1, lengthOnly(100.0));
  const QPoint top(87, 6), right(168, 87), bottom(87, 168), left(6, 87), centre(87, 87);
  const struct {
    const char* what;
    QPoint from;
    QList<QPoint> path;
    QList<double> expected;
  } cases[] = {
      // 25 whole seconds of 100.
      {"a quarter turn clockwise", top, {QPoint(120, 12), right}, {8191}},
      {"three quarters", top, {right, bottom, left}, {std::trunc(75 * 32766 / 100.0)}},
      {"a click at 12 o'clock", top, {}, {0}},
      {"a drag from the first half back to 12", right, {QPoint(140, 30), top}, {0}},
      {"a drag carried round to 12", top, {right, bottom, left, QPoint(30, 30), top}, {32766}},
      {"a drag round to the centre", top, {right, bottom, left, centre}, {0}},
      // The centre is not on the ring: nothing is pressed.
      {"a click on the centre", centre, {}, {}},
  };
  for (const auto& c : cases) {
    hub.actions.clear();
    drag(ring, c.from, c.path);
    EXPECT_EQ(seeks(), c.expected) << c.what;
  }

  // While playing the ring shows at most step 95; the whole ring only
  // while a drag is carried round.
  position(ring, deckAt(50.0));
  EXPECT_EQ(ring->painted_step(), 48);
  position(ring, deckAt(99.99));
  EXPECT_EQ(ring->painted_step(), 95);
  position(ring, deckAt(100.0));
  EXPECT_EQ(ring->last_step(), 95);
  EXPECT_EQ(ring->painted_step(), 95);
  QTest::mousePress(ring, Qt::LeftButton, {}, top);
  for (QPoint p : {right, bottom, left, QPoint(30, 30), top}) {
    QMouseEvent move(QEvent::MouseMove, p, ring->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(ring, &move);
  }
  EXPECT_EQ(ring->painted_step(), 96);
  QTest::mouseRelease(ring, Qt::LeftButton, {}, top);
}

TEST(SongPosAngle, CountsCounterClockwiseFromTwelve) {
  const QSizeF size(100, 100);
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(size, {50, 0}), 0.0);
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(size, {0, 50}), 90.0);
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(size, {50, 100}), 180.0);
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(size, {100, 50}), 270.0);
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(size, {50, 50}), 0.0);  // no line to the centre
  EXPECT_DOUBLE_EQ(songpos_view::ring_angle(QSizeF(0, 0), {3, 4}), 0.0);
}

TEST_F(SongPosTest, PositionsWaitForALengthAndUnusableOnesAreIgnored) {
  songpos_view* bar = make(kBar);
  songpos_view* ring = make(kRing);
  // Before any length: no column, no step, no marker.
  for (double p : {5.0, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
    position(bar, deckAt(p));
    position(ring, deckAt(p));
  }
  EXPECT_EQ(bar->last_column(), 0);
  EXPECT_LT(bar->marker_x(), 0);
  EXPECT_EQ(ring->last_step(), 0);

  hub.feedValue(AUDIO_LENGTH, 1, lengthOnly(10.0));
  position(bar, deckAt(5.0));
  EXPECT_EQ(bar->last_column(), 50);
  EXPECT_DOUBLE_EQ(bar->marker_x(), 50.5);
  position(bar, deckAt(std::nan("")));
  position(bar, deckAt(-1.0));
  EXPECT_EQ(bar->last_column(), 50);
  // Another deck's or a pad's position is not the bar's.
  position(bar, deckAt(2.0, 2));
  EXPECT_EQ(bar->last_column(), 50);
}

TEST_F(SongPosTest, TheBarDrawsTheAnalysisOnceItIsDone) {
  songpos_view* bar = make(kBar);
  AUDIOLength waveform = track(200);
  // A silent stretch the analysis has not coloured: windows 100 to 119.
  for (int i = 100; i < 120; ++i) waveform.storeColour(i, 0);
  hub.feedValue(AUDIO_LENGTH, 1, waveform);
  hub.feed(AUDIO_WAVEFORM_START, 1, 200);

  AudioPeak chunk;
  chunk.total = 200;
  chunk.lastIndex = 150;
  hub.feedValue(AUDIO_WAVEFORM_CHUNK, 1, chunk);
  EXPECT_EQ(bar->entries_ready(), 150);
  chunk.total = 199;  // another track's chunk
  chunk.lastIndex = 160;
  hub.feedValue(AUDIO_WAVEFORM_CHUNK, 1, chunk);
  EXPECT_EQ(bar->entries_ready(), 150);
  chunk.total = 200;
  chunk.lastIndex = 5000;
  hub.feedValue(AUDIO_WAVEFORM_CHUNK, 1, chunk);
  EXPECT_EQ(bar->entries_ready(), 200);
  // Nothing is drawn before the scan is done.
  for (int x = 0; x < 100; ++x) ASSERT_EQ(alphaAt(bar->waveform_image(), x), 0) << x;

  hub.feed(AUDIO_WAVEFORM_DONE, 1, 0);
  const QImage image = bar->waveform_image();
  for (int x = 1; x < 49; ++x) EXPECT_EQ(image.pixel(x, 10), 0xFFCC2020u) << x;
  for (int x = 51; x < 59; ++x) EXPECT_EQ(alphaAt(image, x), 0) << x;
  for (int x = 61; x < 99; ++x) EXPECT_EQ(image.pixel(x, 10), 0xFFCC2020u) << x;
  // Two full windows a column smooth to three quarters of the height.
  for (int y = 4; y < 16; ++y) EXPECT_EQ(qAlpha(image.pixel(20, y)), 255) << y;
  for (int y : {0, 1, 19}) EXPECT_EQ(qAlpha(image.pixel(20, y)), 0) << y;

  // A load clears the picture and hides the marker.
  position(bar, deckAt(1.0));
  EXPECT_GE(bar->marker_x(), 0);
  hub.feed(AUDIO_FILE_LOADED, 1, QStringLiteral("/music/next.wav"));
  EXPECT_LT(bar->marker_x(), 0);
  EXPECT_FALSE(bar->analysis_running());
  for (int x = 0; x < 100; ++x) ASSERT_EQ(alphaAt(bar->waveform_image(), x), 0) << x;
}

TEST_F(SongPosTest, ACompleteRecordDrawsAtOnceAndPadColoursAreOpaque) {
  songpos_view* bar = make(kBar);
  AUDIOLength waveform = track(200, 0x80204080u);
  waveform.complete = true;
  hub.feedValue(AUDIO_LENGTH, 1, waveform);
  EXPECT_TRUE(bar->analysis_running());
  EXPECT_EQ(bar->entries_ready(), 200);
  // A deck view keeps the analysis colour's alpha.
  EXPECT_EQ(alphaAt(bar->waveform_image(), 30), 0x80);

  songpos_view* pad = make(kPadBar);
  hub.feedValue(AUDIO_LENGTH, 1001, waveform);
  EXPECT_EQ(pad->waveform_image().pixel(30, 10), 0xFF204080u);
  // Not complete: nothing drawn until the scan ends.
  songpos_view* other = make("misc/d2_track_sample;waveform_color;1002;100;20;500;");
  waveform.complete = false;
  hub.feedValue(AUDIO_LENGTH, 1002, waveform);
  EXPECT_EQ(alphaAt(other->waveform_image(), 30), 0);
}

// A resize shows the old picture stretched at once, then the waveform drawn
// again at the new width, as a bar made at that size draws it; resizes in
// a row draw it once, at the last size.
TEST_F(SongPosTest, AResizedBarDrawsItsWaveformAgainAtTheNewSize) {
  AUDIOLength waveform = track(400);
  for (int i = 150; i < 250; ++i) waveform.storePeak(i, 0.25f);
  waveform.complete = true;
  const auto redrawn = [](songpos_view* view) {
    QElapsedTimer waited;
    waited.start();
    while (view->redraw_pending() && waited.elapsed() < 10000) QTest::qWait(5);
    return !view->redraw_pending();
  };
  songpos_view* fresh = make(kBar, QSize(240, 30));
  ASSERT_TRUE(redrawn(fresh));
  hub.feedValue(AUDIO_LENGTH, 1, waveform);
  ASSERT_EQ(fresh->waveform_image().size(), QSize(240, 30));
  const QImage expected = fresh->waveform_image();
  delete fresh;

  songpos_view* bar = make(kBar);
  hub.feedValue(AUDIO_LENGTH, 1, waveform);
  ASSERT_EQ(bar->waveform_image().size(), QSize(100, 20));
  bar->resize(160, 24);
  bar->resize(240, 30);
  EXPECT_TRUE(bar->redraw_pending());
  EXPECT_EQ(bar->waveform_image().size(), QSize(100, 20));
  // Meanwhile the old picture, stretched: full columns left and right, the
  // quiet stretch low in the middle.
  const QImage shown = bar->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(240, 30));
  const QRgb empty = shown.pixel(120, 3);
  for (int x : {20, 220}) EXPECT_NE(shown.pixel(x, 3), empty) << x;
  EXPECT_NE(shown.pixel(120, 15), empty);

  ASSERT_TRUE(redrawn(bar));
  EXPECT_EQ(bar->waveform_image(), expected);
  EXPECT_TRUE(bar->analysis_running());
}

TEST_F(SongPosTest, TheCueMenuRenamesAndDeletesThroughTheAnswerers) {
  songpos_view* ring = make(kRing);
  hub.feedValue(AUDIO_LENGTH, 1, lengthOnly(96.0));
  // A cue one step in sits at 12 o'clock: its marker's corner at (87, 0).
  AudioCue cue{QStringLiteral("/music/track.wav"), 3, 1.0, 44100, QStringLiteral("Cue 3")};
  hub.feedValue(AUDIO_CUE_SET, 1, cue);
  AudioCue broken = cue;
  broken.index = 4;
  broken.time = std::nan("");
  hub.feedValue(AUDIO_CUE_SET, 1, broken);
  ASSERT_EQ(ring->cues().size(), 1);
  const QPoint marker(93, 8);

  QString chosen, typed;
  MessageBoxProvider::setMenuAnswerer([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) {
      if (a->text() == chosen) return a;
    }
    return nullptr;
  });
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    QTextEdit* edit = dialog.findChild<QTextEdit*>();
    if (!edit) return int(QDialog::Rejected);
    edit->setPlainText(typed);
    return int(QDialog::Accepted);
  });
  const auto menuAt = [&](const QString& item, const QString& text) {
    chosen = item;
    typed = text;
    hub.actions.clear();
    QMouseEvent move(QEvent::MouseMove, marker, ring->mapToGlobal(marker), Qt::NoButton, {}, {});
    QApplication::sendEvent(ring, &move);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, marker, ring->mapToGlobal(marker));
    QApplication::sendEvent(ring, &menu);
  };

  const QString longName(10000, QLatin1Char('x'));
  for (const QString& name : {QStringLiteral("Intro"), QString(), longName}) {
    menuAt(QStringLiteral("Rename"), name);
    EXPECT_EQ(ring->hovered_cue(), 0);
    ASSERT_EQ(hub.actions.size(), 1);
    EXPECT_EQ(hub.actions[0].action, UI_set_cue_name);
    EXPECT_EQ(hub.actions[0].value.value, 3);
    EXPECT_EQ(hub.actions[0].value.text, name);
  }
  menuAt(QStringLiteral("Delete"), {});
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_delete_cue);
  EXPECT_EQ(hub.actions[0].value.value, 3);
  menuAt(QString(), {});  // dismissed
  EXPECT_TRUE(hub.actions.isEmpty());

  // A press on the marker jumps to the cue; leaving forgets the hover.
  QTest::mousePress(ring, Qt::LeftButton, {}, marker);
  QTest::mouseRelease(ring, Qt::LeftButton, {}, marker);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_goto_cue);
  EXPECT_EQ(hub.actions[0].value.value, 3);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(ring, &leave);
  EXPECT_EQ(ring->hovered_cue(), -1);

  hub.feed(AUDIO_CUE_REMOVED, 1, 3);
  EXPECT_TRUE(ring->cues().isEmpty());
}

TEST_F(SongPosTest, ABackgroundShrunkAndGrownBackIsDrawnFromItsPictureAgain) {
  songpos_view* bar = make(kBar);
  QImage checks(100, 20, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < checks.height(); ++y)
    for (int x = 0; x < checks.width(); ++x)
      checks.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  view::songpos_pictures pictures;
  pictures.background = checks;
  bar->set_pictures(pictures);
  bar->resize_received(1.0f, 1.0f);
  const QImage before = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(before.size(), QSize(100, 20));
  bar->resize_received(0.05f, 0.1f);
  bar->resize_received(1.0f, 1.0f);
  EXPECT_EQ(bar->grab().toImage().convertToFormat(QImage::Format_RGB32), before);
}

// The picture-built bar: four solid song pictures, so each pixel tells
// which one shows.
class PictureBarTest : public SongPosTest {
 protected:
  songpos_view* makeBar() {
    songpos_view* bar = make("misc/none;waveform;1;;;;", QSize(200, 40));
    auto solid = [](QRgb colour) {
      QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
      image.fill(colour);
      return image;
    };
    view::songpos_pictures pictures;
    pictures.not_played_min = solid(kNotPlayed);
    pictures.not_played_max = solid(kNotPlayed);
    pictures.played_min = solid(kPlayed);
    pictures.played_max = solid(kPlayed);
    bar->set_pictures(pictures);
    AUDIOLength waveform = track(6000);  // 60 s
    for (int i = 0; i < waveform.count; ++i) waveform.peaks[std::size_t(i)] = {0.5f, 1.0f};
    waveform.complete = true;
    hub.feedValue(AUDIO_LENGTH, 1, waveform);
    return bar;
  }
  static constexpr QRgb kNotPlayed = 0xFF404040u;
  static constexpr QRgb kPlayed = 0xFF20A0F0u;
};

TEST_F(PictureBarTest, ShowsThePlayedPartTheLoopAndTheEndWash) {
  common::ManualTimerClock clock;
  songpos_view* bar = makeBar();
  hub.feed(AUDIO_PLAYING, 1, true);
  position(bar, deckAt(15.0));
  EXPECT_EQ(bar->last_column(), 50);
  QImage image = bar->grab().toImage();
  EXPECT_EQ(image.pixel(20, 20), kPlayed);
  EXPECT_EQ(image.pixel(150, 20), kNotPlayed);
  EXPECT_FALSE(bar->alert_on());

  // A loop from 36 s for 6 s: a band over the middle three fifths.
  AUDIOLoop loop;
  loop.startSeconds = 36.0;
  loop.lengthSeconds = 6.0;
  hub.feedValue(AUDIO_LOOP, 1, loop);
  image = bar->grab().toImage();
  EXPECT_EQ(bar->loop_band(), QRect(120, 8, 20, 24));
  EXPECT_NE(image.pixel(130, 20), kNotPlayed);
  EXPECT_GT(qGreen(image.pixel(130, 20)), 150);
  EXPECT_EQ(image.pixel(130, 4), kNotPlayed);

  // The last 30 s: the played part blinks red, 750 ms in every 1500.
  position(bar, deckAt(45.0));
  EXPECT_TRUE(bar->alert_on());
  image = bar->grab().toImage();
  EXPECT_GT(qRed(image.pixel(20, 20)), 150);
  EXPECT_NE(image.pixel(20, 20), kPlayed);
  EXPECT_EQ(image.pixel(180, 20), kNotPlayed);
  clock.advanceTo(clock.now() + 0.75);
  EXPECT_FALSE(bar->alert_on());
  EXPECT_EQ(bar->grab().toImage().pixel(20, 20), kPlayed);
  clock.advanceTo(clock.now() + 0.75);
  EXPECT_TRUE(bar->alert_on());
  // Stopped: it ends at the next position.
  hub.feed(AUDIO_STOPPED_AT_START, 1, 0);
  position(bar, deckAt(0.0));
  EXPECT_FALSE(bar->alert_on());
  EXPECT_EQ(bar->grab().toImage().pixel(20, 20), kNotPlayed);
}

TEST_F(PictureBarTest, DraggingTheLoopRecordsOneDragWithTheDeck) {
  songpos_view* bar = makeBar();
  AUDIOLoop loop;
  loop.startSeconds = 36.0;
  loop.lengthSeconds = 6.0;
  hub.feedValue(AUDIO_LOOP, 1, loop);
  (void)bar->grab();  // the band is where it was last drawn
  QStringList drags;
  MessageBoxProvider::setDragAnswerer([&](QDrag& drag, Qt::DropActions) {
    drags << drag.mimeData()->text();
    return Qt::MoveAction;
  });
  const QPoint from(122, 20);
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  for (int dx = 1; dx <= QApplication::startDragDistance() + 4; ++dx) {
    const QPoint p = from + QPoint(dx, 0);
    QMouseEvent move(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
  }
  QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(10, 0));
  EXPECT_EQ(drags, QStringList{QStringLiteral("1")});
  EXPECT_TRUE(hub.actions.isEmpty());  // a loop drag does not seek
}

TEST(SongPosCatalogue, TwelveRowsOfTheSongPositionFamily) {
  test::TestEngine engine;
  EXPECT_EQ(view::catalogue_family(QStringLiteral("skin_song_pos")).size(), 12);
  expectFamilyMatches(QStringLiteral("skin_song_pos"));
  const view::deck2_linear_songpos_sample3 pad;
  EXPECT_EQ(pad.channel(), 2003);
  EXPECT_FALSE(pad.deck_view());
  EXPECT_EQ(pad.sizeHint(), QSize(114, 42));
  const view::deck1_circular_songpos ring;
  EXPECT_EQ(ring.type(), songpos_view::Circular);
  EXPECT_EQ(ring.size(), QSize(174, 174));
}

}  // namespace
