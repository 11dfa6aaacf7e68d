// The button and logo records: element text in, fields, saved text and
// property lists out, a round trip per row, and what set_property refuses.
#include <gtest/gtest.h>

#include "skin/model/button.h"
#include "skin/model/logo.h"
#include "tests/skin/model/recordrows.h"

namespace {

using namespace dj;
using namespace dj::model;
using dj::test::listed_entries;
using dj::test::loaded_record;
using dj::test::record_row;
using dj::test::run_record_rows;
using dj::test::saved_record;

// The cast is unchecked, so it relies on the kind passed along being button's. The tests that call
// this end by releasing the record they get.
button* loaded_button(const QString& xml) {
  return static_cast<button*>(loaded_record(button::kKind, xml));
}

// A row holds the element text, checks on the loaded record, and the text expected after saving,
// or nullptr where none is given. The rows ending in false load something the saved text does not
// carry: a half-given point, a missing value, a caption with an empty format, or the elliptic flag
// of an invalid rectangle.
TEST(ButtonRecord, Elements) {
  run_record_rows<button>({
      // Older picture names are read only when the current one gives exactly (-1, -1).
      {R"(<button value="0"><up x="5" y="6"/><over x="1" y="1"/><down x="2" y="2"/><clipmask x="3" y="3"/></button>)",
       [](const button& b) {
         // up, over, down and clipmask land in the same fields as normal, hover, pressed and mask.
         // The expected text uses the current names, so a load followed by a save renames them.
         EXPECT_EQ(b.normal, QPoint(5, 6));
         EXPECT_EQ(b.hover, QPoint(1, 1));
         EXPECT_EQ(b.pressed, QPoint(2, 2));
         EXPECT_EQ(b.mask, QPoint(3, 3));
       },
       "<button action=nothing chann=default value=0<normal x=5 y=6><hover x=1 y=1>"
       "<pressed x=2 y=2><mask x=3 y=3>>"},
      // A point with one negative coordinate names no picture and is not written.
      {R"(<button><normal x="7" y="8"/><up x="5" y="6"/><hover x="3" y="-1"/><over x="9" y="9"/></button>)",
       [](const button& b) {
         // up is ignored because normal is present. over is ignored too: (3, -1) is not exactly
         // (-1, -1), so it blocks the fallback even though saving drops it.
         EXPECT_EQ(b.normal, QPoint(7, 8));
         EXPECT_EQ(b.hover, QPoint(3, -1));
       },
       "<button action=nothing chann=default value=0<normal x=7 y=8>>", false},
      // Every picture, relative coordinates against the button's position.
      {R"(<button value="0"><pos x="100" y="50"/><selected x="+10" y="+5"/><seleted-hover x="1" y="2"/>
          <seleted-pushed x="3" y="4"/><custom x="5" y="6"/><deck-mask x="7" y="8"/></button>)",
       [](const button& b) {
         // A leading plus makes a coordinate an offset from pos: 100 + 10 = 110 and 50 + 5 = 55.
         // The plain numbers of the other children are taken as they are.
         EXPECT_EQ(b.selected, QPoint(110, 55));
         EXPECT_EQ(b.selected_hover, QPoint(1, 2));
         EXPECT_EQ(b.selected_pressed, QPoint(3, 4));
         EXPECT_EQ(b.custom, QPoint(5, 6));
         EXPECT_EQ(b.deck_mask, QPoint(7, 8));
       },
       "<button action=nothing chann=default value=0<pos x=100 y=50><selected x=110 y=55>"
       "<seleted-hover x=1 y=2><seleted-pushed x=3 y=4><custom x=5 y=6><deck-mask x=7 y=8>>"},
      // Bindings: an unknown action gives 0; "chan" when "chann" is empty; a
      // gesture value is written again only when it differs.
      {R"(<button action="no_such_action" chann="" chan="2" value="5" leftclick="5" rightclick="+1"/>)",
       [](const button& b) {
         EXPECT_EQ(b.bindings.main.action, UI_nothing);
         EXPECT_EQ(b.bindings.main.channel, 2);
         EXPECT_EQ(b.bindings.main.value.kind, CV_set);
         EXPECT_EQ(b.bindings.left_click.channel, 2);
         EXPECT_EQ(b.bindings.right_click.value.kind, CV_increment);
         // dblclick is not given, so it takes the main value 5. The saved text omits both
         // leftclick and dblclick because they equal value, and keeps rightclick because +1 is an
         // increment, not a set value.
         EXPECT_EQ(b.bindings.double_click.value.value, 5);
       },
       "<button action=nothing chann=2 rightclick=+1 value=5>"},
      {R"(<button action="play_pause" chann="active" value="0 temporary"/>)",
       [](const button& b) {
         EXPECT_EQ(b.bindings.main.action, UI_play_pause);
         // The word active is held as channel -1 and is written back as the word, not as the
         // number.
         EXPECT_EQ(b.bindings.main.channel, -1);
         // The temporary suffix is part of the value, so a gesture that falls back to the main
         // value gets it too.
         EXPECT_TRUE(b.bindings.double_click.value.temporary);
       },
       "<button action=play_pause chann=active value=0 temporary>"},
      // Without a caption the constructor's flags stay; with one, resetcounter
      // is off whatever it says, and scroll and capslock are on unless "no".
      // A missing "value" is a set value of 0 without text; it is written "0".
      {R"(<button/>)",
       [](const button& b) {
         EXPECT_TRUE(b.caption.resetcounter);
         EXPECT_FALSE(b.caption.capslock);
         EXPECT_TRUE(b.caption.format.isNull());
         EXPECT_EQ(b.bindings.main.value.kind, CV_set);
       },
       "<button action=nothing chann=default value=0>", false},
      {R"(<button value="0"><text format="%bpm" resetcounter="yes" dx="4" dy="-2" width="30" color="#102030" align="left"/></button>)",
       [](const button& b) {
         EXPECT_FALSE(b.caption.resetcounter);
         EXPECT_TRUE(b.caption.scroll);
         EXPECT_TRUE(b.caption.capslock);
         EXPECT_EQ(b.caption.dx, 4);
         EXPECT_EQ(b.caption.dy, -2);
         EXPECT_EQ(b.caption.width, 30);
         EXPECT_EQ(b.caption.align, 0);
         EXPECT_EQ(b.caption.color, QColor("#102030"));
       },
       nullptr},
      {R"(<button value="0"><text format="x" scroll="NO" capslock="No" align="Left" width="abc"/></button>)",
       [](const button& b) {
         EXPECT_FALSE(b.caption.scroll);
         EXPECT_FALSE(b.caption.capslock);
         // align is matched by exact case, unlike the "no" of the two flags: left gives 0 in the
         // row above, while Left is not recognised and ends at 2, the value a caption without
         // align also gets.
         EXPECT_EQ(b.caption.align, 2);
         EXPECT_EQ(b.caption.width, 0);
       },
       nullptr},
      // An empty caption writes no "text" child at all.
      {R"(<button value="0"><text format="" dx="3" color="#ffffff" size="20"/></button>)",
       [](const button& b) { EXPECT_EQ(b.caption.dx, 3); },
       "<button action=nothing chann=default value=0>", false},
      // A 1-pixel mask rectangle is valid and is written, with its "elliptic".
      {R"(<button value="0"><mask-rect x="2" y="3" width="1" height="1" elliptic="YES"/></button>)",
       [](const button& b) {
         // QRect's right edge is left + width - 1. Width 1 gives 2 + 1 - 1 = 2, equal to left,
         // which still counts as valid.
         EXPECT_EQ(b.mask_rect, QRect(2, 3, 1, 1));
         EXPECT_TRUE(b.elliptic);
       },
       "<button action=nothing chann=default value=0"
       "<mask-rect elliptic=yes height=1 width=1 x=2 y=3>>"},
      {R"(<button value="0"><mask-rect x="0" y="0" width="0" height="4" elliptic="yes"/></button>)",
       [](const button& b) {
         // Width 0 gives a right edge of 0 + 0 - 1 = -1, before the left edge, so the rectangle is
         // invalid despite its height of 4. The flag is read all the same, but it is saved on the
         // rectangle's element and disappears with it.
         EXPECT_FALSE(b.mask_rect.isValid());
         EXPECT_TRUE(b.elliptic);
       },
       "<button action=nothing chann=default value=0>", false},
  });
}

