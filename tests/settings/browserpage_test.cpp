// The browser page over the real settings store and real library files
// (offscreen; every box, dialog and file question answered in the test):
// a fresh start, the stored values it reads back and writes, the genre and
// colour edits that wait for Ok, and the four actions on the library file.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "library/yplaylistdatabase.h"
#include "settings/addgenredialog.h"
#include "settings/genrewidget.h"
#include "settings/settingsbrowser.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/formtree.h"
#include "tests/support/heldwritelock.h"
#include "tests/support/testenv.h"
#include "tests/support/withoutfileoverride.h"

using dj::app_settings;
using dj::settings_browser;
using dj::dbase::YPlaylistDatabase;
using dj::test::FormRow;

namespace {

// Drives the settings page through its widgets and slots and checks the outcome in four places:
// the page's own record, the settings store, the published options and the library file. Store and
// library are singletons that outlive a test, so the fixture clears the page's keys, resets the
// published options and closes the library each time. ok() and cancel() stand for the window's
// buttons. Boxes and dialogs are answered by functions installed before the slot that opens them
// is called.
dj::settings_manager* store() { return dj::settings_manager::instance(); }
YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }
QString stored(const char* key) { return store()->value(Settings_Browser, key); }
void storeKey(const char* key, const QString& value) {
  store()->setValue(Settings_Browser, key, value);
}
cfg_browser published() { return app_settings::published()->browser_options; }

// The single-value keys that SetUp() removes; a key left off this list would carry its value into
// the next test. The genre lists are removed separately.
const char* const kScalarKeys[] = {"database-path",   "show-explorer",   "show-sound-lib",
                                   "show-playlists",  "show-recordings", "show-itunes",
                                   "show-history",    "track-cover",     "write-tags",
                                   "highlight-color", "color-intensity"};

