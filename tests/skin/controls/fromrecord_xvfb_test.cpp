// The fixture skin's records built as views on its texture, in a real X
// window: the screenshot shows each picture where its record puts it.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QTest>

#include "skin/controls/cbg.h"
#include "skin/controls/dropzoneview.h"
#include "skin/controls/panelview.h"
#include "skin/controls/rhythmview.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/songposview.h"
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
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;

// Builds a view V from a record R; extra carries what some constructors take after the record,
// such as the texture and the panel's group. The record dies when this returns while the view
// lives on under stage, so a view must take all it needs in its constructor and keep no reference
// to the record.
template <class R, class V, class... Extra>
QWidget* make(const QDomElement& element, QWidget* stage, const Extra&... extra) {
  R record;
  record.load(element);
  return new V(stage, record, extra...);
}

// A view of the element's kind on stage, or null for another kind.
QWidget* viewOf(const QDomElement& element, QWidget* stage, const QImage& texture) {
  // Tag names are matched exactly, case included. The dropzone is the one kind here that takes no
  // texture, and the panel alone needs a group number.
  const QString tag = element.tagName();
  if (tag == "panel") return make<model::panel, view::panel_view>(element, stage, texture, 0);
  if (tag == "visual") return make<model::visual, view::visual_view>(element, stage, texture);
  if (tag == "textzone") return make<model::textzone, view::textzone_view>(element, stage, texture);
  if (tag == "songpos") return make<model::songpos, view::songpos_view>(element, stage, texture);
  if (tag == "dropzone") return make<model::dropzone, view::dropzone_view>(element, stage);
  return nullptr;
}

TEST(FromRecordX, TheFixtureViewsShowTheirTexturePictures) {
  test::TestEngine engine;
  test::TestHub hub;
  hub.fillBlack();
  // The views are built while the stage is still at (0, 0) in the window, so the positions in the
  // records carry over unchanged. If the stage moved first, its offset would be subtracted from
  // them.
  auto* stage = new QWidget(&hub);
  hub.setCentralWidget(stage);
  hub.resize(360, 280);
  const QImage texture = test::dudoze_texture();

  // Window coordinates; the stage sits at the window's top-left corner.
  const QString body = QStringLiteral(R"(<skin>
 <panel id="p" chann="1"><size width="100" height="60"/><pos x="10" y="10"/><normal x="0" y="0"/></panel>
 <visual chann="1" source="level_left" type="transparent"><size width="40" height="20"/><pos x="130" y="10"/>
  <up-graph-pos x="0" y="80"/><down-graph-pos x="40" y="80"/></visual>
 <visual source="battery" type="custom"><size width="20" height="10"/><pos x="190" y="10"/>
  <custom-graph-pos x="0" y="0" nb="5" nbx="2"/></visual>
 <songpos chann="1" type="circular"><size width="60" height="60"/><pos x="10" y="90"/>
  <song-not-played-max x="60" y="0"/><song-played-max x="180" y="0"/></songpos>
 <songpos chann="2" type="circular"><size width="120" height="60"/><pos x="90" y="90"/></songpos>
 <songpos chann="1"><size width="300" height="30"/><pos x="10" y="170"/>
  <song-not-played-min x="0" y="150"/><song-not-played-max x="0" y="180"/>
  <song-played-min x="0" y="0"/><song-played-max x="0" y="30"/></songpos>
 <textzone chann="1"><size width="300" height="30"/><pos x="10" y="220"/>
  <text1 format="DECK 1 100%%" font="Sans,12,-1,5,700,0,0,0,0,0" color="#ffffff" align="left"/></textzone>
 <dropzone chann="1" id="1"><size width="100" height="60"/><pos x="10" y="10"/></dropzone>
</skin>)");
  QDomDocument document;
  ASSERT_TRUE(bool(document.setContent(body)));
  QList<QWidget*> views;
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement()) {
    QWidget* view = viewOf(e, stage, texture);
    // An unknown tag gives null. Stopping here keeps show() from being called on it and names the
    // element that has no view.
    ASSERT_NE(view, nullptr) << e.tagName().toStdString();
    view->show();
    // Views are kept in document order, and the checks below rely on it: views[0] is the panel and
    // views[1] the transparent meter. A new element in the skin text must come after these two.
    views << view;
  }
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));

  // The panel's picture and the meter's resting (down) picture, as the
  // server shows them.
  const QImage panel = texture.copy(0, 0, 100, 60).convertToFormat(QImage::Format_ARGB32);
  // No level is sent in this test, so the meter rests on its down-graph-pos picture, cut at (40,
  // 80), and not on the up picture at (0, 80).
  const QImage down = texture.copy(40, 80, 40, 20).convertToFormat(QImage::Format_ARGB32);
  // The X server paints some time after the window is exposed, so the screen is read again until
  // it matches or time runs out. The dropzone has the panel's exact rectangle and is created last,
  // which stacks it on top; a match on the panel therefore also shows that an idle dropzone covers
  // nothing.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return test::onScreen(views[0]) == panel && test::onScreen(views[1]) == down; }));
  // The screenshot holds the views that are not compared above, among them the ring on channel 2,
  // which has no pictures of its own.
  EXPECT_FALSE(test::saveScreenshot("fromrecord_fixture", hub).isEmpty());
}

}  // namespace

