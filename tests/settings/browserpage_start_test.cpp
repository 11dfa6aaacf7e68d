// The start-up with a configured library file: the browser page opens it
// before the tracks load, so the tracks shown are that file's.
#include <gtest/gtest.h>

#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"

TEST(BrowserPageStart, TheConfiguredLibraryIsOpenedBeforeTheTracksLoad) {
  using dj::dbase::YPlaylistDatabase;
  // An unload ends the library object; instance() makes the next one.
  auto library = [] { return YPlaylistDatabase::instance(); };
  const QString path = dj::test::libraryPath("configured.db", true);
  ASSERT_TRUE(library()->changeDatabase(path));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(library()->saveTrack(dj::test::makeTrack(QString("/music/%1.mp3").arg(i))));
  library()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(library()->allTracks().isEmpty());
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);

  auto* controller = new dj::main::MainController(nullptr);
  ASSERT_TRUE(controller->init());
  EXPECT_EQ(library()->databaseName(), path);
  EXPECT_EQ(library()->allTracks().size(), 3);
  EXPECT_TRUE(library()->containsTrack("/music/1.mp3"));
  EXPECT_FALSE(QFileInfo::exists(library()->defaultDatabasePath()));
  delete controller;
}
