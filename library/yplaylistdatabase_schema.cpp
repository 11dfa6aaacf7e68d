// The library file's tables: their layout, the version stamp, the upgrade
// of older layouts and the settings rows of tblAdmin.
#include <sqlite3.h>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

#include "app/logger.h"
#include "library/librarysql.h"
#include "library/writeroom.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

const char kCurrentVersion[] = "0.044";

struct Column {
  const char* name;
  const char* type;
};

// The tracks table, in the order rows are read by position.
constexpr Column kTrackColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"album", "CHARACTER VARYING(255)"},
    {"albumartist", "CHARACTER VARYING(255)"},
    {"artist", "CHARACTER VARYING(255)"},
    {"bitrate", "INTEGER"},
    {"comment", "CHARACTER VARYING(100)"},
    {"composer", "CHARACTER VARYING(255)"},
    {"coverimage", "CHARACTER VARYING(255)"},
    {"title", "CHARACTER VARYING(255)"},
    {"smart_advisor", "INTEGER"},
    {"bpm", "DECIMAL(5,1)"},
    {"max_val_gain", "FLOAT"},
    {"tracknumber", "INTEGER"},
    {"drive", "CHARACTER VARYING(16)"},
    {"filepath", "CHARACTER VARYING(255)"},
    {"filename", "CHARACTER VARYING(255)"},
    {"absolutepath", "CHARACTER VARYING(255)"},
    {"filetype", "CHARACTER VARYING(16)"},
    {"key", "INTEGER"},
    {"genre", "CHARACTER VARYING(100)"},
    {"filesize", "INTEGER"},
    {"length", "DATETIME"},
    {"rating", "INTEGER"},
    {"filedate", "DATETIME"},
    {"year", "INTEGER"},
    {"playcount", "INTEGER"},
    {"first_played", "DATETIME"},
    {"last_played", "DATETIME"},
    {"first_seen", "DATETIME"},
    {"tags_read", "INTEGER"},
};

// The columns an older tracks table hands over when it is rebuilt.
const char* const kCopiedTrackColumns[] = {
    "album",        "albumartist", "artist",       "bitrate",  "bpm",         "max_val_gain",
    "comment",      "composer",    "coverimage",   "title",    "tracknumber", "drive",
    "filepath",     "filename",    "absolutepath", "filetype", "key",         "genre",
    "filesize",     "length",      "rating",       "filedate", "year",        "playcount",
    "first_played", "last_played", "first_seen"};

QString tracksCreateStatement() {
  QStringList columns;
  for (const Column& column : kTrackColumns)
    columns << QString::fromLatin1(column.name) + " " + QString::fromLatin1(column.type);
  return "CREATE TABLE tracks (" + columns.join(", ") + ")";
}

struct Table {
  QString name;
  QString create;
};

QList<Table> tables() {
  return {
      {"tblAdmin",
       "CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , 'group' TEXT NOT NULL  "
       "DEFAULT GENERAL, 'keyval' TEXT)"},
      {"tblFolderScan",
       "CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT, "
       "DisplayName TEXT)"},
      {"tracks", tracksCreateStatement()},
      {"playlistdesc",
       "CREATE TABLE playlistdesc (id INTEGER PRIMARY KEY AUTOINCREMENT, name CHARACTER "
       "VARYING(100), description CHARACTER VARYING(100), url CHARACTER VARYING(100))"},
      {"playlists",
       "CREATE TABLE playlists( id     INTEGER PRIMARY KEY AUTOINCREMENT,    playlistId INT,   "
       "trackId    CHARACTER VARYING(100));"},
      {"samples",
       "CREATE TABLE samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleId CHARACTER "
       "VARYING(100))"},
      {"recordings",
       "CREATE TABLE recordings (id INTEGER PRIMARY KEY AUTOINCREMENT, recordId CHARACTER "
       "VARYING(100))"},
      {"trackBeats",
       "CREATE TABLE trackBeats (id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER "
       "VARYING(100), beatpos DECIMAL(5,1), timesignature INTEGER, bpmoffset DECIMAL(5,1))"},
      {"trackCues",
       "CREATE TABLE trackCues (id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER "
       "VARYING(100), cuename CHARACTER VARYING(100), cuenumber INTEGER, cuepos DECIMAL(5,1))"},
      // Added without a new version stamp: every start creates a table
      // that is missing, and an older version opens the file all the same.
      {"pathChanges",
       "CREATE TABLE pathChanges (id INTEGER PRIMARY KEY AUTOINCREMENT, oldPath TEXT NOT NULL, "
       "newPath TEXT NOT NULL)"},
  };
}