// size and weight come back as part of one font string, so the caption is checked attribute by
// attribute and the font after QFont has parsed it.
TEST(ButtonRecord, CaptionSavedWithItsPlacement) {
  button* b = loaded_button(
      R"(<button><text format="%title" dx="4" dy="5" width="60" size="14" weight="Bold" align="right" scroll="no"/></button>)");
  QDomDocument document;
  const QDomElement text = b->save(document).firstChildElement("text");
  ASSERT_FALSE(text.isNull());
  EXPECT_EQ(text.attribute("dx"), "4");
  EXPECT_EQ(text.attribute("dy"), "5");
  EXPECT_EQ(text.attribute("width"), "60");
  EXPECT_EQ(text.attribute("align"), "right");
  EXPECT_EQ(text.attribute("scroll"), "no");
  EXPECT_EQ(text.attribute("capslock"), "yes");
  EXPECT_FALSE(text.hasAttribute("resetcounter"));
  EXPECT_FALSE(text.hasAttribute("color"));  // unset: not written as black
  QFont font;
  // If the string could not be read, the checks below would look at a font that did not come from
  // it, so the test stops here.
  ASSERT_TRUE(font.fromString(text.attribute("font")));
  EXPECT_EQ(font.pixelSize(), 14);
  EXPECT_EQ(font.weight(), QFont::Bold);
  b->release();
}

