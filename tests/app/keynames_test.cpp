/*
 * Checks key names by index in both notations for a few known rows, then the width of every
 * standard name and the indices outside 0 to 23.
 */
#include "app/keynames.h"

#include <gtest/gtest.h>

using dj::key_name;

// The detector's order: 0 A major .. 11 G# major, 12 A minor .. 23 G# minor.
TEST(KeyNames, BothNotationsByDetectorIndex) {
  struct Row {
    int index;
    const char* standard;
    const char* numbered;
  } rows[] = {{0, "A  Maj", "11B"}, {1, "A# Maj", "6B"},  {3, "C  Maj", "8B"}, {11, "G# Maj", "4B"},
              {12, "a  min", "8A"}, {15, "c  min", "5A"}, {23, "g# min", "1A"}};
  for (const Row& row : rows) {
    EXPECT_EQ(key_name(row.index, true), row.standard) << row.index;
    EXPECT_EQ(key_name(row.index, false), row.numbered) << row.index;
  }
  // Naturals are padded to the width of sharps, so "C  Maj" and "A# Maj" both take six characters.
  for (int index = 0; index < 24; ++index) EXPECT_EQ(key_name(index, true).size(), 6);
  for (int outside : {-1, 24, 1000, -24}) {
    EXPECT_TRUE(key_name(outside, true).isEmpty());
    EXPECT_TRUE(key_name(outside, false).isEmpty());
  }
}
