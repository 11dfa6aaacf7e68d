// The library file: creation from nothing, opening, checks, upgrades of
// older layouts, cleaning and unloading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

#include "app/folders.h"
#include "library/filecheck.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"
#include "tests/support/withoutfileoverride.h"

using dj::dbase::YPlaylistDatabase;
using dj::test::execOn;
using dj::test::libraryPath;
using dj::test::rowsOf;

namespace {

constexpr dj::UIActionEnum kDatabaseError = dj::UI_database_error;

// Reads argument 0 of an emission that QSignalSpy recorded. QVariant::value() returns a
// default-constructed value when the type does not match, so a changed signal signature shows up
// here as a wrong action in the comparison, not as an error of its own.
dj::UIActionEnum actionOf(const QList<QVariant>& emitted) {
  return emitted[0].value<dj::UIActionEnum>();
}
// Argument 2 is a control_value, and the message for the user is its text. Argument 1 is not
// looked at by these tests.
QString textOf(const QList<QVariant>& emitted) {
  return emitted[2].value<dj::control_value>().text;
}

// The 30 columns as "name|declared type", in table order and in the form columnsOf() returns, so
// the two lists can be compared directly. tags_read has to stay last:
// ARefusedSwitchLeavesTheLibraryOnItsFile cuts off the last entry to get a layout without it.
const QStringList kTrackColumns{
    "id|INTEGER",
    "album|CHARACTER VARYING(255)",
    "albumartist|CHARACTER VARYING(255)",
    "artist|CHARACTER VARYING(255)",
    "bitrate|INTEGER",
    "comment|CHARACTER VARYING(100)",
    "composer|CHARACTER VARYING(255)",
    "coverimage|CHARACTER VARYING(255)",
    "title|CHARACTER VARYING(255)",
    "smart_advisor|INTEGER",
    "bpm|DECIMAL(5,1)",
    "max_val_gain|FLOAT",
    "tracknumber|INTEGER",
    "drive|CHARACTER VARYING(16)",
    "filepath|CHARACTER VARYING(255)",
    "filename|CHARACTER VARYING(255)",
    "absolutepath|CHARACTER VARYING(255)",
    "filetype|CHARACTER VARYING(16)",
    "key|INTEGER",
    "genre|CHARACTER VARYING(100)",
    "filesize|INTEGER",
    "length|DATETIME",
    "rating|INTEGER",
    "filedate|DATETIME",
    "year|INTEGER",
    "playcount|INTEGER",
    "first_played|DATETIME",
    "last_played|DATETIME",
    "first_seen|DATETIME",
    "tags_read|INTEGER",
};

// The 27 columns an upgrade carries over.
const QStringList kCopied{"album",        "albumartist", "artist",   "bitrate",    "bpm",
                          "max_val_gain", "comment",     "composer", "coverimage", "title",
                          "tracknumber",  "drive",       "filepath", "filename",   "absolutepath",
                          "filetype",     "key",         "genre",    "filesize",   "length",
                          "rating",       "filedate",    "year",     "playcount",  "first_played",
                          "last_played",  "first_seen"};

QStringList columnsOf(const QString& path, const QString& table) {
  QStringList columns;
  for (const QString& row : rowsOf(path, "PRAGMA table_info(" + table + ")")) {
    const QStringList parts = row.split('|');
    columns << parts[1] + "|" + parts[2];
  }
  return columns;
}

// Lists tables in the order of their rows in sqlite_master, which for a new file is the order of
// creation. The name filter leaves out SQLite's own tables, such as the sqlite_sequence that comes
// with AUTOINCREMENT. Views and indexes are not listed either, so the counts taken from this list
// are of tables alone.
QStringList tableNames(const QString& path) {
  return rowsOf(path,
                "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                "'sqlite_%' ORDER BY rowid");
}

// An old library: the given tracks columns, a three-column folder table, a
// four-column beat table and an older version stamp with a setting the user
// changed.
QStringList oldLibrary(const QStringList& trackColumns) {
  // Every column but id is declared TEXT whatever its type is today, so an upgraded file can match
  // kTrackColumns only if its table was really rebuilt with the current types.
  QStringList create;
  for (const QString& column : trackColumns)
    create << column + (column == "id" ? " INTEGER PRIMARY KEY AUTOINCREMENT" : " TEXT");
  // These five tables leave work for an upgrade: tblFolderScan has no DisplayName, trackBeats has
  // no bpmoffset, and the playlist, sample, recording and path change tables are not there at all.
  // tblAdmin holds three rows. SHOWCOL1 and FADE LENGTH differ from their defaults "1 1" and "4s",
  // so a reset of either would be seen. Folder ids 3 and 7 leave gaps, so renumbering would show
  // too.
  QStringList statements{
      "CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY NOT NULL UNIQUE, 'group' TEXT NOT NULL "
      "DEFAULT GENERAL, 'keyval' TEXT)",
      "INSERT INTO tblAdmin VALUES ('DB_VERSION', 'GENERAL', '0.043')",
      "INSERT INTO tblAdmin VALUES ('SHOWCOL1', 'BROWSER', '0 5 120')",
      "INSERT INTO tblAdmin VALUES ('FADE LENGTH', 'BROWSER', '9s')",
      "CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT)",
      "INSERT INTO tblFolderScan VALUES (0, 3, '/music/a')",
      "INSERT INTO tblFolderScan VALUES (0, 7, '/music/b')",
      "CREATE TABLE tracks (" + create.join(", ") + ")",
      "CREATE TABLE trackBeats (id INTEGER PRIMARY KEY AUTOINCREMENT, trackId TEXT, beatpos "
      "DECIMAL(5,1), timesignature INTEGER)",
      "INSERT INTO trackBeats (trackId, beatpos, timesignature) VALUES ('/m/1.mp3', 0.25, 4)",
      "CREATE TABLE trackCues (id INTEGER PRIMARY KEY AUTOINCREMENT, trackId TEXT, cuename "
      "TEXT, cuenumber INTEGER, cuepos DECIMAL(5,1))",
      "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) VALUES ('/m/1.mp3', 'drop', "
      "2, 61.5)",
  };
  // Three rows with gaps in their ids; every carried column holds its own
  // value.
  for (int id : {5, 9, 12}) {
    // names and values grow in step, one entry for each column, with id first. The joined lists
    // have to keep the same length and order, or the INSERT would be rejected or would put values
    // under the wrong columns.
    QStringList names{"id"};
    QStringList values{QString::number(id)};
    for (const QString& column : trackColumns) {
      if (column == "id") continue;
      names << column;
      // Values name their column and row: artist of row 9 is 'artist-9', while absolutepath of row
      // 9 is '/m/9.mp3'. A value copied into the wrong column or row is thus recognisable. None of
      // them reads as a number, so an INTEGER or DECIMAL column of the rebuilt table stores
      // 'bitrate-5' unchanged as text.
      values << (column == "absolutepath" ? QString("'/m/%1.mp3'").arg(id)
                                          : QString("'%1-%2'").arg(column).arg(id));
    }
    statements << "INSERT INTO tracks (" + names.join(", ") + ") VALUES (" + values.join(", ") +
                      ")";
  }
  return statements;
}

// Gives the cases access to the one library object and throws that object away after each of them.
// The connection, the open file name and the last refusal live in it, so no case sees what an
// earlier one left there. Files on disk are not cleared here.
class LibraryFile : public ::testing::Test {
 protected:
  // Each case starts from a library object of its own.
  void TearDown() override { YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr); }
  // Asks for the object at each use instead of keeping a pointer, because unloadDatabase()
  // destroys it and the next instance() builds another. For the same reason a QSignalSpy has to be
  // created after an unload: one made before is tied to the destroyed object and would count
  // nothing.
  YPlaylistDatabase* db() { return YPlaylistDatabase::instance(); }
};

TEST_F(LibraryFile, FirstStartCreatesEveryTableTheDefaultsAndTheIndexes) {
  EXPECT_EQ(db()->databaseName(), "");
  const QString path = dj::data_folder() + "/Orvato.db";
  EXPECT_EQ(db()->defaultDatabasePath(), path);
  // A precondition, not a result: the default file must not be there yet. Another case that has
  // the default library opened in the same data folder would break it if it ran earlier against
  // that folder.
  ASSERT_FALSE(QFileInfo::exists(path));
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

  // True although an error is reported. The result says that a library is now open, and the signal
  // tells the user that it is a new one.
  EXPECT_TRUE(db()->changeDatabase(path));

  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actionOf(actions[0]), kDatabaseError);
  EXPECT_EQ(textOf(actions[0]),
            QString("Database %1 does not exist. Database set to default").arg(path));
  EXPECT_EQ(db()->databaseName(), path);
  EXPECT_EQ(tableNames(path),
            (QStringList{"tblAdmin", "tblFolderScan", "tracks", "playlistdesc", "playlists",
                         "samples", "recordings", "trackBeats", "trackCues", "pathChanges"}));
  // sqlite_master keeps the text of the statement after its opening words as it was written, so
  // the double spaces and the quotes are part of the comparison. Reformatting the CREATE statement
  // in the library makes this fail.
  EXPECT_EQ(rowsOf(path, "SELECT sql FROM sqlite_master WHERE name='tblAdmin'"),
            QStringList{"CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , "
                        "'group' TEXT NOT NULL  DEFAULT GENERAL, 'keyval' TEXT)"});
  EXPECT_EQ(rowsOf(path, "SELECT sql FROM sqlite_master WHERE name='tblFolderScan'"),
            QStringList{"CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, "
                        "FolderPath TEXT, DisplayName TEXT)"});
  EXPECT_EQ(rowsOf(path, "SELECT sql FROM sqlite_master WHERE name='playlists'"),
            QStringList{"CREATE TABLE playlists( id     INTEGER PRIMARY KEY AUTOINCREMENT,    "
                        "playlistId INT,   trackId    CHARACTER VARYING(100))"});
  EXPECT_EQ(columnsOf(path, "tracks"), kTrackColumns);
  EXPECT_EQ(columnsOf(path, "trackBeats"),
            (QStringList{"id|INTEGER", "trackId|CHARACTER VARYING(100)", "beatpos|DECIMAL(5,1)",
                         "timesignature|INTEGER", "bpmoffset|DECIMAL(5,1)"}));
  EXPECT_EQ(
      columnsOf(path, "trackCues"),
      (QStringList{"id|INTEGER", "trackId|CHARACTER VARYING(100)", "cuename|CHARACTER VARYING(100)",
                   "cuenumber|INTEGER", "cuepos|DECIMAL(5,1)"}));
  EXPECT_EQ(columnsOf(path, "playlistdesc"),
            (QStringList{"id|INTEGER", "name|CHARACTER VARYING(100)",
                         "description|CHARACTER VARYING(100)", "url|CHARACTER VARYING(100)"}));
  EXPECT_EQ(columnsOf(path, "samples"),
            (QStringList{"id|INTEGER", "sampleId|CHARACTER VARYING(100)"}));
  EXPECT_EQ(columnsOf(path, "recordings"),
            (QStringList{"id|INTEGER", "recordId|CHARACTER VARYING(100)"}));
  // The name filter also hides the sqlite_autoindex entries, which SQLite makes by itself for keys
  // such as the UNIQUE text key of tblAdmin. What remains are the three indexes that the library
  // creates.
  EXPECT_EQ(rowsOf(path,
                   "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND name "
                   "NOT LIKE 'sqlite_%' ORDER BY name"),
            (QStringList{"trackBeatsIndex|trackBeats", "trackCuesIndex|trackCues",
                         "tracksIndex|tracks"}));
  // Write-ahead logging is recorded in the file itself, so a second connection reports it too. A
  // mode that belonged to the library's own connection would not be visible here.
  EXPECT_EQ(rowsOf(path, "PRAGMA journal_mode"), QStringList{"wal"});
  // group is an SQL keyword, so the column name has to stand in double quotes.
  EXPECT_EQ(rowsOf(path, "SELECT keyval, \"group\" FROM tblAdmin WHERE key='DB_VERSION'"),
            QStringList{"0.044|GENERAL"});
}

