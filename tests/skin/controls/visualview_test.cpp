// The visuals: what each source makes of the engine's values, the change
// test that keeps repaints to changes of the drawn result, the meter and
// progress bar pixels, the row marker, the cue flags and the loop drag.
#include "skin/controls/visualview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <functional>
#include <type_traits>

#include "app/messageboxprovider.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/visuals.h"
#include "skin/controls/skinimages.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;
using dj::view::visual_view;

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A visual whose loop pictures a test gives, as a skin description would.
struct LoopVisual : visual_view {
  using visual_view::visual_view;
  void setLoopFrames(const QList<QImage>& frames) { m_loopFrames = frames; }
};

VisualsSource meters(float cpu, float battery, float left1, float left2) {
  VisualsSource v;
  v.cpuLoad = cpu;
  v.battery = battery;
  v.levelLeft = {left1, left2};
  return v;
}

AUDIOLength lengthOf(double seconds) {
  AUDIOLength w;
  w.length = seconds;
  return w;
}

class VisualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    visual_view::clear_cue_flags();
    hub.resize(600, 400);
    hub.show();
  }
  void TearDown() override { MessageBoxProvider::setDragAnswerer({}); }

  template <class V = visual_view>
  V* make(const QString& definition, QSize size = QSize()) {
    V* view = nullptr;
    if constexpr (std::is_constructible_v<V, QWidget*, QString>)
      view = new V(&hub, definition);
    else
      view = new V(&hub);
    if (size.isValid()) view->resize(size);
    view->show();
    QCoreApplication::processEvents();
    return view;
  }
  void meter(visual_view* view, const VisualsSource& v, int channel = 1) {
    view->received_audio_visual_changed(AUDIO_VISUALS, channel, QVariant::fromValue(v));
  }
  void position(visual_view* view, double seconds) {
    AudioSongPos p;
    p.deck[0] = seconds;
    view->received_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(p));
  }
  // The paints a step asks for, made by the event loop once for all the
  // views that changed: none inside the step itself, which is an engine
  // message (a paint there paints and flushes to the screen per message).
  static int countPaints(QWidget* view, const std::function<void()>& step) {
    PaintCounter counter;
    view->installEventFilter(&counter);
    step();
    EXPECT_EQ(counter.paints, 0) << "painted inside the step";
    QCoreApplication::sendPostedEvents();
    view->removeEventFilter(&counter);
    return counter.paints;
  }

  test::TestEngine engine;
  test::TestHub hub;
};

TEST_F(VisualTest, RepaintsOnlyWhenTheDrawnResultChanges) {
  // Alpha steps: a transparent gauge on the CPU.
  visual_view* fade = make("x;up;1;transparent;cpu;0;;;", QSize(20, 20));
  const struct {
    float cpu;
    int paints;
  } alpha[] = {{0.5f, 1}, {0.501f, 0}, {0.51f, 1}, {std::nanf(""), 0}};
  for (const auto& c : alpha)
    EXPECT_EQ(countPaints(fade, [&] { meter(fade, meters(c.cpu, 0, 0, 0)); }), c.paints) << c.cpu;

  // Pixel steps: the progress bar 400 pixels wide repaints as it grows.
  visual_view* bar = make(";up;default;linear;progress;1;horizontal;#121212;#3B3C38");
  bar->resize(400, 15);
  const auto progress = [&](int status, float percent) {
    AudioAnalyzeData data;
    data.status = status;
    data.percent = percent;
    hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 0, data);
  };
  const struct {
    float percent;
    int paints;
  } grow[] = {{10, 1}, {10.01f, 0}, {11, 1}, {50, 1}, {100, 1}};
  for (const auto& c : grow)
    EXPECT_EQ(countPaints(bar, [&] { progress(1, c.percent); }), c.paints) << c.percent;
  EXPECT_EQ(bar->value(), 1.0);

  // A rotation view built from a string has no design size: R = 0.
  visual_view* disc = make("x;up;1;rotation;rotation;0;;;", QSize(40, 40));
  hub.feedValue(AUDIO_LENGTH, 1, lengthOf(100));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(countPaints(disc,
                        [&] {
                          for (double p : {0.3, 0.9, 1.4}) position(disc, p);
                        }),
            0);
  EXPECT_GT(disc->value(), 0.5);

  // Frame steps: two frames, so only crossing the end changes the frame.
  visual_view* frames = make("wheel2/2d_track_wheel_cover;;1;custom;position;0;;;", QSize(20, 20));
  hub.feedValue(AUDIO_LENGTH, 1, lengthOf(100));
  EXPECT_EQ(countPaints(frames, [&] { position(frames, 40); }), 1);  // first drawn
  EXPECT_EQ(countPaints(frames, [&] { position(frames, 90); }), 0);
  EXPECT_EQ(countPaints(frames, [&] { position(frames, 100); }), 1);

  // On/off: every change of the value.
  visual_view* onoff = make("x;up;1;onoff;arranger_position;0;;;", QSize(20, 20));
  const struct {
    double v;
    int paints;
  } steps[] = {{0.5, 1}, {0.5, 0}, {0.25, 1}, {-1, 0}};
  for (const auto& c : steps)
    EXPECT_EQ(countPaints(onoff, [&] { hub.feed(AUDIO_ARRANGER_POSITION, 1, c.v); }), c.paints)
        << c.v;
}

