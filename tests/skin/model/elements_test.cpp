// The drop-zone, scratch, song-position, text-zone, visual, rhythm,
// browser, slider and two-axis slider records:
// element text in, fields, saved text and property lists out, and a round
// trip per record.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QRegularExpression>
#include <climits>
#include <functional>

#include "skin/model/browser.h"
#include "skin/model/button.h"
#include "skin/model/childforms.h"
#include "skin/model/dropzone.h"
#include "skin/model/elementfactory.h"
#include "skin/model/grabzone.h"
#include "skin/model/rhythm.h"
#include "skin/model/scratch.h"
#include "skin/model/slider.h"
#include "skin/model/slider2d.h"
#include "skin/model/songpos.h"
#include "skin/model/textzone.h"
#include "skin/model/visual.h"
#include "tests/skin/model/describedelement.h"
#include "tests/support/qtprinters.h"

namespace {

using namespace dj;
using namespace dj::model;
using dj::test::described;

// Points, sizes and rectangles are spelled out by hand because QVariant::toString() gives an empty
// string for them, which would make different values compare equal. QSize(-1, -1) comes out as
// "-1x-1" and QPoint(-1, -1) as "(-1,-1)". The expected lists below depend on these exact shapes.
QString text_of(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QPoint:
      return QString("(%1,%2)").arg(value.toPoint().x()).arg(value.toPoint().y());
    case QMetaType::QSize:
      return QString("%1x%2").arg(value.toSize().width()).arg(value.toSize().height());
    case QMetaType::QRect: {
      const QRect r = value.toRect();
      return QString("[%1,%2 %3x%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QColor:
      // QColor::name() gives "#000000" for an invalid colour, the same as for black, so an unset
      // colour needs a word of its own.
      return value.value<QColor>().isValid() ? value.value<QColor>().name() : "invalid";
    case QMetaType::QFont:
      return value.value<QFont>().toString();
    default:
      return value.toString();
  }
}

// Entries as lines "name=value", sub-entries indented, conditions after "?".
void flatten(const QList<property_entry>& entries, int depth, QStringList& out) {
  for (const property_entry& entry : entries) {
    // The indent is one space per level and is part of the line. Expected strings such as "
    // pos=(-1,-1)" and patterns such as "^format" use it to tell a sub-entry from a top-level one.
    QString line = QString(depth, u' ') + entry.name + "=" + text_of(entry.value);
    // Condition kind 1 alone is marked. An entry with another kind of condition reads the same as
    // one with none.
    if (entry.condition_kind == 1) line += "?" + entry.condition_value.toString();
    out << line;
    // Sub-entries follow their parent at once, before its next sibling, so a comparison of the
    // lines also checks nesting and order.
    flatten(entry.sub_entries, depth + 1, out);
  }
}
QStringList listed(const control& record) {
  QStringList out;
  flatten(record.property_list(), 0, out);
  return out;
}

// The caller owns the returned record and must end it with release(). The factory's result is used
// without a null check, so the kind has to be one the factory knows.
control* loaded(int kind, const QString& xml) {
  QDomDocument document;
  // A gtest ASSERT cannot be used in a function that returns a value. Malformed XML is therefore
  // reported with its text, and loading goes on with whatever root element the document has.
  EXPECT_TRUE(bool(document.setContent(xml))) << qPrintable(xml);
  control* record = element_factory(kind);
  record->load(document.documentElement());
  return record;
}

// The element is described without being appended to the document, which serves save() as the
// maker of nodes and lives until the text has been built.
QString saved(const control& record) {
  QDomDocument document;
  return described(record.save(document));
}

// Load, save, load again: the same property list and the same saved text.
void expectRoundTrip(int kind, const QString& xml) {
  control* first = loaded(kind, xml);
  QDomDocument document;
  // The saved element becomes the root of a document, which is then written out and parsed again.
  // The second load thus reads real XML text, with escaping and number formatting included,
  // instead of the nodes that save() built.
  document.appendChild(first->save(document));
  control* second = loaded(kind, document.toString());
  // Comparing the property lists catches a value lost in the saved form. Comparing the saved texts
  // catches a form that changes on each save. Joining the lines into one std::string lets gtest
  // print both sides readably.
  EXPECT_EQ(listed(*second).join('\n').toStdString(), listed(*first).join('\n').toStdString());
  EXPECT_EQ(saved(*second).toStdString(), saved(*first).toStdString());
  first->release();
  second->release();
}

// One table case for a record type R. The texts are plain pointers, so a text built at run time,
// like firstSaved in the rhythm test, must live in a variable that outlasts the run() call.
template <class R>
struct row {
  const char* xml;
  // Called right after the load and before the save, so it sees the fields as the element text set
  // them. An ASSERT in it leaves the lambda, not the whole test.
  std::function<void(const R&)> check;
  const char* saved = nullptr;  // the element as described(); null: not checked
  bool lossless = true;         // false where the form itself drops a value
};

// The cast to R holds as long as the factory makes an R for R::kKind. Every case is loaded,
// checked, optionally compared with its saved text and released. The round trip then starts again
// from the XML with records of its own.
template <class R>
void run(const std::vector<row<R>>& rows) {
  for (const auto& r : rows) {
    // Failures inside the check lambda or the round trip would otherwise point at shared code, so
    // the trace adds the XML of the case at hand.
    SCOPED_TRACE(r.xml);
    control* record = loaded(R::kKind, QString::fromUtf8(r.xml));
    r.check(*static_cast<R*>(record));
    if (r.saved) {
      EXPECT_EQ(saved(*record).toStdString(), r.saved);
    }
    record->release();
    if (r.lossless) expectRoundTrip(R::kKind, QString::fromUtf8(r.xml));
  }
}

TEST(DropAndGrabZones, Elements) {
  run<dropzone>({
      {R"(<dropzone chann="" chan="2" id="7"><size width="30" height="20"/><pos x="1" y="2"/></dropzone>)",
       [](const dropzone& d) {
         // An empty "chann" gives way to the older "chan", so the channel is 2. The save writes it
         // under "chann" alone.
         EXPECT_EQ(d.channel, 2);
         EXPECT_EQ(d.id, 7);
       },
       "<dropzone chann=2 id=7<size height=20 width=30><pos x=1 y=2>>"},
      {R"(<dropzone chann="Active"/>)", [](const dropzone& d) { EXPECT_EQ(d.channel, 0); },
       "<dropzone chann=default id=0>"},
      {R"(<dropzone chann="active" id="x"/>)",
       [](const dropzone& d) {
         // Channel names are case-sensitive: "active" is -1, while "Active" in the case before
         // falls back to 0 and is saved as "default". The id "x" is no number and reads as 0.
         EXPECT_EQ(d.channel, -1);
         EXPECT_EQ(d.id, 0);
       },
       "<dropzone chann=active id=0>"},
  });
  // A bare element shows the unset values: -1 for size and position, 0 for id and channel. As the
  // saved texts above show, an unset size or position is left out of the element.
  control* zone = loaded(dropzone::kKind, "<dropzone/>");
  EXPECT_EQ(listed(*zone), QStringList({"id=0", "size=-1x-1", " pos=(-1,-1)", "chann=0"}));
  zone->release();
  // A grab zone saves no attributes at all when bare. The space before ">" in the expected text
  // comes from the way described() lays out an element.
  run<grabzone>({{"<grabzone/>", [](const grabzone& g) { EXPECT_EQ(g.geometry().width(), -1); },
                  "<grabzone >"}});
}

TEST(ScratchRecord, Elements) {
  // "mousemask" stands in for "mask" when that is missing and is saved as "mask". With both
  // present, as in the second case, "mask" wins with (1,2). In the last case the rectangle 0 wide
  // is not saved and takes its "elliptic" with it, hence the false at its end.
  run<scratch>({
      {R"(<scratch chann="1"><mousemask x="5" y="7"/></scratch>)",
       [](const scratch& s) { EXPECT_EQ(s.mask, QPoint(5, 7)); },
       "<scratch chann=1<mask x=5 y=7>>"},
      {R"(<scratch><mask x="1" y="2"/><mousemask x="5" y="7"/></scratch>)",
       [](const scratch& s) { EXPECT_EQ(s.mask, QPoint(1, 2)); }},
      {R"(<scratch><mask-rect x="1" y="1" width="0" height="4" elliptic="YES"/>
                   <mouserect x="2" y="3" width="4" height="5"/></scratch>)",
       [](const scratch& s) {
         // The "mask-rect" is 0 wide and so not valid, which lets "mouserect" supply the
         // rectangle. The elliptic flag still comes from "mask-rect", and "YES" counts in capitals
         // too. The save merges both into one "mask-rect".
         EXPECT_EQ(s.mask_rect, QRect(2, 3, 4, 5));
         EXPECT_TRUE(s.elliptic);
       },
       "<scratch chann=default<mask-rect elliptic=yes height=5 width=4 x=2 y=3>>"},
      {R"(<scratch><mask-rect x="1" y="1" width="0" height="4" elliptic="yes"/></scratch>)",
       [](const scratch& s) { EXPECT_FALSE(s.mask_rect.isValid()); }, "<scratch chann=default>",
       false},
  });
  control* record = loaded(scratch::kKind, "<scratch/>");
  EXPECT_EQ(listed(*record), QStringList({"size=-1x-1", " pos=(-1,-1)", " mask=(-1,-1)", "chann=0",
                                          "mask-rect=[0,0 0x0]", " elliptic=false"}));
  record->release();
}

TEST(SongPositionRecord, Elements) {
  // Type names are matched with their case: "Circular" stays at 0, while "circular" in the next
  // case gives 1.
  run<songpos>({
      {R"(<songpos type="Circular"/>)", [](const songpos& s) { EXPECT_EQ(s.type, 0); }},
      {R"(<songpos type="circular" chan="2"><song-played-max x="-1" y="-1"/>
                   <volumeselected x="4" y="5"/><song-not-played-min x="0" y="-1"/></songpos>)",
       [](const songpos& s) {
         EXPECT_EQ(s.type, 1);
         // A "song-played-max" at (-1,-1) counts as missing, so the older "volumeselected"
         // supplies (4,5). The "song-not-played-min" at (0,-1) does not appear in the saved text,
         // so this case is no lossless one.
         EXPECT_EQ(s.song_played_max, QPoint(4, 5));
         // Loading without a cue size sets it to -1x-1. That differs from a freshly constructed
         // record, which starts at 15x15 as checked further down.
         EXPECT_EQ(s.cue_size, QSize(-1, -1));
       },
       "<songpos chann=2 type=circular<song-played-max x=4 y=5>>", false},
      {R"(<songpos><pos x="100" y="50"/><cues><size width="12" height="12"/><up x="+1" y="2"/>
                   <over x="3" y="4"/><clipmask x="7" y="8"/></cues></songpos>)",
       [](const songpos& s) {
         EXPECT_EQ(s.cue_size, QSize(12, 12));
         // A leading plus makes a coordinate relative to the record's own position: "+1" with pos
         // x 100 gives 101, while the unsigned "2" stays 2. The save writes the absolute result,
         // so a second load must not add the position again.
         EXPECT_EQ(s.cue_normal, QPoint(101, 2));
         EXPECT_EQ(s.cue_hover, QPoint(3, 4));
         EXPECT_EQ(s.cue_pushed, kNoPoint);
         EXPECT_EQ(s.cue_mask, QPoint(7, 8));
       },
       "<songpos chann=default type=waveform<pos x=100 y=50><cue-size height=12 width=12>"
       "<cue-normal x=101 y=2><cue-hover x=3 y=4><cue-mask x=7 y=8>>"},
      {R"(<songpos><cue-size width="0" height="10"/><down x="1" y="1"/>
                   <pos-indicator-size width="3" height="20"/><pos-indicator x="9" y="9"/></songpos>)",
       [](const songpos& s) {
         // A size with a zero side is kept on load but not written, so the round trip would lose
         // it. "down" directly under the element, outside "cues", is read as the
         // song-not-played-min point.
         EXPECT_EQ(s.cue_size, QSize(0, 10));
         EXPECT_EQ(s.song_not_played_min, QPoint(1, 1));
       },
       "<songpos chann=default type=waveform<song-not-played-min x=1 y=1>"
       "<pos-indicator-size height=20 width=3><pos-indicator x=9 y=9>>",
       false},
  });
  songpos fresh;
  EXPECT_EQ(fresh.cue_size, QSize(15, 15));
  fresh.set_property("type", 3);  // no name to write: refused
  EXPECT_EQ(fresh.type, 0);
  fresh.set_property("type", 2);
  EXPECT_EQ(fresh.type, 2);
  const QList<property_entry> entries = fresh.property_list();
  // The entry is looked up in a named list, which has to stay alive while the pointer is used.
  const property_entry* type = property_entry::find(entries, "type");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->enumeration);
  // The first attribute of an enumeration entry holds its names in order, and the stored number is
  // the index: "circular" at 1 matches the type loaded above. With three names, 2 is the last
  // value accepted and 3 is refused.
  EXPECT_EQ(type->attributes[0].second.toStringList(),
            QStringList({"waveform", "circular", "waveform_color"}));
  EXPECT_EQ(property_entry::find(entries, "pos-indicator")->value, QVariant(kNoPoint));
}