// Puts the widget's name in the failure, since a child renamed or given another type would
// otherwise be just a null pointer.
template <typename T>
T* child(QWidget& page, const char* name) {
  T* widget = page.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// A refused apply ends this helper before the save; the calling test itself goes on.
void ok(settings_browser& page) {
  ASSERT_TRUE(page.apply_settings());
  page.save_settings();
}
// The save runs after a cancel too, so the tests also prove that it then stores none of the
// dropped edits.
void cancel(settings_browser& page) {
  page.cancel_settings();
  page.save_settings();
}

QByteArray bytesOf(const QString& path) {
  // The marker text keeps a file that cannot be opened from comparing equal to an empty one.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A library file of its own at path, made by the library and closed again.
void makeLibraryFile(const QString& path, int tracks = 0) {
  // The library is built inside an empty file and unloaded again at the end, so the page under
  // test has to open it by itself.
  ASSERT_TRUE(dj::test::writeFile(path, QByteArray()));
  ASSERT_TRUE(library()->changeDatabase(path));
  for (int i = 0; i < tracks; ++i)
    ASSERT_TRUE(library()->saveTrack(dj::test::makeTrack(QString("/music/%1.mp3").arg(i))));
  library()->unloadDatabase(nullptr, nullptr);
}

// Another program's SQLite file.
void makeForeignFile(const QString& path) {
  // A file left at this path could already hold the table and make CREATE TABLE fail.
  QFile::remove(path);
  ASSERT_TRUE(
      dj::test::execOn(path, {"CREATE TABLE notes(text)", "INSERT INTO notes VALUES('x')"}));
}

class BrowserPage : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again by hand for each case, so it must work any number
  // of times within one test.
  void SetUp() override {
    for (const char* key : kScalarKeys) store()->removeValue(Settings_Browser, key);
    store()->removeValue(Settings_Browser, "genres");
    store()->removeValue(Settings_Browser, "genre-color");
    app_settings::update([](dj::published_settings& s) { s.browser_options = {}; });
    dj::test::installBoxAnswerer();
    dj::test::setBoxAnswer(0);
    dj::test::clearAnsweredBoxes();
    // The library lets go of its file before the default file is deleted; the page then starts
    // without one, in a folder that exists.
    library()->unloadDatabase(nullptr, nullptr);
    QFile::remove(library()->defaultDatabasePath());
    QDir().mkpath(dj::data_folder());
  }
  void TearDown() override {
    dj::test::installBoxAnswerer();
    library()->unloadDatabase(nullptr, nullptr);
  }
  // The library's error reports while body runs.
  static QStringList databaseErrors(const std::function<void()>& body) {
    QStringList errors;
    // The lambda refers to the local list, so the connection must be cut before this function
    // returns. It hangs on the library object of this moment, so body must not replace that
    // object.
    auto c = QObject::connect(library(), &YPlaylistDatabase::send_ui_action,
                              [&](dj::UIActionEnum action, int, const dj::control_value& value) {
                                if (action == dj::UI_database_error) errors << value.text;
                              });
    body();
    QObject::disconnect(c);
    return errors;
  }
  static void answerFile(const QString& path) {
    // The path is captured by value because the answerer outlives this call.
    dj::MessageBoxProvider::setFileNameAnswerer(
        [path](auto, const QString&, const QString&, const QString&) { return path; });
  }
};

TEST_F(BrowserPage, FreshStartStoresEveryKeyAndPublishesTheDefaults) {
  // Made before the page, so a notice sent from the page's constructor would be counted as well.
  QSignalSpy notes(&app_settings::instance(), &app_settings::settings_changed);
  settings_browser page;
  const QString defaultPath = library()->defaultDatabasePath();
  EXPECT_EQ(defaultPath, dj::data_folder() + "/Orvato.db");
  const QMap<QString, QString> expected = {
      {"database-path", defaultPath}, {"show-explorer", "1"},     {"show-sound-lib", "1"},
      {"show-playlists", "1"},        {"show-recordings", "1"},   {"show-itunes", "1"},
      {"show-history", "1"},          {"track-cover", "2"},       {"write-tags", "1"},
      {"highlight-color", "#1F1F1F"}, {"color-intensity", "0.15"}};
  for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    EXPECT_EQ(stored(qPrintable(it.key())), it.value()) << qPrintable(it.key());
  // The first save stores the table's colours, by their names.
  const QMap<QString, QString> genres = {
      {"Jazz", "#000000"}, {"Rap", "#ffff00"}, {"Rock", "#0000ff"}, {"Techno", "#008000"}};
  EXPECT_EQ(store()->values(Settings_Browser, "genres", true, "style", "color"), genres);
  EXPECT_FALSE(store()->hasValue(Settings_Browser, "genre-color"));
  // Storing the defaults on a first start is not a change the rest of the program is told about.
  EXPECT_EQ(notes.count(), 0);
  EXPECT_EQ(library()->databaseName(), defaultPath);

  const cfg_browser b = published();
  EXPECT_TRUE(b.showExplorer && b.showSoundLibraries && b.showPlaylists && b.showRecordings &&
              b.showITunes && b.showHistory && b.writeTags);
  EXPECT_EQ(b.trackCover, 2);
  EXPECT_EQ(b.genres, genres);
  EXPECT_EQ(b.databasePath, defaultPath);
  EXPECT_EQ(b.highlightColor, "#1F1F1F");
  EXPECT_FLOAT_EQ(b.colorIntensity, 0.15f);
  // The page is not shown in this test, so isVisible() would be false for every child; isHidden()
  // tells whether the button itself was hidden.
  EXPECT_EQ(child<QPushButton>(page, "btnReset")->isHidden(), true);
}

// Stored values as the page reads them, writes them back at once, and
// stores them again with Ok.
TEST_F(BrowserPage, StoredValuesReadBackAndOk) {
  // check runs twice, after the load and after Ok, and is null where comparing the stored text
  // says enough.
  struct Case {
    const char* key;
    const char* value;
    const char* atLoad;   // the key right after the page loaded
    const char* afterOk;  // and after an accepted save
    std::function<void(settings_browser&)> check;
  };
  // Unreadable values fall back to the default: "abc" becomes 1, "nan" and "inf" become 0.15.
  // Numbers out of range go to the nearest end, -1 to 0 and 5 to 1. A colour name such as "green"
  // is kept as written, and so is cover number 7.
  const Case cases[] = {
      {"show-itunes", "abc", "1", "1",
       [](settings_browser& p) {
         EXPECT_TRUE(child<QRadioButton>(p, "radioShowItunesYes")->isChecked());
       }},
      {"show-history", "0", "0", "0",
       [](settings_browser& p) {
         EXPECT_TRUE(child<QRadioButton>(p, "radioShowHistoryNo")->isChecked());
         EXPECT_FALSE(published().showHistory);
       }},
      {"highlight-color", "no colour", "#1F1F1F", "#1F1F1F",
       [](settings_browser& p) { EXPECT_EQ(p.browserSettings().highlightColor, "#1F1F1F"); }},
      {"highlight-color", "green", "green", "green", nullptr},
      {"color-intensity", "0.29", "0.29", "0.29",
       [](settings_browser& p) {
         // In double arithmetic 0.29 * 100 falls just below 29, so cutting off the fraction
         // instead of rounding would put the slider at 28.
         EXPECT_EQ(child<QSlider>(p, "horizontalIntensitySlider")->value(), 29);
         EXPECT_FLOAT_EQ(p.browserSettings().colorIntensity, 0.29f);
       }},
      {"color-intensity", "nan", "0.15", "0.15", nullptr},
      {"color-intensity", "inf", "0.15", "0.15", nullptr},
      {"color-intensity", "-1", "0", "0", nullptr},
      {"color-intensity", "5", "1", "1", nullptr},
      {"track-cover", "7", "7", "7",
       [](settings_browser& p) {
         // No radio stands for 7, so none is checked, and Ok must still store 7 instead of
         // replacing it by some radio's number.
         for (const char* radio :
              {"radioCoverSrchLocal", "radioCoverDownload", "radioCoverNothing"})
           EXPECT_FALSE(child<QRadioButton>(p, radio)->isChecked()) << radio;
       }},
      {"write-tags", "0", "0", "0",
       [](settings_browser& p) {
         EXPECT_TRUE(child<QRadioButton>(p, "radioWriteTagsNo")->isChecked());
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty store, so a key set by one case cannot affect the next.
    SetUp();
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    storeKey(c.key, c.value);
    settings_browser page;
    // The constructor's own save is the first load's write-back, so a
    // second load shows what the store now holds.
    page.load_settings();
    EXPECT_EQ(stored(c.key), c.atLoad);
    if (c.check) c.check(page);
    ok(page);
    EXPECT_EQ(stored(c.key), c.afterOk);
    if (c.check) c.check(page);
  }
}

TEST_F(BrowserPage, CoverRadiosStoreTheirNumbers) {
  settings_browser page;
  const std::pair<const char*, const char*> radios[] = {
      {"radioCoverNothing", "2"}, {"radioCoverDownload", "1"}, {"radioCoverSrchLocal", "0"}};
  for (const auto& [radio, number] : radios) {
    // Reads the stored value back first, as opening the window again does, so each click starts
    // from what the last Ok stored.
    page.load_settings();
    child<QRadioButton>(page, radio)->click();
    ok(page);
    EXPECT_EQ(stored("track-cover"), number) << radio;
    EXPECT_EQ(published().trackCover, QString(number).toInt()) << radio;
  }
}

// A stored library path that cannot be opened is kept: the default file is
// opened for this run, the library says so, and the file named is left as
// it is.
TEST_F(BrowserPage, UnusableLibraryPathsKeepTheirKey) {
  const QString home = dj::test::homeDir();
  const QString foreign = home + "/notes.db";
  makeForeignFile(foreign);
  const QByteArray foreignBytes = bytesOf(foreign);
  QDir().mkpath(home + "/afolder.db");
  const QString relative = "relative.db";
  // The file really exists, so this path is refused for being relative and not for being absent.
  // Its size, checked at the end, shows that no library was made in it.
  dj::test::writeFile(QDir::currentPath() + "/relative.db", QByteArray());
  // Each path fails in its own way: a missing folder, a relative path, a folder in place of a
  // file, a name too long for the file system, a null character inside the name and another
  // program's database.
  const QString cases[] = {home + "/unplugged/disk/library.db",
                           relative,
                           home + "/afolder.db",
                           "/" + QString(4096, 'a') + ".db",
                           home + "/lib" + QChar(0) + ".db",
                           foreign};
  for (const QString& path : cases) {
    SetUp();
    SCOPED_TRACE(path.left(80).toStdString());
    storeKey("database-path", path);
    QStringList errors;
    // The page is made inside the lambda, so that reports from its constructor are caught, and it
    // must live on for the Ok below.
    std::unique_ptr<settings_browser> page;
    errors = databaseErrors([&] { page = std::make_unique<settings_browser>(); });
    EXPECT_EQ(library()->databaseName(), library()->defaultDatabasePath());
    EXPECT_EQ(stored("database-path"), path);
    // The failure is reported exactly once.
    ASSERT_EQ(errors.size(), 1);
    ok(*page);
    EXPECT_EQ(stored("database-path"), path);
  }
  // Being tried as a library must not change a single byte of the other program's file.
  EXPECT_EQ(bytesOf(foreign), foreignBytes);
  EXPECT_EQ(QFileInfo(QDir::currentPath() + "/relative.db").size(), 0);
  QFile::remove(QDir::currentPath() + "/relative.db");

  // Once the file is back, the next start opens it.
  SetUp();
  const QString back = home + "/back.db";
  makeLibraryFile(back, 1);
  storeKey("database-path", back);
  settings_browser page;
  EXPECT_EQ(library()->databaseName(), back);
  EXPECT_EQ(library()->allTracks().size(), 0);  // the tracks load later
}

// A library file restored read-only is worked on as a copy; the page keeps
// the copy as the library to open, so the next start finds what was done
// since instead of copying the old file again.
TEST_F(BrowserPage, AReadOnlyLibraryIsFollowedByItsCopyAtTheNextStart) {
  const QString path = dj::test::homeDir() + "/restored.db";
  makeLibraryFile(path, 1);
  const QByteArray bytes = bytesOf(path);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  storeKey("database-path", path);
  const QString copy = dj::test::homeDir() + "/restored (writable copy).db";
  {
    // Permission bits alone do not stop root, so this scope has to last for as long as the library
    // is opened and written.
    dj::test::WithoutFileOverride asAUser;
    QStringList errors;
    std::unique_ptr<settings_browser> page;
    errors = databaseErrors([&] { page = std::make_unique<settings_browser>(); });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("restored (writable copy).db")) << errors[0].toStdString();
    EXPECT_EQ(library()->databaseName(), copy);
    // The key moves to the copy when the page loads, without an Ok.
    EXPECT_EQ(stored("database-path"), copy);
    ASSERT_TRUE(library()->saveTrack(dj::test::makeTrack("/music/new.mp3")));
    library()->noticeStood(errors[0]);  // read on the status line
    library()->unloadDatabase(nullptr, nullptr);

    // The second start reads the copy's path from the store. Nothing has to be copied this time,
    // so no report is expected.
    errors = databaseErrors([&] { page = std::make_unique<settings_browser>(); });
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(library()->databaseName(), copy);
  }
  // Both rows show that the second start went on with the same copy; a fresh one would hold
  // /music/0.mp3 alone.
  EXPECT_EQ(dj::test::rowsOf(copy, "SELECT absolutepath FROM tracks ORDER BY id"),
            (QStringList{"/music/0.mp3", "/music/new.mp3"}));
  EXPECT_EQ(bytesOf(path), bytes);
  EXPECT_EQ(QDir(dj::test::homeDir()).entryList({"restored*.db"}, QDir::Files),
            (QStringList{"restored (writable copy).db", "restored.db"}));
}

TEST_F(BrowserPage, ImportTakesOnlyALibraryAndWaitsForOk) {
  const QString home = dj::test::homeDir();
  const QString other = home + "/other.db";
  makeLibraryFile(other);
  settings_browser page;
  const QString defaultPath = library()->defaultDatabasePath();

  answerFile(other);
  page.ImportDatabase();
  // An accepted file is taken without any box.
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  cancel(page);
  EXPECT_EQ(stored("database-path"), defaultPath);
  page.load_settings();  // the window opened again
  EXPECT_EQ(page.browserSettings().databasePath, defaultPath);

  // The cancel and reload above dropped the first choice, so the file is picked again. The spy is
  // made after that and counts the notice of the Ok alone.
  page.ImportDatabase();
  QSignalSpy notes(&app_settings::instance(), &app_settings::settings_changed);
  ok(page);
  EXPECT_EQ(stored("database-path"), other);
  EXPECT_EQ(published().databasePath, other);
  EXPECT_EQ(notes.count(), 1);

  // Refused: an empty file, a text, another program's database, a folder.
  const QString empty = home + "/empty.db", text = home + "/text.db", foreign = home + "/f.db";
  dj::test::writeFile(empty, QByteArray());
  dj::test::writeFile(text, "just some words\n");
  makeForeignFile(foreign);
  for (const QString& path : {empty, text, foreign, home}) {
    // The last path is a folder and has no bytes to compare.
    const QByteArray before = QFileInfo(path).isFile() ? bytesOf(path) : QByteArray();
    dj::test::clearAnsweredBoxes();
    answerFile(path);
    page.ImportDatabase();
    EXPECT_EQ(dj::test::answeredBoxes(),
              QStringList{QString("The file %1 is not a library.").arg(path)});
    // A refused file leaves the earlier choice standing.
    EXPECT_EQ(page.browserSettings().databasePath, other);
    if (QFileInfo(path).isFile()) {
      EXPECT_EQ(bytesOf(path), before) << qPrintable(path);
    }
  }
  // SQLite names its side files after the database with a suffix such as -journal or -wal; looking
  // into a file to see whether it is a library must leave none behind.
  const QStringList left = QDir(home).entryList({"*.db-*"}, QDir::Files);
  EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(", "));
}

TEST_F(BrowserPage, ExportReplacesAnExistingFileWithAWholeCopy) {
  settings_browser page;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(library()->saveTrack(dj::test::makeTrack(QString("/music/%1.mp3").arg(i))));
  const QString target = dj::test::homeDir() + "/copy.db";
  dj::test::writeFile(target, "an older file");
  answerFile(target);
  page.ExportDatabase();
  // The export ends after the slot has returned. Its box marks the end, and waiting for it keeps
  // the event loop turning.
  QTRY_VERIFY_WITH_TIMEOUT(!dj::test::answeredBoxes().isEmpty(), 30000);
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList{QString("The library was exported to %1.").arg(target)});
  EXPECT_TRUE(YPlaylistDatabase::isLibraryFile(target));
  EXPECT_EQ(dj::test::rowsOf(target, "SELECT count(*) FROM tracks"), QStringList{"3"});
  // A partial copy would lie beside the target under a name beginning with a dot, which
  // entryList() shows only with the Hidden flag.
  EXPECT_TRUE(
      QDir(dj::test::homeDir()).entryList({".copy.db.*"}, QDir::Files | QDir::Hidden).isEmpty());

  // A folder that does not exist: said so, nothing made.
  dj::test::clearAnsweredBoxes();
  const QString nowhere = dj::test::homeDir() + "/no/such/folder/copy.db";
  answerFile(nowhere);
  page.ExportDatabase();
  QTRY_VERIFY_WITH_TIMEOUT(!dj::test::answeredBoxes().isEmpty(), 30000);
  // Only the beginning is compared, because the reason after the colon depends on the system.
  EXPECT_TRUE(dj::test::answeredBoxes().first().startsWith(
      QString("The library could not be exported to %1: ").arg(nowhere)));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST_F(BrowserPage, ExportWhileTheSaveThreadWritesHoldsEveryCommittedTrack) {
  settings_browser page;
  dj::dbase::TrackList first, more;
  for (int i = 0; i < 200; ++i) first << dj::test::makeTrack(QString("/music/a%1.mp3").arg(i));
  for (int i = 0; i < 1000; ++i) more << dj::test::makeTrack(QString("/music/b%1.mp3").arg(i));
  // These 200 are confirmed as written before the export starts, so the copy must hold them all.
  // The 1000 that follow are handed to the save thread and may still be on their way.
  ASSERT_EQ(library()->writeTracks(first, [](qsizetype) { return true; }).written, 200);
  library()->saveTracks(more);
  const QString target = dj::test::homeDir() + "/during.db";
  answerFile(target);
  page.ExportDatabase();
  QTRY_VERIFY_WITH_TIMEOUT(!dj::test::answeredBoxes().isEmpty(), 60000);
  // SQLite answers with the single row "ok" when it finds no damage, so a copy torn by the writes
  // going on would show here.
  EXPECT_EQ(dj::test::rowsOf(target, "PRAGMA integrity_check"), QStringList{"ok"});
  EXPECT_EQ(
      dj::test::rowsOf(target, "SELECT count(*) FROM tracks WHERE absolutepath LIKE '/music/a%'"),
      QStringList{"200"});
  const int total = dj::test::rowsOf(target, "SELECT count(*) FROM tracks").value(0).toInt();
  // The copy may catch any number of the later tracks, from none to all: 200 up to 200 + 1000.
  EXPECT_GE(total, 200);
  EXPECT_LE(total, 1200);
}

TEST_F(BrowserPage, CleanEmptiesTheLibraryOrNothing) {
  settings_browser page;
  const QString path = library()->databaseName();
  // Each track goes into the library's list in memory and into the file, so a clean can be checked
  // on both sides.
  auto fill = [&] {
    for (int i = 0; i < 3; ++i) {
      const QString file = QString("/music/%1.mp3").arg(i);
      const dj::dbase::TrackPtr track = dj::test::makeTrack(file);
      library()->insertTrack(file, track);
      ASSERT_TRUE(library()->saveTrack(track));
    }
    library()->addWatchedFolder("/music", "Music");
    ASSERT_TRUE(library()->addSamplePath("/music/sample.wav"));
  };
  // The eight tables a clean must empty. tblAdmin is left out on purpose, since its rows must
  // survive.
  const char* const tables[] = {"tracks",     "playlistdesc",  "playlists",  "samples",
                                "recordings", "tblFolderScan", "trackBeats", "trackCues"};
  // Asks the file itself, so the counts do not depend on what the library holds in memory.
  auto counts = [&] {
    QStringList all;
    for (const char* table : tables)
      all << dj::test::rowsOf(path, QString("SELECT count(*) FROM %1").arg(table)).value(0);
    return all;
  };
  fill();
  const QStringList filled = counts();
  const QStringList admin = dj::test::rowsOf(path, "SELECT count(*) FROM tblAdmin");
  // With no rows there to begin with, the later check that they survive would prove nothing.
  ASSERT_NE(admin.value(0), "0");

  // A failure midway: a trigger refuses the folder rows' deletion.
  QString error;
  // RAISE(ABORT) makes the DELETE fail with the given text. The trigger fires per deleted row, so
  // it needs the watched folder that fill() added.
  ASSERT_TRUE(dj::test::execOn(path,
                               {"CREATE TRIGGER keep BEFORE DELETE ON tblFolderScan "
                                "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"},
                               &error))
      << qPrintable(error);
  dj::test::setBoxAnswer(QMessageBox::Yes);
  QSignalSpy actions(library(), &YPlaylistDatabase::send_ui_action);
  page.CleanDatabase();
  // The clean runs through the library's write queue; the counts mean something only once that is
  // empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library()->hasQueuedWrites(); }));
  // Unchanged counts in all tables show that a failure in one undoes the deletions in the others.
  EXPECT_EQ(counts(), filled);
  EXPECT_EQ(library()->allTracks().size(), 3);
  // The first box is the question answered with Yes, the second reports the failure.
  ASSERT_EQ(dj::test::answeredBoxes().size(), 2);
  EXPECT_TRUE(dj::test::answeredBoxes().at(1).contains("kept by the test"));
  // After a failed clean the views must not be told to refresh their track tables.
  for (const QList<QVariant>& a : actions)
    EXPECT_NE(a.at(0).value<dj::UIActionEnum>(), dj::UI_update_all_tracks_tables);

  // No: nothing happens.
  ASSERT_TRUE(dj::test::execOn(path, {"DROP TRIGGER keep"}));
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswer(QMessageBox::No);
  page.CleanDatabase();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library()->hasQueuedWrites(); }));
  EXPECT_EQ(counts(), filled);

  dj::test::setBoxAnswer(QMessageBox::Yes);
  dj::test::clearAnsweredBoxes();
  // Drops the signals of the earlier passes, so that the refresh looked for below belongs to this
  // clean.
  actions.clear();
  page.CleanDatabase();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library()->hasQueuedWrites(); }));
  EXPECT_EQ(counts(), QStringList(8, "0"));
  // The administrative rows are as many as before the clean.
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT count(*) FROM tblAdmin"), admin);
  EXPECT_TRUE(library()->allTracks().isEmpty());
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList{"This action will clean all tracks and their settings."});
  bool told = false;
  for (const QList<QVariant>& a : actions)
    told = told || a.at(0).value<dj::UIActionEnum>() == dj::UI_update_all_tracks_tables;
  EXPECT_TRUE(told);
}