TEST_F(VisualTest, TheMeterAndTheProgressBarDrawTheirPixels) {
  auto* level = make<view::visual_level_deck1>({});
  ASSERT_EQ(level->size(), QSize(8, 82));
  const QImage normal = view::SkinImages::load("visuals/2d_equalizer_slider", "_normal.png")
                            .convertToFormat(QImage::Format_ARGB32);
  const QImage selected = view::SkinImages::load("visuals/2d_equalizer_slider", "_selected.png")
                              .convertToFormat(QImage::Format_ARGB32);
  ASSERT_NE(normal, selected);
  const auto rowsFrom = [](const QImage& image, const QImage& picture, int from, int to) {
    for (int y = from; y <= to; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(picture.pixel(x, y)) == 255 && image.pixel(x, y) != picture.pixel(x, y))
          return false;
      }
    }
    return true;
  };
  meter(level, meters(0, 0, 0.5f, 0));
  QImage image = level->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(rowsFrom(image, selected, 41, 81));
  EXPECT_TRUE(rowsFrom(image, normal, 0, 40));
  meter(level, meters(0, 0, 1.0f, 0));
  image = level->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(rowsFrom(image, selected, 0, 81));
  meter(level, meters(0, 0, 7.0f, 0));  // outside 0..1: drawn full
  EXPECT_TRUE(
      rowsFrom(level->grab().toImage().convertToFormat(QImage::Format_ARGB32), selected, 0, 81));

  auto* bar = make<view::progress_visual>({});
  bar->resize(400, 15);
  AudioAnalyzeData data;
  data.status = 1;
  data.percent = 25;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 0, data);
  image = bar->grab().toImage();
  for (int x : {0, 50, 99}) EXPECT_EQ(image.pixel(x, 7), qRgb(0x3B, 0x3C, 0x38)) << x;
  for (int x : {100, 250, 399}) EXPECT_EQ(image.pixel(x, 7), qRgb(0x12, 0x12, 0x12)) << x;
  data.percent = 37.5;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 0, data);
  EXPECT_DOUBLE_EQ(bar->value(), 0.375);
  for (int status : {2, 3}) {
    hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 0, data);
    data.status = status;
    hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 0, data);
    EXPECT_EQ(bar->value(), 0.0);
    EXPECT_EQ(bar->grab().toImage().pixel(10, 7), qRgb(0x12, 0x12, 0x12));
    data.status = 1;
  }
}

