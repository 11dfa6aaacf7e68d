// The common part of every skin element record: the kinds and their
// factory, the size, point and rectangle children, action names, and
// reference counting.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <typeinfo>

#include "skin/model/browser.h"
#include "skin/model/button.h"
#include "skin/model/childforms.h"
#include "skin/model/dropzone.h"
#include "skin/model/elementfactory.h"
#include "skin/model/grabzone.h"
#include "skin/model/group.h"
#include "skin/model/logo.h"
#include "skin/model/panel.h"
#include "skin/model/rhythm.h"
#include "skin/model/scratch.h"
#include "skin/model/slider.h"
#include "skin/model/slider2d.h"
#include "skin/model/songpos.h"
#include "skin/model/textzone.h"
#include "skin/model/visual.h"

namespace {

using namespace dj::model;

// The caller supplies the document so that it outlives the returned element. A parse failure is
// reported but does not stop the test, which then goes on with whatever root the document has.
QDomElement parsed(const QString& xml, QDomDocument& document) {
  EXPECT_TRUE(bool(document.setContent(xml)));
  return document.documentElement();
}

TEST(ElementKinds, FactoryMakesEveryKindWithTheCommonDefaults) {
  // The array is indexed by kind number, so its order is part of the check: logo is 0, button is
  // 1, and so on up to group at 13.
  const std::type_info* classes[] = {
      &typeid(logo),     &typeid(button),   &typeid(slider),  &typeid(slider2d), &typeid(browser),
      &typeid(rhythm),   &typeid(songpos),  &typeid(scratch), &typeid(textzone), &typeid(visual),
      &typeid(dropzone), &typeid(grabzone), &typeid(panel),   &typeid(group)};
  QDomDocument document;
  for (int kind = 0; kind <= 13; ++kind) {
    SCOPED_TRACE(kind);
    control* record = element_factory(kind);
    ASSERT_NE(record, nullptr);
    // typeid gives the class of the object itself here, not control, because control is
    // polymorphic. It throws on a dereferenced null pointer, hence the assertion before it.
    EXPECT_EQ(typeid(*record), *classes[kind]);
    EXPECT_EQ(record->reference_count(), 1);
    EXPECT_EQ(record->geometry(), QRect(0, 0, 80, 40));
    EXPECT_EQ(record->save(document).tagName(), tag_of_kind(kind));
    // For kinds 0 to 13 the two lookups must undo each other, or a saved element would load as a
    // different kind.
    EXPECT_EQ(kind_of_tag(tag_of_kind(kind)), kind);
    record->release();
  }
  EXPECT_EQ(element_factory(14), nullptr);
  EXPECT_EQ(element_factory(-1), nullptr);
  // skin has a number of its own, but the factory makes no record for it, as the check for 14
  // above shows.
  EXPECT_EQ(kind_of_tag("skin"), 14);
  EXPECT_EQ(kind_of_tag("Panel"), -1);
  EXPECT_EQ(kind_of_tag("pannel"), -1);  // the document reads that spelling itself
}

// Loading replaces the constructor's 80 by 40 at (0, 0) with -1 for whatever the element lacks.
// The record lives on the stack, so release(), which destroys a record at zero, must not be called
// on it.
TEST(ElementKinds, LoadCommonWithoutChildrenGivesMinusOnesAndSavesNone) {
  QDomDocument document;
  logo record;
  record.load(parsed("<logo/>", document));
  EXPECT_EQ(record.width, -1);
  EXPECT_EQ(record.height, -1);
  EXPECT_EQ(record.x, -1);
  EXPECT_EQ(record.y, -1);
  EXPECT_FALSE(record.save(document).hasChildNodes());
}

TEST(ChildForms, NumbersAndRelativePoints) {
  QDomDocument document;
  // "pos" is relative to the record's position before the load; a point read
  // later is relative to the element's own position.
  panel record;
  // A new record is at (0, 0), so "+10" gives 10; "5" is absolute.
  record.load(
      parsed(R"(<panel><pos x="+10" y="5"/><size width="8" height="9"/></panel>)", document));
  EXPECT_EQ(QPoint(record.x, record.y), QPoint(10, 5));
  record.load(
      parsed(R"(<panel><pos x="100" y="50"/><normal x="+10" y="+1+2"/></panel>)", document));
  // x is 100 + 10 = 110. The offset "+1+2" reads as 12, not as the sum 3, so y is 50 + 12 = 62.
  EXPECT_EQ(record.normal, QPoint(110, 62));

  // The whole text has to be a decimal number, apart from leading space; otherwise the result is
  // 0, with no partial reading of "12abc". Numbers too large for an int stop at the limit of their
  // sign instead of wrapping.
  const struct {
    const char* text;
    int value;
  } numbers[] = {{"", 0},
                 {"-1", -1},
                 {"42", 42},
                 {"12abc", 0},
                 {"nan", 0},
                 {"YES", 0},
                 {"2147483647", kNumberLimit},
                 {"-99999999999", -kNumberLimit},
                 {" 7", 7},
                 {"0x10", 0}};
  for (const auto& row : numbers) EXPECT_EQ(read_number(QString(row.text)), row.value) << row.text;
  // A relative coordinate stays inside the range too.
  const QDomElement element = parsed(R"(<e><p x="+999999999" y="+-3"/></e>)", document);
  // x already starts at the limit and stays there after the addition. y is 10 + -3 = 7.
  EXPECT_EQ(read_point(element, "p", {kNumberLimit, 10}), QPoint(kNumberLimit, 7));
  // A missing child gives kNoPoint, not the base point passed in.
  EXPECT_EQ(read_point(element, "missing", {5, 5}), kNoPoint);
}

TEST(ChildForms, SizesAndRectanglesWriteOnlyWhatReadsBack) {
  QDomDocument document;
  QDomElement element = document.createElement("e");
  // A zero width is enough to drop a size, whereas (0, 0) below is a real point and is written; a
  // point is dropped for a negative coordinate.
  write_size(document, element, "zero", 0, 10);
  write_size(document, element, "size", 4, 5);
  write_point(document, element, "half", 0, -1);
  write_point(document, element, "pos", 0, 0);
  write_rect(document, element, "empty",
             read_rect(parsed(R"(<e><r x="3" y="4"/></e>)", document), "r"));
  write_rect(document, element, "rect", QRect(1, 2, 3, 4));
  QStringList written;
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    written << child.tagName();
  EXPECT_EQ(written, QStringList({"size", "pos", "rect"}));
  EXPECT_EQ(read_size(element, "size"), QSize(4, 5));
  EXPECT_EQ(read_size(element, "missing"), QSize(-1, -1));
  EXPECT_EQ(read_rect(element, "rect"), QRect(1, 2, 3, 4));
  EXPECT_TRUE(read_rect(element, "missing").isNull());

  // Only x and y: width and height 0, right = x - 1, an invalid rectangle.
  const QRect partial = read_rect(parsed(R"(<e><r x="3" y="4"/></e>)", document), "r");
  EXPECT_EQ(partial.right(), 2);
  EXPECT_FALSE(partial.isValid());
}

// QRect's edges are inclusive, so right is 10 + 30 - 1 = 39 and bottom is 20 + 40 - 1 = 59.
TEST(ElementKinds, Geometry) {
  grabzone record;
  record.set_property("pos", QPoint(10, 20));
  record.set_property("size", QSize(30, 40));
  const QRect rect = record.geometry();
  EXPECT_EQ(rect.left(), 10);
  EXPECT_EQ(rect.top(), 20);
  EXPECT_EQ(rect.right(), 39);
  EXPECT_EQ(rect.bottom(), 59);
}

// Matching is exact: a different case or a leading space gives 0, the same as nothing. Several
// names may share an action, as sample_volume and sample_volume_2 do with 103. The numbers are
// written out, so renumbering the actions fails here.
TEST(ActionNames, ExactNamesThenOlderNames) {
  const struct {
    const char* name;
    int action;
  } rows[] = {
      {"play_pause", 14},       {"PLAY_PAUSE", 0},        {"Play_pause", 0},
      {" play_pause", 0},       {"nothing", 0},           {"", 0},
      {"sample_volume", 103},   {"sample_volume_2", 103}, {"sample_volumes", 103},
      {"show_pannel", 74},      {"play_stutter", 14},     {"pause_stop", 11},
      {"effect_activate", 95},  {"loop_move", 52},        {"shift_loop", 52},
      {"effect_slider_1", 115}, {"effect_slider_5", 119}, {"key_lock", 110},
      {"sample_rec_loop", 102}, {"save_sample", 101},     {"sample_options", 100},
      {"Show_pannel", 0},       {"no_such_action", 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(int(control::action_from_name(QString(row.name))), row.action) << row.name;
}

// A record that counts its instances.
class counted : public table_record<counted> {
 public:
  static constexpr int kKind = 0;
  static std::span<const field<counted>> fields() {
    // The array is static because the returned span only points to it and must stay valid after
    // the call.
    static constexpr field<counted> kFields[] = {field<counted>::common_size(),
                                                 field<counted>::common_pos()};
    return kFields;
  }
  // Shared by all instances, so the test resets it before creating its first record.
  static inline int alive = 0;
  counted() { ++alive; }
  // A generated copy constructor would not count the copy, while the destructor would still
  // subtract it.
  counted(const counted& other) : table_record<counted>(other) { ++alive; }
  ~counted() override { --alive; }
};

TEST(References, RetainReleaseAndClone) {
  counted::alive = 0;
  auto* first = new counted;
  first->set_property("size", QSize(7, 8));
  first->retain();
  first->retain();
  EXPECT_EQ(first->reference_count(), 3);

  // The clone is taken while the source has three references, which shows that the count is not
  // copied along.
  control* copy = first->clone();
  EXPECT_EQ(counted::alive, 2);
  EXPECT_EQ(copy->reference_count(), 1);
  EXPECT_EQ(copy->geometry(), first->geometry());

  // Two of the three references go, 3 to 1, and the record must survive.
  first->release();
  first->release();
  EXPECT_EQ(counted::alive, 2);
  // The last reference destroys the record, so first must not be used after this line.
  first->release();
  EXPECT_EQ(counted::alive, 1);  // only the first went
  copy->release();
  EXPECT_EQ(counted::alive, 0);
}

}  // namespace
