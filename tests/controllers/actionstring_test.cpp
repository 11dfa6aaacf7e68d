/*
 * Checks the one-line text of a controller binding in both directions, and its lookup by row.
 * Fixed bindings go through formatBinding and are compared with literal text; a table of good and
 * damaged strings goes through parseActionString, whose outputs are read even where it returns
 * false. The round trips join the two, so parser and writer must agree on channel words, value
 * forms and hexadecimal conditions. The last test puts a binding into the shared mapping store,
 * emptied first, and reads it back with formatActionString.
 */
#include <gtest/gtest.h>

#include "app/consoleid.h"
#include "app/uiactions.h"
#include "controllers/actionstring.h"
#include "controllers/mappingrecords.h"
#include "controllers/mappingstore.h"
#include "tests/controllers/emptymappingstore.h"

namespace {

// Collects the parser's outputs. No table row expects -7 as channel or conditions, so an output
// that parseActionString left untouched would show up as a mismatch, also on the rows that fail.
struct Parsed {
  bool ok = false;
  int action = -7;
  int channel = -7;
  dj::control_value value;
  int conditions = -7;
};

Parsed parse(const QString& text) {
  Parsed p;
  p.ok = dj::parseActionString(text, &p.action, &p.channel, &p.value, &p.conditions);
  return p;
}

TEST(ActionString, WrittenForm) {
  dj::MidiBinding b;
  b.action = dj::parse_action_name("play_pause");
  b.channel = 1;
  b.value = dj::parse_control_value("0");
  EXPECT_EQ(dj::formatBinding(b), R"(chann=1  action=play_pause value="0" conditions="0")");

  b.channel = -1;
  // conditions is a signed int, so a mask with the top bit set is negative here; the text must
  // still show its bits as unsigned hexadecimal, with no minus sign.
  b.conditions = static_cast<int>(0x80000001u);
  b.value = dj::parse_control_value("+5 temporary");
  EXPECT_EQ(dj::formatBinding(b),
            R"(chann=active  action=play_pause value="+5 temporary" conditions="80000001")");
}

TEST(ActionString, ParseTable) {
  const int play = dj::parse_action_name("play_pause");
  // A false result does not mean empty outputs: the row with an unknown action still yields
  // channel 1 and conditions 1, and chann=3 is refused with channel 0 but keeps its action and
  // value. Missing conditions count as 0, while action, value and channel must be present.
  const struct {
    const char* text;
    bool ok;
    int action;
    int channel;
    const char* value;  // the value's text form
    quint32 conditions;
  } cases[] = {
      {R"(chann=1  action=play_pause value="0" conditions="0")", true, play, 1, "0", 0},
      {R"(action=play_pause value="0" chann=2 conditions="ff")", true, play, 2, "0", 0xFF},
      {R"(value="boost" conditions="3" action=play_pause chann=active)", true, play, -1, "boost",
       3},
      {R"(chann=1  action=nothing value="0")", true, 0, 1, "0", 0},
      {R"(chann=1  action=nothing_really value="0")", true, 0, 1, "0", 0},
      {R"(chann=1  action=no_such_action value="0" conditions="1")", false, 0, 1, "0", 1},
      {R"(chann=3  action=play_pause value="0")", false, play, 0, "0", 0},
      {R"(chann=default  action=play_pause value="0")", true, play, 0, "0", 0},
      {R"(chann=1  action=play_pause value="+5 temporary" conditions="80000001")", true, play, 1,
       "+5 temporary", 0x80000001u},
      {R"(chann=1  action=play_pause value="abc def")", true, play, 1, "abc",
       0},  // cut at the blank
      {R"(chann=1  action=play_pause value=7)", true, play, 1, "7", 0},
      {R"(chann=1  action=play_pause value="0" conditions="zz")", true, play, 1, "0", 0},
      {R"(chann=1  action=play_pause)", false, play, 1, "", 0},    // no value
      {R"(chann=1 value="0")", false, 0, 1, "0", 0},               // no action
      {R"(action=play_pause value="0")", false, play, 0, "0", 0},  // no channel
      {R"(chann=1  action=play_pause value="conditions=5")", true, play, 1, "conditions=5", 0},
      {"", false, 0, 0, "", 0},
      {R"(")", false, 0, 0, "", 0},
      {R"(chann=1 "action=play_pause value="0")", false, 0, 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(QString::fromUtf8(c.text));
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.action, c.action);
    EXPECT_EQ(p.channel, c.channel);
    EXPECT_EQ(static_cast<quint32>(p.conditions), c.conditions);
    if (QByteArray(c.value).size() > 0) {
      EXPECT_EQ(dj::format_control_value(p.value), c.value);
    }
  }
  // "+5 temporary" is a momentary increment by 5.
  const Parsed momentary = parse(R"(chann=1  action=play_pause value="+5 temporary")");
  EXPECT_EQ(momentary.value.kind, dj::CV_increment);
  EXPECT_EQ(momentary.value.value, 5);
  EXPECT_TRUE(momentary.value.temporary);
}

TEST(ActionString, RoundTrips) {
  const char* texts[] = {
      R"(chann=1  action=play_pause value="0" conditions="0")",
      R"(chann=active  action=cue_play value="boost temporary" conditions="80000001")",
      R"(chann=2  action=nothing value="range:1-2" conditions="ff")",
      R"(chann=default  action=play_pause value="-3" conditions="7fffffff")",
  };
  // The comparison is on text, so these strings have to be in the writer's own form: two blanks
  // after the channel, fixed key order, lower-case hexadecimal.
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    dj::MidiBinding b;
    ASSERT_TRUE(dj::parseActionString(text, &b.action, &b.channel, &b.value, &b.conditions));
    EXPECT_EQ(dj::formatBinding(b), QString::fromUtf8(text));
  }
}

TEST(ActionString, FromTheStore) {
  dj::test::emptyMappingStore();
  dj::console_id device;
  device.names = {"Deck One"};
  dj::MidiBinding b;
  b.action = dj::parse_action_name("play_pause");
  b.channel = 2;
  dj::midiMappingStore::bindingsFor(device).append(b);
  // The store held nothing before, so the new binding is row 0; rows 1 and -1 lie outside and give
  // an empty text.
  EXPECT_EQ(dj::formatActionString(0, device), dj::formatBinding(b));
  EXPECT_EQ(dj::formatActionString(1, device), QString());
  EXPECT_EQ(dj::formatActionString(-1, device), QString());
}

}  // namespace