// Clean while another program holds the library file's write lock (for 3 s):
// the GUI thread keeps turning, and the library is empty once the lock
// ends, said by no box.
TEST_F(BrowserPage, CleanWhileTheFileIsLockedKeepsTurningAndEmptiesTheLibrary) {
  settings_browser page;
  const QString path = library()->databaseName();
  const QString file = "/music/kept.mp3";
  const dj::dbase::TrackPtr track = dj::test::makeTrack(file);
  library()->insertTrack(file, track);
  ASSERT_TRUE(library()->saveTrack(track));
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswer(QMessageBox::Yes);
  {
    // Taken before the clean starts, and checked, so that the clean is sure to meet a locked file.
    dj::test::HeldWriteLock lock(path, 3000);
    ASSERT_TRUE(lock.held());
    dj::test::FrameClock clock;
    page.CleanDatabase();
    // Waits for both conditions, so the list in memory may empty before or after the lock ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock.released() && library()->allTracks().isEmpty(); },
                                30000));
    // A GUI thread waiting for the lock would stand still for close to 3000 ms, well over this
    // limit.
    EXPECT_LT(clock.longestGapMs(), 1000);
  }
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT count(*) FROM tracks"), QStringList{"0"});
  // The question is the only box: a file that is busy for a while is not reported as an error.
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList{"This action will clean all tracks and their settings."});
}

