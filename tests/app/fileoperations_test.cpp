#include "app/fileoperations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  ASSERT_TRUE(dj::test::writeFile(path("trashme"), "x"));
  EXPECT_TRUE(dj::common::delete_file(path("trashme"), true));
  EXPECT_FALSE(QFile::exists(path("trashme")));
  EXPECT_TRUE(QFile::exists(trash + "/files/trashme"));

  // No trash can be set up where a file takes its place: the file stays
  // where it was and the delete fails (Qt would report success with the
  // file moved under the current folder).
  ASSERT_TRUE(QDir(trash).removeRecursively());
  ASSERT_TRUE(dj::test::writeFile(trash, "a file"));
  ASSERT_TRUE(dj::test::writeFile(path("keepme"), "k"));
  const QString work = dj::test::homeDir() + "/work";
  ASSERT_TRUE(QDir().mkpath(work));
  const QString before = QDir::currentPath();
  QDir::setCurrent(work);
  EXPECT_FALSE(dj::common::delete_file(path("keepme"), true));
  QDir::setCurrent(before);
  EXPECT_TRUE(QFile::exists(path("keepme")));
  EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  QFile::remove(trash);
}

TEST(FileOperations, AFailedCopyOrMoveLeavesNoFileBehind) {
  // Files cannot grow (SIGXFSZ ignored): the copy fails after creating its
  // target. A move to /dev/shm (another file system here) copies too.
  ASSERT_TRUE(dj::test::writeFile(path("big"), QByteArray(100000, 'b')));
  ASSERT_TRUE(dj::test::writeFile(path("taken"), "t"));
  const QString shm =
      "/dev/shm/orvato-fileops-" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(shm);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  rlimit none = limit;
  none.rlim_cur = 0;
  setrlimit(RLIMIT_FSIZE, &none);
  const bool copied = dj::common::copy_file(path("big"), path("copy"));
  const bool moved = dj::common::move_file(path("big"), shm + "/big");
  const bool ontoTaken = dj::common::copy_file(path("big"), path("taken"));
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler);

  EXPECT_FALSE(copied);
  EXPECT_FALSE(QFileInfo::exists(path("copy")));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(QFileInfo::exists(shm + "/big"));
  EXPECT_EQ(QFileInfo(path("big")).size(), 100000);
  // A file that was there before is never removed.
  EXPECT_FALSE(ontoTaken);
  EXPECT_TRUE(QFileInfo::exists(path("taken")));
  QDir(shm).removeRecursively();
}
