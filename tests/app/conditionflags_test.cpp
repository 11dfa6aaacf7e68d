#include "app/conditionflags.h"

#include <gtest/gtest.h>

using dj::midiConditionTable;

TEST(ConditionFlags, ToggleFlipsOneFlag) {
  EXPECT_EQ(midiConditionTable::snapshot(), 0);  // all clear at start
  midiConditionTable::toggle(3);
  EXPECT_TRUE(midiConditionTable::isSet(3));
  EXPECT_EQ(midiConditionTable::snapshot(), 0b100);
  midiConditionTable::toggle(3);
  EXPECT_FALSE(midiConditionTable::isSet(3));
  for (int outside : {0, 9, -1}) midiConditionTable::toggle(outside);
  EXPECT_EQ(midiConditionTable::snapshot(), 0);
  midiConditionTable::toggle(8);
  EXPECT_EQ(midiConditionTable::snapshot(), 0x80);
  midiConditionTable::toggle(8);  // the table is process-wide: leave it clear
}

TEST(ConditionFlags, Masks) {
  // Flags 1 and 2 on, the rest off.
  ASSERT_EQ(midiConditionTable::snapshot(), 0);
  midiConditionTable::toggle(1);
  midiConditionTable::toggle(2);
  struct Case {
    quint32 mask;
    bool applies;
  } cases[] = {
      {0x0, true},  // no condition
      {0x1, true},          {0x3, true},          {0x7, false},
      {0x4, false},         {0x80000000u, true},  // negative, nothing selected
      {0x80000003u, false},                       // needs 1 and 2 both off
      {0x80000001u, false}, {0x8000000Cu, true},  // 3 and 4 are off
      {0x80000005u, false},                       // 1 is on
      {0x00000300u, true},                        // bits 8..30 select nothing
      {0xFFFFFFFFu, false}, {0x7FFFFFFFu, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(midiConditionTable::matches(c.mask), c.applies) << std::hex << c.mask;

  midiConditionTable::toggle(1);
  midiConditionTable::toggle(2);
  EXPECT_TRUE(midiConditionTable::matches(0x80000003u));
  EXPECT_FALSE(midiConditionTable::matches(0x3));
  EXPECT_TRUE(midiConditionTable::matches(0xFFFFFFFFu));
}