TEST(ButtonRecord, PropertyList) {
  button* b = loaded_button(
      R"(<button action="loop" chann="1" value="+2" dblclick="string text">
         <size width="40" height="20"/><pos x="1" y="2"/><normal x="0" y="0"/>
         <mask-rect x="0" y="0" width="4" height="4"/>
         <text format="%t" dx="1" dy="2" width="3" color="#ff0000"/></button>)");
  const QStringList lines = listed_entries(*b);
  // The main +2 is listed as 4 with the number 2. leftclick and rightclick are missing from the
  // element, so their entries repeat it, while dblclick has its own text and the number 0.
  // Pictures that were not given are listed as (-1,-1), although saving leaves them out.
  const QStringList expected = {
      "action=" + QString::number(UI_loop),
      "chann=1",
      "value=4",
      " value-int=2?4",
      " value-int=2?5",
      " value-int=2?6",
      " value-string=2?7",
      " temporary=false",
      "leftclick-value=4",
      " leftclick-value-int=2?4",
      " leftclick-value-int=2?5",
      " leftclick-value-int=2?6",
      " leftclick-value-string=2?7",
      " leftclick-temporary=false",
      "rightclick-value=4",
      " rightclick-value-int=2?4",
      " rightclick-value-int=2?5",
      " rightclick-value-int=2?6",
      " rightclick-value-string=2?7",
      " rightclick-temporary=false",
      "dblclick-value=7",  // a string is listed as 7
      " dblclick-value-int=0?4",
      " dblclick-value-int=0?5",
      " dblclick-value-int=0?6",
      " dblclick-value-string=string text?7",
      " dblclick-temporary=false",
      "size=40x20",
      " pos=(1,2)",
      " normal=(0,0)",
      " hover=(-1,-1)",
      " pressed=(-1,-1)",
      " selected=(-1,-1)",
      " seleted-hover=(-1,-1)",
      " seleted-pushed=(-1,-1)",
      " custom=(-1,-1)",
      " mask=(-1,-1)",
      " deck-mask=(-1,-1)",
      "mask-rect=[0,0 4x4]",
      " elliptic=false",
      "format=%t",
      " dx=1",
      " dy=2",
      " textwidth=3",
      " font=" + b->caption.font.toString(),
      " color=#ff0000",
      " align=2",
      " scroll=true",
      " resetcounter=false",
      " capslock=true",
  };
  // Joining the lines into one text lets gtest show a mismatch as a line-by-line difference.
  EXPECT_EQ(lines.join('\n').toStdString(), expected.join('\n').toStdString());
  // The indexes follow the order above: entry 0 is action and entry 2 is value, whose 8 choices
  // are numbered 0 to 7.
  const QList<property_entry> entries = b->property_list();
  ASSERT_TRUE(entries[0].enumeration);
  EXPECT_EQ(entries[0].attributes[0].second.toStringList().size(), kActionCount);
  EXPECT_EQ(entries[2].attributes[0].second.toStringList().size(), 8);
  b->release();
}

TEST(ButtonRecord, SetPropertyRefusesValuesOutsideItsTables) {
  button* b =
      loaded_button(R"(<button action="loop" value="3"><text format="x" align="left"/></button>)");
  // kActionCount is one past the last index, which is accepted further down.
  b->set_property("action", kActionCount);
  b->set_property("action", -1);
  // A plain conversion of this text to int would give 0, the number of the nothing action, so a
  // failed conversion has to be told apart from a real 0.
  b->set_property("action", "abc");
  b->set_property("align", 3);
  b->set_property("align", -1);
  b->set_property("value", 11);
  b->set_property("leftclick-value", -2);
  EXPECT_EQ(b->bindings.main.action, UI_loop);
  EXPECT_EQ(b->bindings.left_click.action, UI_loop);
  EXPECT_EQ(b->caption.align, 0);
  EXPECT_EQ(b->bindings.main.value.kind, CV_set);
  EXPECT_EQ(b->bindings.left_click.value.kind, CV_set);
  // The last action of the table is accepted, and saves its name.
  b->set_property("action", kActionCount - 1);
  // The gestures share the action, so double_click shows the new one as well.
  EXPECT_EQ(int(b->bindings.double_click.action), kActionCount - 1);
  QDomDocument document;
  EXPECT_EQ(b->save(document).attribute("action"), action_name(kActionCount - 1));
  b->release();
}