TEST(TextZoneRecord, Elements) {
  run<textzone>({
      {R"(<textzone chann="-1"/>)",
       [](const textzone& t) {
         EXPECT_EQ(t.channel, -1);
         // The record holds five text lines even when the element names none. This stops the
         // lambda before the loop if the count is wrong.
         ASSERT_EQ(t.formats.size(), 5);
         for (const text_format& f : t.formats) {
           EXPECT_TRUE(f.format.isEmpty());
           // These are the values of a line the element does not mention: align 2, with scroll and
           // resetcounter on. Text that is not understood falls back to them in a later case.
           EXPECT_EQ(f.align, 2);
           EXPECT_TRUE(f.scroll);
           EXPECT_TRUE(f.resetcounter);
         }
       },
       "<textzone capslock=no chann=active editable=no>"},
      {R"(<textzone editable="YES" capslock="x"><text format="old"/><text1 format="new"/>
                   <text format="never second"/><mask x="-1" y="5"/></textzone>)",
       [](const textzone& t) {
         EXPECT_TRUE(t.editable);
         EXPECT_FALSE(t.capslock);
         EXPECT_EQ(t.formats[0].format, "new");
         EXPECT_TRUE(t.formats[1].format.isEmpty());
         EXPECT_EQ(t.mask, QPoint(-1, 5));
       },
       nullptr, false},
      {R"(<textzone><text format="only"/></textzone>)",
       [](const textzone& t) { EXPECT_EQ(t.formats[0].format, "only"); }},
      {R"(<textzone><text1 format="a" align="Right" scroll="NO" resetcounter="false" weight="BOLD"
                   size="0" color="red"/><text3 format="%title" align="right" color="nonsense" size="x"/>
                   </textzone>)",
       [](const textzone& t) {
         EXPECT_EQ(t.formats[0].align, 2);
         EXPECT_FALSE(t.formats[0].scroll);
         // "NO" switches scroll off, but "false" is not taken as a no, so resetcounter keeps its
         // default of true.
         EXPECT_TRUE(t.formats[0].resetcounter);
         EXPECT_EQ(t.formats[0].font.weight(), QFont::Bold);
         // A size of 0 is ignored and the default font's pixel size stays. The test compares with
         // QFont() because that default depends on the platform.
         EXPECT_EQ(t.formats[0].font.pixelSize(), QFont().pixelSize());
         EXPECT_EQ(t.formats[0].color, QColor(Qt::red));
         EXPECT_EQ(t.formats[2].align, 1);
         EXPECT_FALSE(t.formats[2].color.isValid());
       }},
      {R"(<textzone><mask-rect x="1" y="1" width="0" height="3" elliptic="yes"/></textzone>)",
       [](const textzone& t) {
         // The flag is read even though the rectangle is 0 wide and not valid. The save drops
         // both, so the case is marked as not lossless.
         EXPECT_FALSE(t.mask_rect.isValid());
         EXPECT_TRUE(t.elliptic);
       },
       "<textzone capslock=no chann=default editable=no>", false},
  });

  // Lines 1 and 3 are written under their own numbers.
  control* record =
      loaded(textzone::kKind,
             R"(<textzone><text1 format="one"/><text3 format="three" size="14"/></textzone>)");
  QDomDocument document;
  const QDomElement element = record->save(document);
  QStringList children;
  for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    children << c.tagName();
  // An empty line is not written, and the ones after it keep their numbers. Renumbering "text3" to
  // "text2" would move the text to another line on the next load.
  EXPECT_EQ(children, QStringList({"text1", "text3"}));
  // fromString() returns whether the text could be parsed, so this checks that the saved "font"
  // attribute is in Qt's own font format.
  EXPECT_EQ(QFont().fromString(element.firstChildElement("text3").attribute("font")), true);
  const QStringList entries = listed(*record);
  EXPECT_EQ(entries.mid(0, 8), QStringList({"size=-1x-1", " pos=(-1,-1)", " mask=(-1,-1)",
                                            "chann=0", "mask-rect=[0,0 0x0]", " elliptic=false",
                                            "editable=false", "capslock=false"}));
  // The anchor counts top-level entries alone, one for each of the five lines. The alignment of a
  // line sits below its format with an indent, as in " align3=2".
  EXPECT_EQ(entries.filter(QRegularExpression("^format")).size(), 5);
  EXPECT_TRUE(entries.contains("format3=three"));
  EXPECT_TRUE(entries.contains(" align3=2"));

  // Setting a line detaches it from a clone's.
  auto* zone = static_cast<textzone*>(record);
  control* copy = zone->clone();
  // Property names count lines from 1 and the vector from 0, so "format2" is formats[1]. The clone
  // was taken before the change and must still have an empty second line.
  zone->set_property("format2", "two");
  zone->set_property("align2", 7);  // refused: no name to write
  zone->set_property("align2", 0);
  EXPECT_EQ(zone->formats[1].format, "two");
  EXPECT_EQ(zone->formats[1].align, 0);
  EXPECT_TRUE(static_cast<textzone*>(copy)->formats[1].format.isEmpty());
  copy->release();
  record->release();

  // 64 KB formats are kept whole.
  const QString longText(64 * 1024, u'x');
  // 65536 characters is one more than a 16-bit length can hold, so a length cut to 16 bits
  // anywhere on the way would show up here.
  control* big = loaded(textzone::kKind,
                        QString(R"(<textzone><text1 format="%1"/></textzone>)").arg(longText));
  EXPECT_EQ(static_cast<textzone*>(big)->formats[0].format, longText);
  big->release();
}