struct AdminRow {
  QString key;
  QString group;
  QString value;
};

// The default rows of tblAdmin, in the order they are written.
QList<AdminRow> adminDefaults(bool versionAndColumnsOnly) {
  QList<AdminRow> rows{{"DB_VERSION", "GENERAL", kCurrentVersion}};
  const QList<int> shown{ColumnTitle, ColumnArtist, ColumnBpm,  ColumnLength,
                         ColumnGenre, ColumnMatch,  ColumnAlbum};
  for (int column = 0; column < TrackColumnCount; ++column)
    rows.append({QString("SHOWCOL%1").arg(column), "BROWSER",
                 QString("%1 %2").arg(shown.contains(column) ? 1 : 0).arg(column)});
  if (versionAndColumnsOnly) return rows;
  const QList<std::pair<const char*, const char*>> browser{
      {"SEARCHBY&TITLE", "1"},
      {"SEARCHBY&ARTIST", "0"},
      {"SEARCHBY&FILE NAME", "0"},
      {"SEARCHBY&ALBUM", "0"},
      {"SEARCHBY&GENRE", "0"},
      {"SEARCHBY&YEAR", "0"},
      {"SEARCHBY&BPM", "0"},
      {"SEARCHBY&COMMENT", "0"},
      {"SEARCHBY&ALBUM ARTIST", "0"},
      {"SEARCHBY&TRACK NUMBER", "0"},
      {"SEARCHBY&KEY", "0"},
      {"SMART (WILL BE CUT)", "1"},
      {"FADE (REMOVE INTRO/OUTRO)", "0"},
      {"FADE (REMOVE SILENCE)", "0"},
      {"FADE (REMOVE NOTHING)", "0"},
      {"NONE (BACK TO BACK)", "0"},
      {"FADE LENGTH", "4s"},
      {"REPEAT", "0"},
      {"AUTO REMOVE PLAYED", "0"},
  };
  for (const auto& [key, value] : browser) rows.append({key, "BROWSER", value});
  return rows;
}

QStringList columnNames(QSqlDatabase& db, const QString& table) {
  QStringList names;
  QSqlQuery query(db);
  query.setForwardOnly(true);
  // The table name is one of the library's own constants.
  if (query.exec("PRAGMA table_info(" + table + ")"))
    while (query.next()) names << query.value(1).toString();
  return names;
}

// A column's declared type as the file gives it, when it is only a type
// (words, digits, a size in brackets); anything else is left out, which
// SQLite takes as no type.
QString safeColumnType(const QString& type) {
  static const QRegularExpression kType(QStringLiteral("^[A-Za-z][A-Za-z0-9 ]*(\\([0-9, ]*\\))?$"));
  return kType.match(type).hasMatch() ? type : QString();
}

QString quotedName(QString name) { return '"' + name.replace('"', QStringLiteral("\"\"")) + '"'; }

}  // namespace

// Whether a version stamp is later than this program's: it starts with a
// decimal number ("0.045") greater than the current one. A stamp that is
// missing or starts otherwise counts as older, as it always has.
bool YPlaylistDatabase::isNewerVersion(const QString& version) {
  static const QRegularExpression kNumber(QStringLiteral("^\\s*([0-9]+(\\.[0-9]+)?)"));
  const QRegularExpressionMatch match = kNumber.match(version);
  if (!match.hasMatch()) return false;
  bool ok = false;
  const double stamped = QLocale::c().toDouble(match.captured(1), &ok);
  return ok && stamped > QLocale::c().toDouble(QString::fromLatin1(kCurrentVersion));
}

void YPlaylistDatabase::reportNewerVersion(const QString& path, const QString& version) {
  refuse(QString("Library %1 is from a newer version (%2): left unchanged, no library "
                 "opened.")
             .arg(QFileInfo(path).fileName(), version),
         QString("Database %1 is from a newer version of the program (version %2; this "
                 "version knows up to %3). It was left unchanged and no library was opened.")
             .arg(path, version, QString::fromLatin1(kCurrentVersion)));
}

