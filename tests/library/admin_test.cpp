// The library's own settings table and the browser's visible columns.
#include <gtest/gtest.h>

#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"

using dj::dbase::YPlaylistDatabase;
using dj::test::libraryPath;
using dj::test::rowsOf;

namespace {

class LibrarySettings : public dj::test::OpenLibraryTest {
 protected:
  // What the browser's track table does when it is built.
  void buildTrackTable() {
    db()->clearColumnPositions();
    for (int column = 0; column < 28; ++column) {
      const QString value = db()->getAdminValue(QString("SHOWCOL%1").arg(column));
      db()->appendColumnPosition(value.section(' ', 1, 1, QString::SectionSkipEmpty).toInt());
    }
  }
};

TEST_F(LibrarySettings, ReadsReturnTheWholeTextAndAbsentKeysGiveNothing) {
  db()->setAdminValue("SHOWCOL3", "1 3 80", "BROWSER");
  EXPECT_EQ(db()->getAdminValue("SHOWCOL3"), "1 3 80");
  EXPECT_EQ(db()->getAdminValue("NO SUCH KEY"), "");
  EXPECT_EQ(db()->getAdminValue("FADE LENGTH"), "4s");
}

TEST_F(LibrarySettings, WritesKeepTheGroupAndNewKeysAreInserted) {
  db()->setAdminValue("SHOWCOL3", "0 3 10", "GENERAL");
  db()->setAdminValue("NEW KEY", "v", "BROWSER");
  db()->setAdminValue("PLAIN", "w");
  EXPECT_EQ(rowsOf(m_path,
                   "SELECT key, \"group\", keyval FROM tblAdmin WHERE key IN "
                   "('SHOWCOL3', 'NEW KEY', 'PLAIN') ORDER BY key"),
            (QStringList{"NEW KEY|BROWSER|v", "PLAIN|GENERAL|w", "SHOWCOL3|BROWSER|0 3 10"}));
}

TEST_F(LibrarySettings, KeysWithQuotesAreBoundNotPasted) {
  const QString key = "it's \"odd\"') OR ('1'='1";
  db()->setAdminValue(key, "first", "BROWSER");
  db()->setAdminValue(key, "second", "BROWSER");
  EXPECT_EQ(db()->getAdminValue(key), "second");
  EXPECT_EQ(db()->getAdminValue("SEARCHBY&TITLE"), "1");
  EXPECT_EQ(rowsOf(m_path, "SELECT count(*) FROM tblAdmin"), QStringList{"49"});
}

TEST_F(LibrarySettings, VisibleColumnsFollowTheColumnSettings) {
  // Without the browser's column positions nothing is derived.
  db()->setAdminValue("SHOWCOL0", "1 0 50", "BROWSER");
  EXPECT_TRUE(db()->visibleColumns().isEmpty());
  db()->setAdminValue("SHOWCOL0", "0 0 50", "BROWSER");

  buildTrackTable();
  EXPECT_EQ(db()->visibleColumns(), (QList<int>{1, 2, 3, 4, 5, 6, 8}));

  // Showing Key at position 7, hiding Genre; repeated reads and writes never
  // list a column twice.
  for (int round = 0; round < 3; ++round) {
    db()->setAdminValue("SHOWCOL7", "1 7 60", "BROWSER");
    db()->setAdminValue("SHOWCOL5", "0 5 60", "BROWSER");
    buildTrackTable();
  }
  EXPECT_EQ(db()->visibleColumns(), (QList<int>{1, 2, 3, 4, 6, 7, 8}));
}

TEST_F(LibrarySettings, AnAbsentKeyLeavesTheVisibleColumnsAlone) {
  buildTrackTable();
  const QList<int> before = db()->visibleColumns();
  EXPECT_EQ(db()->getAdminValue("SHOWCOL99"), "");
  EXPECT_EQ(db()->visibleColumns(), before);
}

TEST_F(LibrarySettings, VisibleColumnsArePositionsWhetherReadOrWritten) {
  // Album moved right of the hidden Bitrate: Album stands at 9, Bitrate at
  // 8. Read back (the cache keeps the shown flag alone) or written (the
  // whole row), the list holds positions, so its last entry names Album,
  // the rightmost shown column, and not Bitrate.
  db()->setAdminValue("SHOWCOL8", "1 9 100", "BROWSER");
  db()->setAdminValue("SHOWCOL9", "0 8 100", "BROWSER");
  buildTrackTable();
  EXPECT_EQ(db()->visibleColumns(), (QList<int>{1, 2, 3, 4, 5, 6, 9}));
  EXPECT_EQ(db()->columnPositions().indexOf(db()->visibleColumns().last()), 8);
  db()->setAdminValue("SHOWCOL8", "1 9 90", "BROWSER");
  EXPECT_EQ(db()->visibleColumns(), (QList<int>{1, 2, 3, 4, 5, 6, 9}));
}

}  // namespace