TEST(VisualRecord, Elements) {
  run<visual>({
      {R"(<visual source="vumeterleft" type="linear"/>)",
       [](const visual& v) {
         // "vumeterleft" is an older name for source 4 and is saved as "level_left".
         EXPECT_EQ(v.source, 4);
         // A linear visual without an "orientation" gets 4, which is saved as "progress", together
         // with the direction "up".
         EXPECT_EQ(v.orientation, 4);
         EXPECT_EQ(v.factor, 0);
       },
       "<visual chann=default direction=up factor=0 orientation=progress source=level_left "
       "type=linear>"},
      {R"(<visual source="Level" type="rotate" factor="3"/>)",
       [](const visual& v) {
         EXPECT_EQ(v.source, 0);
         EXPECT_EQ(v.type, 3);
         // The orientation is set to 1 for a rotation but not saved, and neither is the direction.
         // The round trip passes because loading the type again gives the same value.
         EXPECT_EQ(v.orientation, 1);
       },
       "<visual chann=default factor=3 source=beat type=rotation>"},
      {R"(<visual type="custom"><down x="0" y="40" nb="0" nbx="3"/></visual>)",
       [](const visual& v) {
         // For a custom visual the older "down" element is the graphic. Its "nb" of 0 is raised to
         // 1, while "nbx" 3 is kept, and the save writes the corrected count.
         EXPECT_EQ(v.custom_graphic, QPoint(0, 40));
         EXPECT_EQ(v.frame_count, 1);
         EXPECT_EQ(v.frames_per_row, 3);
       },
       "<visual chann=default factor=0 source=beat type=custom<custom-graph-pos nb=1 nbx=3 x=0 "
       "y=40>>"},
      {R"(<visual type="onoff"><up x="1" y="2"/><down x="3" y="4"/></visual>)",
       [](const visual& v) {
         // For the on/off type the older names are crossed: "up" fills the down graphic and "down"
         // the up graphic. The newer "up-graph-pos" and "down-graph-pos" are read straight, so the
         // saved form does not swap them back.
         EXPECT_EQ(v.down_graphic, QPoint(1, 2));
         EXPECT_EQ(v.up_graphic, QPoint(3, 4));
       },
       "<visual chann=default factor=0 source=beat type=onoff<up-graph-pos x=3 y=4>"
       "<down-graph-pos x=1 y=2>>"},
      {R"(<visual type="linear" orientation="horizontal" direction="left"><up x="1" y="2"/>
                  <down x="3" y="4"/><clipmask x="5" y="6"/><deck-mask x="-1" y="0"/></visual>)",
       [](const visual& v) {
         // A linear visual reads "up" and "down" without crossing them. The "deck-mask" at x -1 is
         // missing from the saved text, so the case is not lossless.
         EXPECT_EQ(v.up_graphic, QPoint(1, 2));
         EXPECT_EQ(v.down_graphic, QPoint(3, 4));
         EXPECT_EQ(v.direction, 2);
         EXPECT_EQ(v.orientation, 0);
       },
       "<visual chann=default direction=left factor=0 orientation=horizontal source=beat "
       "type=linear"
       "<up-graph-pos x=1 y=2><down-graph-pos x=3 y=4><clipmask x=5 y=6>>",
       false},
      {R"(<visual type="length_in_circles" circle-offset="0.25">
                  <length-graph-pos x="0" y="100" width-length="8" height-length="0" nb-length="0" nbx-length="4"/>
                  <loop-graph-pos x="-1" y="0" nb-loop="9" nbx-loop="9"/></visual>)",
       [](const visual& v) {
         EXPECT_EQ(v.length_frame_width, 8);
         EXPECT_EQ(v.length_frame_height, 1);
         EXPECT_EQ(v.length_frame_count, 1);
         EXPECT_EQ(v.length_frames_per_row, 4);
         // With "loop-graph-pos" at x -1 the point is kept and saved, but its counts of 9 are not
         // taken: the frame count stays 1 and the frames per row 0. The length picture, which has
         // a valid point, gets its zero height and count raised to 1.
         EXPECT_EQ(v.loop_frame_count, 1);
         EXPECT_EQ(v.loop_frames_per_row, 0);
         EXPECT_DOUBLE_EQ(v.circle_offset, 0.25);
       },
       "<visual chann=default circle-offset=0.25 factor=0 source=beat type=length_in_circles"
       "<length-graph-pos height-length=1 nb-length=1 nbx-length=4 width-length=8 x=0 y=100>"
       "<loop-graph-pos nb-loop=1 nbx-loop=0 x=-1 y=0>>"},
  });

  visual record;
  for (const char* name : {"source", "type", "orientation", "direction"}) {
    // The entry is read within the same expression because the list is a temporary that ends with
    // the statement. Keeping the pointer for later would be unsafe.
    const int before = property_entry::find(record.property_list(), name)->value.toInt();
    // One value below the range and two above it. 21 must be out of range for all four names, so a
    // table that grows past 21 entries needs a larger number here.
    for (int refused : {-1, 21, 99}) {
      record.set_property(name, refused);
      EXPECT_EQ(property_entry::find(record.property_list(), name)->value.toInt(), before) << name;
    }
  }
  record.set_property("orientation", 4);
  EXPECT_EQ(record.orientation, 4);
  // Setting limits a count instead of refusing it: a frame count is at least 1 and frames per row
  // at least 0, the same floors that loading applies.
  record.set_property("nb-length", 0);
  record.set_property("nbx-loop", -3);
  EXPECT_EQ(record.length_frame_count, 1);
  EXPECT_EQ(record.loop_frames_per_row, 0);

  // The pictures several types share are listed under each of them.
  const QStringList entries = listed(record);
  // A single leading space means the entry sits directly below a top-level one. The up picture
  // belongs to four types, and each has its own copy in the list.
  EXPECT_EQ(entries.filter(QRegularExpression("^ up-graph-pos")).size(), 4);
  EXPECT_TRUE(entries.contains("  nb=1")) << qPrintable(entries.join('\n'));
  // The "?4" is the entry's condition value as flatten() adds it, so the position and its
  // condition are checked in one string.
  EXPECT_TRUE(entries.contains(" custom-graph-pos=(-1,-1)?4"));
  EXPECT_EQ(entries.first(), "size=80x40");
  EXPECT_EQ(entries.last(), "clipmask=(-1,-1)");
}