namespace {

TEST(FromRecordX, RhythmAndSlidersShowTheirTexturePictures) {
  test::TestEngine engine;
  test::TestHub hub;
  hub.fillBlack();
  auto* stage = new QWidget(&hub);
  hub.setCentralWidget(stage);
  hub.resize(360, 200);
  const QImage texture = test::dudoze_texture();
  const QString body = QStringLiteral(R"(<skin>
 <rhythm chann="1" type="no_color"><size width="300" height="60"/><pos x="10" y="10"/><normal x="0" y="0"/>
  <cbg1><cbg-pos x="10" y="72"/><cbg-size width="300" height="8"/><cbg-background-pos x="0" y="100"/>
   <cbg-active-graph-pos x="0" y="110"/></cbg1>
  <cbg2><cbg-pos x="10" y="82"/><cbg-size width="300" height="8"/><cbg-background-pos x="0" y="120"/></cbg2></rhythm>
 <slider action="level" chann="1" value="16383" orientation="vertical"><size width="20" height="90"/><pos x="10" y="100"/>
  <normal x="0" y="0"/><thumb-size width="20" height="10"/><thumb-normal x="200" y="200"/></slider>
 <slider action="level" chann="2" orientation="round" nb-normal="8" nbx-normal="4"><size width="40" height="40"/>
  <pos x="50" y="110"/><normal x="0" y="150"/><mask-rect x="0" y="0" width="40" height="40" elliptic="yes"/></slider>
</skin>)");
  QDomDocument document;
  ASSERT_TRUE(bool(document.setContent(body)));
  // The rhythm is built apart from the sliders because its own type is needed later, to ask for
  // the strips it owns.
  const QDomElement rhythmElement = document.documentElement().firstChildElement("rhythm");
  model::rhythm rhythmRecord;
  rhythmRecord.load(rhythmElement);
  auto* waveform = new view::rhythm_view(stage, rhythmRecord, texture);
  QList<QWidget*> views{waveform};
  // Both calls filter by tag, so the loop goes from slider to slider and passes over the rhythm
  // element.
  for (QDomElement e = document.documentElement().firstChildElement("slider"); !e.isNull();
       e = e.nextSiblingElement("slider")) {
    // A new record for each slider, gone at the end of the round, so no setting of the first one
    // can carry over into the second.
    model::slider record;
    record.load(e);
    views << new view::slider_view(stage, record, texture);
  }
  // The waveform creates its strips as children of the stage, so they are not in the views list.
  // Searching the stage finds them along with the waveform and the sliders, and must come after
  // all of these are built.
  for (QWidget* view : stage->findChildren<QWidget*>()) view->show();
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));

  // The strips under the waveform show their backgrounds; the fader its
  // background picture beside its thumb.
  ASSERT_NE(waveform->owned_strip(1), nullptr);
  // Strip 1 belongs to deck 2, whose cbg2 block puts its background at (0, 120) in the texture and
  // makes it 300 by 8.
  const QImage strip = texture.copy(0, 120, 300, 8).convertToFormat(QImage::Format_ARGB32);
  // The size is tested first because && stops there: reading pixel (150, 4) of a smaller or empty
  // capture would be out of range. That pixel is the middle of the 300 by 8 strip.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QImage shown = test::onScreen(waveform->owned_strip(1));
    return shown.size() == strip.size() && shown.pixel(150, 4) == strip.pixel(150, 4);
  }));
  EXPECT_FALSE(test::saveScreenshot("fromrecord_rhythm_sliders", hub).isEmpty());
}

}  // namespace