TEST_F(VisualTest, EachSourceTakesItsOwnWord) {
  auto* cpu = make<view::visual_cpu_percent>({});
  auto* battery = make<view::visual_battery_percent>({});
  auto* level2 = make<view::visual_level_deck2>({});
  for (int deck : {1, 2, 0, 1001}) {
    meter(cpu, meters(0.25f, 0.75f, 0.1f, 0.2f), deck);
    meter(battery, meters(0.25f, 0.75f, 0.1f, 0.2f), deck);
    EXPECT_EQ(cpu->value(), 0.25f) << deck;
    EXPECT_EQ(battery->value(), 0.75f) << deck;
  }
  meter(level2, meters(0, 0, 0.1f, 0.2f));
  EXPECT_EQ(level2->value(), 0.2f);
  // A deck source on a pad channel reads nothing past the record.
  visual_view* pad = make("visuals/2d_equalizer_slider;up;1001;linear;level_left;0;vertical;;");
  meter(pad, meters(0.5f, 0.5f, 0.5f, 0.5f), 1001);
  EXPECT_EQ(pad->value(), 0.0);

  // One platter turn is 60/33 s: at 2.0 s a tenth of the second turn.
  visual_view* disc = make("x;up;1;rotation;rotation;0;;;", QSize(40, 40));
  position(disc, 2.0);
  EXPECT_EQ(disc->value(), 0.0);  // no track length yet
  hub.feedValue(AUDIO_LENGTH, 1, lengthOf(100));
  position(disc, 2.0);
  EXPECT_NEAR(disc->value(), 0.1, 1e-12);
  position(disc, -1.0);
  EXPECT_NEAR(disc->value(), 0.1, 1e-12);

  // The keyboard-selected row 3 of a 20-wide marker at (38, 9).
  auto* marker = make<view::arranger_position_visual_deck1>({});
  control_value row;
  row.value = 3;
  hub.feedValue(AUDIO_ARROW_COUNTER, 0, row);
  EXPECT_EQ(marker->pos(), QPoint(98, 9));
  hub.feedValue(AUDIO_ARROW_COUNTER, 1, row);  // only channel 0 moves it
  EXPECT_EQ(marker->pos(), QPoint(98, 9));

  // Sample positions: pad channel mod 1000, within 1 to 4; others never move.
  visual_view* sample = make("x;up;2;onoff;sample_position;0;;;", QSize(10, 10));
  EXPECT_EQ(sample->pad_number(), 2);
  EXPECT_EQ(make("x;up;1005;onoff;sample_position;0;;;")->pad_number(), 0);
}

TEST_F(VisualTest, CueFlagsFollowTheCuesIndex) {
  visual_view* cues = make("x;up;1;onoff;cue_onoff;0;;;", QSize(10, 10));
  AudioCue cue;
  cue.index = 3;
  hub.feedValue(AUDIO_CUE_SET, 1, cue);
  EXPECT_TRUE(visual_view::cue_flag(3));
  EXPECT_FALSE(visual_view::cue_flag(0));
  EXPECT_EQ(cues->value(), 1.0);
  AudioCue other;
  other.index = 12;  // outside the table: no flag
  hub.feedValue(AUDIO_CUE_SET, 1, other);
  hub.feedValue(AUDIO_CUE_DELETED, 1, cue);
  EXPECT_FALSE(visual_view::cue_flag(3));
  EXPECT_EQ(cues->value(), 0.0);
}

TEST_F(VisualTest, TheLoopDragArmsOnlyOnADrawnArc) {
  auto* circles =
      make<LoopVisual>(QStringLiteral("x;up;1;length_in_circles;position;0;;;"), QSize(100, 100));
  QList<QImage> frames;
  for (int i = 0; i < 6; ++i) {
    QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
    frame.fill(qRgb(40 * i, 200, 90));
    frames << frame;
  }
  circles->setLoopFrames(frames);
  hub.feedValue(AUDIO_LENGTH, 1, lengthOf(300));
  AUDIOLoop loop;
  loop.startSeconds = 10;  // 20 s on the first circle: 1 to 5 o'clock
  loop.lengthSeconds = 20;
  hub.feedValue(AUDIO_LOOP, 1, loop);
  (void)circles->grab();
  QStringList drags;
  MessageBoxProvider::setDragAnswerer([&](QDrag& drag, Qt::DropActions) {
    drags << drag.mimeData()->text();
    return Qt::MoveAction;
  });
  const auto dragFrom = [&](QPoint from) {
    QTest::mousePress(circles, Qt::LeftButton, {}, from);
    for (int dy = 1; dy <= QApplication::startDragDistance() + 2; ++dy) {
      const QPoint p = from + QPoint(0, dy);
      QMouseEvent move(QEvent::MouseMove, p, circles->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       {});
      QApplication::sendEvent(circles, &move);
    }
    QTest::mouseRelease(circles, Qt::LeftButton, {}, from);
  };
  dragFrom(QPoint(20, 20));  // 11 o'clock: no arc
  EXPECT_TRUE(drags.isEmpty());
  dragFrom(QPoint(85, 40));  // 3 o'clock
  EXPECT_EQ(drags, QStringList{QStringLiteral("1")});
}

TEST(VisualCatalogue, TenRowsOfTheVisualFamily) {
  test::TestEngine engine;
  EXPECT_EQ(view::catalogue_family(QStringLiteral("skin_visuals")).size(), 10);
  expectFamilyMatches(QStringLiteral("skin_visuals"));
}

}  // namespace