TEST_F(BrowserPage, CheckCreatesAMissingTable) {
  settings_browser page;
  const QString path = library()->databaseName();
  ASSERT_TRUE(dj::test::execOn(path, {"DROP TABLE trackCues"}));
  page.CheckDatabase();
  // The count can be "0" only if the table is there again; the query fails on a missing one.
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT count(*) FROM trackCues"), QStringList{"0"});
}

// Genre and colour edits through the slots reach the published record and
// the store only with Ok; Default changes nothing before Ok either.
TEST_F(BrowserPage, EditsWaitForOk) {
  store()->setValues(Settings_Browser, "genre-color", {{"Dub", "#112233"}});
  settings_browser page;
  // The older form was read, joined onto the defaults, and is still there.
  EXPECT_EQ(page.browserSettings().genres.value("Dub"), "#112233");
  page.load_settings();
  const cfg_browser before = published();
  // The whole store as text, so a change to any key would be noticed and not just to those of this
  // page.
  const QString storeBefore = store()->toXml();

  // Chooses by the dialog's class, so one answerer serves both slots. Any other dialog is rejected
  // and can bring no edit in.
  dj::MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    if (auto* add = qobject_cast<AddGenreDialog*>(&dialog)) {
      add->findChild<QLineEdit*>()->setText("Acid");
      add->accept();
      return int(QDialog::Accepted);
    }
    if (auto* colours = qobject_cast<QColorDialog*>(&dialog)) {
      // 200, 100 and 50 are c8, 64 and 32 in hexadecimal, hence the "#c86432" expected below.
      colours->setCurrentColor(QColor(200, 100, 50));
      colours->accept();
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  });
  page.AddGenreColor();
  page.ColorPickButtonClicked();
  child<QSlider>(page, "horizontalIntensitySlider")->setValue(40);
  EXPECT_FLOAT_EQ(page.browserSettings().colorIntensity, 0.4f);
  EXPECT_EQ(page.browserSettings().highlightColor, "#c86432");
  // The edits are in the page's record by now, while the published options and the store still
  // hold the old values.
  EXPECT_EQ(published().genres, before.genres);
  EXPECT_EQ(published().highlightColor, before.highlightColor);
  EXPECT_EQ(store()->toXml(), storeBefore);

  // Cancel drops them at the next opening.
  cancel(page);
  page.load_settings();
  EXPECT_FALSE(page.browserSettings().genres.contains("Acid"));
  EXPECT_EQ(page.browserSettings().highlightColor, "#1F1F1F");

  page.AddGenreColor();
  page.ColorPickButtonClicked();
  child<QSlider>(page, "horizontalIntensitySlider")->setValue(40);
  ok(page);
  // The answerer types a name and picks no colour for the genre, so this is the one it gets by
  // itself.
  EXPECT_EQ(published().genres.value("Acid"), "#ff0000");
  EXPECT_EQ(published().highlightColor, "#c86432");
  EXPECT_FLOAT_EQ(published().colorIntensity, 0.4f);
  EXPECT_EQ(stored("highlight-color"), "#c86432");
  EXPECT_EQ(stored("color-intensity"), "0.4");
  EXPECT_EQ(store()->values(Settings_Browser, "genres", true, "style", "color").value("Acid"),
            "#ff0000");
  // Once Ok has stored the joined table under "genres", the older key is removed.
  EXPECT_FALSE(store()->hasValue(Settings_Browser, "genre-color"));
}

