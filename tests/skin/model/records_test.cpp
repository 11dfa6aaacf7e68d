/*
 * Checks two small value types that other records carry: what a control action and a text format
 * hold when new, how alignment names map to numbers, and how copies behave. The copy tests fill or
 * share a value first and then change one side, so leftovers or unwanted sharing would show.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "skin/model/controlaction.h"
#include "skin/model/textformat.h"

using namespace dj;
using dj::model::control_action;
using dj::model::text_format;

TEST(ControlAction, DefaultSendsNothingOnTheDefaultChannel) {
  const control_action a;
  EXPECT_EQ(a.action, UI_nothing);
  EXPECT_EQ(a.channel, 0);
  EXPECT_EQ(a.value.kind, CV_auto);
  EXPECT_FALSE(a.value.pressed || a.value.temporary || a.value.valid);
}

// The target is filled first, so a member that assignment failed to overwrite would still show its
// old content.
TEST(ControlAction, AssignmentReplacesTheWholeValue) {
  control_action target;
  target.value.pressed = true;
  target.value.text = "Rock & Roll";
  target.value.payload = QStringLiteral("/music/a.mp3");
  control_action source;
  source.action = UI_play_pause;
  source.channel = 2;
  target = source;
  EXPECT_EQ(target.action, UI_play_pause);
  EXPECT_EQ(target.channel, 2);
  EXPECT_FALSE(target.value.pressed);
  EXPECT_TRUE(target.value.text.isEmpty());
  EXPECT_FALSE(target.value.payload.isValid());
}

TEST(TextFormat, Defaults) {
  const text_format f;
  EXPECT_TRUE(f.format.isEmpty());
  EXPECT_EQ(f.font, QFont());
  EXPECT_FALSE(f.color.isValid());
  EXPECT_EQ(f.align, 2);
  EXPECT_TRUE(f.scroll);
  EXPECT_TRUE(f.resetcounter);
  EXPECT_FALSE(f.capslock);
  EXPECT_EQ(f.dx, 0);
  EXPECT_EQ(f.dy, 0);
  EXPECT_EQ(f.width, 0);
}

// Matching is exact, with neither case folding nor trimming. Other text gives 2, or the second
// argument when one is passed.
TEST(TextFormat, AlignNames) {
  EXPECT_EQ(model::text_align_from_name("left"), 0);
  EXPECT_EQ(model::text_align_from_name("right"), 1);
  EXPECT_EQ(model::text_align_from_name("center"), 2);
  EXPECT_EQ(model::text_align_from_name("Left"), 2);
  EXPECT_EQ(model::text_align_from_name(" right"), 2);
  EXPECT_EQ(model::text_align_from_name("", 0), 0);
}

// Equal constData pointers prove that both lists share storage; the next append must then separate
// zone from other.
TEST(TextFormat, SharedListDetachesOnAppend) {
  text_format line;
  line.format = "%title";
  model::text_formats zone;
  zone.append(line);
  const model::text_formats other = zone;  // another zone shares the list
  EXPECT_EQ(other.constData(), zone.constData());
  text_format second;
  second.format = "%artist";
  zone.append(second);
  ASSERT_EQ(other.size(), 1);
  EXPECT_EQ(other[0].format, "%title");
  EXPECT_EQ(zone.size(), 2);
  // Appending stored a copy: changing the original changes no list.
  line.format = "changed";
  EXPECT_EQ(zone[0].format, "%title");
}
