#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "library/track.h"
#include "library/yplaylistdatabase.h"
#include "tests/support/qtprinters.h"

#include <ostream>

namespace dj::test {

// A path for a library file in the private home. With create, an empty
// file is made there (the library opens only files that exist).
QString libraryPath(const QString& name, bool create = false);

// Runs statements on the file through a connection of the test's own,
// outside the library; false and a message on the first failure.
bool execOn(const QString& path, const QStringList& statements, QString* error = nullptr);

// Every row of a query on the file, each row's values joined by "|"
// (NULL shows as "<null>").
QStringList rowsOf(const QString& path, const QString& query);

// A track record as a scan would make it, with a few fields set.
dj::dbase::TrackPtr makeTrack(const QString& absolutePath, const QString& title = "Title",
                              const QString& bpm = "120", const QString& length = "240");

// Holds the library file's write lock from a connection of its own, as
// another program would, until released: the library's writes wait.
class WriteLock {
 public:
  explicit WriteLock(const QString& path);
  ~WriteLock() { release(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  void release();

 private:
  QString m_name;
};

// Each case opens a fresh library file of its own and unloads it after.
class OpenLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = libraryPath("lib.db", true);
    ASSERT_TRUE(db()->changeDatabase(m_path));
  }
  void TearDown() override { db()->unloadDatabase(nullptr, nullptr); }
  static dj::dbase::YPlaylistDatabase* db() { return dj::dbase::YPlaylistDatabase::instance(); }
  QString m_path;
};

}  // namespace dj::test