// A gesture follows a change of the main value while it equals that value, and keeps its own once
// it differs. The steps build on one another, so their order matters.
TEST(ButtonRecord, SetPropertyCarriesTheMainValueToEqualGestures) {
  button* b = loaded_button(R"(<button action="loop" chann="1" value="3" rightclick="+1"/>)");
  b->set_property("value-int", 5);
  EXPECT_EQ(b->bindings.main.value.value, 5);
  EXPECT_EQ(b->bindings.left_click.value.value, 5);
  EXPECT_EQ(b->bindings.double_click.value.value, 5);
  EXPECT_EQ(b->bindings.right_click.value.kind, CV_increment);  // its own value stays
  EXPECT_EQ(b->bindings.right_click.value.value, 1);
  // A gesture name changes only its own binding.
  b->set_property("leftclick-temporary", true);
  // left_click now differs from the main value by this flag alone, which is enough to stop it
  // following later changes.
  EXPECT_TRUE(b->bindings.left_click.value.temporary);
  EXPECT_FALSE(b->bindings.main.value.temporary);
  b->set_property("value", 7);  // listed as 7, stored as a string
  EXPECT_EQ(b->bindings.main.value.kind, CV_string);
  EXPECT_EQ(b->bindings.double_click.value.kind, CV_string);
  // double_click still equalled the main value and became a string with it; left_click did not, so
  // it stays a set value.
  EXPECT_EQ(b->bindings.left_click.value.kind, CV_set);
  // The channel has no such comparison: right_click gets it although its value differs.
  b->set_property("chann", 2);
  EXPECT_EQ(b->bindings.right_click.channel, 2);
  // Caption and picture names.
  b->set_property("textwidth", 44);
  b->set_property("color", "not a colour");
  b->set_property("font", QFont("Sans", 9));
  b->set_property("seleted-pushed", QPoint(4, 5));
  b->set_property("elliptic", true);
  EXPECT_EQ(b->caption.width, 44);
  EXPECT_FALSE(b->caption.color.isValid());
  // QFont("Sans", 9) carries a point size, whereas the size attribute of a text element sets
  // pixels.
  EXPECT_EQ(b->caption.font.pointSize(), 9);
  EXPECT_EQ(b->selected_pressed, QPoint(4, 5));
  EXPECT_TRUE(b->elliptic);
  b->release();
}

TEST(ButtonRecord, CloneCopiesEveryField) {
  button* b = loaded_button(
      R"(<button action="loop" value="3" rightclick="+1"><normal x="1" y="2"/><text format="x" dx="3"/></button>)");
  control* copy = b->clone();
  // The copy starts a count of its own, so both records need a release.
  EXPECT_EQ(copy->reference_count(), 1);
  EXPECT_EQ(saved_record(*copy), saved_record(*b));
  // The saved text leaves out pictures at (-1, -1); the property list shows them, so it also
  // covers fields the first comparison cannot see.
  EXPECT_EQ(listed_entries(*copy), listed_entries(*b));
  copy->release();
  b->release();
}

TEST(LogoRecord, Elements) {
  // graph-pos is read against pos: x is 5 + 10 = 15, while y is absolute and stays 0.
  run_record_rows<logo>({
      {R"(<logo><size width="60" height="30"/><pos x="5" y="6"/><graph-pos x="+10" y="0"/></logo>)",
       [](const logo& l) { EXPECT_EQ(l.picture, QPoint(15, 0)); },
       "<logo <size height=30 width=60><pos x=5 y=6><graph-pos x=15 y=0>>"},
      {R"(<logo><graph-pos x="-1" y="-1"/></logo>)",
       [](const logo& l) { EXPECT_EQ(l.picture, QPoint(-1, -1)); }, "<logo >"},
      {R"(<logo><graph-pos x="4" y="-1"/></logo>)",
       [](const logo& l) { EXPECT_EQ(l.picture, QPoint(4, -1)); }, "<logo >", false},
  });
  control* l = loaded_record(logo::kKind, "<logo/>");
  EXPECT_EQ(listed_entries(*l), QStringList({"size=-1x-1", " pos=(-1,-1)", " graph-pos=(-1,-1)"}));
  l->set_property("graph-pos", QPoint(3, 4));
  EXPECT_EQ(static_cast<logo*>(l)->picture, QPoint(3, 4));
  l->release();
}

}  // namespace
