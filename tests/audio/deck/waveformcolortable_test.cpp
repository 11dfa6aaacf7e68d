// The colour lookup stays inside the table for every level and every table
// size, including an empty table and the top level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/records/waveformcolortable.h"
#include "tests/audio/deck/keepcolortable.h"

namespace {

using dj::audio::WaveformColorTable;

WaveformColorTable tableOf(const std::vector<quint32>& colors) {
  return WaveformColorTable(int(colors.size()), colors.data());
}

TEST(WaveformColorTable, GradientPicksAndBlendsColoursInsideTheTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<quint32> sixteen;
  for (quint32 i = 0; i < 16; ++i) sixteen.push_back(0xFF000000u | (i * 0x10u) << 16 | i);
  struct Case {
    std::vector<quint32> colors;
    double x;
    quint32 expected;
  } cases[] = {
      // An empty table paints with one default colour.
      {{}, 0.0, WaveformColorTable::kDefaultColor},
      {{}, 0.5, WaveformColorTable::kDefaultColor},
      {{}, 1.0, WaveformColorTable::kDefaultColor},
      // One colour paints everything.
      {{0x11223344u}, 0.0, 0x11223344u},
      {{0x11223344u}, 0.7, 0x11223344u},
      {{0x11223344u}, 1.0, 0x11223344u},
      // Ends, the middle (each byte blended on its own, rounded down), limits.
      {{0xFF000000u, 0x80FF8040u}, 0.0, 0xFF000000u},
      {{0xFF000000u, 0x80FF8040u}, 1.0, 0x80FF8040u},
      {{0xFF000000u, 0x80FF8040u}, 0.5, 0xBF7F4020u},
      {{0xFF000000u, 0x80FF8040u}, -1.0, 0xFF000000u},
      {{0xFF000000u, 0x80FF8040u}, 2.0, 0x80FF8040u},
      {{0xFF000000u, 0x80FF8040u}, nan, 0xFF000000u},
      {{0xFF000000u, 0x80FF8040u}, inf, 0x80FF8040u},
      {{0xFF000000u, 0x80FF8040u}, -inf, 0xFF000000u},
      // A byte both colours share stays as it is.
      {{0xFF000000u, 0xFF0000FFu}, 0.003, 0xFF000000u},
      {{0xFF000000u, 0xFF0000FFu}, 0.1, 0xFF000019u},
      {{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}, 0.5, 0xFF00FF00u},
      {{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}, 1.0, 0xFFFF0000u},
      // A full table: the top level is the last colour, just below it the
      // last segment.
      {sixteen, 1.0, sixteen[15]},
      {sixteen, 0.0, sixteen[0]},
      {sixteen, 1.0 - 1e-9, sixteen[14] + 0x0F0000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tableOf(c.colors).gradient(c.x), c.expected)
        << "colours " << c.colors.size() << ", x = " << c.x;
  }
}

TEST(WaveformColorTable, SettingCopiesAtMostSixteenColours) {
  const dj::test::KeepWaveformColorTable keep;
  // Until the settings set one, two colours from red to yellow.
  const WaveformColorTable start = dj::audio::waveformColorTable();
  ASSERT_EQ(start.count(), 2);
  EXPECT_EQ(start.color(0), 0xFFD00000u);
  EXPECT_EQ(start.color(1), 0xFFDCFF00u);

  std::vector<quint32> twenty(20);
  for (quint32 i = 0; i < 20; ++i) twenty[i] = i + 1;
  dj::audio::setWaveformColorTable(20, twenty.data());
  twenty.assign(20, 0);  // the table keeps its own copy
  const WaveformColorTable cut = dj::audio::waveformColorTable();
  ASSERT_EQ(cut.count(), 16);
  EXPECT_EQ(cut.color(0), 1u);
  EXPECT_EQ(cut.color(15), 16u);

  const quint32 one = 0xFF123456u;
  struct Case {
    int count;
    const quint32* colors;
    int expected;
  } cases[] = {{0, &one, 0}, {-3, &one, 0}, {1, nullptr, 0}, {1, &one, 1}};
  for (const Case& c : cases) {
    dj::audio::setWaveformColorTable(c.count, c.colors);
    EXPECT_EQ(dj::audio::waveformColorTable().count(), c.expected) << c.count;
  }
}

}  // namespace