// Texts that read as strings only once their signs are taken off: what is
// written reads back as the same string, so the first save is already what
// every later one writes. Written as they were, "+-" read back as "-" and
// "-" as "", and an empty gesture value fell back to the main binding.
template <class R>
void expectStringValuesKept(const char* tag, const gesture_bindings& (*bindings_of)(const R&)) {
  // The attributes are pasted into an otherwise empty element. One row has the kind CV_set, and
  // that kind also tells the loop below to check the gesture values, so another such row would
  // need the same gestures.
  struct value_case {
    const char* attributes;
    int kind;          // of the main value
    const char* text;  // what the main value holds
  } cases[] = {
      {R"(value="+-")", CV_string, "-"},
      {R"(value="-")", CV_string, ""},
      {R"(value="+")", CV_string, ""},
      {R"(value="range:-3")", CV_string, "-3"},
      {R"(value="+- temporary")", CV_string, "-"},
      {R"(value="5" leftclick="+-" rightclick="-" dblclick="+abc")", CV_set, "5"},
  };
  for (const auto& c : cases) {
    const QString xml = QString("<%1 %2/>").arg(tag, c.attributes);
    SCOPED_TRACE(xml.toStdString());
    control* first = loaded(R::kKind, xml);
    QDomDocument document;
    document.appendChild(first->save(document));
    control* second = loaded(R::kKind, document.toString());
    // Both records go through the same checks: the first shows how the original text is read, the
    // second that the saved text reads back the same. Comparing just the two saves would miss a
    // value read wrongly both times.
    for (const control* record : {first, second}) {
      const gesture_bindings& b = bindings_of(*static_cast<const R*>(record));
      EXPECT_EQ(b.main.value.kind, c.kind);
      EXPECT_EQ(b.main.value.text, c.text);
      if (c.kind == CV_set) {
        EXPECT_EQ(b.left_click.value.text, "-");
        EXPECT_EQ(b.right_click.value.text, "");
        // The kind matters as well as the empty text. A right click that had fallen back to the
        // main binding would hold the number 5 and not an empty string.
        EXPECT_EQ(b.right_click.value.kind, CV_string);
        EXPECT_EQ(b.double_click.value.text, "abc");
      }
    }
    EXPECT_EQ(saved(*second).toStdString(), saved(*first).toStdString());
    first->release();
    second->release();
  }
}

}  // namespace