bool YPlaylistDatabase::isDatabaseCurrent(QSqlDatabase& db, QString* version) {
  Logger::debug("Checking table  tblAdmin     ...");
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("SELECT count(*) FROM tblAdmin"))) return false;
  query.finish();
  Logger::debug("Table tblAdmin exists.");
  *version = getAdminValue("DB_VERSION");
  Logger::log(QString("DATABASE VERSION=%1").arg(*version));
  return *version == kCurrentVersion;
}

bool YPlaylistDatabase::ensureTable(QSqlDatabase& db, const QString& name, const QString& createSql,
                                    bool upgradeLayout, bool newLibrary) {
  Logger::debug(name == "tblFolderScan" ? QString("Checking table  tblFolderScan ...")
                                        : QString("Checking table %1...").arg(name));
  const bool exists = sql::scalar(db,
                                  "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                  "name=:name",
                                  {{":name", name}})
                          .toInt() > 0;
  QSqlQuery query(db);
  if (!exists) {
    // A library made just now gets every table: its one line says so (see
    // initDatabase); a table missing from a library that was there is news.
    const QString creating = QString("Table %1 doesn't exist, creating it...").arg(name);
    newLibrary ? Logger::debug(creating) : Logger::log(creating);
    if (!query.exec(createSql)) {
      Logger::log(QString("Failed to create table %1, bailing out.").arg(name));
      return false;
    }
    return true;
  }
  Logger::debug(QString("Table %1 exists.").arg(name));
  if (!upgradeLayout) return true;
  if (name == "tblFolderScan" && !columnNames(db, name).contains("DisplayName"))
    return query.exec(QStringLiteral("ALTER TABLE tblFolderScan ADD DisplayName TEXT"));
  if (name == "trackBeats" && !columnNames(db, name).contains("bpmoffset"))
    return query.exec(QStringLiteral("ALTER TABLE trackBeats ADD bpmoffset DECIMAL(5,1)"));
  // The tracks table is rebuilt when it lacks a column, whatever else it
  // holds: a column of another version counts for nothing here.
  if (name == "tracks") {
    const QStringList existing = columnNames(db, name);
    for (const Column& column : kTrackColumns)
      if (!existing.contains(QString::fromLatin1(column.name), Qt::CaseInsensitive))
        return upgradeTracksTable(db);
  }
  return true;
}

bool YPlaylistDatabase::upgradeTracksTable(QSqlDatabase& db) {
  // Runs inside the initialisation's transaction: a failing step undoes the
  // whole upgrade and the old table stays as it was.
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS temptracks")) ||
      !query.exec(QStringLiteral("ALTER TABLE tracks RENAME TO temptracks")) ||
      !query.exec(tracksCreateStatement()))
    return false;
  // Only the columns the old table has are copied; the others stay empty.
  const QStringList existing = columnNames(db, "temptracks");
  QStringList copied;
  for (const char* column : kCopiedTrackColumns)
    if (existing.contains(QString::fromLatin1(column))) copied << QString::fromLatin1(column);
  // A column this version does not know keeps its values: it is added
  // behind the known ones, with its declared type.
  QStringList known;
  for (const Column& column : kTrackColumns) known << QString::fromLatin1(column.name);
  QSqlQuery info(db);
  info.setForwardOnly(true);
  if (!info.exec(QStringLiteral("PRAGMA table_info(temptracks)"))) return false;
  QList<std::pair<QString, QString>> unknown;
  while (info.next())
    if (!known.contains(info.value(1).toString(), Qt::CaseInsensitive))
      unknown.append({info.value(1).toString(), info.value(2).toString()});
  info.finish();
  for (const auto& [name, type] : unknown) {
    if (!query.exec(QString("ALTER TABLE tracks ADD COLUMN %1 %2")
                        .arg(quotedName(name), safeColumnType(type))))
      return false;
    copied << quotedName(name);
  }
  if (!copied.isEmpty()) {
    const QString list = copied.join(", ");
    if (!query.exec("INSERT INTO tracks (" + list + ") SELECT " + list +
                    " FROM temptracks ORDER BY rowid"))
      return false;
  }
  return query.exec(QStringLiteral("DROP TABLE temptracks"));
}