// The 48 rows add up as 1 version stamp, 28 column settings, 16 settings that are off and 3 with a
// value of their own. A new default has to be added here, and the count raised here and in the
// upgrade and cleaning cases.
TEST_F(LibraryFile, TheDefaultSettingsAreTheFortyEightRows) {
  const QString path = libraryPath("lib.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  QStringList expected{"DB_VERSION|GENERAL|0.044"};
  for (int column = 0; column < 28; ++column) {
    // Seven of the 28 columns are shown at first. Column 3 gives "SHOWCOL3|BROWSER|1 3" and column
    // 7 gives "SHOWCOL7|BROWSER|0 7".
    const bool shown = QList<int>{1, 2, 3, 4, 5, 6, 8}.contains(column);
    // The first arg() fills both places marked %1 with the column number, and the second fills %2.
    // Swapping the two calls would swap the numbers.
    expected << QString("SHOWCOL%1|BROWSER|%2 %1").arg(column).arg(shown ? 1 : 0);
  }
  for (const char* key :
       {"SEARCHBY&ARTIST", "SEARCHBY&FILE NAME", "SEARCHBY&ALBUM", "SEARCHBY&GENRE",
        "SEARCHBY&YEAR", "SEARCHBY&BPM", "SEARCHBY&COMMENT", "SEARCHBY&ALBUM ARTIST",
        "SEARCHBY&TRACK NUMBER", "SEARCHBY&KEY", "FADE (REMOVE INTRO/OUTRO)",
        "FADE (REMOVE SILENCE)", "FADE (REMOVE NOTHING)", "NONE (BACK TO BACK)", "REPEAT",
        "AUTO REMOVE PLAYED"})
    expected << QString("%1|BROWSER|0").arg(key);
  expected << "SEARCHBY&TITLE|BROWSER|1"
           << "SMART (WILL BE CUT)|BROWSER|1"
           << "FADE LENGTH|BROWSER|4s";
  QStringList rows = rowsOf(path, "SELECT key, \"group\", keyval FROM tblAdmin");
  EXPECT_EQ(rows.size(), 48);
  // The query has no ORDER BY and the expected list is built by groups, so both are sorted before
  // they are compared.
  rows.sort();
  expected.sort();
  EXPECT_EQ(rows, expected);
}

// changeDatabase() returns false in two situations: the file is the one already open, as here, or
// it was refused. The difference is that here nothing is reported.
TEST_F(LibraryFile, TheOpenFileIsNotReopenedAnotherOneIsInitialised) {
  const QString first = libraryPath("first.db", true);
  const QString second = libraryPath("second.db");
  // The second file is a readable database without a tblAdmin or any other library table. It gets
  // the whole layout added, and its own table stays.
  ASSERT_TRUE(execOn(second, {"CREATE TABLE unrelated (x)"}));
  ASSERT_TRUE(db()->changeDatabase(first));
  // Created after the first opening, so the zero below covers the repeated call and the switch to
  // the second file.
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);
  EXPECT_FALSE(db()->changeDatabase(first));
  EXPECT_TRUE(db()->changeDatabase(second));
  EXPECT_EQ(db()->databaseName(), second);
  EXPECT_EQ(actions.count(), 0);
  // The ten library tables and the one called unrelated.
  EXPECT_EQ(tableNames(second).size(), 11);
  EXPECT_EQ(rowsOf(second, "SELECT keyval FROM tblAdmin WHERE key='DB_VERSION'"),
            QStringList{"0.044"});
}