TEST(RhythmRecord, Elements) {
  // The default font differs between systems, so its text is taken at run time and put into the
  // expected string.
  const std::string font = QFont().toString().toStdString();
  // Both cue blocks appear although the element has none, because the cue font is written for each
  // deck. Deck 2 has no arrow area, so there is no "cbg2".
  const std::string firstSaved =
      "<rhythm chann=1 type=color<size height=60 width=300><pos x=10 y=20><normal x=0 y=0>"
      "<graph-pos1 x=1 y=2><graph-unselected-pos1 x=3 y=4><graph-all-pos1 x=5 y=6>"
      "<cbg1 <cbg-pos x=15 y=30><cbg-size height=20 width=40>"
      "<cbg-active-graph-pos x=0 y=100><cbg-inactive-graph-pos x=40 y=100><cbg-beat x=80 y=100>>"
      "<cue1 cue-font=" +
      font +
      "><graph-pos2 x=7 y=8><graph-unselected-pos2 x=9 y=10><graph-all-pos2 x=11 y=12>"
      "<cue2 cue-font=" +
      font + ">>";
  run<rhythm>({
      // Older graph names for each deck, the arrows from "grid1", the
      // background from "up".
      {R"(<rhythm chann="1" type="color"><size width="300" height="60"/><pos x="10" y="20"/>
          <up x="0" y="0"/>
          <chan1_active1 x="1" y="2"/><chan1_active2 x="3" y="4"/><both_active1 x="5" y="6"/>
          <chan2_active2 x="7" y="8"/><chan2_active1 x="9" y="10"/><both_active2 x="11" y="12"/>
          <grid1><pos x="+5" y="30"/><size width="40" height="20"/><active1 x="0" y="100"/>
           <active2 x="40" y="100"/><cbg-beat x="80" y="100"/></grid1></rhythm>)",
       [](const rhythm& r) {
         EXPECT_EQ(r.type, rhythm::color);
         EXPECT_EQ(r.background, QPoint(0, 0));
         EXPECT_EQ(r.decks[0].graph, QPoint(1, 2));
         EXPECT_EQ(r.decks[0].unselected_graph, QPoint(3, 4));
         EXPECT_EQ(r.decks[0].all_graph, QPoint(5, 6));
         // The older names give the deck first and the active deck second. For deck 2 the graph is
         // therefore "chan2_active2" and the unselected one "chan2_active1", the reverse of the
         // numbering for deck 1.
         EXPECT_EQ(r.decks[1].graph, QPoint(7, 8));
         EXPECT_EQ(r.decks[1].unselected_graph, QPoint(9, 10));
         EXPECT_EQ(r.decks[1].all_graph, QPoint(11, 12));
         const rhythm_arrows& a = r.decks[0].arrows;
         // "+5" counts from the record's x of 10 and gives 15, while "30" is absolute. The saved
         // "cbg-pos" holds the result without a sign.
         EXPECT_EQ(a.position, QPoint(15, 30));
         EXPECT_EQ(a.size, QSize(40, 20));
         EXPECT_EQ(a.active_graph, QPoint(0, 100));
         EXPECT_EQ(a.inactive_graph, QPoint(40, 100));
         EXPECT_EQ(a.beat, QPoint(80, 100));
         // "grid1" fills the arrows of deck 1 alone; deck 2 keeps the unset size and is left out
         // of the save.
         EXPECT_EQ(r.decks[1].arrows.size, QSize(-1, -1));
       },
       firstSaved.c_str()},
      // A cue mask of 20x8 wins over "cue-size"; "size" stands in for a
      // missing "cue-size"; text sizes 0 and 11; "Color" is no type name.
      {R"(<rhythm type="Color" graph-color1="#ff0000" graph-all-color2="nonsense">
          <cue1 cue-font-color="#00ff00"><cue-size width="5" height="5"/><mask x="0" y="0" width="20" height="8"/>
           <up x="3" y="4"/><text size="0" color="#0000ff"/></cue1>
          <cue2><size width="12" height="12"/><down x="6" y="7"/><text font="Sans,9,-1,5,400,0,0,0,0,0" size="11"/></cue2>
          <cbg2><cbg-pos x="0" y="0"/><cbg-size width="0" height="10"/></cbg2></rhythm>)",
       [](const rhythm& r) {
         EXPECT_EQ(r.type, rhythm::no_color);
         EXPECT_EQ(r.decks[0].graph_colour, QColor(255, 0, 0));
         EXPECT_FALSE(r.decks[1].all_graph_colour.isValid());
         EXPECT_EQ(r.decks[0].cue_size, QSize(20, 8));
         EXPECT_EQ(r.decks[0].cue_point, QPoint(3, 4));
         EXPECT_EQ(r.decks[0].cue_font.pixelSize(), QFont().pixelSize());
         EXPECT_EQ(r.decks[0].cue_font_colour, QColor(0, 0, 255));  // the text's colour
         EXPECT_EQ(r.decks[1].cue_size, QSize(12, 12));
         EXPECT_EQ(r.decks[1].cue_point, QPoint(6, 7));
         // The "size" attribute overrides the 9 points inside the font text and is taken as
         // pixels, while the family from that text is kept. On deck 1 a size of 0 changes nothing.
         EXPECT_EQ(r.decks[1].cue_font.pixelSize(), 11);
         EXPECT_EQ(r.decks[1].cue_font.family(), "Sans");
       },
       nullptr, false},  // the arrow area 0 wide is not saved
  });

  // The entries: graphs under "pos-indicator-size", then each deck's
  // arrow area and cue marker.
  rhythm record;
  // Each line is cut at its first "=", which leaves the name with its indent. The values, such as
  // the platform's default font, then play no part in the order checks.
  const QStringList names = [&] {
    QStringList out;
    for (const QString& line : listed(record)) out << line.section('=', 0, 0);
    return out;
  }();
  EXPECT_EQ(names.mid(0, 8), QStringList({"chann", "type", "size", " pos", "pos-indicator-size",
                                          " pos-indicator", " normal", " graph-pos1"}));
  // Index 20 is the last entry of the graph group, so the arrow area of deck 1 has to start at 21.
  // Adding an entry before this point shifts both numbers.
  EXPECT_EQ(names.indexOf(" deck-mask2"), 20);
  EXPECT_EQ(names.mid(21, 4), QStringList({"cbg-size1", " cbg-pos1", " cbg-background-pos1",
                                           " cbg-active-graph-pos1"}));
  EXPECT_EQ(names.mid(names.indexOf("cue-size2")),
            QStringList({"cue-size2", " cue-graph-pos2", " cue-font2", " cue-font-color2"}));
  const QList<property_entry> entries = record.property_list();
  const property_entry* type = property_entry::find(entries, "type");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->enumeration);

  // Setting: per-deck names, refused enumeration values, cue label values
  // taken as they convert.
  record.set_property("cbg-size2", QSize(30, 10));
  record.set_property("graph-color1", QColor(1, 2, 3));
  // Text that is no colour is refused here, and the colour set one line earlier stays, as the
  // check for (1,2,3) shows.
  record.set_property("graph-color1", QString("not a colour"));
  record.set_property("type", 5);
  record.set_property("cue-font-color1", 7);
  record.set_property("deck-mask2", QPoint(4, 5));
  EXPECT_EQ(record.decks[1].arrows.size, QSize(30, 10));
  EXPECT_EQ(record.decks[0].graph_colour, QColor(1, 2, 3));
  EXPECT_EQ(record.type, rhythm::no_color);
  EXPECT_FALSE(record.decks[0].cue_font_colour.isValid());
  EXPECT_EQ(record.decks[1].deck_mask, QPoint(4, 5));
  control* copy = record.clone();
  EXPECT_EQ(listed(*copy), listed(record));
  copy->release();
}

