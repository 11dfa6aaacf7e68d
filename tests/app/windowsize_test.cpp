#include "app/windowsize.h"

#include <gtest/gtest.h>

namespace {

const QSize kDesktop(3840, 1080);  // two screens side by side
const QSize kAvailable(1920, 1040);

struct SizeCase {
  const char* name;
  QString resolution;
  std::optional<QSize> expected;  // empty: maximised
};

}  // namespace

TEST(WindowSize, StoredResolutionGivesClientSizeOrMaximised) {
  const SizeCase cases[] = {
      {"key missing", QString(), std::nullopt},
      {"whole desktop", "3840*1080", std::nullopt},
      {"fits", "1280*720", QSize(1280, 720)},
      {"exactly the available area", "1920*1040", QSize(1920, 1040)},
      {"too wide", "2500*700", QSize(1920, 700)},
      {"too tall", "1000*1200", QSize(1000, 1040)},
      {"primary screen size, not the desktop", "1920*1080", QSize(1920, 1040)},
      {"desktop width only", "3840*900", QSize(1920, 900)},
      {"width is no number", "abc*720", QSize(0, 720)},
      {"height is no number", "1280*", QSize(1280, 0)},
      {"no separator", "1280", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(dj::main::stored_window_size(c.resolution, kDesktop, kAvailable), c.expected)
        << c.name;
  }
}

TEST(WindowSize, FrameIsCentredOnTheAvailableArea) {
  // The available area of a screen with a 40-pixel panel at the top.
  const QRect available(0, 40, 1920, 1040);
  EXPECT_EQ(dj::main::centred_position(QRect(0, 0, 1280, 720), available), QPoint(320, 200));
  EXPECT_EQ(dj::main::centred_position(QRect(500, 500, 1920, 1040), available), QPoint(0, 40));
  // A secondary primary screen to the right of another.
  EXPECT_EQ(dj::main::centred_position(QRect(0, 0, 800, 600), QRect(1920, 0, 1600, 900)),
            QPoint(2320, 150));
}