TEST_F(LibraryFile, UpgradesKeepEveryRowAndTheUsersSettings) {
  // Two older tracks layouts: the one without tags_read, and one that also
  // lacks columns the copy names.
  QStringList full;
  // section('|', 0, 0) keeps the part before the first bar, so "album|CHARACTER VARYING(255)"
  // becomes "album".
  for (const QString& column : kTrackColumns) full << column.section('|', 0, 0);
  QStringList withoutTagsRead = full;
  withoutTagsRead.removeAll("tags_read");
  QStringList sparse = withoutTagsRead;
  // Without these four the layout has 25 columns, against 29 in the first one. Three of them are
  // named in kCopied and must come out as null; smart_advisor is not copied in either layout.
  for (const char* gone : {"smart_advisor", "albumartist", "composer", "max_val_gain"})
    sparse.removeAll(gone);
  for (const QStringList& layout : {withoutTagsRead, sparse}) {
    SCOPED_TRACE(layout.size());
    // The column count makes the file names differ: old29.db and old25.db.
    const QString path = libraryPath(QString("old%1.db").arg(layout.size()));
    QString error;
    ASSERT_TRUE(execOn(path, oldLibrary(layout), &error)) << error.toStdString();

    ASSERT_TRUE(db()->changeDatabase(path));

    EXPECT_EQ(columnsOf(path, "tracks"), kTrackColumns);
    QStringList expected;
    // Tracks get new ids from 1 in the order of the old ones, so 5, 9 and 12 become 1, 2 and 3.
    // Beats and cues refer to a track by its path, not by its id, and so still fit after the
    // renumbering.
    int newId = 1;
    for (int id : {5, 9, 12}) {
      QStringList values{QString::number(newId++)};
      for (const QString& column : kCopied) {
        // A column that the old layout had must bring its value over, and one that it lacked must
        // be null. In the 25-column file row 5 therefore has "artist-5" but "<null>" for composer.
        if (column == "absolutepath")
          values << QString("/m/%1.mp3").arg(id);
        else
          values << (layout.contains(column) ? QString("%1-%2").arg(column).arg(id) : "<null>");
      }
      // These two are smart_advisor and tags_read, the last columns of the query. The 29-column
      // file did hold 'smart_advisor-5', and it is still expected to be null: that value is not
      // carried over.
      values << "<null>"
             << "<null>";
      expected << values.join("|");
    }
    EXPECT_EQ(rowsOf(path, "SELECT id, " + kCopied.join(", ") +
                               ", smart_advisor, tags_read FROM tracks ORDER BY id"),
              expected);
    // The folder ids stay 3 and 7, unlike the track ids, and the added DisplayName is null.
    EXPECT_EQ(rowsOf(path, "SELECT * FROM tblFolderScan ORDER BY FolderID"),
              (QStringList{"0|3|/music/a|<null>", "0|7|/music/b|<null>"}));
    EXPECT_EQ(rowsOf(path, "SELECT trackId, beatpos, timesignature, bpmoffset FROM trackBeats"),
              QStringList{"/m/1.mp3|0.25|4|<null>"});
    EXPECT_EQ(rowsOf(path, "SELECT trackId, cuename, cuenumber, cuepos FROM trackCues"),
              QStringList{"/m/1.mp3|drop|2|61.5"});
    // The user's settings stay; what was missing gets its default.
    EXPECT_EQ(rowsOf(path,
                     "SELECT keyval FROM tblAdmin WHERE key IN ('DB_VERSION', 'SHOWCOL1', "
                     "'FADE LENGTH', 'SHOWCOL2') ORDER BY key"),
              (QStringList{"0.044", "9s", "0 5 120", "1 2"}));
    // The old file brought three rows, so 45 defaults were added around them and none of the three
    // was lost.
    EXPECT_EQ(rowsOf(path, "SELECT count(*) FROM tblAdmin"), QStringList{"48"});
    // Ten also means that the work table of the rebuild is gone again.
    EXPECT_EQ(tableNames(path).size(), 10);
  }
}

// A column the program does not know (another build added it) keeps its
// values through an upgrade.
TEST_F(LibraryFile, AnUpgradeKeepsAColumnItDoesNotKnow) {
  QStringList layout;
  for (const QString& column : kTrackColumns) layout << column.section('|', 0, 0);
  layout.removeAll("tags_read");
  // oldLibrary() declares the column TEXT and fills it with 'mood-5', 'mood-9' and 'mood-12'.
  layout << "mood";
  const QString path = libraryPath("unknown.db");
  QString error;
  ASSERT_TRUE(execOn(path, oldLibrary(layout), &error)) << error.toStdString();

  ASSERT_TRUE(db()->changeDatabase(path));

  // The unknown column comes after the known ones, with the type it had in the old file.
  EXPECT_EQ(columnsOf(path, "tracks"), kTrackColumns + QStringList{"mood|TEXT"});
  EXPECT_EQ(rowsOf(path, "SELECT absolutepath, mood FROM tracks ORDER BY id"),
            (QStringList{"/m/5.mp3|mood-5", "/m/9.mp3|mood-9", "/m/12.mp3|mood-12"}));
}