TEST(BrowserRecord, Elements) {
  // An unknown colour name stays unset through a save ("none").
  const std::string font = QFont().toString().toStdString();
  // Attributes are compared as sorted "name=value" texts. "main-font-color-over" comes before
  // "main-font-color" because "-" sorts before "=". The unset stripes colour is written as "none",
  // while the unset background is not written at all.
  const std::string unsetSaved =
      "<browser chann=2 deck-browser=no highlight-color=#688a2b main-font-color-over=#ffff00 "
      "main-font-color-selected=#010203 main-font-color=#ffffff main-font=" +
      font +
      " options-font-color-over=#00ff00 options-font-color-selected=#040506 "
      "options-font-color=#ffff00 options-font=" +
      font + " stripes-color=none thumb_height=6 thumb_width=0>";
  run<browser>({
      {R"(<browser stripes-color="" background-color="" thumb_width="abc" thumb_height="0" deck-browser="YES"/>)",
       [](const browser& b) {
         // An empty colour text leaves the default in place, whereas an unknown name, as in the
         // next case, makes the colour invalid. The background has no default and stays unset.
         EXPECT_EQ(b.stripes_colour, QColor(23, 23, 23));
         EXPECT_FALSE(b.background_colour.isValid());
         EXPECT_EQ(b.main_font_colour, QColor(255, 255, 255));
         EXPECT_EQ(b.main_font_colour_over, QColor(255, 255, 0));
         EXPECT_EQ(b.main_font_colour_selected, QColor(0, 170, 0));
         EXPECT_EQ(b.options_font_colour, QColor(255, 255, 0));
         EXPECT_EQ(b.options_font_colour_over, QColor(0, 255, 0));
         EXPECT_EQ(b.options_font_colour_selected, QColor(0, 170, 255));
         // The default highlight is "#688a2b" in the saved text: hex 68, 8a and 2b are 104, 138
         // and 43.
         EXPECT_EQ(b.highlight_colour, QColor(104, 138, 43));
         // "abc" is no number, so the width falls back to 14. The height "0" is a number and is
         // kept as it is.
         EXPECT_EQ(b.thumb_width, 14);
         EXPECT_EQ(b.thumb_height, 0);
         EXPECT_TRUE(b.deck_browser);
       }},
      {R"(<browser stripes-color="nosuchcolour" main-font-color-selected="#010203" options-font-color-selected="#040506" chann="2" thumb_width="0"/>)",
       [](const browser& b) {
         EXPECT_FALSE(b.stripes_colour.isValid());
         EXPECT_EQ(b.main_font_colour_selected, QColor(1, 2, 3));
         EXPECT_EQ(b.options_font_colour_selected, QColor(4, 5, 6));
         EXPECT_EQ(b.channel, 2);
         EXPECT_EQ(b.thumb_width, 0);
         EXPECT_EQ(b.thumb_height, 6);  // missing: not a number
         EXPECT_FALSE(b.deck_browser);
       },
       unsetSaved.c_str()},
  });
  browser record;
  const QList<property_entry> entries = record.property_list();
  const property_entry* width = property_entry::find(entries, "thumb_width");
  ASSERT_NE(width, nullptr);
  // The thumb width is an int in the record but is listed as a string, and it is set from a string
  // too. A QVariant holding the int 14 would not be the expected type.
  EXPECT_EQ(width->value, QVariant(QString("14")));
  record.set_property("thumb_width", QString("20"));
  record.set_property("main-font-color", QString("nonsense"));
  EXPECT_EQ(record.thumb_width, 20);
  EXPECT_FALSE(record.main_font_colour.isValid());  // unchanged from construction
}