TEST_F(BrowserPage, DefaultWaitsForOkToo) {
  storeKey("show-explorer", "0");
  storeKey("highlight-color", "#334455");
  store()->setValues(Settings_Browser, "genres", {{"Dub", "#112233"}}, true, "style", "color");
  settings_browser page;
  // The tracks bring in two genres: Dub, which has a stored colour, and Trance, which has none.
  // Default must find both in the library.
  for (int i = 0; i < 2; ++i) {
    auto track = dj::test::makeTrack(QString("/music/%1.mp3").arg(i));
    track->setText(dj::dbase::ColumnGenre, i ? "Trance" : "Dub");
    library()->insertTrack(track->text(dj::dbase::ColumnAbsolutePath), track);
  }
  // Kept to show that Default leaves the library's colours alone until Ok.
  const QMap<QString, QColor> libraryColours = library()->genreColors();
  page.load_settings();
  const QString storeBefore = store()->toXml();

  page.default_settings();
  EXPECT_TRUE(child<QRadioButton>(page, "radioShowExplorerYes")->isChecked());
  // Trance is known only from a track, so its colour is worked out from its name.
  EXPECT_EQ(page.browserSettings().genres.value("Trance"),
            YPlaylistDatabase::derivedGenreColor("Trance").name());
  // The page's defaults carry colour names; the save turns them into numbers, so the store gets
  // "#000000" for Jazz further down.
  EXPECT_EQ(page.browserSettings().genres.value("Jazz"), "black");
  cancel(page);
  EXPECT_EQ(store()->toXml(), storeBefore);
  EXPECT_EQ(library()->genreColors(), libraryColours);
  page.load_settings();
  EXPECT_EQ(page.browserSettings().genres.value("Dub"), "#112233");
  EXPECT_EQ(page.browserSettings().highlightColor, "#334455");

  page.default_settings();
  ok(page);
  EXPECT_EQ(stored("show-explorer"), "1");
  EXPECT_EQ(stored("highlight-color"), "#1F1F1F");
  const QMap<QString, QString> genres =
      store()->values(Settings_Browser, "genres", true, "style", "color");
  EXPECT_EQ(genres.value("Jazz"), "#000000");
  // Default followed by Ok replaces the stored "#112233" with the derived colour, and the library
  // takes it over too.
  EXPECT_EQ(genres.value("Dub"), YPlaylistDatabase::derivedGenreColor("Dub").name());
  EXPECT_EQ(library()->genreColors().value("Dub"), YPlaylistDatabase::derivedGenreColor("Dub"));
}

// The form as built, against the rows reviewed in
// tests/settings/data/settingsbrowser.form.
TEST_F(BrowserPage, FormMatchesItsTable) {
  settings_browser page;
  std::vector<FormRow> rows = dj::test::formTree(&page);
  const std::vector<FormRow> expected = dj::test::readFormTree(
      qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/tests/settings/data/settingsbrowser.form");
  // Compares the complete list of rows, so a deliberate change to the form needs the data file
  // changed with it.
  EXPECT_EQ(rows, expected);
  // These widgets still exist and can be found by name, but a maximum size of 0x0 leaves them no
  // room on the page.
  for (const char* hidden :
       {"labelDatabase", "btnDbClean", "btnDbCheck", "btnDbExport", "btnDbImport", "frame"})
    EXPECT_EQ(child<QWidget>(page, hidden)->maximumSize(), QSize(0, 0)) << hidden;
  // Eight groups fit the seven yes/no settings and the cover choice. Exclusive means that checking
  // one radio clears the others of its own group and leaves the other groups alone.
  EXPECT_EQ(page.findChildren<QButtonGroup*>().size(), 8);
  for (QButtonGroup* group : page.findChildren<QButtonGroup*>()) EXPECT_TRUE(group->exclusive());
}

}  // namespace
