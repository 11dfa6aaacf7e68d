// Views built from skin description records on the fixture texture: the
// window-to-parent position, pictures cut from the texture, and what each
// kind takes from its record and leaves unwired.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QPointer>
#include <QTest>
#include <climits>
#include <memory>

#include "audio/records/enginerecords.h"
#include "skin/controls/cbg.h"
#include "skin/controls/dropzoneview.h"
#include "skin/controls/panelview.h"
#include "skin/controls/rhythmview.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/songposview.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/textzoneview.h"
#include "skin/controls/visualview.h"
#include "skin/model/dropzone.h"
#include "skin/model/panel.h"
#include "skin/model/rhythm.h"
#include "skin/model/slider.h"
#include "skin/model/songpos.h"
#include "skin/model/textzone.h"
#include "skin/model/visual.h"
#include "tests/skin/model/dudozefixture.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;

// Lets unique_ptr hand a record back through its own release() instead of delete. It runs on an
// early return too, so a test that stops at a failed ASSERT still lets go of its records.
struct Release {
  void operator()(model::control* record) const { record->release(); }
};
// Sole owner of a record for one test. The views under test are built from a plain reference to
// it, and it goes when the test body ends.
template <class R>
using Record = std::unique_ptr<R, Release>;

// A record loaded from element text.
template <class R>
Record<R> load(const QString& xml) {
  // gtest's ASSERT macros compile only in functions returning void, so malformed XML is recorded
  // here as a failure and the load goes on with whatever root element the document has. The
  // streamed text shows which record was at fault.
  QDomDocument document;
  EXPECT_TRUE(bool(document.setContent(xml))) << xml.toStdString();
  Record<R> record(new R);
  record->load(document.documentElement());
  return record;
}

// QImage's == is false for images of different formats even when they look the same, so pictures
// from a view and from the texture both pass through ARGB32 before they are compared.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The texture's rectangle, in one format for comparing.
QImage textureAt(int x, int y, int w, int h) {
  return argb(test::dudoze_texture().copy(x, y, w, h));
}

// Masks are compared as one-bit images. Fixing the format on both sides keeps a difference in bit
// order from making equal masks look unequal.
QImage bitmapImage(const QBitmap& bitmap) {
  return bitmap.toImage().convertToFormat(QImage::Format_Mono);
}

// The expected mask takes the same QBitmap::fromImage step from colour to one bit as a bitmap
// needs, because the colour rectangle itself could not be compared with a mask.
QImage maskAt(int x, int y, int w, int h) {
  return bitmapImage(QBitmap::fromImage(test::dudoze_texture().copy(x, y, w, h)));
}

// Tests here create views with a plain new under parent and let Qt's ownership free them when hub
// goes. Members are destroyed in reverse order of declaration, so hub and the views in it are gone
// before engine. The offset of parent is what gives the geometries below: a record at (260, 160)
// lands at (10, 10), one at (270, 170) at (20, 20).
class FromRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.resize(700, 500);
    hub.show();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with parent still
    // null. The widgets below are added after the window is shown, and Qt keeps such children
    // hidden until they are shown themselves; the tests therefore read pictures through accessors,
    // render() or grab() and not from the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    // A parent at (250, 150) in the window's coordinates, two levels down.
    auto* outer = new QWidget(&hub);
    outer->setGeometry(100, 100, 600, 400);
    parent = new QWidget(outer);
    parent->setGeometry(150, 50, 400, 300);
  }

  test::TestEngine engine;
  test::TestHub hub;
  QImage texture = test::dudoze_texture();
  QWidget* parent = nullptr;
};

