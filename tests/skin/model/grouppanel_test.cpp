// Group and panel records: their attributes in and out, older names, and
// the generic field walks they share with every record.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "skin/model/childforms.h"
#include "skin/model/group.h"
#include "skin/model/panel.h"
#include "tests/skin/model/describedelement.h"

namespace {

using namespace dj::model;
using dj::test::described;

// The caller passes in the document so that the tree behind the returned element outlives this
// call. A parse failure is recorded but does not stop the test.
QDomElement parsed(const QString& xml, QDomDocument& document) {
  EXPECT_TRUE(bool(document.setContent(xml)));
  return document.documentElement();
}

// The document only creates the element, which is never attached to it. The text is complete
// before the document goes out of scope.
QString saved(const control& record) {
  QDomDocument document;
  return described(record.save(document));
}

// Unlike the helper above, this one has to append the element, because toString writes only nodes
// attached to the document. An indent of -1 adds no whitespace.
QString saved_xml(const control& record) {
  QDomDocument document;
  document.appendChild(record.save(document));
  return document.toString(-1);
}

// Goes one level down: a sub-entry gets two leading spaces, and anything nested below it is not
// listed.
QStringList names(const QList<property_entry>& entries) {
  QStringList out;
  for (const property_entry& entry : entries) {
    out << entry.name;
    for (const property_entry& sub : entry.sub_entries) out << "  " + sub.name;
  }
  return out;
}

// A group is visible unless the attribute is exactly "no"; other spellings such as "No", and an
// absent attribute, leave it visible.
TEST(GroupRecord, VisibleOnlyClearedByExactNo) {
  const struct {
    const char* xml;
    bool visible;
  } rows[] = {{R"(<group visible="no" id="a"/>)", false},
              {R"(<group visible="No" id="a"/>)", true},
              {R"(<group visible="NO"/>)", true},
              {R"(<group/>)", true}};
  for (const auto& row : rows) {
    QDomDocument document;
    group record;
    record.load(parsed(row.xml, document));
    EXPECT_EQ(record.visible, row.visible) << row.xml;
  }
  QDomDocument document;
  group record;
  record.load(
      parsed(R"(<group visible="no" id="decks"><size width="5" height="5"/></group>)", document));
  // The size child of 5 by 5 has no effect: the geometry stays 80 by 40 and the saved text has no
  // size element.
  EXPECT_EQ(record.id, "decks");
  EXPECT_EQ(record.geometry(), QRect(0, 0, 80, 40));  // a group has no rectangle of its own
  EXPECT_EQ(saved(record), "<group id=decks visible=no>");
  EXPECT_EQ(saved(group()), "<group id= visible=yes>");
  EXPECT_EQ(names(record.property_list()), QStringList({"visible", "id"}));
}

TEST(PanelRecord, OlderNamesChannelsAndColour) {
  QDomDocument document;
  panel record;
  // An empty chann counts as not given, so chan="2" supplies the channel. The old tags down and up
  // fill normal and hidden_graphic.
  record.load(parsed(R"(<pannel id="fx" chann="" chan="2" visible="no" color="#102030">
      <size width="30" height="20"/><pos x="100" y="50"/>
      <down x="10" y="20"/><up x="+5" y="0"/><deck-mask x="1" y="2"/></pannel>)",
                     document));
  EXPECT_EQ(record.channel, 2);
  EXPECT_FALSE(record.visible);
  EXPECT_EQ(record.colour, "#102030");
  EXPECT_EQ(record.normal, QPoint(10, 20));
  // A leading sign makes a coordinate relative to pos: "+5" with pos x 100 gives 105, while the
  // unsigned y of 0 stays 0 and does not become 50.
  EXPECT_EQ(record.hidden_graphic, QPoint(105, 0));
  // The input has no mask element, so the point stays kNoPoint. The saved text leaves it out, yet
  // the property list still names it.
  EXPECT_EQ(record.mask, kNoPoint);
  EXPECT_EQ(record.deck_mask, QPoint(1, 2));

  // Written under the current names only, and read back the same.
  const QString text = saved(record);
  // Points are written as absolute values, 105 and not "+5", so reading them back does not add pos
  // a second time.
  EXPECT_EQ(text,
            "<panel chann=2 color=#102030 id=fx visible=no<size height=20 width=30>"
            "<pos x=100 y=50><normal x=10 y=20><hidden-graphic x=105 y=0><deck-mask x=1 y=2>>");
  panel again;
  again.load(parsed(saved_xml(record), document));
  EXPECT_EQ(saved(again), text);
  EXPECT_EQ(again.colour, "#102030");

