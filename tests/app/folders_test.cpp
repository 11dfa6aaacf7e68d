/*
 * Checks folder lookup, audio file listing, the running clock and the battery reading against real
 * files under the test home directory. Each folder test compares the returned path and then looks
 * on disk, so a getter that names a folder without creating it fails. The battery test builds a
 * small power-supply tree and passes its root in, so the machine's own hardware plays no part.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/clock.h"
#include "tests/support/testenv.h"

TEST(Folders, DataFolderIsCreatedUnderDocuments) {
  const QString expected = dj::test::homeDir() + "/Documents/Orvato 40";
  EXPECT_EQ(dj::data_folder(), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir());
  EXPECT_EQ(dj::recorded_samples_folder(), expected + "/Records/Samples");
  EXPECT_TRUE(QFileInfo(expected + "/Records/Samples").isDir());
  for (const QString& folder : {dj::common::samples_folder(), dj::common::records_folder(),
                                dj::common::sequencer_samples_folder()}) {
    EXPECT_TRUE(folder.startsWith(expected + "/")) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  }
}

TEST(Folders, WithoutDocumentsTheDataFolderGoesToHome) {
  // Removes the whole tree, so a test that needs Documents in this same home must recreate it
  // first.
  ASSERT_TRUE(QDir(dj::test::homeDir() + "/Documents").removeRecursively());
  EXPECT_EQ(dj::common::documents_folder(), "");
  EXPECT_EQ(dj::data_folder(), dj::test::homeDir() + "/Orvato 40");
  EXPECT_TRUE(QFileInfo(dj::test::homeDir() + "/Orvato 40").isDir());
}

TEST(Folders, ListAudioFilesKeepsOnlyAudioFilesOfTheFolderItself) {
  const QString dir = dj::test::homeDir() + "/music";
  ASSERT_TRUE(dj::test::writeFile(dir + "/a.MP3", "x"));
  ASSERT_TRUE(dj::test::writeFile(dir + "/b.wav", "x"));
  ASSERT_TRUE(dj::test::writeFile(dir + "/notes.txt", "x"));
  ASSERT_TRUE(dj::test::writeFile(dir + "/sub/c.mp3", "x"));
  QStringList names;
  for (const QFileInfo& info : dj::common::list_audio_files(dir)) names << info.fileName();
  // Sorted so that the check does not depend on listing order; sub/c.mp3 would show up here if
  // subfolders were searched.
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.MP3", "b.wav"}));
  EXPECT_TRUE(dj::common::list_audio_files(dir + "/missing").isEmpty());
}

TEST(Clock, SecondsSinceStartNeverDecrease) {
  double last = dj::common::seconds_since_start();
  EXPECT_GT(last, 0.0);
  EXPECT_LT(last, 600.0);
  for (int i = 0; i < 10000; ++i) {
    const double now = dj::common::seconds_since_start();
    // Equal readings are allowed, since two calls can fall within one clock step.
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(Clock, BatteryPercentFromPowerSupplies) {
  const QString root = dj::test::homeDir() + "/power";
  ASSERT_TRUE(dj::test::writeFile(root + "/AC/type", "Mains\n"));
  EXPECT_EQ(dj::common::battery_percent(root.toLocal8Bit().constData()), 100.0f);
  EXPECT_EQ(dj::common::battery_percent("/nonexistent"), 100.0f);
  ASSERT_TRUE(dj::test::writeFile(root + "/BAT0/type", "Battery\n"));
  ASSERT_TRUE(dj::test::writeFile(root + "/BAT0/capacity", "42\n"));
  // The mains entry is still present, so the battery's 42 must win over the earlier 100.
  EXPECT_EQ(dj::common::battery_percent(root.toLocal8Bit().constData()), 42.0f);
}