TEST(TextureCut, PicturesAreTextureRectangles) {
  const QImage texture = test::dudoze_texture();
  EXPECT_EQ(argb(view::cut_picture(texture, {30, 40}, {20, 10})), textureAt(30, 40, 20, 10));

  // Partly outside: the part inside is the texture's, the rest zeros.
  const QImage edge = argb(view::cut_picture(texture, {310, 235}, {20, 10}));
  // The cut keeps the size asked for. From (310, 235) on the 320 by 240 texture, 10 columns and 5
  // rows lie inside, so (9, 4) is the texture's last pixel (319, 239), while column 10 and row 5
  // are the first ones outside.
  ASSERT_EQ(edge.size(), QSize(20, 10));
  EXPECT_EQ(edge.pixel(0, 0), texture.pixel(310, 235));
  EXPECT_EQ(edge.pixel(9, 4), texture.pixel(319, 239));
  EXPECT_EQ(edge.pixel(10, 0), 0u);
  EXPECT_EQ(edge.pixel(0, 5), 0u);

  // No picture: wholly outside, an absent point, an empty size.
  const struct {
    QPoint at;
    QSize size;
  } none[] = {{{320, 0}, {20, 10}},
              {{0, 240}, {20, 10}},
              {{-1, 0}, {20, 10}},
              {{0, -1}, {20, 10}},
              {{0, 0}, {0, 10}},
              {{0, 0}, {-1, -1}},
              {{INT_MAX, 0}, {INT_MAX, 1}},
              {{INT_MAX - 5, INT_MAX - 5}, {10, 10}},
              // Past the most a view draws: zeros around the texture, 40 GB of them.
              {{0, 0}, {99657, 99657}},
              {{0, 0}, {INT_MAX, 2}}};
  // A start of -1 gives no picture even though 19 of its 20 columns would lie on the texture: a
  // negative coordinate means an absent point, not a partial overlap. In the rows that start near
  // INT_MAX, x plus width does not fit an int, so the bounds cannot be tested by simply adding the
  // two.
  for (const auto& row : none) {
    EXPECT_TRUE(view::cut_picture(texture, row.at, row.size).isNull())
        << row.at.x() << "," << row.at.y() << " " << row.size.width();
    EXPECT_TRUE(view::cut_bitmap(texture, row.at, row.size).isNull());
  }
}