TEST(SliderRecord, Elements) {
  run<slider>({
      {R"(<slider action="crossfader" chann="" chan="2" value="5" orientation="vertical" direction="down" relative="YES"><size width="20" height="100"/><pos x="10" y="20"/>
          <normal x="-1" y="5"/><up x="7" y="7"/><thumb-size width="20" height="10"/><thumb-normal x="0" y="0"/></slider>)",
       [](const slider& s) {
         // The empty "chann" gives way to "chan" as in the drop zone, and the channel is copied to
         // the gestures, which have no channel attribute here.
         EXPECT_EQ(s.bindings.main.channel, 2);
         EXPECT_EQ(s.bindings.double_click.channel, 2);
         EXPECT_EQ(s.orientation, slider::vertical);
         EXPECT_EQ(s.direction, slider::down);
         EXPECT_TRUE(s.relative);
         EXPECT_EQ(s.pictures.normal, QPoint(-1, 5));  // only exactly (-1, -1) reads "up"
         EXPECT_EQ(s.normal_frames, 1);
       },
       nullptr, false},  // a point at x -1 is not written
      // "Active" is no channel name; "Circle" no orientation; gesture
      // values equal to the main one are not written, others are.
      {R"(<slider action="crossfader" chann="Active" value="5" leftclick="5" rightclick="7" orientation="Circle" direction="sideways"/>)",
       [](const slider& s) {
         EXPECT_EQ(s.bindings.main.channel, 0);
         EXPECT_EQ(s.orientation, slider::horizontal);
         EXPECT_EQ(s.direction, slider::up);
         // The left click holds 5 like the main value and is therefore missing from the saved
         // text. The right click holds 7 and is written. On loading, a missing gesture takes the
         // main value again, which keeps the two forms equal.
         EXPECT_EQ(s.bindings.right_click.value.value, 7);
       },
       "<slider action=crossfader chann=default direction=up orientation=horizontal "
       "relative=no rightclick=7 value=5>"},
      // The older sampler volume: "sample_volume_2" is action 103 set to 2,
      // the gestures carry the same value.
      {R"(<slider action="sample_volume_2" chann="1"/>)",
       [](const slider& s) {
         EXPECT_EQ(s.bindings.main.action, UI_sample_volume);
         EXPECT_EQ(s.bindings.main.value.kind, CV_set);
         // The number at the end of the action name becomes the value. In the next case the number
         // is too large for an int and is held at INT_MAX.
         EXPECT_EQ(s.bindings.main.value.value, 2);
         EXPECT_EQ(s.bindings.left_click.value.value, 2);
       }},
      {R"(<slider action="sample_volume_99999999999999999999"/>)",
       [](const slider& s) { EXPECT_EQ(s.bindings.main.value.value, INT_MAX); }, nullptr,
       false},  // values are written with six significant digits
      {R"(<slider action="no such action" value="nan"/>)",
       [](const slider& s) {
         // An unknown action name gives UI_nothing. "nan" has to stay a string, though common
         // number parsers accept it as a floating-point value.
         EXPECT_EQ(s.bindings.main.action, UI_nothing);
         EXPECT_EQ(s.bindings.main.value.kind, CV_string);
       }},
      // The older fader block: a round slider with both angles turns into a
      // circle; frame counts from "pos" and "over".
      {R"(<slider orientation="round" nb-normal="0" value="0"><fader sensibility="30" anglemin="-135" anglemax="135">
          <pos x="0" y="0" nb="16" nbx="4"/><over x="0" y="100" nb="0"/></fader></slider>)",
       [](const slider& s) {
         // Both angles are needed for the change to a circle. The later case with "anglemin" alone
         // stays round and saves "nb-normal" but no angle.
         EXPECT_EQ(s.orientation, slider::circle);
         EXPECT_EQ(s.anglemin, -135);
         EXPECT_EQ(s.anglemax, 135);
         EXPECT_EQ(s.thumb_sensibility, 30);
         // The "nb" of the fader's "pos" replaces the slider's own "nb-normal" of 0. A count of 0
         // on "over" is raised to 1.
         EXPECT_EQ(s.normal_frames, 16);
         EXPECT_EQ(s.normal_frames_per_row, 4);
         EXPECT_EQ(s.hover_frames, 1);
         EXPECT_EQ(s.pictures.selected, QPoint(0, 100));
       },
       nullptr, false},  // a circle writes no frame counts
      {R"(<slider orientation="round" nb-normal="0" value="0"><fader anglemin="-135"><pos x="0" y="0" nb="16"/></fader></slider>)",
       [](const slider& s) {
         EXPECT_EQ(s.orientation, slider::round);
         EXPECT_EQ(s.normal_frames, 16);
       },
       "<slider action=nothing chann=default direction=up nb-normal=16 orientation=round "
       "relative=no value=0<normal x=0 y=0>>"},
      // A fader block of another shape gives the thumb.
      {R"(<slider value="0"><fader><pos x="1" y="2"/><over x="3" y="4"/><down x="5" y="6"/><size width="8" height="9"/></fader>
          <clipmask x="10" y="10"/><mask-rect x="0" y="0" width="0" height="4" elliptic="yes"/></slider>)",
       [](const slider& s) {
         // Here the slider is not round, so the pictures and size inside the fader block go to the
         // thumb instead of the slider's own normal and selected pictures.
         EXPECT_EQ(s.pictures.thumb_pushed, QPoint(5, 6));
         EXPECT_EQ(s.pictures.thumb_size, QSize(8, 9));
         EXPECT_EQ(s.pictures.mask, QPoint(10, 10));
         EXPECT_TRUE(s.pictures.elliptic);
       },
       nullptr, false},  // the rectangle 0 wide and its "elliptic" are not written
  });

  // Setting: "value" 7 is stored as a string and listed as 7; the main
  // value carries over to the gestures that equalled it.
  slider record;
  record.set_property("value", 6);
  record.set_property("rightclick-value-int", 9);
  // Setting the main value also moves the gestures that still matched it. The left click follows
  // to 5, while the right click was set to 9 on its own and stays there.
  record.set_property("value-int", 5);
  EXPECT_EQ(record.bindings.left_click.value.value, 5);
  EXPECT_EQ(record.bindings.right_click.value.value, 9);
  record.set_property("value", 7);
  EXPECT_EQ(record.bindings.main.value.kind, CV_string);
  EXPECT_EQ(property_entry::find(record.property_list(), "value")->value.toInt(), 7);
  // Values outside the tables are refused.
  record.set_property("action", kActionCount);
  // Out-of-range numbers leave the old value, so the three checks below expect what a new slider
  // starts with.
  record.set_property("orientation", 6);
  record.set_property("direction", -1);
  EXPECT_EQ(record.bindings.main.action, UI_nothing);
  EXPECT_EQ(record.orientation, slider::horizontal);
  EXPECT_EQ(record.direction, slider::up);
  // A circle's direction entry: positions 0 and 1 are cw and ccw.
  record.set_property("orientation", int(slider::circle));
  // For a circle the number is first taken as a position in its two-item list, so 1 means ccw.
  // Position 2 does not exist and is refused, which leaves ccw.
  record.set_property("direction", 1);
  EXPECT_EQ(record.direction, slider::ccw);
  record.set_property("direction", 2);
  EXPECT_EQ(record.direction, slider::ccw);
  // The enumeration's own number is accepted too. It differs from the positions 0 and 1, so the
  // two ways of setting cannot be confused.
  record.set_property("direction", int(slider::cw));
  EXPECT_EQ(record.direction, slider::cw);
  const QStringList lines = listed(record);
  // The direction is listed more than once, with different conditions. The entry for condition
  // value 2 shows cw as its position 0, the one for condition value 0 as the plain number 4.
  EXPECT_TRUE(lines.contains(" direction=0?2"));
  EXPECT_TRUE(lines.contains(" direction=4?0"));
  // The slider's counts have the same floors as those of the visual: 1 for frames and 0 for frames
  // per row. The sensibility is held at 0 or more.
  record.set_property("nb-normal", 0);
  record.set_property("nbx-hover", -3);
  record.set_property("thumb-sensibility", -5);
  EXPECT_EQ(record.normal_frames, 1);
  EXPECT_EQ(record.hover_frames_per_row, 0);
  EXPECT_EQ(record.thumb_sensibility, 0);
  // A circle writes its angles, the right click its own value; the empty
  // string value as "+", which reads back as that string, not as a 0.
  EXPECT_EQ(saved(record).toStdString(),
            "<slider action=nothing anglemax=0 anglemin=0 chann=default direction=cw "
            "orientation=circle relative=no rightclick=9 sectsize=0 value=+<size height=40 "
            "width=80><pos x=0 y=0>>");
}