namespace {

// On the library's own thread, the wait for a busy file is bounded while
// the file is opened and checked (setOpenBusyWait), and back to SQLite's
// busy time-out after.
class OpenBusyWait {
 public:
  OpenBusyWait(QSqlDatabase& db, bool ownThread)
      : m_db(db), m_bound(ownThread ? YPlaylistDatabase::openBusyWait() : 0) {
    if (m_bound > 0) QSqlQuery(m_db).exec(QString("PRAGMA busy_timeout = %1").arg(m_bound));
  }
  ~OpenBusyWait() {
    if (m_bound > 0) QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
  }
  OpenBusyWait(const OpenBusyWait&) = delete;
  OpenBusyWait& operator=(const OpenBusyWait&) = delete;

 private:
  QSqlDatabase& m_db;
  int m_bound;
};

}  // namespace

bool YPlaylistDatabase::initDatabase() {
  QSqlDatabase db = connection();
  if (!db.isOpen()) return false;
  const OpenBusyWait bounded(db, QThread::currentThread() == thread());
  bool upgraded = false;
  bool upgrading = false;
  bool newLibrary = false;
  {
    sql::WriteTransaction transaction(db);
    if (!transaction.active()) {
      // Another program writing to the file (a backup holding its write
      // lock) keeps it busy for a while: the file is the DJ's library all
      // the same, and is waited for. Any other failure is said as it is.
      const SqliteFailure failure = lastSqliteFailure(db);
      const QString name = QFileInfo(db.databaseName()).fileName();
      if (failure.code == SQLITE_BUSY) {
        // Set before the refusal is said, for whatever its report reaches.
        {
          QMutexLocker lock(&m_connectionMutex);
          m_refusedBusy = true;
        }
        refuse(QString("Library %1 is busy: another program is writing to it.").arg(name),
               QString("Database %1 is busy: another program holds its write lock (%2).")
                   .arg(db.databaseName(), failure.text));
      } else {
        // For want of room, the room its opening needs is said.
        const QString why =
            failure.noRoom ? lackOfRoom(db.databaseName(), kRoomToOpen) : failure.text;
        if (failure.noRoom) {
          QMutexLocker lock(&m_connectionMutex);
          m_refusedForRoom = true;
        }
        refuse(QString("Library %1 could not be checked: %2.").arg(name, why),
               QString("Database %1 could not be checked: %2.").arg(db.databaseName(), why));
      }
      return false;
    }
    QString version;
    const bool current = isDatabaseCurrent(db, &version);
    upgrading = !current;
    // The file may have been stamped by a newer version since it was opened:
    // nothing of it is upgraded.
    if (isNewerVersion(version)) {
      transaction.rollback();
      reportNewerVersion(db.databaseName(), version);
      return false;
    }
    newLibrary =
        sql::scalar(db, "SELECT count(*) FROM sqlite_master WHERE type='table'", {}).toInt() == 0;
    // Every table is checked on every start, so a file that lost a table is
    // mended; the older layouts are upgraded only when the version differs.
    bool ok = true;
    for (const Table& table : tables()) {
      ok = ensureTable(db, table.name, table.create, !current, newLibrary);
      if (!ok) break;
    }
    if (ok && !current) ok = insertMissingAdminRows(true);
    upgraded = ok && transaction.commit();
  }
  if (!upgraded) {
    // The rollback may have cleared SQLite's own reason. For want of room,
    // the room the preparation needs is said: an upgrade rewrites the file.
    const SqliteFailure failure = lastSqliteFailure(db);
    const qint64 needed = kRoomToOpen + (upgrading ? QFileInfo(db.databaseName()).size() : 0);
    const QString room =
        failure.code == 0 || failure.noRoom ? lackOfRoom(db.databaseName(), needed) : QString();
    const QString why = room.isEmpty() ? failure.text : room;
    if (!room.isEmpty()) {
      QMutexLocker lock(&m_connectionMutex);
      m_refusedForRoom = true;
    }
    refuse(QString("Database %1 could not be prepared%2; it was left unchanged.")
               .arg(db.databaseName(), why.isEmpty() ? QString() : " (" + why + ")"));
    return false;
  }
  if (newLibrary) Logger::log(QString("A new library was started in %1.").arg(db.databaseName()));
  QSqlQuery query(db);
  if (!query.exec("CREATE UNIQUE INDEX IF NOT EXISTS tracksIndex ON tracks (absolutepath ASC);"))
    Logger::log("Failed to create table index for tracksIndex");
  if (!query.exec("CREATE UNIQUE INDEX IF NOT EXISTS trackBeatsIndex ON trackBeats (trackId ASC);"))
    Logger::log("Failed to create table index for trackBeats");
  if (!query.exec("CREATE INDEX IF NOT EXISTS trackCuesIndex ON trackCues (trackId ASC);"))
    Logger::log("Failed to create table index for trackCues");
  return true;
}