// A library a newer version of the program wrote (a later stamp, a column
// and a table of its own) is neither upgraded nor opened: it stays as it
// is, byte for byte, and the report names the version found.
TEST_F(LibraryFile, ALibraryFromANewerVersionIsLeftByteForByte) {
  // The stamps fix how versions compare with the current 0.044. Taken part by part, 0.1 would
  // count as older, since 1 is less than 44, yet it has to be newer. 1.0.3 has two dots and cannot
  // be read as one decimal number.
  for (const char* version : {"0.045", "0.1", "1.0.3"}) {
    SCOPED_TRACE(version);
    const QString path = libraryPath(QString("newer-%1.db").arg(version), true);
    ASSERT_TRUE(db()->changeDatabase(path));
    // Closes the library's connection before the file is altered from outside. When the last
    // connection to a database closes, SQLite moves the log into the file, so the bytes read
    // further down are the whole content.
    db()->unloadDatabase(nullptr, nullptr);
    QString error;
    ASSERT_TRUE(
        execOn(path,
               {QString("UPDATE tblAdmin SET keyval='%1' WHERE key='DB_VERSION'").arg(version),
                "ALTER TABLE tracks ADD COLUMN mood TEXT",
                "INSERT INTO tracks (absolutepath, title, mood) VALUES ('/m/a.mp3', 'A', "
                "'calm')",
                "CREATE TABLE stems (trackId TEXT, stem TEXT)"},
               &error))
        << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The folder is compared as well as the file: a log, a copy or a file moved aside would each
    // show up as another name.
    const QStringList filesBefore = QDir(dj::test::homeDir()).entryList(QDir::Files);
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

    EXPECT_FALSE(db()->changeDatabase(path));

    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actionOf(actions[0]), kDatabaseError);
    EXPECT_EQ(textOf(actions[0]),
              QString("Library newer-%1.db is from a newer version (%1): left unchanged, no "
                      "library opened.")
                  .arg(version));
    EXPECT_EQ(db()->databaseName(), "");
    // With no library open, the reason stays available through refusal() in the same words as the
    // signal, for code that was not listening when it was sent.
    EXPECT_EQ(db()->refusal(), textOf(actions[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(dj::test::homeDir()).entryList(QDir::Files), filesBefore);
    // Nor does checking the file again later change it.
    db()->initDatabase();
    // readAll() left the handle at its end, so it has to go back to the start before the second
    // comparison.
    file.seek(0);
    EXPECT_EQ(file.readAll(), before);
  }
}

// A library the program may not write (a file restored read-only, a
// folder it may not write in) is left as it is: the library works on a
// writable copy, which the report names, and what is done goes there.
TEST_F(LibraryFile, ALibraryThatCannotBeWrittenIsWorkedOnAsACopy) {
  const QFileDevice::Permissions readOnly =
      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  // A folder needs its execute bits for the names inside it to be looked up. Without them the
  // library could not even read the file, which is another situation than one where nothing can be
  // created.
  const QFileDevice::Permissions folderReadOnly =
      readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  // The two cases differ in where the copy can go. A read-only file in a writable folder gets its
  // copy beside it, and a file in a read-only folder gets it in the data folder.
  const struct {
    const char* folder;
    bool lockFolder;  // else the file
    QString copyFolder;
  } cases[] = {{"restored", false, dj::test::homeDir() + "/restored"},
               {"locked", true, dj::data_folder()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = dj::test::homeDir() + "/" + c.folder;
    const QString path = folder + "/set.db";
    // SQLite takes an empty file as an empty database, so the opening below fills it like a new
    // library and nothing is reported about a file that does not exist.
    ASSERT_TRUE(dj::test::writeFile(path, QByteArray()));
    QDir().mkpath(dj::data_folder());
    ASSERT_TRUE(db()->changeDatabase(path));
    // A row from before the file is locked. Finding it later in the copy shows that the copy
    // started from the library's content and not from nothing.
    db()->insertSampleRow("/s/one.wav");
    db()->unloadDatabase(nullptr, nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
    const QFileDevice::Permissions filePermissions = file.permissions();
    const QFileDevice::Permissions folderPermissions = QFileInfo(folder).permissions();
    ASSERT_TRUE(c.lockFolder ? QFile::setPermissions(folder, folderReadOnly)
                             : file.setPermissions(readOnly));
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);
    {
      // Permission bits do not hold back a process that runs as root, so the calls that have to
      // meet them stand in the scope of this guard.
      dj::test::WithoutFileOverride asAUser;
      EXPECT_TRUE(db()->changeDatabase(path));
      db()->insertSampleRow("/s/two.wav");
    }
    // The permissions go back before anything is checked, so a failing ASSERT cannot leave a
    // locked folder behind for later cases or for the removal of the test's files.
    QFile::setPermissions(folder, folderPermissions);
    file.setPermissions(filePermissions);

    const QString copy = c.copyFolder + "/set (writable copy).db";
    EXPECT_EQ(db()->databaseName(), copy);
    EXPECT_EQ(db()->copiedFrom(), path);
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(textOf(actions[0]),
              "Library set.db cannot be written: working on a copy, set (writable copy).db.");
    // The first row came over with the copy. The second was inserted after the switch and exists
    // in the copy alone, as the comparison of the original's bytes shows.
    EXPECT_EQ(rowsOf(copy, "SELECT sampleId FROM samples ORDER BY id"),
              (QStringList{"/s/one.wav", "/s/two.wav"}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    // Checked for the locked folder alone. In the other case the copy lies in the same folder, so
    // the list of names has to change.
    if (c.lockFolder) {
      EXPECT_EQ(QDir(folder).entryList(QDir::Files), filesBefore);
    }
    db()->unloadDatabase(nullptr, nullptr);

    // The run ended before the settings named the copy: the next opening
    // of the file works on that copy again, with what was done in it, and
    // makes no second one.
    ASSERT_TRUE(c.lockFolder ? QFile::setPermissions(folder, folderReadOnly)
                             : file.setPermissions(readOnly));
    {
      dj::test::WithoutFileOverride asAUser;
      EXPECT_TRUE(db()->changeDatabase(path));
    }
    QFile::setPermissions(folder, folderPermissions);
    file.setPermissions(filePermissions);
    EXPECT_EQ(db()->databaseName(), copy);
    EXPECT_EQ(rowsOf(copy, "SELECT sampleId FROM samples ORDER BY id"),
              (QStringList{"/s/one.wav", "/s/two.wav"}));
    // The parenthesis is left open in the pattern so that it would also match a numbered name such
    // as "set (writable copy 2).db".
    EXPECT_EQ(QDir(c.copyFolder).entryList({"set (writable copy*.db"}, QDir::Files),
              QStringList{"set (writable copy).db"});
    db()->unloadDatabase(nullptr, nullptr);
  }
}

TEST_F(LibraryFile, AFailingUpgradeIsUndoneWhole) {
  QStringList layout;
  for (const QString& column : kTrackColumns) layout << column.section('|', 0, 0);
  layout.removeAll("tags_read");
  const QString path = libraryPath("blocked.db");
  // A view in the way of the rebuild's work table makes its last steps fail.
  QStringList statements = oldLibrary(layout);
  // Tables and views share one set of names in SQLite, so a table called temptracks cannot be
  // created while this view exists.
  statements << "CREATE VIEW temptracks AS SELECT 1";
  QString error;
  ASSERT_TRUE(execOn(path, statements, &error)) << error.toStdString();
  const QStringList tracksBefore = rowsOf(path, "SELECT * FROM tracks ORDER BY id");
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

  EXPECT_FALSE(db()->changeDatabase(path));

  // The number of reports on the way to the failure is left open. The last one is what counts, and
  // refusal() has to repeat it.
  ASSERT_GE(actions.count(), 1);
  EXPECT_EQ(actionOf(actions.last()), kDatabaseError);
  EXPECT_EQ(rowsOf(path, "SELECT * FROM tracks ORDER BY id"), tracksBefore);
  EXPECT_EQ(rowsOf(path, "SELECT * FROM tblFolderScan ORDER BY FolderID"),
            (QStringList{"0|3|/music/a", "0|7|/music/b"}));
  // Four columns means that bpmoffset is not there. Like the folder table without DisplayName and
  // the old stamp, it shows that no other part of the upgrade stays behind when the track rebuild
  // fails.
  EXPECT_EQ(columnsOf(path, "trackBeats").size(), 4);
  EXPECT_EQ(rowsOf(path, "SELECT keyval FROM tblAdmin WHERE key='DB_VERSION'"),
            QStringList{"0.043"});
  // The 45 defaults are not left behind either; the three old settings are what remains.
  EXPECT_EQ(rowsOf(path, "SELECT count(*) FROM tblAdmin"), QStringList{"3"});
  // Nor is the file worked on half prepared.
  EXPECT_EQ(db()->databaseName(), "");
  EXPECT_EQ(db()->refusal(), textOf(actions.last()));
}

// A switch to a file the library refuses (one from a newer version, one
// whose upgrade fails) leaves the library on the file it had, where what
// is done next is kept; the refused file stays as it is.
TEST_F(LibraryFile, ARefusedSwitchLeavesTheLibraryOnItsFile) {
  // The newer file uses all 30 columns and is refused for its stamp of 0.050. The blocked one is
  // built without the last column, tags_read, so that opening it calls for an upgrade, which then
  // runs into the view.
  QStringList layout;
  for (const QString& column : kTrackColumns) layout << column.section('|', 0, 0);
  const struct {
    const char* name;
    QStringList statements;
    bool byteForByte;  // else its rows: opening it for the upgrade switched its journal
  } cases[] = {
      {"newer", oldLibrary(layout) << "UPDATE tblAdmin SET keyval='0.050' WHERE key='DB_VERSION'",
       true},
      {"blocked",
       oldLibrary(layout.mid(0, layout.size() - 1)) << "CREATE VIEW temptracks AS SELECT 1",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString open = libraryPath(QString("open-%1.db").arg(c.name), true);
    const QString refused = libraryPath(QString("%1.db").arg(c.name));
    QString error;
    ASSERT_TRUE(execOn(refused, c.statements, &error)) << error.toStdString();
    // The library has to be open on another file before the switch. With nothing open, a refusal
    // ends with an empty databaseName(), as the two cases above show.
    ASSERT_TRUE(db()->changeDatabase(open));
    QFile file(refused);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Tracks and settings are joined into one list, which covers the data and the version stamp
    // for both kinds of file, including the one whose bytes may differ.
    const QStringList rowsBefore = rowsOf(refused, "SELECT * FROM tracks ORDER BY id") +
                                   rowsOf(refused, "SELECT * FROM tblAdmin ORDER BY key");
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

    EXPECT_FALSE(db()->changeDatabase(refused));

    EXPECT_EQ(db()->databaseName(), open);
    // Empty, unlike after a refusal with nothing open: the library still has a usable file, so
    // there is no standing reason for having none.
    EXPECT_EQ(db()->refusal(), "");
    // At least two reports: the reason for the refusal, and then, as the last one, which library
    // stays open.
    ASSERT_GE(actions.count(), 2);
    EXPECT_EQ(
        textOf(actions.last()),
        QString("Library %1.db was not opened; the library stays on open-%1.db.").arg(c.name));
    // Writing a row and reading it back through a separate connection shows that the old file is
    // really still in use, and that not just its name was kept.
    db()->insertSampleRow("/s/after.wav");
    EXPECT_EQ(rowsOf(open, "SELECT sampleId FROM samples"), QStringList{"/s/after.wav"});
    if (c.byteForByte) {
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), before);
      file.close();
    }
    EXPECT_EQ(rowsOf(refused, "SELECT * FROM tracks ORDER BY id") +
                  rowsOf(refused, "SELECT * FROM tblAdmin ORDER BY key"),
              rowsBefore);
    db()->unloadDatabase(nullptr, nullptr);
  }
}

// A new library started in place of a refused file is a new file of its
// own: beside the refused one, numbered past a name that is taken, or in
// the data folder when that folder takes no file or is not there (a disk
// not plugged in: it is not made). When no folder takes one, nothing is
// made and the reason is given. The refused file is never touched.
TEST_F(LibraryFile, ANewLibraryIsANewFileBesideTheRefusedOne) {
  const QFileDevice::Permissions folderReadOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther;
  const QString data = dj::data_folder();
  // The flags set up the disk and made is the path expected from it. In the case "taken" the
  // number goes inside the parentheses, giving "mine (new library 2).db". In the case "nowhere"
  // both folders are locked, so no path is expected.
  const struct {
    const char* folder;
    bool taken;       // "mine (new library).db" is there already
    bool lockFolder;  // the refused file's folder is read-only
    bool lockData;    // and so is the data folder
    bool missing;     // the refused file and its folder are not there
    QString made;     // empty: none
  } cases[] = {
      {"beside", false, false, false, false, dj::test::homeDir() + "/beside/mine (new library).db"},
      {"taken", true, false, false, false, dj::test::homeDir() + "/taken/mine (new library 2).db"},
      {"locked", false, true, false, false, data + "/mine (new library).db"},
      {"unplugged", false, false, false, true, data + "/mine (new library).db"},
      {"nowhere", false, true, true, false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = dj::test::homeDir() + "/" + c.folder;
    const QString refused = folder + "/mine.db";
    // For the unplugged case neither the file nor its folder is created, and the end of the loop
    // checks that the folder is still not there.
    if (!c.missing) {
      ASSERT_TRUE(dj::test::writeFile(refused, "not opened, not changed"));
    }
    if (c.taken) {
      ASSERT_TRUE(dj::test::writeFile(folder + "/mine (new library).db", "taken"));
    }
    QDir().mkpath(data);
    // Two cases expect this name in the data folder. A file left by the first would change what
    // the second finds there, so it is removed each time.
    QFile::remove(data + "/mine (new library).db");
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
    const QStringList dataBefore = QDir(data).entryList(QDir::Files);
    // The unplugged case has no folder to read permissions from. Putting them back later then
    // fails without effect, which is why that result is not asserted.
    const QFileDevice::Permissions permissions = QFileInfo(folder).permissions();
    const QFileDevice::Permissions dataPermissions = QFileInfo(data).permissions();
    if (c.lockFolder) {
      ASSERT_TRUE(QFile::setPermissions(folder, folderReadOnly));
    }
    if (c.lockData) {
      ASSERT_TRUE(QFile::setPermissions(data, folderReadOnly));
    }
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);
    QString why;
    QString made;
    {
      dj::test::WithoutFileOverride asAUser;
      made = db()->startNewLibrary(refused, &why);
    }
    QFile::setPermissions(folder, permissions);
    QFile::setPermissions(data, dataPermissions);

    EXPECT_EQ(made, c.made);
    // An empty made stands for no library at all, so this one line covers both outcomes: the new
    // file is open, or nothing is.
    EXPECT_EQ(db()->databaseName(), c.made);
    if (c.made.isEmpty()) {
      EXPECT_FALSE(why.isEmpty());
      EXPECT_EQ(QDir(folder).entryList(QDir::Files), filesBefore);
      EXPECT_EQ(QDir(data).entryList(QDir::Files), dataBefore);
    } else {
      EXPECT_EQ(why, "");
      // A usable library with all its tables, not just an empty file under the new name.
      EXPECT_EQ(tableNames(c.made).size(), 10);
      ASSERT_EQ(actions.count(), 1);
      EXPECT_EQ(textOf(actions[0]),
                QString("A new library, %1, was started; mine.db was left unchanged.")
                    .arg(QFileInfo(c.made).fileName()));
    }
    if (c.missing) {
      EXPECT_FALSE(QFileInfo::exists(folder));
    } else {
      QFile file(refused);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), "not opened, not changed");
    }
    if (c.taken) {
      QFile taken(folder + "/mine (new library).db");
      ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
      EXPECT_EQ(taken.readAll(), "taken");
    }
    // The locked cases are left out because their folder is writable again by now, so a second
    // request would meet different conditions from the first.
    if (!c.made.isEmpty() && !c.lockFolder) {
      // The run ended before the settings named it: the next start, asked
      // again, opens that new library and makes no second one.
      db()->insertSampleRow("/s/kept.wav");
      db()->unloadDatabase(nullptr, nullptr);
      const QDir made = QFileInfo(c.made).dir();
      const QStringList madeBefore = made.entryList({"mine (new library*.db"}, QDir::Files);
      // In the case "taken" this has to return "mine (new library 2).db" again. The file without a
      // number comes first by name, but it holds the text "taken" and is no library that could be
      // opened.
      EXPECT_EQ(db()->startNewLibrary(refused), c.made);
      EXPECT_EQ(made.entryList({"mine (new library*.db"}, QDir::Files), madeBefore);
      // The row written before the unload is still there, so the library was opened again and not
      // started afresh.
      EXPECT_EQ(rowsOf(c.made, "SELECT sampleId FROM samples"), QStringList{"/s/kept.wav"});
    }
    db()->unloadDatabase(nullptr, nullptr);
  }
}

// The file carries the current version stamp, so the stamp alone cannot decide whether the tables
// are complete; an opening has to look for them as well.
TEST_F(LibraryFile, ACurrentFileThatLostATableGetsItBackAndKeepsItsSettings) {
  const QString path = libraryPath("lib.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  // The default for this key is "0 7". A repair that wrote the defaults over the settings would
  // therefore be visible.
  db()->setAdminValue("SHOWCOL7", "1 7 90", "BROWSER");
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(execOn(path, {"DROP TABLE trackCues"}));

  ASSERT_TRUE(db()->changeDatabase(path));

  EXPECT_EQ(tableNames(path).size(), 10);
  EXPECT_EQ(rowsOf(path, "SELECT keyval FROM tblAdmin WHERE key='SHOWCOL7'"),
            QStringList{"1 7 90"});
}

TEST_F(LibraryFile, ADamagedFileIsMovedAsideAndReported) {
  const QString path = libraryPath("damaged.db");
  // A database by its header, garbage behind it.
  const QByteArray garbage =
      QByteArray("SQLite format 3", 16) + QByteArray("this is no library at all ").repeated(200);
  // The first 16 bytes are the 15 letters of the SQLite header and the zero byte that ends the
  // literal. The length has to be given, since a QByteArray built from the plain literal would
  // stop before that zero and the header would not be recognised.
  ASSERT_TRUE(dj::test::writeFile(path, garbage));
  // SQLite finds a log by the name of its database, so one left here would be taken as belonging
  // to the new library that gets this path.
  ASSERT_TRUE(dj::test::writeFile(path + "-wal", "stale log"));
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

  EXPECT_TRUE(db()->changeDatabase(path));

  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actionOf(actions[0]), kDatabaseError);
  EXPECT_TRUE(textOf(actions[0]).contains("damaged")) << textOf(actions[0]).toStdString();
  // Sorted by name, so a longer name that extends the first one comes after it and entry 0 is the
  // database file itself.
  const QStringList aside =
      QDir(dj::test::homeDir()).entryList({"damaged.db.damaged-*"}, QDir::Files, QDir::Name);
  ASSERT_GE(aside.size(), 1);
  QFile moved(dj::test::homeDir() + "/" + aside[0]);
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), garbage);
  // No stale log is left beside the new file.
  QFile log(path + "-wal");
  // The new library works in log mode and may have a log of its own under this name. Its existence
  // is therefore no failure, just the old content would be.
  if (log.open(QIODevice::ReadOnly)) {
    EXPECT_NE(log.readAll(), "stale log");
  }
  // A fresh library in its place, on disk.
  EXPECT_EQ(db()->databaseName(), path);
  EXPECT_EQ(tableNames(path).size(), 10);
}