TEST(TwoAxisSliderRecord, Elements) {
  run<slider2d>({
      {R"(<slider2d actionH="crossfader" actionV="pitch" chann="" chan="2" value="3" leftclick="4" thumb-sensibility="20">
          <size width="50" height="50"/><pos x="1" y="2"/><thumb-size width="5" height="5"/><thumb-normal x="+1" y="0"/></slider2d>)",
       [](const slider2d& s) {
         EXPECT_EQ(s.vertical.main.channel, 0);  // only "chann" is read
         EXPECT_EQ(s.horizontal.left_click.value.value, 4);
         // Both axes share one set of values: the left click of 4 reaches the horizontal and the
         // vertical bindings alike. The right click is not given, so it takes the main value 3 on
         // each axis.
         EXPECT_EQ(s.vertical.left_click.value.value, 4);
         EXPECT_EQ(s.horizontal.right_click.value.value, 3);
         EXPECT_EQ(s.thumb_sensibility, 20);
         // "+1" is added to the slider's x of 1 and gives 2, so the thumb follows the same rule
         // for relative points as the other records.
         EXPECT_EQ(s.pictures.thumb_normal, QPoint(2, 0));
       }},
  });
  slider2d record;
  record.set_property("chann", 2);
  record.set_property("actionH", int(UI_crossfader));
  // 500 is no valid action and is refused, so the vertical axis stays at UI_nothing and is saved
  // as "actionV=nothing".
  record.set_property("actionV", 500);
  EXPECT_EQ(record.horizontal.double_click.channel, 2);
  EXPECT_EQ(record.horizontal.main.action, UI_crossfader);
  EXPECT_EQ(record.vertical.main.action, UI_nothing);
  record.set_property("value-int", 8);
  EXPECT_EQ(record.horizontal.left_click.value.value, 8);
  EXPECT_EQ(record.vertical.left_click.value.value, 8);
  const QString text = saved(record);
  EXPECT_TRUE(text.contains("chann=2")) << text.toStdString();
  EXPECT_TRUE(text.contains("actionH=crossfader")) << text.toStdString();
  EXPECT_TRUE(text.contains("actionV=nothing")) << text.toStdString();
  // "thumb-size" is listed once, at the top, with its pictures.
  const QStringList lines = listed(record);
  // The anchor demands an entry without indent. The "thumb-normal" check below has no anchor and
  // finds the name at any depth, so a second copy under another entry would fail it.
  EXPECT_EQ(lines.filter(QRegularExpression("^thumb-size=")).size(), 1);
  EXPECT_EQ(lines.filter("thumb-normal").size(), 1);
}

// The helper takes a plain function pointer to reach the bindings, so these lambdas must not
// capture anything. The two-axis slider is checked through its vertical bindings.
TEST(ControlValueAttributes, StringsReadBackAsTheSameString) {
  expectStringValuesKept<button>(
      "button", +[](const button& r) -> const gesture_bindings& { return r.bindings; });
  expectStringValuesKept<slider>(
      "slider", +[](const slider& r) -> const gesture_bindings& { return r.bindings; });
  expectStringValuesKept<slider2d>(
      "slider2d", +[](const slider2d& r) -> const gesture_bindings& { return r.vertical; });
}