bool YPlaylistDatabase::insertMissingAdminRows(bool everyDefault) {
  // A stored setting is never overwritten: only absent keys get their
  // default. The version is the one row that is always written.
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  for (const AdminRow& row : adminDefaults(!everyDefault)) {
    if (row.key == "DB_VERSION") continue;
    if (!sql::run(query,
                  "INSERT OR IGNORE INTO tblAdmin ('key', 'group', 'keyval') VALUES (:key, "
                  ":group, :val)",
                  {{":key", row.key}, {":group", row.group}, {":val", row.value}})) {
      Logger::log("database errortbl admin");
      return false;
    }
  }
  setAdminValue("DB_VERSION", kCurrentVersion, "GENERAL");
  return getAdminValue("DB_VERSION") == kCurrentVersion;
}

void YPlaylistDatabase::writeAdminDefaults() { insertMissingAdminRows(true); }

void YPlaylistDatabase::writeVersionAndColumns() { insertMissingAdminRows(false); }

QString YPlaylistDatabase::getAdminValue(const QString& key) {
  // A value queued for the file is the key's already.
  {
    QMutexLocker lock(&m_queuedAdminMutex);
    const auto queued = m_queuedAdmin.constFind(key);
    if (queued != m_queuedAdmin.constEnd()) return queued->value;
  }
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!sql::run(query, "select keyval from tblAdmin where key=:v", {{":v", key}}))
    Logger::log("database error");
  QString text;
  if (query.next()) text = query.value(0).toString();
  const QStringList words = text.split(' ', Qt::SkipEmptyParts);
  if (!words.isEmpty()) {
    m_adminCache[key] = words.first();
    rebuildVisibleColumns();
  }
  return text;
}

void YPlaylistDatabase::setAdminValue(const QString& key, const QString& value,
                                      const QString& group) {
  // Written now, it supersedes a value queued for the key.
  {
    QMutexLocker lock(&m_queuedAdminMutex);
    m_queuedAdmin.remove(key);
  }
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  QString count;
  if (!sql::run(query, "select count(key) from tblAdmin where key=:key", {{":key", key}}))
    Logger::log("database error");
  else if (query.next())
    count = query.value(0).toString();
  query.finish();
  if (count == "0") {
    if (!sql::run(query,
                  "INSERT INTO tblAdmin ('key', 'group', 'keyval') VALUES ( :key, :group, :val)",
                  {{":key", key}, {":group", group}, {":val", value}}))
      Logger::log("database errortbl admin");
    return;
  }
  sql::run(query, "UPDATE tblAdmin SET keyval=:val where key=:id", {{":val", value}, {":id", key}});
  m_adminCache[key] = value;
  rebuildVisibleColumns();
}

void YPlaylistDatabase::appendColumnPosition(int position) {
  m_columnPositions.append(position);
  rebuildVisibleColumns();
}

void YPlaylistDatabase::rebuildVisibleColumns() {
  if (m_columnPositions.size() != TrackColumnCount) return;
  m_visibleColumns.clear();
  for (int column = 0; column < TrackColumnCount; ++column) {
    // A read caches the shown flag alone, a write the whole row; either
    // way the column counts at its position, so the list compares with
    // the positions whichever was last.
    const QString value = m_adminCache.value(QString("SHOWCOL%1").arg(column));
    const QStringList words = value.split(' ', Qt::SkipEmptyParts);
    if (!words.isEmpty() && words.first().toInt() != 0)
      m_visibleColumns.append(m_columnPositions[column]);
  }
  std::sort(m_visibleColumns.begin(), m_visibleColumns.end());
}

}  // namespace dj::dbase