// A file the settings name that is an SQLite file whose check fails (cut
// short, or nothing readable behind its header) is a damaged library: it
// gets what the default file gets, moved aside byte for byte with a new
// library in its place. Only a file that is no library at all (text,
// another program's database whose tables can be read, even a damaged
// one) has the default file opened instead, which the report names; that
// file stays as it was.
TEST_F(LibraryFile, ANamedFileIsADamagedLibraryOrNoLibraryAtAll) {
  const QString defaultPath = db()->defaultDatabasePath();
  QStringList samples, notes;
  // 300 rows give the library used pages beyond its tables' first ones, so that cutting the file
  // loses real content.
  for (int i = 0; i < 300; ++i)
    samples << QString("INSERT INTO samples (sampleId) VALUES ('/s/%1')").arg(i);
  for (int i = 0; i < 2000; ++i)
    notes << QString("INSERT INTO notes VALUES ('%1 %2')").arg(i).arg(QString(80, 'n'));
  // The header at the front survives with the page count of the full file, while the pages of the
  // second half are gone. A file of 20 pages would keep 10.
  const auto halved = [](const QString& path) {
    QFile file(path);
    return file.resize(file.size() / 2);
  };
  const struct {
    const char* name;
    std::function<bool(const QString&)> make;
    bool damaged;  // else no library at all
  } cases[] = {
      {"library cut to half",
       [&](const QString& path) {
         if (!db()->changeDatabase(path)) return false;
         db()->unloadDatabase(nullptr, nullptr);
         // One transaction around the inserts; without it SQLite would commit each of the 300 rows
         // separately.
         return execOn(path, QStringList{"BEGIN"} + samples + QStringList{"COMMIT"}) &&
                halved(path);
       },
       true},
      {"garbage behind the header",
       [](const QString& path) {
         return dj::test::writeFile(
             path, QByteArray("SQLite format 3", 16) + QByteArray("no pages here ").repeated(300));
       },
       true},
      {"other program's file with a page of zeros",
       [&](const QString& path) {
         if (!execOn(path, QStringList{"BEGIN", "CREATE TABLE notes (text)"} + notes +
                               QStringList{"COMMIT"}))
           return false;
         // Offset 4096 is the start of the second page at SQLite's default page size. The first
         // page with the list of tables stays intact, so the file can still be recognised as
         // another program's although its check fails.
         QFile file(path);
         return file.open(QIODevice::ReadWrite) && file.seek(4096) &&
                file.write(QByteArray(4096, '\0')) == 4096;
       },
       false},
      {"text", [](const QString& path) { return dj::test::writeFile(path, "a set list\n"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name of the case becomes the file name with dashes for spaces, as in
    // "library-cut-to-half.db", so no case meets a file from another.
    const QString path = libraryPath(QString(c.name).replace(' ', '-') + ".db", true);
    ASSERT_TRUE(c.make(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QString asideFilter = QFileInfo(path).fileName() + ".damaged-*";
    // Created after make(), which in the first case opens and unloads the library and with that
    // replaces the object the spy has to watch.
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

    // True in all four cases, since a library is open afterwards either way. changeDatabase()
    // differs for a file that is no database: it returns false and opens nothing.
    EXPECT_TRUE(db()->changeToLibraryFile(path));

    ASSERT_EQ(actions.count(), 1);
    const QStringList aside = QDir(dj::test::homeDir()).entryList({asideFilter}, QDir::Files);
    if (c.damaged) {
      EXPECT_EQ(db()->databaseName(), path);
      EXPECT_EQ(tableNames(path).size(), 10);
      // Exactly one file was moved aside, and its name has to appear in the report so that the
      // user can find it.
      ASSERT_EQ(aside.size(), 1);
      EXPECT_EQ(textOf(actions[0]),
                QString("Library %1 was damaged: moved aside as %2, a new library was started.")
                    .arg(QFileInfo(path).fileName(), aside[0]));
      QFile moved(dj::test::homeDir() + "/" + aside[0]);
      ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
      EXPECT_EQ(moved.readAll(), before);
    } else {
      EXPECT_EQ(db()->databaseName(), defaultPath);
      EXPECT_EQ(aside, QStringList());
      EXPECT_EQ(textOf(actions[0]),
                QString("The file %1 is not a library; it was left unchanged. Library Orvato.db "
                        "is open instead.")
                    .arg(QFileInfo(path).fileName()));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), before);
      file.close();
    }
    db()->unloadDatabase(nullptr, nullptr);
  }
}

// A library in write-ahead-log mode, in a folder the program may not write,
// is read as one without anything made beside it (SQLite's reader would
// need to make the log's index there): it can be picked as a library.
TEST_F(LibraryFile, ALogModeLibraryInAFolderThatMayNotBeWrittenIsStillALibrary) {
  const QString folder = dj::test::homeDir() + "/locked";
  const QString path = folder + "/set.db";
  ASSERT_TRUE(dj::test::writeFile(path, QByteArray()));
  ASSERT_TRUE(db()->changeDatabase(path));
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_EQ(rowsOf(path, "PRAGMA journal_mode"), QStringList{"wal"});
  // After the unload neither a log nor its index is left beside the file. This is the state that
  // the same check at the end compares with.
  ASSERT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"set.db"});
  const QFileDevice::Permissions permissions = QFileInfo(folder).permissions();
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
  // Declared outside the guard's scope so that the answer can be checked after the permissions are
  // back.
  bool library = false;
  {
    dj::test::WithoutFileOverride asAUser;
    library = YPlaylistDatabase::isLibraryFile(path);
  }
  QFile::setPermissions(folder, permissions);
  EXPECT_TRUE(library);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"set.db"});
}

