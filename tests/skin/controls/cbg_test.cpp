// The beat-phase strip: which beats it places, where, and the pixels of its
// arrows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/cbgs.h"
#include "skin/controls/cbg.h"
#include "tests/support/skintest.h"

namespace {

using dj::view::rhythm::cbg;

dj::AUDIOBPMResults beatsAt(std::initializer_list<double> times, int perBar = -1, int phase = -1) {
  dj::AUDIOBPMResults grid;
  grid.bpm = 120;
  for (double t : times) grid.beats.push_back({t, 120.0f, 0.0f});
  grid.timeSignature = perBar;
  grid.trackerValue = phase;
  return grid;
}

// A strip 100 x 6 whose left edge is track time 0 at scale 1 (position 0.5 s).
struct Strip {
  explicit Strip(const char* definition) : view(nullptr, definition) { view.resize(100, 6); }
  QImage grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  cbg view;
};

TEST(BeatArrows, PlacesTheBeatsInsideTheStripAndStopsAtItsEdge) {
  Strip s("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6");
  const struct {
    std::initializer_list<double> beats;
    double position, scale;
    QVector<double> expected;
  } cases[] = {
      {{0.0, 0.5, 1.0}, 0.5, 1.0, {0.0, 50.0}},  // x = 0 drawn, x = W not
      {{0.5, 1.0, 0.3}, 0.5, 1.0, {50.0}},       // nothing after the edge is looked at
      {{-0.01, 0.25}, 0.5, 1.0, {25.0}},         // before the left edge: skipped
      {{1.0, 1.5}, 1.0, 2.0, {50.0, 75.0}},      // zoomed: two entries a column
      {{}, 0.5, 1.0, {}},
  };
  for (const auto& c : cases) {
    s.view.show_beats(beatsAt(c.beats), c.position, c.scale, true, false);
    ASSERT_EQ(s.view.beatPositions().size(), c.expected.size());
    for (int i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(s.view.beatPositions()[i], c.expected[i], 1e-3);
  }
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The strip is fed at every read of the play position: it never paints
// inside the feed (the GUI thread would paint and flush once per strip and
// read), and it paints again only when a beat moved to another column or
// its look changed.
TEST(BeatArrows, PaintsLaterAndOnlyWhenWhatItShowsChanges) {
  Strip s("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6");
  s.view.show();
  QCoreApplication::processEvents();
  PaintCounter counter;
  s.view.installEventFilter(&counter);
  const auto paintsAfter = [&](double position, bool synced) {
    counter.paints = 0;
    s.view.show_beats(beatsAt({0.5, 0.9}), position, 1.0, true, synced);
    EXPECT_EQ(counter.paints, 0) << "painted inside the feed at " << position;
    QCoreApplication::sendPostedEvents();
    return counter.paints;
  };
  EXPECT_EQ(paintsAfter(0.503, false), 1);  // the beats at columns 49 and 89
  EXPECT_EQ(paintsAfter(0.504, false), 0);  // still 49 and 89
  EXPECT_EQ(paintsAfter(0.52, false), 1);   // 48 and 88
  EXPECT_EQ(paintsAfter(0.52, true), 1);    // synchronised: cyan
  EXPECT_EQ(paintsAfter(0.52, true), 0);
}

TEST(BeatArrows, TheFirstDownbeatIsTheFirstVisibleBarStart) {
  Strip s("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6");
  // Four beats a bar, bars start on beats 1, 5, 9 ...; beat 0 is off screen.
  s.view.show_beats(beatsAt({-0.1, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5}, 4, 1), 0.5, 1.0, true, false);
  EXPECT_EQ(s.view.firstDownbeat(), 0);
  s.view.show_beats(beatsAt({0.0, 0.1, 0.2, 0.3, 0.4}, 4, 1), 0.5, 1.0, true, false);
  EXPECT_EQ(s.view.firstDownbeat(), 1);
  s.view.show_beats(beatsAt({0.0, 0.1}, -1, -1), 0.5, 1.0, true, false);
  EXPECT_EQ(s.view.firstDownbeat(), -1);
}

TEST(BeatArrows, TrianglesPointDownOnTheAHalfAndUpOnTheB) {
  Strip a("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6");
  Strip b("misc/2d_song_beat_arrow_blue;1;1;#0033CC");
  a.view.show_beats(beatsAt({0.2}), 0.5, 1.0, true, false);
  b.view.show_beats(beatsAt({0.2}), 0.5, 1.0, true, false);
  const QImage down = a.grab();
  const QImage up = b.grab();
  const QRgb grey = QColor("#E6E6E6").rgb(), blue = QColor("#0033CC").rgb(), black = qRgb(0, 0, 0);
  const int x = 20;
  // A: base on the top row, tip at y = 3.
  EXPECT_EQ(down.pixel(x - 3, 0), grey);
  EXPECT_EQ(down.pixel(x + 3, 0), grey);
  EXPECT_EQ(down.pixel(x, 3), grey);
  EXPECT_EQ(down.pixel(x - 3, 3), black);
  EXPECT_EQ(down.pixel(x, 5), black);
  // B: tip on the top row, base at y = 3.
  EXPECT_EQ(up.pixel(x, 0), blue);
  EXPECT_EQ(up.pixel(x - 3, 3), blue);
  EXPECT_EQ(up.pixel(x + 3, 3), blue);
  EXPECT_EQ(up.pixel(x - 3, 0), black);
  EXPECT_EQ(up.pixel(x, 5), black);
}

TEST(BeatArrows, SyncedStripsAreCyanWithOrWithoutBeats) {
  Strip s("misc/2d_song_beat_arrow_blue;2;1;#CC0033");
  s.view.show_beats(beatsAt({}), 0.5, 1.0, true, true);
  EXPECT_EQ(s.grab().pixel(50, 4), cbg::syncedColour().rgb());
  s.view.show_beats(beatsAt({0.5}), 0.5, 1.0, false, true);
  const QImage image = s.grab();
  EXPECT_EQ(image.pixel(10, 4), cbg::syncedColour().rgb());
  EXPECT_EQ(image.pixel(50, 0), QColor("#CC0033").rgb());
  EXPECT_FALSE(s.view.isActive());
  s.view.show_beats(beatsAt({0.5}), 0.5, 1.0, true, false);
  EXPECT_EQ(s.grab().pixel(10, 4), qRgb(0, 0, 0));
}

TEST(BeatArrows, TwoStripsOfOneWidthAgreeOnX) {
  Strip a("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6");
  Strip b("misc/2d_song_beat_arrow_blue;1;1;#0033CC");
  const auto grid = beatsAt({12.03, 12.5, 12.97, 13.44});
  a.view.show_beats(grid, 12.7, 1.37, true, false);
  b.view.show_beats(grid, 12.7, 1.37, false, false);
  EXPECT_EQ(a.view.beatPositions(), b.view.beatPositions());
  EXPECT_FALSE(a.view.beatPositions().isEmpty());
}

TEST(BeatArrows, ReadsItsDefinition) {
  cbg up(nullptr, "misc/2d_song_beat_arrow_blue;2;1;#CC0033");
  EXPECT_TRUE(up.pointsUp());
  EXPECT_EQ(up.channel(), 2);
  cbg odd(nullptr, "misc/2d_song_beat_arrow_blue;x;y;nocolour");
  EXPECT_FALSE(odd.pointsUp());
  EXPECT_EQ(odd.channel(), 0);
  EXPECT_TRUE(odd.testAttribute(Qt::WA_OpaquePaintEvent));
}

}  // namespace

namespace {

TEST(BeatArrows, TheFourStripsAreTheirRows) {
  EXPECT_EQ(dj::view::catalogue_family("rhythm::skin_cbgs").size(), 4);
  expectFamilyMatches("rhythm::skin_cbgs");
  dj::view::rhythm::cbg_deck2_A strip;
  EXPECT_TRUE(strip.pointsUp());
  EXPECT_EQ(strip.channel(), 2);
}

}  // namespace
