#include "app/fileoperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/support/testenv.h"

namespace {
QString path(const QString& name) { return dj::test::homeDir() + "/files/" + name; }
}  // namespace

TEST(FileOperations, IdenticalSourceAndTargetAreDoneAtOnce) {
  EXPECT_TRUE(dj::common::move_file(path("nothing"), path("nothing")));
  EXPECT_TRUE(dj::common::copy_file(path("nothing"), path("nothing")));
}

TEST(FileOperations, DeleteReportsAFileThatStays) {
  ASSERT_TRUE(dj::test::writeFile(path("a"), "a"));
  EXPECT_FALSE(dj::common::delete_files({path("a"), path("missing")}, false));
  EXPECT_FALSE(QFile::exists(path("a")));
  EXPECT_FALSE(dj::common::delete_file(path("missing"), false));
  EXPECT_FALSE(dj::common::delete_files({path("missing")}, true));

  // A path that cannot be removed as a file (a folder) stays and is a failure.
  ASSERT_TRUE(dj::test::writeFile(path("folder/b"), "b"));
  ASSERT_TRUE(dj::test::writeFile(path("c"), "c"));
  EXPECT_FALSE(dj::common::delete_files({path("folder"), path("c")}, false));
  EXPECT_TRUE(QFile::exists(path("folder/b")));
  EXPECT_FALSE(QFile::exists(path("c")));
}

TEST(FileOperations, MoveAndCopyIntoAFolder) {
  ASSERT_TRUE(dj::test::writeFile(path("one"), "1"));
  ASSERT_TRUE(dj::test::writeFile(path("two"), "2"));
  ASSERT_TRUE(QDir().mkpath(path("to")));
  EXPECT_TRUE(dj::common::copy_files({path("one"), path("two")}, path("to")));
  EXPECT_TRUE(QFile::exists(path("one")));
  EXPECT_TRUE(QFile::exists(path("to/two")));
  // The copies are there now: copying again does not overwrite them.
  EXPECT_FALSE(dj::common::copy_files({path("one")}, path("to")));
  ASSERT_TRUE(QDir().mkpath(path("moved")));
  EXPECT_TRUE(dj::common::move_files({path("one"), path("two")}, path("moved")));
  EXPECT_FALSE(QFile::exists(path("one")));
  EXPECT_TRUE(QFile::exists(path("moved/one")));
  EXPECT_FALSE(dj::common::move_file(path("missing"), path("moved/missing")));
}

TEST(FileOperations, DeleteToTrash) {
  ASSERT_TRUE(dj::test::writeFile(path("trashme"), "x"));
  EXPECT_TRUE(dj::common::delete_file(path("trashme"), true));
  EXPECT_FALSE(QFile::exists(path("trashme")));
}