  const QList<property_entry> entries = record.property_list();
  EXPECT_EQ(names(entries), QStringList({"id", "visible", "color", "size", "  pos", "  normal",
                                         "  hidden-graphic", "  mask", "  deck-mask", "chann"}));
  EXPECT_EQ(property_entry::find(entries, "color")->value.toString(), "#102030");
  EXPECT_EQ(property_entry::find(entries, "normal")->value_type, QMetaType::QPoint);

  // Only the exact "active" gives -1. Unknown names fall back to 0 and are written as "default",
  // and a filled chann wins over chan.
  const struct {
    const char* attributes;
    int channel;
    const char* written;
  } channels[] = {{R"(chann="active")", -1, "active"},  {R"(chann="Active")", 0, "default"},
                  {R"(chann="default")", 0, "default"}, {R"(chan="2")", 2, "2"},
                  {R"(chann="1" chan="2")", 1, "1"},    {R"(chann="x")", 0, "default"}};
  for (const auto& row : channels) {
    panel one;
    one.load(parsed(QString("<panel %1/>").arg(row.attributes), document));
    EXPECT_EQ(one.channel, row.channel) << row.attributes;
    EXPECT_EQ(one.save(document).attribute("chann"), row.written) << row.attributes;
  }

  // No colour, no attribute.
  EXPECT_FALSE(panel().save(document).hasAttribute("color"));
}

TEST(PanelRecord, SetPropertyAndClone) {
  panel record;
  record.set_property("id", "deck1");
  record.set_property("size", QSize(30, 40));
  record.set_property("pos", QPoint(5, 6));
  record.set_property("visible", false);
  record.set_property("normal", QPoint(7, 8));
  record.set_property("chann", -1);
  record.set_property("Normal", QPoint(1, 1));  // names are case-sensitive
  record.set_property("nothing", 3);
  EXPECT_EQ(record.normal, QPoint(7, 8));

  // The clone starts with a count of one that belongs to the caller, so the single release below
  // balances it.
  control* copy = record.clone();
  EXPECT_EQ(saved(*copy), saved(record));
  EXPECT_EQ(copy->geometry(), QRect(5, 6, 30, 40));
  EXPECT_EQ(copy->reference_count(), 1);
  copy->release();
}

// A record with an enumeration, as several element kinds have.
enum_name const kShapes[] = {{0, "square"}, {1, "round"}, {4, "star"}};
// The values 0, 1 and 4 leave a gap, so a plain check between lowest and highest would wrongly
// accept 2 and 3.
class shaped : public table_record<shaped> {
 public:
  static constexpr int kKind = 0;
  static std::span<const field<shaped>> fields() {
    // Static storage keeps the table alive after the call, since the returned span only points at
    // it.
    static constexpr field<shaped> kFields[] = {
        field<shaped>::enumeration("shape", &shaped::shape, kShapes, 1)};
    return kFields;
  }
  // The member has no initialiser, so this call is what gives shape its starting value of 1, the
  // default in the table.
  shaped() { reset_fields<shaped>(*this, fields()); }
  int shape;
};

TEST(FieldTable, EnumerationsStayInsideTheirTable) {
  QDomDocument document;
  shaped record;
  EXPECT_EQ(record.shape, 1);
  record.load(parsed(R"(<logo shape="Star"/>)", document));
  EXPECT_EQ(record.shape, 1);  // names are case-sensitive; no match keeps the value
  record.load(parsed(R"(<logo shape="star"/>)", document));
  EXPECT_EQ(record.shape, 4);
  // One value from the gap, one just above the table, one below it and one far outside: each
  // leaves the earlier 4 in place.
  for (int refused : {2, 5, -1, 1 << 30}) {
    record.set_property("shape", refused);
    EXPECT_EQ(record.shape, 4) << refused;
  }
  record.set_property("shape", 0);
  EXPECT_EQ(record.save(document).attribute("shape"), "square");

  const QList<property_entry> entries = record.property_list();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].enumeration);
  ASSERT_EQ(entries[0].attributes.size(), 1);
  EXPECT_EQ(entries[0].attributes[0].first, "enumNames");
  // Names come in table order, so "star" sits at index 2 although its value is 4.
  EXPECT_EQ(entries[0].attributes[0].second.toStringList(),
            QStringList({"square", "round", "star"}));
}

}  // namespace
