/*
 * Pins the exact text of sizes and durations and the decoding of percent-escaped locations, with
 * tables that concentrate on the values where the form changes.
 */
#include "app/textformat.h"

#include <gtest/gtest.h>

using namespace dj;

// A unit is left only above 1024 of it: 1024 stays in bytes and 1025 becomes 1.00KB. GB is the
// last unit, so 5 << 40 bytes read 5120.00GB.
TEST(TextFormat, Sizes) {
  struct Case {
    quint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1024, "1024 bytes"},
      {1025, "1.00KB"},
      {1536, "1.50KB"},
      {1048576, "1024.00KB"},
      {1048577, "1.00MB"},
      {1073741824, "1024.00MB"},
      {5ull << 30, "5.00GB"},
      {5ull << 40, "5120.00GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_to_string(c.bytes), c.text) << c.bytes;
}

// Minutes are padded to two digits only after an hour: 36061 is 10 * 3600 + 60 + 1, hence
// 10:01:01.
TEST(TextFormat, Durations) {
  struct Case {
    int seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},   {7, "0:07"},     {59, "0:59"},      {60, "1:00"},      {123, "2:03"},
      {599, "9:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {36061, "10:01:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_to_string(c.seconds), c.text) << c.seconds;
}

// A percent sign without two hexadecimal digits after it stays as text.
TEST(TextFormat, LocationsAreDecodedOnceAsUtf8) {
  struct Case {
    const char* location;
    const char* text;  // UTF-8
  } cases[] = {
      {"/music/My%20Song.mp3", "/music/My Song.mp3"},
      {"%3F%23%22%27%25", "?#\"'%"},
      {"%2520", "%20"},  // decoded once, not twice
      {"%3f", "?"},      // both cases of hexadecimal digits
      {"/music/Caf%C3%A9.mp3", "/music/Caf\xC3\xA9.mp3"},
      {"/music/Caf\xC3\xA9%20.mp3", "/music/Caf\xC3\xA9 .mp3"},  // text already decoded stays
      {"100%", "100%"},
      {"100%.mp3", "100%.mp3"},
      {"%zz%2", "%zz%2"},
      {"%", "%"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unescape_location(QString::fromUtf8(c.location)), QString::fromUtf8(c.text))
        << c.location;
}