// The start checks the library file on a worker ahead of opening it; the
// opening takes that result only for the very file that was checked.
TEST_F(LibraryFile, ACheckAheadCountsOnlyForTheFileAsItWasChecked) {
  const QString path = libraryPath("ahead.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  db()->unloadDatabase(nullptr, nullptr);
  const QString copy = libraryPath("ahead-copy.db");
  const struct {
    const char* name;
    std::function<void()> change;
    QString opened;
    bool taken;
  } cases[] = {
      {"unchanged", [] {}, path, true},
      {"another file opened", [] {}, libraryPath("other.db"), false},
      {"touched", [&] {
         // Five seconds ahead, so that the time differs from the checked one even on a file system
         // with coarse time stamps. The content stays the same.
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
       }, path, false},
      {"put in its place", [&] {
         // The same bytes end up under the same name, but in another file. The copy has to go
         // through a second name, and the targets are removed first, because QFile::copy() and
         // QFile::rename() do not overwrite an existing file.
         QFile::remove(copy);
         ASSERT_TRUE(QFile::copy(path, copy));
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QFile::rename(copy, path));
       }, path, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dj::dbase::FileCheckAhead::start(path);
    // The check has to be finished before the file is changed. Otherwise it might read the changed
    // file, and its result would rightly fit.
    dj::dbase::FileCheckAhead::waitUntilChecked();
    c.change();
    QString damage, failure;
    // take() returns whether the result counts for the file being opened. In the three cases where
    // it does not, the damage and failure texts stay empty, so the caller learns nothing about the
    // file and has to check it itself.
    EXPECT_EQ(dj::dbase::FileCheckAhead::take(c.opened, &damage, &failure), c.taken);
    EXPECT_EQ(damage, "");
    EXPECT_EQ(failure, "");
    // Taken or not, nothing is left to take.
    EXPECT_FALSE(dj::dbase::FileCheckAhead::take(path, &damage, &failure));
  }
  // A damaged file's check ahead says so.
  const QByteArray garbage =
      QByteArray("SQLite format 3", 16) + QByteArray("this is no library at all ").repeated(200);
  ASSERT_TRUE(dj::test::writeFile(copy, garbage));
  // No wait in between: take() itself has to wait for a check that is still running, or it would
  // find no result here.
  dj::dbase::FileCheckAhead::start(copy);
  QString damage, failure;
  EXPECT_TRUE(dj::dbase::FileCheckAhead::take(copy, &damage, &failure));
  EXPECT_NE(damage, "");
}

// The file the library left sound is not read through again by the next
// start while it stays as it was left; any other writer, or a log beside
// it, has it checked again.
TEST_F(LibraryFile, AFileLeftSoundIsCheckedAgainOnlyOnceSomethingChangedIt) {
  using dj::dbase::FileCheckAhead;
  const QString path = libraryPath("left.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  db()->unloadDatabase(nullptr, nullptr);
  // Remembered once every connection closed; a connection still open keeps
  // a log beside the file, and the next start checks it.
  if (!QFileInfo::exists(path + "-wal")) {
    EXPECT_TRUE(FileCheckAhead::isLeftSound(path));
  }
  // The record is for one file. Another path is not left sound just because some library was
  // closed properly.
  EXPECT_FALSE(FileCheckAhead::isLeftSound(libraryPath("other.db", true)));

  // Recorded as left sound although damaged: a start that took it as
  // checked reports nothing, which shows the file was not read.
  const QString damaged = libraryPath("damaged-left.db");
  const QByteArray garbage =
      QByteArray("SQLite format 3", 16) + QByteArray("this is no library at all ").repeated(200);
  // checked tells whether the file has to be read again. The last case records another file
  // afterwards and expects the first to be forgotten: there is one record, and the latest replaces
  // it.
  const struct {
    const char* name;
    std::function<void()> change;
    bool checked;
  } cases[] = {
      {"as it was left", [] {}, false},
      {"written again, its time set back to the nanosecond", [&] {
         // Size, content and modification time end up as they were. What utimensat() cannot set
         // back is the time of the last status change, which the system moves forward with each
         // write and with the call itself. The array holds the access time first, then the
         // modification time.
         const QByteArray name = QFile::encodeName(damaged);
         struct stat before {};
         ASSERT_EQ(::stat(name.constData(), &before), 0);
         ASSERT_TRUE(dj::test::writeFile(damaged, garbage));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
       }, true},
      {"a log beside it", [&] { ASSERT_TRUE(dj::test::writeFile(damaged + "-wal", "log")); }, true},
      {"another file left since", [&] { FileCheckAhead::recordLeftSound(path); }, true},
  };
  // Each round starts from the same state: no log, the damaged bytes written anew, and the record
  // made after that write so that it fits the file as it now is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(damaged + "-wal");
    ASSERT_TRUE(dj::test::writeFile(damaged, garbage));
    FileCheckAhead::recordLeftSound(damaged);
    c.change();
    EXPECT_EQ(FileCheckAhead::isLeftSound(damaged), !c.checked);
    FileCheckAhead::start(damaged);
    QString damage, failure;
    // A result not taken has the opening check the file itself.
    const bool taken = FileCheckAhead::take(damaged, &damage, &failure);
    // The file is damaged in every case. A result taken without damage therefore means that the
    // record was believed; if the file was read, either the damage is named or the result is not
    // taken.
    EXPECT_EQ(taken && damage.isEmpty(), !c.checked) << damage.toStdString();
  }
}

// Takes the path through the opening itself: the check ahead found the file sound, but by the time
// of changeDatabase() that result no longer describes it and must not hide the damage.
TEST_F(LibraryFile, AFileDamagedAfterItsCheckAheadIsStillMovedAside) {
  const QString path = libraryPath("checked.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  db()->unloadDatabase(nullptr, nullptr);
  dj::dbase::FileCheckAhead::start(path);
  dj::dbase::FileCheckAhead::waitUntilChecked();
  const QByteArray garbage =
      QByteArray("SQLite format 3", 16) + QByteArray("this is no library at all ").repeated(200);
  ASSERT_TRUE(dj::test::writeFile(path, garbage));
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

  EXPECT_TRUE(db()->changeDatabase(path));

  ASSERT_EQ(actions.count(), 1);
  EXPECT_TRUE(textOf(actions[0]).contains("damaged")) << textOf(actions[0]).toStdString();
  EXPECT_GE(QDir(dj::test::homeDir()).entryList({"checked.db.damaged-*"}, QDir::Files).size(), 1);
  EXPECT_EQ(tableNames(path).size(), 10);
}

TEST_F(LibraryFile, AFileThatIsNoDatabaseIsRefusedAndLeftUntouched) {
  QByteArray mp3 = QByteArray::fromHex("494433040000000000005449543200000005000000736f6e67fffb9064");
  mp3 += QByteArray(4000, '\x55');
  // The files fail in different ways. The first two do not begin like a database, while short.db
  // begins with the right letters but ends after 6 of the 16 header bytes.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"song.mp3", mp3},
               {"notes.txt", "my set list\nsecond line\n"},
               {"short.db", "SQLite"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = libraryPath(c.name);
    ASSERT_TRUE(dj::test::writeFile(path, c.bytes));
    QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

    // Nothing is opened in its place, and unlike a damaged library the file is not moved aside.
    EXPECT_FALSE(db()->changeDatabase(path));

    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actionOf(actions[0]), kDatabaseError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), c.bytes);
    // The pattern matches whatever starts with the file's name, so a file moved aside or a log
    // beside it would be found too.
    EXPECT_EQ(QDir(dj::test::homeDir()).entryList({QString(c.name) + "*"}, QDir::Files),
              QStringList{c.name});
    EXPECT_EQ(db()->databaseName(), "");
  }
}