TEST(TextureCut, FramesRunRowByRowAndStopAtTheTexture) {
  const QImage texture = test::dudoze_texture();
  const QList<QImage> five = view::cut_frames(texture, {0, 0}, {20, 10}, 5, 2);
  // Frame i sits in column i % 2 and row i / 2 of the grid, so frame 4 is at column 0 of row 2,
  // which is (0, 20).
  const QPoint origins[] = {{0, 0}, {20, 0}, {0, 10}, {20, 10}, {0, 20}};
  ASSERT_EQ(five.size(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(argb(five[i]), textureAt(origins[i].x(), origins[i].y(), 20, 10)) << i;

  const struct {
    QPoint at;
    QSize size;
    int count, perRow;
    // The length the list must have. The count asked for is an upper bound, because the list ends
    // at the first frame that has no picture. A frame partly inside still counts: from y 235 the
    // first row has five pixel rows left and gives two frames, while the second would start at
    // 245.
    qsizetype frames;
  } rows[] = {
      {{0, 0}, {20, 10}, 100000, 2, 48},    // 24 rows of two fit in 240
      {{0, 0}, {20, 10}, 100000, 100, 16},  // the first row ends the list at 320
      {{0, 235}, {20, 10}, 5, 2, 2},        // the second row is wholly below
      {{0, 0}, {20, 10}, 0, 2, 0},         {{0, 0}, {20, 10}, 5, 0, 0},
      {{-1, 0}, {20, 10}, 5, 2, 0},
      {{0, 0}, {INT_MAX, INT_MAX}, 3, 3, 0},  // over the texture's limit
      {{0, 0}, {99657, 99657}, 3, 3, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(view::cut_frames(texture, row.at, row.size, row.count, row.perRow).size(), row.frames)
        << row.count << " per row " << row.perRow;
}

// Every kind puts a record at (300, 200) of the window at (50, 50) of a
// parent at (250, 150), with the record's size.
TEST_F(FromRecordTest, WindowPositionsBecomeParentPositions) {
  const QString common = "<size width=\"40\" height=\"30\"/><pos x=\"300\" y=\"200\"/>";
  auto zone = load<model::dropzone>("<dropzone>" + common + "</dropzone>");
  auto panel = load<model::panel>("<panel>" + common + "</panel>");
  auto visual = load<model::visual>("<visual>" + common + "</visual>");
  auto text = load<model::textzone>("<textzone>" + common + "</textzone>");
  auto songpos = load<model::songpos>("<songpos>" + common + "</songpos>");
  // One list of the common base class lets a single loop check all five kinds; parent owns the
  // views, so the list does not free them.
  const QList<QWidget*> views = {
      new view::dropzone_view(parent, *zone),
      new view::panel_view(parent, *panel, texture, 1),
      new view::visual_view(parent, *visual, texture),
      new view::textzone_view(parent, *text, texture),
      new view::songpos_view(parent, *songpos, texture),
  };
  for (QWidget* view : views)
    EXPECT_EQ(view->geometry(), QRect(50, 50, 40, 30)) << view->metaObject()->className();

  // The window itself as the parent subtracts nothing.
  view::dropzone_view top(&hub, *zone);
  // top lives on the stack. It is destroyed at the end of the test, before the fixture's hub, and
  // a dying child takes itself off its parent's list, so hub does not delete it a second time.
  EXPECT_EQ(top.pos(), QPoint(300, 200));
}

TEST_F(FromRecordTest, DropZoneTakesItsNumbersAndStaysUnwired) {
  auto record = load<model::dropzone>(
      "<dropzone chann=\"\" chan=\"2\" id=\"4\"><size width=\"300\" height=\"200\"/>"
      "<pos x=\"260\" y=\"160\"/></dropzone>");
  auto* zone = new view::dropzone_view(parent, *record);
  // The channel comes from the chan attribute and the reserved number from id; in the definition
  // string "2;4" further down the same two numbers stand in that order.
  EXPECT_EQ(zone->channel(), 2);
  EXPECT_EQ(zone->reserved_number(), 4);
  EXPECT_EQ(zone->objectName(), "dropzone_view");
  EXPECT_TRUE(zone->acceptDrops());

  // A zone from a definition string hears the main window and reaches it;
  // one from a record does neither.
  auto* wired = new view::dropzone_view(parent, "2;4");
  // The event alone marks deck 2 as playing; the QVariant carries no value. Both zones are on
  // channel 2, so the difference in the checks below comes from the wiring and not from the
  // channel.
  hub.feed(AUDIO_PLAYING, 2, QVariant());
  EXPECT_TRUE(wired->deck_playing());
  EXPECT_FALSE(zone->deck_playing());
  // Qt signals are public members, so the test can emit them from outside. The unwired zone goes
  // first, while hub.actions must still be empty; after the wired one the list holds exactly one
  // action.
  emit zone->do_action(UI_play_pause, 2, control_value());
  EXPECT_TRUE(hub.actions.isEmpty());
  emit wired->do_action(UI_play_pause, 2, control_value());
  EXPECT_EQ(hub.actions.size(), 1);
}

TEST_F(FromRecordTest, PanelCutsItsPictureAndDeckMask) {
  const QString body =
      "<size width=\"60\" height=\"40\"/><pos x=\"260\" y=\"160\"/>"
      "<normal x=\"10\" y=\"20\"/><deck-mask x=\"100\" y=\"0\"/>";
  auto hidden = load<model::panel>(
      "<panel id=\"deck1\" visible=\"no\" chann=\"1\" color=\"#203040\">" + body + "</panel>");
  auto* view = new view::panel_view(parent, *hidden, texture, 3);
  EXPECT_EQ(view->objectName(), "panel_view deck1");
  EXPECT_EQ(view->name(), "deck1");
  // The group is not in the record: it is the last constructor argument, 3 here.
  EXPECT_EQ(view->group(), 3);
  EXPECT_EQ(view->channel(), 1);
  EXPECT_TRUE(view->has_background());
  EXPECT_EQ(view->background(), QColor(0x20, 0x30, 0x40));
  EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(view->isHidden());  // visible "no" and no hidden graphic
  // The normal and deck-mask elements give only a corner. Width and height are the record's own
  // size, so both cuts are 60 by 40.
  EXPECT_EQ(argb(view->picture()), textureAt(10, 20, 60, 40));
  EXPECT_EQ(bitmapImage(view->deck_mask()), maskAt(100, 0, 60, 40));

  // With a hidden graphic its group alone shows and hides it; without a
  // colour it paints no background.
  auto withGraphic = load<model::panel>("<panel visible=\"no\">" + body +
                                        "<hidden-graphic x=\"0\" y=\"100\"/></panel>");
  auto* grouped = new view::panel_view(parent, *withGraphic, texture, 3);
  // Qt sets this attribute once show() or hide() is called on a widget. Its absence shows that the
  // constructor made no such call for a panel with a hidden graphic, although the record says
  // visible "no".
  EXPECT_FALSE(grouped->testAttribute(Qt::WA_WState_ExplicitShowHide));
  EXPECT_FALSE(grouped->has_background());
}

TEST_F(FromRecordTest, VisualPicturesAreTextureRectangles) {
  auto onoff = load<model::visual>(
      "<visual chann=\"1\" source=\"level_left\" type=\"onoff\" factor=\"2\">"
      "<size width=\"20\" height=\"10\"/><pos x=\"270\" y=\"170\"/>"
      "<up-graph-pos x=\"0\" y=\"80\"/><down-graph-pos x=\"20\" y=\"80\"/>"
      "<deck-mask x=\"40\" y=\"80\"/><clipmask x=\"60\" y=\"80\"/></visual>");
  auto* meter = new view::visual_view(parent, *onoff, texture);
  EXPECT_EQ(meter->objectName(), "visual_view");
  EXPECT_EQ(meter->factor(), 2);
  EXPECT_EQ(argb(meter->up_picture()), textureAt(0, 80, 20, 10));
  EXPECT_EQ(argb(meter->down_picture()), textureAt(20, 80, 20, 10));
  // The record names no background picture, so the view takes the piece of texture at its own
  // window position, (270, 170) and not the (20, 20) it has in its parent. The song position view
  // and the rhythm's strip below do the same with their positions.
  EXPECT_EQ(argb(meter->background_picture().toImage()), textureAt(270, 170, 20, 10));
  EXPECT_EQ(bitmapImage(meter->deck_mask()), maskAt(40, 80, 20, 10));
  EXPECT_EQ(bitmapImage(meter->clip_mask()), maskAt(60, 80, 20, 10));
  EXPECT_TRUE(meter->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(meter->testAttribute(Qt::WA_OpaquePaintEvent));

  auto custom = load<model::visual>(
      "<visual source=\"album_art\" type=\"custom\"><size width=\"20\" height=\"10\"/>"
      "<custom-graph-pos x=\"0\" y=\"0\" nb=\"5\" nbx=\"2\"/></visual>");
  auto* art = new view::visual_view(parent, *custom, texture);
  const QPoint origins[] = {{0, 0}, {20, 0}, {0, 10}, {20, 10}, {0, 20}};
  // The size is asserted before the loop because indexing a shorter list would be out of range; a
  // failure must end the test here. In the record, nb is the number of frames and nbx the number
  // in one row.
  ASSERT_EQ(art->frames().size(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(argb(art->frames()[i]), textureAt(origins[i].x(), origins[i].y(), 20, 10)) << i;

  auto circles = load<model::visual>(
      "<visual source=\"position\" type=\"length_in_circles\" circle-offset=\"0.5\">"
      "<size width=\"20\" height=\"20\"/>"
      "<length-graph-pos x=\"0\" y=\"130\" width-length=\"10\" height-length=\"10\" "
      "nb-length=\"8\" nbx-length=\"4\"/><loop-graph-pos x=\"0\" y=\"150\" nb-loop=\"4\" "
      "nbx-loop=\"0\"/></visual>");
  auto* lengths = new view::visual_view(parent, *circles, texture);
  EXPECT_DOUBLE_EQ(lengths->circle_offset(), 0.5);
  // Unlike the meter above, which lets the mouse through, this view takes mouse events itself, and
  // tracking makes Qt send moves with no button held.
  EXPECT_FALSE(lengths->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(lengths->hasMouseTracking());
  ASSERT_EQ(lengths->length_frames().size(), 8);
  // Frames start at (0, 130), are 10 by 10 and run four to a row, so frame 5 is in column 1 of row
  // 1: x is 10 and y is 130 + 10 = 140.
  EXPECT_EQ(argb(lengths->length_frames()[5]), textureAt(10, 140, 10, 10));
  ASSERT_EQ(lengths->loop_frames().size(), 4);  // frames per row 0: one row
  EXPECT_EQ(lengths->loop_frames()[3].format(), QImage::Format_ARGB32_Premultiplied);
  // The loop element gives no frame size of its own, so the 10 by 10 of the length frames applies.
  // In a single row from (0, 150), frame 3 starts at x 30.
  EXPECT_EQ(argb(lengths->loop_frames()[3]), textureAt(30, 150, 10, 10));
}

// A transparent meter draws its "up" picture with the level as alpha; a
// level of 0 must not wipe the picture for the levels after it.
TEST_F(FromRecordTest, ATransparentMeterShowsItsPictureAgainAfterSilence) {
  auto level = load<model::visual>(
      "<visual chann=\"1\" source=\"level_left\" type=\"transparent\">"
      "<size width=\"20\" height=\"10\"/><up-graph-pos x=\"0\" y=\"80\"/></visual>");
  auto* meter = new view::visual_view(parent, *level, texture);
  // Calls the slot directly, so no engine or event loop takes part, and renders into a fresh
  // transparent image. Nothing passes from one shot to the next except what the meter itself
  // keeps, which is what this test is about. The first entry of levelLeft is the one channel 1
  // reads.
  const auto shot = [&](float value) {
    VisualsSource levels;
    levels.levelLeft = {value, 0.0f};
    meter->received_audio_visual_changed(AUDIO_VISUALS, 1, QVariant::fromValue(levels));
    QImage image(meter->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    meter->render(&image);
    return image;
  };
  // The order matters: full level for reference, then 0, which is the step that could wipe the
  // stored picture, then a half level, then full again to compare with the first.
  const QImage first = shot(1.0f);
  shot(0.0f);
  shot(0.5f);
  EXPECT_EQ(shot(1.0f), first);
  // Two blank shots would also be equal, so one pixel is checked against the texture itself. Full
  // level means full alpha, and the colour must come through unchanged.
  EXPECT_EQ(first.pixel(10, 5), textureAt(0, 80, 20, 10).pixel(10, 5));
}

TEST_F(FromRecordTest, VisualHearsTheEngineSignalItsSourceNeeds) {
  auto level = load<model::visual>(
      "<visual chann=\"1\" source=\"level_left\" type=\"transparent\">"
      "<size width=\"20\" height=\"10\"/></visual>");
  auto rotation = load<model::visual>(
      "<visual chann=\"1\" source=\"rotation\" type=\"rotate\"><size width=\"20\" "
      "height=\"20\"/></visual>");
  auto* meter = new view::visual_view(parent, *level, texture);
  auto* platter = new view::visual_view(parent, *rotation, texture);

  VisualsSource levels;
  levels.levelLeft = {0.5f, 0.0f};
  // From here on the levels travel through the engine's own signals and not by a direct call, so
  // the test covers the connections the constructor makes for each source.
  engine.sendVisuals(AUDIO_VISUALS, 1, QVariant::fromValue(levels));
  AUDIOLength length;
  length.length = 100.0;
  // No main window relays state to it; the length is given by hand.
  hub.feed(AUDIO_LENGTH, 1, QVariant::fromValue(length));
  EXPECT_EQ(platter->track_length(), 0.0);
  platter->received_audio_property_changed(AUDIO_LENGTH, 1, QVariant::fromValue(length));
  AudioSongPos positions;
  // One turn lasts 60 / 33 seconds, about 1.82, and the platter's value is the fraction of a turn.
  // A quarter of that time, about 0.45 seconds, gives 0.25.
  positions.deck[0] = 60.0 / 33.0 / 4;  // a quarter turn
  engine.sendPosition(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
  // qWaitFor runs the event loop until the condition holds or time runs out, so it works whether
  // the signals arrive directly or queued. The meter can be compared with == because 0.5, and 0.75
  // below, are exact in both float and double.
  EXPECT_TRUE(QTest::qWaitFor([&] { return meter->value() == 0.5 && platter->value() > 0; }));
  EXPECT_NEAR(platter->value(), 0.25, 1e-9);
  // Each hears only its own signal.
  levels.levelLeft = {0.75f, 0.0f};
  // Half a turn, so the platter should move from 0.25 to 0.5 while the meter goes to 0.75.
  positions.deck[0] = 60.0 / 33.0 / 2;
  engine.sendPosition(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
  engine.sendVisuals(AUDIO_VISUALS, 1, QVariant::fromValue(levels));
  EXPECT_TRUE(QTest::qWaitFor([&] { return meter->value() == 0.75; }));
  // The wait above watches only the meter. This delivers whatever is still queued, so the platter
  // is checked after both signals have had their effect.
  QCoreApplication::processEvents();
  EXPECT_NEAR(platter->value(), 0.5, 1e-9);
}

TEST_F(FromRecordTest, TextZoneUnescapesItsLinesAndDrawsScaled) {
  auto record = load<model::textzone>(
      "<textzone chann=\"default\"><size width=\"120\" height=\"40\"/>"
      "<text1 format=\"first\\nsecond 100%%\" color=\"#ffffff\"/>"
      "<text3 format=\"%Pbpm\" color=\"#ffffff\"/></textzone>");
  auto* zone = new view::textzone_view(parent, *record, texture);
  EXPECT_EQ(zone->objectName(), "textzone_view");
  EXPECT_TRUE(zone->scaled_rendering());
  EXPECT_EQ(zone->channel(), 1);       // "default" reports on deck 1
  // Empty lines are dropped and not kept as gaps, so an index in lines() can differ from the
  // number in the element's name: text3 is the second entry here.
  ASSERT_EQ(zone->lines().size(), 2);  // line 2 was empty
  // The C++ literal leaves a backslash and an n in the XML. The view has already turned them into
  // a real line break, and %% into a single %, in the stored format, before format_text is called;
  // format_text must then leave the lone % as it is.
  EXPECT_EQ(zone->lines()[0].format, "first\nsecond 100%");
  EXPECT_EQ(zone->format_text(zone->lines()[0].format).split('\n'),
            QStringList({"first", "second 100%"}));

  // The scaled BPM read-out: the BPM over the pitch in percent.
  auto bpmRecord = load<model::textzone>(
      "<textzone chann=\"active\"><size width=\"120\" height=\"40\"/>"
      "<text format=\"%Pbpm\" color=\"#ffffff\"/></textzone>");
  auto* bpm = new view::textzone_view(parent, *bpmRecord, texture);
  EXPECT_EQ(bpm->channel(), 1);
  AUDIOBPMResults result;
  result.bpm = 120.0;
  bpm->received_audio_property_changed(AUDIO_BPM_RESULTS, 1, QVariant::fromValue(result));
  bpm->received_audio_property_changed(AUDIO_TEMPO_RATE, 1, QVariant::fromValue(1.05));
  // 120 BPM at a rate of 1.05 reads 126.00, and the rate less 1 is the +5.0%. The plain text
  // element fills the first line, just as text1 does in the record above.
  EXPECT_EQ(bpm->format_text(bpm->lines()[0].format), "126.00\n+5.0%");

  // Escapes: a doubled backslash is one, the tab and return are theirs.
  auto escapes =
      load<model::textzone>("<textzone><text1 format=\"a\\\\b\\tc\\rd%%%%\"/></textzone>");
  view::textzone_view escaped(parent, *escapes, texture);
  // Pairs are folded once: four percent signs become two, not one. The doubled backslash before
  // the b leaves one backslash and a plain b.
  EXPECT_EQ(escaped.lines()[0].format, "a\\b\tc\rd%%");
}

TEST_F(FromRecordTest, SongPositionTakesItsPicturesAndChannel) {
  auto record = load<model::songpos>(
      "<songpos chann=\"default\" type=\"circular\"><size width=\"60\" height=\"60\"/>"
      "<pos x=\"260\" y=\"160\"/>"
      "<song-not-played-min x=\"0\" y=\"0\"/><song-not-played-max x=\"60\" y=\"0\"/>"
      "<song-played-min x=\"120\" y=\"0\"/><song-played-max x=\"180\" y=\"0\"/>"
      "<deck-mask x=\"240\" y=\"0\"/><cue-size width=\"10\" height=\"10\"/>"
      "<cue-normal x=\"0\" y=\"60\"/><cue-hover x=\"10\" y=\"60\"/>"
      "<cue-pushed x=\"20\" y=\"60\"/><cue-mask x=\"30\" y=\"60\"/>"
      "<pos-indicator-size width=\"2\" height=\"60\"/><pos-indicator x=\"40\" y=\"60\"/>"
      "</songpos>");
  auto* ring = new view::songpos_view(parent, *record, texture);
  EXPECT_EQ(ring->objectName(), "songpos_view");
  EXPECT_TRUE(ring->from_skin_description());
  EXPECT_EQ(ring->channel(), 1);
  EXPECT_TRUE(ring->deck_view());
  EXPECT_EQ(ring->type(), view::songpos_view::Circular);
  EXPECT_FALSE(ring->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(ring->draws_pictures());
  const view::songpos_pictures& p = ring->pictures();
  EXPECT_EQ(argb(p.not_played_min), textureAt(0, 0, 60, 60));
  EXPECT_EQ(argb(p.played_min), textureAt(120, 0, 60, 60));
  // The ring's normal picture is song-not-played-max, at (60, 0), and its selected picture is
  // song-played-max, at (180, 0); both are cut at the view's full size.
  EXPECT_EQ(argb(ring->ring_normal()), textureAt(60, 0, 60, 60));
  EXPECT_EQ(argb(ring->ring_selected()), textureAt(180, 0, 60, 60));
  EXPECT_EQ(argb(p.background), textureAt(260, 160, 60, 60));
  // The cue pictures and the cue mask share cue-size, 10 by 10, and the indicator has its own
  // size, 2 by 60; none of them uses the view's 60 by 60.
  EXPECT_EQ(argb(p.cue), textureAt(0, 60, 10, 10));
  EXPECT_EQ(argb(p.cue_hover), textureAt(10, 60, 10, 10));
  EXPECT_EQ(argb(p.cue_pushed), textureAt(20, 60, 10, 10));
  EXPECT_EQ(argb(ring->cue_mask()), textureAt(30, 60, 10, 10));
  EXPECT_EQ(argb(p.indicator), textureAt(40, 60, 2, 60));

  // It follows deck 1's positions from the engine.
  AudioSongPos positions;
  positions.deck[0] = 12.0;
  engine.sendPosition(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ring->position() == 12.0; }));

  // Without a played-max picture the ring draws its placeholder text.
  record->set_property("song-played-max", QPoint(-1, -1));
  // A negative point counts as an absent element. The change is made in the shared record after
  // ring was built from it, so it concerns the views made from here on.
  auto* bare = new view::songpos_view(parent, *record, texture);
  EXPECT_FALSE(bare->draws_pictures());
  const QImage drawn = bare->grab().toImage();
  EXPECT_EQ(drawn.pixel(0, 0), qRgb(0, 0, 0));
  // Where the letters fall depends on the font, so any pure green pixel will do and the search
  // stops at the first one. The corner checked above is clear of the text and shows the black
  // behind it.
  bool green = false;
  for (int y = 0; y < drawn.height() && !green; ++y)
    for (int x = 0; x < drawn.width() && !green; ++x) green = drawn.pixel(x, y) == qRgb(0, 255, 0);
  EXPECT_TRUE(green);

  // A bar paints opaquely.
  record->set_property("type", 0);
  // The record still lacks song-played-max from the step above when this bar is built, so the
  // checks here depend on that order.
  view::songpos_view bar(parent, *record, texture);
  EXPECT_TRUE(bar.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_FALSE(bar.draws_pictures());
}

TEST_F(FromRecordTest, SliderCutsItsFramesThumbsAndMasks) {
  // A knob: 5 frames of 20x10, 2 per row, on the texture's grid.
  auto knob = load<model::slider>(
      "<slider action=\"crossfader\" chann=\"1\" value=\"100\" orientation=\"round\" "
      "nb-normal=\"5\" nbx-normal=\"2\" nb-hover=\"3\" thumb-sensibility=\"50\">"
      "<size width=\"20\" height=\"10\"/><pos x=\"270\" y=\"170\"/>"
      "<normal x=\"0\" y=\"0\"/><selected x=\"0\" y=\"100\"/>"
      "<mask-rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" elliptic=\"yes\"/></slider>");
  auto* round = new view::slider_view(parent, *knob, texture);
  EXPECT_EQ(round->objectName(), "slider_view");
  EXPECT_EQ(round->geometry(), QRect(20, 20, 20, 10));
  EXPECT_EQ(round->type(), view::slider_view::Round);
  EXPECT_FLOAT_EQ(round->sensitivity(), 1.5f);
  EXPECT_EQ(round->last_value(), 100);
  EXPECT_EQ(round->binding(0).channel, 1);
  const QPoint grid[] = {{0, 0}, {20, 0}, {0, 10}, {20, 10}, {0, 20}};
  ASSERT_EQ(round->frames().size(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(argb(round->frames()[i]), textureAt(grid[i].x(), grid[i].y(), 20, 10)) << i;
  ASSERT_EQ(round->hover_frames().size(), 3);  // one row when none is given
  // The selected element supplies the hover frames, from (0, 100). With all of them in one row,
  // frame 2 starts at x 2 * 20 = 40.
  EXPECT_EQ(argb(round->hover_frames()[2]), textureAt(40, 100, 20, 10));
  // The elliptic rectangle in the click mask: the centre set, a corner clear.
  const QImage mask = bitmapImage(round->click_mask());
  ASSERT_EQ(mask.size(), QSize(20, 10));
  // In a QBitmap's image, index 1 is a set bit. The ellipse inscribed in 20 by 10 covers the
  // centre (10, 5) but not the corner (0, 0), whereas a plain rectangle would set both.
  EXPECT_EQ(mask.pixelIndex(10, 5), 1);
  EXPECT_EQ(mask.pixelIndex(0, 0), 0);

  // The older fader block's frame count stops at what the texture holds.
  auto many = load<model::slider>(
      "<slider orientation=\"round\"><size width=\"20\" height=\"10\"/>"
      "<fader><pos x=\"0\" y=\"0\" nb=\"100000\" nbx=\"16\"/></fader></slider>");
  view::slider_view bounded(parent, *many, texture);
  // Sixteen frames of width 20 fill the 320 pixels of a row and 24 rows of height 10 fill the 240
  // of the height, so 384 frames are left of the 100000 asked for.
  EXPECT_EQ(bounded.frame_count(), 16 * 24);

  // A fader: a missing thumb hover is the thumb normal picture.
  auto fader = load<model::slider>(
      "<slider action=\"level\" orientation=\"vertical\" direction=\"down\" value=\"string\">"
      "<size width=\"20\" height=\"100\"/><normal x=\"0\" y=\"0\"/>"
      "<thumb-size width=\"20\" height=\"10\"/><thumb-normal x=\"40\" y=\"0\"/>"
      "<thumb-pushed x=\"60\" y=\"0\"/><mask x=\"100\" y=\"0\"/></slider>");
  auto* vertical = new view::slider_view(parent, *fader, texture);
  EXPECT_EQ(vertical->orientation(), Qt::Vertical);
  // A vertical Qt slider has its minimum at the bottom; the inverted appearance that direction
  // "down" asks for puts it at the top.
  EXPECT_TRUE(vertical->invertedAppearance());
  EXPECT_EQ(argb(vertical->thumb_picture(0)), textureAt(40, 0, 20, 10));
  // The argument is the thumb's state: 0 normal, 1 hover, 2 pushed. The record has no hover thumb,
  // so state 1 repeats the cut at (40, 0). Thumbs are cut at thumb-size, the click mask at the
  // slider's full 20 by 100.
  EXPECT_EQ(argb(vertical->thumb_picture(1)), textureAt(40, 0, 20, 10));
  EXPECT_EQ(argb(vertical->thumb_picture(2)), textureAt(60, 0, 20, 10));
  EXPECT_EQ(bitmapImage(vertical->click_mask()), maskAt(100, 0, 20, 100));
  EXPECT_EQ(vertical->thumb_rect(1).size(), QSize(20, 10));

  EXPECT_EQ(vertical->binding(0).action, UI_level);
  // A string value with its text stays a string.
  EXPECT_EQ(vertical->binding(0).value.kind, CV_string);
  // Wired to no main window: what it sends reaches none.
  emit vertical->do_action(UI_level, 1, control_value());
  EXPECT_TRUE(hub.actions.isEmpty());
}

TEST_F(FromRecordTest, RhythmOwnsItsStripsAndCutsItsPictures) {
  auto record = load<model::rhythm>(
      "<rhythm chann=\"1\" type=\"color\" graph-color2=\"#0080ff\">"
      "<size width=\"60\" height=\"40\"/><pos x=\"260\" y=\"160\"/><normal x=\"0\" y=\"0\"/>"
      "<graph-pos1 x=\"60\" y=\"0\"/><graph-all-pos2 x=\"120\" y=\"0\"/>"
      "<deck-mask1 x=\"180\" y=\"0\"/><pos-indicator-size width=\"2\" height=\"40\"/>"
      "<pos-indicator x=\"240\" y=\"0\"/>"
      "<cbg1><cbg-pos x=\"260\" y=\"200\"/><cbg-size width=\"60\" height=\"8\"/>"
      "<cbg-active-graph-pos x=\"0\" y=\"100\"/><cbg-inactive-graph-pos x=\"0\" y=\"110\"/>"
      "<cbg-deck-mask-size width=\"6\" height=\"8\"/><cbg-beat x=\"100\" y=\"100\"/></cbg1>"
      "<cue1 cue-font-color=\"#ffffff\"><cue-graph-pos x=\"0\" y=\"120\"/>"
      "<cue-size width=\"10\" height=\"10\"/></cue1></rhythm>");
  auto* view = new view::rhythm_view(parent, *record, texture);
  EXPECT_EQ(view->objectName(), "rhythm_view");
  EXPECT_EQ(view->geometry(), QRect(10, 10, 60, 40));
  EXPECT_EQ(view->channel(), 1);
  EXPECT_EQ(view->colour_mode(), 0);
  EXPECT_EQ(argb(view->background_pixmap().toImage()), textureAt(0, 0, 60, 40));
  // A shrink and a grow back scale the background from its picture again.
  view->resize_received(0.25f, 0.25f);
  // A quarter of 60 by 40 is 15 by 10. Enlarging that small pixmap could not bring back the lost
  // pixels, so the exact match after the return to 1.0 shows that scaling starts from the full
  // picture.
  EXPECT_EQ(view->background_pixmap().size(), QSize(15, 10));
  view->resize_received(1.0f, 1.0f);
  EXPECT_EQ(argb(view->background_pixmap().toImage()), textureAt(0, 0, 60, 40));
  // The first number is the one at the end of the element's name. The second picks the picture: 0
  // is graph-pos and 2 is graph-all-pos. The record has no element for 1, so that image is null.
  EXPECT_EQ(argb(view->element_image(1, 0)), textureAt(60, 0, 60, 40));
  EXPECT_TRUE(view->element_image(1, 1).isNull());
  EXPECT_EQ(argb(view->element_image(2, 2)), textureAt(120, 0, 60, 40));
  EXPECT_EQ(argb(view->cue_image(1)), textureAt(0, 120, 10, 10));

  // Deck 1's strip has the area's geometry and pictures; deck 2 has none.
  QPointer<view::rhythm::cbg> strip = view->owned_strip(0);
  ASSERT_FALSE(strip.isNull());
  EXPECT_EQ(view->owned_strip(1), nullptr);
  EXPECT_EQ(strip->parentWidget(), parent);
  EXPECT_EQ(strip->objectName(), "cbg_view");
  // The strip is placed from its own window position: (260, 200) less (250, 150) is (10, 50),
  // directly under the view, which covers y 10 to 49.
  EXPECT_EQ(strip->geometry(), QRect(10, 50, 60, 8));
  EXPECT_EQ(argb(strip->background_picture()), textureAt(260, 200, 60, 8));
  EXPECT_EQ(argb(strip->active_picture()), textureAt(0, 100, 60, 8));
  EXPECT_EQ(argb(strip->inactive_picture()), textureAt(0, 110, 60, 8));
  // The beat picture is cut at cbg-deck-mask-size, 6 by 8, and not at the strip's 60 by 8.
  EXPECT_EQ(argb(strip->beat_picture()), textureAt(100, 100, 6, 8));
  EXPECT_FALSE(strip->pointsUp());

  // The strip is a child of the view's parent and not of the view, so Qt alone would leave it
  // alive here. A null pointer afterwards shows that the view deletes its strip itself.
  delete view;
  EXPECT_TRUE(strip.isNull());
}

}  // namespace
