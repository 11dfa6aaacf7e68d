// The sample list a button opens, over the real library: the files are
// looked at on a worker, and the list opens with the samples that exist.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "library/yplaylistdatabase.h"
#include "skin/controls/buttonview.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/skintest.h"
#include "tests/support/testenv.h"

namespace {

using namespace dj;

class SampleListTest : public test::OpenLibraryTest {
 protected:
  test::TestHub hub;
};

TEST_F(SampleListTest, OpensWithTheSamplesWhoseFilesExist) {
  const QString folder = test::homeDir() + "/Sample List";
  ASSERT_TRUE(test::writeFile(folder + "/Kick.wav", "x"));
  ASSERT_TRUE(test::writeFile(folder + "/Rock & Roll.wav", "x"));
  ASSERT_TRUE(db()->addSamplePath(folder + "/Kick.wav"));
  ASSERT_TRUE(db()->addSamplePath(folder + "/gone.wav"));
  ASSERT_TRUE(db()->addSamplePath(folder + "/Rock & Roll.wav"));

  auto* button =
      new view::button_view(&hub, "buttons/2d_track_play;1;show_popup_sample_load;0;;;;;;;;");
  hub.show();
  QMenu* list = button->popup_menu();
  ASSERT_NE(list, nullptr);
  // Two presses before the answer: the list opens once.
  for (int press = 0; press < 2; ++press) {
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
  QStringList shown;
  for (const QAction* item : list->actions()) shown << item->data().toString();
  EXPECT_EQ(shown, (QStringList{folder + "/Kick.wav", folder + "/Rock & Roll.wav"}));
  EXPECT_EQ(list->actions().size(), 2);
  list->hide();
}

}  // namespace