TEST_F(LibraryFile, AFileThatCannotBeOpenedIsReportedWithoutAFallback) {
  // A folder exists under its path but cannot be opened as a database. So the report is about the
  // opening, not about a file that does not exist, and no new library replaces the folder.
  const QString path = libraryPath("a folder");
  ASSERT_TRUE(QDir().mkpath(path));
  QSignalSpy actions(db(), &YPlaylistDatabase::send_ui_action);

  EXPECT_FALSE(db()->changeDatabase(path));

  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actionOf(actions[0]), kDatabaseError);
  EXPECT_TRUE(QFileInfo(path).isDir());
  EXPECT_EQ(db()->databaseName(), "");
  // With no library open, reading a setting gives an empty string, and adding a folder leaves
  // nothing that could be read back.
  EXPECT_EQ(db()->getAdminValue("DB_VERSION"), "");
  db()->addWatchedFolder("/x", "x");
  EXPECT_TRUE(db()->getWatchedFolders().isEmpty());
}

TEST_F(LibraryFile, CleaningEmptiesEveryTableButTheSettings) {
  const QString path = libraryPath("lib.db", true);
  ASSERT_TRUE(db()->changeDatabase(path));
  QStringList statements;
  // Each entry holds a table and one of its columns, so the statement becomes for example "INSERT
  // INTO samples (sampleId) VALUES ('x')". The other columns stay null or get their default.
  for (const char* table :
       {"tracks (absolutepath)", "playlistdesc (name)", "playlists (trackId)", "samples (sampleId)",
        "recordings (recordId)", "tblFolderScan (FolderPath)", "trackBeats (trackId)",
        "trackCues (trackId)"})
    statements << QString("INSERT INTO %1 VALUES ('x')").arg(table);
  ASSERT_TRUE(execOn(path, statements));

  db()->cleanDatabase();

  for (const char* table : {"tracks", "playlistdesc", "playlists", "samples", "recordings",
                            "tblFolderScan", "trackBeats", "trackCues"})
    EXPECT_EQ(rowsOf(path, QString("SELECT count(*) FROM %1").arg(table)), QStringList{"0"})
        << table;
  EXPECT_EQ(rowsOf(path, "SELECT count(*) FROM tblAdmin"), QStringList{"48"});
  // Preparing the emptied file again succeeds and adds no settings, since the 48 are still there.
  EXPECT_TRUE(db()->initDatabase());
  EXPECT_EQ(rowsOf(path, "SELECT count(*) FROM tblAdmin"), QStringList{"48"});
}

TEST_F(LibraryFile, IconsAndFilters) {
  // An index without a picture, the negative one included, gives a null image.
  EXPECT_TRUE(db()->image(7).isNull());
  EXPECT_TRUE(db()->image(-1).isNull());
  // The order is part of the comparison.
  EXPECT_EQ(db()->fileFilters(), (QStringList{"*.mp3", "*.ogg", "*.aac", "*.wav", "*.aiff", "*.aif",
                                              "*.aifc", "*.m4a", "*.wma"}));
}

TEST_F(LibraryFile, UnloadingFromTheShutdownThreadFinishesOnTheGuiThread) {
  ASSERT_TRUE(db()->changeDatabase(libraryPath("lib.db", true)));
  // Kept as a pointer because db() would build a new object once this one is gone. It must not be
  // used after the event loop below has run.
  YPlaylistDatabase* first = db();
  QThread* destroyedOn = nullptr;
  // With a direct connection the lambda runs in the thread that emits destroyed(), which is the
  // one running the destructor. A queued connection would hide which thread that was.
  QObject::connect(
      first, &QObject::destroyed, first, [&destroyedOn] { destroyedOn = QThread::currentThread(); },
      Qt::DirectConnection);
  QThread* shutdown = QThread::create([first] { first->unloadDatabase(nullptr, nullptr); });
  // This thread has to run an event loop while the other one unloads, because the work handed over
  // is done here. Blocking in wait() instead would keep that work from being delivered.
  QEventLoop loop;
  QObject::connect(shutdown, &QThread::finished, &loop, &QEventLoop::quit);
  // A limit of five seconds, so a shutdown that hangs ends in the failing wait() below and not in
  // a test that runs forever.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  shutdown->start();
  loop.exec();
  ASSERT_TRUE(shutdown->wait(1000));
  // Allowed once wait() has confirmed the end; Qt aborts the program when a running QThread is
  // destroyed.
  delete shutdown;

  EXPECT_EQ(destroyedOn, QThread::currentThread());
  // The named Qt connection has to go with the object, as it would otherwise stay registered for
  // the rest of the process.
  EXPECT_FALSE(QSqlDatabase::contains("DADAVARA"));
  // A later use builds a fresh library object.
  EXPECT_EQ(db()->databaseName(), "");
  // The connection is registered again as soon as the new object exists, before any file is
  // opened.
  EXPECT_TRUE(QSqlDatabase::contains("DADAVARA"));
}

}  // namespace
