#include "library/yplaylistdatabase.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/folders.h"
#include "app/logger.h"
#include "app/tracescope.h"
#include "audio/records/deckservices.h"
#include "library/coverimagefetcher.h"
#include "library/coverproviderthread.h"
#include "library/dirthread.h"
#include "library/filecheck.h"
#include "library/fileinfothread.h"
#include "library/libraryfilelook.h"
#include "library/librarysql.h"
#include "library/librarywriter.h"
#include "library/savetodatabasethread.h"
#include "library/sqlitefileio.h"
#include "library/supportedfiles.h"
#include "library/systemdirsthread.h"
#include "library/writeroom.h"
#include "platform/system/threadpriority.h"

namespace dj::dbase {

namespace {

const char kConnectionName[] = "DADAVARA";
const char kBusyTimeoutOption[] = "QSQLITE_BUSY_TIMEOUT=10000";

QMutex g_instanceMutex;
YPlaylistDatabase* g_instance = nullptr;

// Every open, close or switch of the file gets a new number, so the other
// threads' connections notice that they must reopen.
std::atomic<quint64> g_generation{1};
std::atomic<quint64> g_workerConnections{0};
// setOpenBusyWait's bound; 0 for SQLite's busy time-out.
std::atomic<int> g_openBusyWaitMs{0};

// When a worker's connection last looked for a removed log.
constexpr qint64 kLogLookIntervalMs = 500;
const QElapsedTimer g_clock = [] {
  QElapsedTimer clock;
  clock.start();
  return clock;
}();
std::atomic<qint64> g_lastLogLookMs{-kLogLookIntervalMs};

// The connection of a thread other than the library's own; removed when the
// thread ends. It is held in a QThreadStorage, not a thread_local: Qt ends a
// QThread's storage while the thread finishes, before wait() returns, when
// the connection registry and the SQLite driver are sure to exist. A
// thread_local ends only as the system thread exits, which can be after its
// owner's wait() returned and the process went on to tear those down.
struct WorkerConnection {
  QString name;
  quint64 generation = 0;

  WorkerConnection() = default;
  WorkerConnection(const WorkerConnection&) = delete;
  WorkerConnection& operator=(const WorkerConnection&) = delete;
  ~WorkerConnection() { release(); }
  void release() {
    if (name.isEmpty()) return;
    {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
    name.clear();
  }
};
QThreadStorage<WorkerConnection*> g_workers;  // deleted as each thread finishes

// The calling thread's connection, opened since the file last changed;
// empty when it has none.
QString heldWorkerConnection() {
  if (!g_workers.hasLocalData()) return {};
  const WorkerConnection& worker = *g_workers.localData();
  return worker.generation == g_generation.load() ? worker.name : QString();
}

// Folds a log into the file through db, a connection that holds it: true
// when all of it is in the file.
bool foldLog(QSqlDatabase db) {
  QSqlQuery query(db);
  return query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && query.next() &&
         query.value(0).toInt() == 0;
}

}  // namespace

YPlaylistDatabase* YPlaylistDatabase::instance() {
  QMutexLocker lock(&g_instanceMutex);
  if (!g_instance) g_instance = new YPlaylistDatabase;
  return g_instance;
}

QString YPlaylistDatabase::defaultFilePath() { return dj::data_folder() + "/Orvato.db"; }

YPlaylistDatabase::YPlaylistDatabase() {
  TraceScope trace("dj::dbase::YPlaylistDatabase::YPlaylistDatabase");
  registerTrackMetaTypes();
  QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
  m_defaultPath = defaultFilePath();
  for (const char* name :
       {":/sampler/rating_star.png", ":/sampler/advisor0.png", ":/sampler/advisor20.png",
        ":/sampler/advisor40.png", ":/sampler/advisor60.png", ":/sampler/advisor80.png",
        ":/sampler/advisor100.png"})
    m_images.append(QImage(QString::fromLatin1(name)));
  for (const QString& extension : supportedExtensions()) m_fileFilters << "*." + extension;
  m_noticeWriter.setMaxThreadCount(1);
  m_saveThread = new SaveToDatabaseThread(this);
  // From the save thread: reportError only logs and emits.
  connect(
      m_saveThread, &SaveToDatabaseThread::saveFailed, this,
      [this](const QString& message, const QString& logged) { reportError(message, logged); },
      Qt::DirectConnection);
  connect(
      m_saveThread, &SaveToDatabaseThread::savedAfterWait, this,
      [this](const QString& message) { reportError(message); }, Qt::DirectConnection);
  m_writer = new LibraryWriter([this] { return connection(); }, [this] { return databaseName(); });
  // From the writer's thread, as the save thread's.
  connect(
      m_writer, &LibraryWriter::writeFailed, this,
      [this](const QString& message, const QString& logged) { reportError(message, logged); },
      Qt::DirectConnection);
  // Never said of writes that went into a log another program removed.
  connect(
      m_writer, &LibraryWriter::writesLanded, this,
      [this](const QString& message) {
        if (logStillInFolder()) reportError(message);
      },
      Qt::DirectConnection);
  m_dirThread = new DirThread;
  platform::startInBackground(m_dirThread, QThread::LowPriority);
}

YPlaylistDatabase::~YPlaylistDatabase() {
  joinTracksLoader();
  delete m_fileInfoThread;
  delete m_coverThread;
  delete m_coverFetcher;
  delete m_sysDirsThread;
  delete m_saveThread;
  delete m_writer;
  delete m_dirThread;
  QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
  if (db.isValid()) db.close();
}

QFileSystemWatcher* YPlaylistDatabase::folderWatcher() {
  if (!m_folderWatcher) m_folderWatcher = new QFileSystemWatcher(this);
  return m_folderWatcher;
}

QImage YPlaylistDatabase::image(int index) const {
  if (index < 0 || index >= m_images.size()) return QImage();
  return m_images[index];
}

QString YPlaylistDatabase::databaseName() const {
  QMutexLocker lock(&m_connectionMutex);
  return m_path;
}

QSqlDatabase YPlaylistDatabase::connection() {
  if (QThread::currentThread() == thread()) return QSqlDatabase::database(kConnectionName, false);
  // A log another program removed is folded into the file before more
  // work goes into it. No connection is opened until then: it would start
  // a new log under the index of the removed one. The look reads the
  // process's descriptor table (a fraction of a millisecond): made before
  // each opening, and otherwise at most twice a second. (A second look
  // tells whether the first folded it through this thread's connection.)
  const qint64 now = g_clock.elapsed();
  if (heldWorkerConnection().isEmpty() || now - g_lastLogLookMs.load() >= kLogLookIntervalMs) {
    g_lastLogLookMs.store(now);
    if (!logStillInFolder() && !logStillInFolder()) return QSqlDatabase();
  }
  QString path;
  quint64 generation = 0;
  {
    QMutexLocker lock(&m_connectionMutex);
    path = m_path;
    generation = g_generation.load();
  }
  if (!g_workers.hasLocalData()) g_workers.setLocalData(new WorkerConnection);
  WorkerConnection& worker = *g_workers.localData();
  if (worker.name.isEmpty() || worker.generation != generation) {
    worker.release();
    if (path.isEmpty()) return QSqlDatabase();
    const QString name = QString("%1-%2").arg(kConnectionName).arg(++g_workerConnections);
    bool opened = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setConnectOptions(kBusyTimeoutOption);
      db.setDatabaseName(path);
      opened = db.open();
      if (opened) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
      } else {
        Logger::log("Unable to connect to database: " + db.lastError().text());
      }
    }
    if (!opened) {
      QSqlDatabase::removeDatabase(name);
      return QSqlDatabase();
    }
    worker.name = name;
    worker.generation = generation;
  }
  return QSqlDatabase::database(worker.name, false);
}

void YPlaylistDatabase::reportError(const QString& message, const QString& logged) {
  // The program's log; the status line gets the message below.
  qWarning().noquote() << "library:" << (logged.isEmpty() ? message : logged);
  {
    QMutexLocker lock(&m_reportMutex);
    if (!isSignalConnected(QMetaMethod::fromSignal(&YPlaylistDatabase::send_ui_action))) {
      m_heldReports.append(message);
      return;
    }
  }
  dj::control_value value;
  value.kind = dj::CV_auto;
  value.valid = true;
  value.text = message;
  emit send_ui_action(dj::UI_database_error, 0, value);
}

void YPlaylistDatabase::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&YPlaylistDatabase::send_ui_action)) return;
  QMutexLocker lock(&m_reportMutex);
  // Sent from the event loop: the one connecting may still be wiring up
  // what shows the message.
  if (!m_heldReports.isEmpty())
    QMetaObject::invokeMethod(this, &YPlaylistDatabase::sendHeldReports, Qt::QueuedConnection);
}

void YPlaylistDatabase::sendHeldReports() {
  QStringList held;
  {
    QMutexLocker lock(&m_reportMutex);
    held.swap(m_heldReports);
  }
  for (const QString& message : held) {
    dj::control_value value;
    value.kind = dj::CV_auto;
    value.valid = true;
    value.text = message;
    emit send_ui_action(dj::UI_database_error, 0, value);
  }
}

void YPlaylistDatabase::refuse(const QString& message, const QString& logged) {
  {
    QMutexLocker lock(&m_connectionMutex);
    m_refusal = message;
  }
  reportError(message, logged);
}

QString YPlaylistDatabase::refusal(QString* file) const {
  QMutexLocker lock(&m_connectionMutex);
  if (file) *file = m_path.isEmpty() ? m_refusedFile : QString();
  return m_path.isEmpty() ? m_refusal : QString();
}

bool YPlaylistDatabase::refusedAsBusy() const {
  QMutexLocker lock(&m_connectionMutex);
  return m_path.isEmpty() && m_refusedBusy;
}

bool YPlaylistDatabase::refusedForRoom() const {
  QMutexLocker lock(&m_connectionMutex);
  return m_path.isEmpty() && m_refusedForRoom;
}

bool YPlaylistDatabase::retryRefusedLibrary() {
  QString file;
  const QString refused = refusal(&file);
  if ((!refusedAsBusy() && !refusedForRoom()) || file.isEmpty()) return false;
  // A damaged file moved aside before the room ran out leaves its name
  // free: the new library it was to get is started there now.
  if (!QFileInfo::exists(file)) QFile(file).open(QIODevice::WriteOnly | QIODevice::NewOnly);
  if (!changeDatabase(file)) return false;
  QMutexLocker lock(&m_reportMutex);
  m_heldReports.removeAll(refused);
  return true;
}

bool YPlaylistDatabase::reopenRefusedLibrary(const QString& refused, const QString& inItsPlace,
                                             RefusedBack how) {
  if (refused == databaseName() || !opensAsItIs(refused)) {
    qInfo().noquote() << "library: The start opens" << inItsPlace << "in place of" << refused
                      << "which still cannot be opened as it is.";
    return false;
  }
  QStringList held;
  {
    QMutexLocker lock(&m_reportMutex);
    held = m_heldReports;
  }
  if (!changeDatabase(refused) || databaseName() != refused) {
    // What the try said is in the log; the status line hears of the
    // library the start opens instead.
    QMutexLocker lock(&m_reportMutex);
    m_heldReports = held;
    closeFile();
    return false;
  }
  const auto told = [how](const QString& library, const QString& other) {
    switch (how) {
      case RefusedBack::Chosen:
        return QString(
                   "Library %1 is the library again, as chosen; %2, started in its place, was "
                   "left as it is and stays named in the settings.")
            .arg(library, other);
      case RefusedBack::ChosenOtherFile:
        return QString(
                   "Library %1, another file than the one that could not be opened, is the "
                   "library from now on, as chosen; %2, started in its place, was left as it is "
                   "and stays named in the settings.")
            .arg(library, other);
      case RefusedBack::Unasked:
        break;
    }
    return QString(
               "Library %1 opens again and is the library from now on; %2, started in its "
               "place, was left as it is.")
        .arg(library, other);
  };
  tellOfTwoFiles(refused, inItsPlace, told);
  return true;
}

void YPlaylistDatabase::closeFile() {
  {
    QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
    if (db.isOpen()) db.close();
  }
  QMutexLocker lock(&m_connectionMutex);
  m_path.clear();
  m_copiedFrom.clear();
  ++g_generation;
}

bool YPlaylistDatabase::logStillInFolder() {
  const QString path = databaseName();
  QSet<quint64> gone;
  if (path.isEmpty() || !heldLogGoneFromFolder(path, &gone)) return true;
  {
    QMutexLocker lock(&m_connectionMutex);
    gone.subtract(m_lostLogs);
    if (gone.isEmpty()) return true;  // folded: the connections are being replaced
  }
  // What went into the removed log is in no file another program (or the
  // next start) reads, and goes with the last connection that holds it: it
  // is folded into the file through one of them. A thread that holds none
  // has the library's thread fold it through its own.
  const QString held = heldWorkerConnection();
  if (held.isEmpty()) {
    if (!m_foldAsked.exchange(true))
      QMetaObject::invokeMethod(
          this,
          [this, gone] {
            // Held up briefly at most: the GUI thread does not wait for
            // the file.
            QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 200"));
            const bool folded = foldLog(db);
            const int bound = g_openBusyWaitMs.load();
            QSqlQuery(db).exec(
                QStringLiteral("PRAGMA busy_timeout = %1").arg(bound > 0 ? bound : 10000));
            logFolded(gone, folded);
          },
          Qt::QueuedConnection);
    return false;
  }
  logFolded(gone, foldLog(QSqlDatabase::database(held, false)));
  return false;
}

void YPlaylistDatabase::logFolded(const QSet<quint64>& gone, bool folded) {
  m_foldAsked.store(false);
  const QString path = databaseName();
  if (!folded) {
    // Tried again at the next use of a connection.
    Logger::log("The removed log beside " + path + " could not be folded into it yet.");
    return;
  }
  {
    QMutexLocker lock(&m_connectionMutex);
    m_lostLogs.unite(gone);
    ++g_generation;  // every thread's connection is opened again at its next use
  }
  if (QThread::currentThread() == thread())
    reopenMainConnection();
  else
    QMetaObject::invokeMethod(this, &YPlaylistDatabase::reopenMainConnection, Qt::QueuedConnection);
  const auto told = [](const QString& library) {
    return QString(
               "The log file beside library %1 was removed by another program: the library "
               "opened its file again; what was saved is in the file.")
        .arg(library);
  };
  reportError(told(QFileInfo(path).fileName()), told(path));
}

void YPlaylistDatabase::reopenMainConnection() {
  QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
  if (!db.isOpen()) return;
  db.close();
  if (db.open())
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
  else
    Logger::log("Unable to connect to database: " + db.lastError().text());
}

bool YPlaylistDatabase::changeDatabase(const QString& path) {
  QString target = path;
  if (!QFileInfo::exists(path)) {
    reportError(QString("Database %1 does not exist. Database set to default").arg(path));
    target = m_defaultPath;
  } else if (path == databaseName()) {
    return false;
  }
  const QString previous = databaseName();
  if (!openDatabase(target)) {
    keepLibrary(previous, target);
    return false;
  }
  const bool initialised = initDatabase();
  // A file that could not be checked or prepared is not worked on: what
  // would be done in it could not be kept.
  if (!initialised) {
    closeFile();
    keepLibrary(previous, target);
  } else if (const QString original = copiedFrom(); !original.isEmpty()) {
    setAdminValue(QString::fromLatin1(kCopyOfKey), fileIdentity(original));
  }
  // Track moves and a playlist's rename or delete an earlier run left
  // unfinished are finished.
  if (initialised) {
    finishPlaylistRename();
    finishPlaylistDelete();
    resumePathChanges();
  }
  platform::startInBackground(m_saveThread, QThread::LowPriority);
  return initialised;
}

bool YPlaylistDatabase::openFile(const QString& path, QString* damage, QString* failure) {
  QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
  if (db.isOpen()) db.close();
  // A check run ahead at start-up on this very file stands for the check.
  // Otherwise it runs on a connection that only reads: the library's own,
  // closed on a damaged file, would fold the log into it or remove the log
  // and its index, which go aside with the file as they are.
  if (!FileCheckAhead::take(path, damage, failure))
    readWithoutWriting(path, "check",
                       [&](QSqlQuery& query) { quickCheck(query, damage, failure); });
  if (!damage->isEmpty() || !failure->isEmpty()) return false;
  const int bound = g_openBusyWaitMs.load();
  db.setConnectOptions(bound > 0 ? QString("QSQLITE_BUSY_TIMEOUT=%1").arg(bound)
                                 : QString::fromLatin1(kBusyTimeoutOption));
  db.setDatabaseName(path);
  if (!db.open()) {
    *failure = db.lastError().text();
    return false;
  }
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next() ||
      query.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0)
    Logger::log("Unable to switch the database to write-ahead logging.");
  query.finish();
  query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
  Logger::log("Connection to database established.");
  return true;
}

bool YPlaylistDatabase::openDatabase(const QString& requested) {
  {
    QMutexLocker lock(&m_connectionMutex);
    m_path.clear();
    m_copiedFrom.clear();
    m_refusal.clear();
    m_refusedBusy = false;
    m_refusedForRoom = false;
    m_refusedFile = requested;
    ++g_generation;
  }
  QString path = requested;
  // A file picked by mistake (a song, a text) is refused and left as it is;
  // only a library file that fails its check is moved aside below.
  if (!isLibraryFileOrEmpty(path)) {
    refuse(QString("%1 is not a library file; it was left unchanged.").arg(path));
    return false;
  }
  // A file a later version of the program wrote is not this program's to
  // change: opening it for writing alone would switch its journal, and an
  // upgrade would drop what this version does not know.
  const QString version = storedVersion(path);
  if (isNewerVersion(version)) {
    reportNewerVersion(path, version);
    return false;
  }
  // A library the program cannot write is never used as if it kept what is
  // done: the work goes to a writable copy, which the DJ is told of.
  QString copiedFrom;
  if (QFileInfo::exists(path) && !isWritable(path)) {
    QString copy;
    QString why;
    bool forRoom = false;
    if (!makeWritableCopy(path, &copy, &why, &forRoom)) {
      if (forRoom) {
        QMutexLocker lock(&m_connectionMutex);
        m_refusedForRoom = true;
      }
      refuse(QString("Library %1 cannot be written and could not be copied (%2): no library "
                     "was opened.")
                 .arg(QFileInfo(path).fileName(), why),
             QString("Database %1 cannot be written and no writable copy of it could be "
                     "made (%2). It was left unchanged and no library was opened.")
                 .arg(path, why));
      return false;
    }
    const QString told = QString("Library %1 cannot be written: working on a copy, %2.")
                             .arg(QFileInfo(path).fileName(), QFileInfo(copy).fileName());
    keepNotice(copy, told);
    reportError(told, QString("Database %1 cannot be written; it was left unchanged. The library "
                              "works on a copy, %2, which keeps every change from now on.")
                          .arg(path, copy));
    copiedFrom = path;
    path = copy;
  }
  QString damage;
  QString failure;
  bool opened = openFile(path, &damage, &failure);
  if (!opened && !damage.isEmpty()) {
    const auto told = [&path](const QString& target) {
      return QString("Library %1 was damaged: moved aside as %2, a new library was started.")
          .arg(QFileInfo(path).fileName(), QFileInfo(target).fileName());
    };
    QString movedTo;
    QString why;
    // Kept before the damaged file leaves its name: a run that ends before
    // the status line shows it has the next start say it.
    if (moveAside(path, &movedTo, &why,
                  [&](const QString& target) { keepNotice(path, told(target)); })) {
      reportError(told(movedTo), QString("Database %1 is damaged (%2). It was moved to %3 and a "
                                         "new library was started.")
                                     .arg(path, damage, movedTo));
      damage.clear();
      opened = openFile(path, &damage, &failure);
    } else {
      failure = QString("damaged (%1) and could not be moved aside; it was left where it is: %2")
                    .arg(damage, why);
    }
  }
  if (!opened && !failure.isEmpty()) {
    // Even reading a file takes a write beside it (SQLite's log index): on
    // a full disk SQLite says only "disk I/O error".
    const QString room = lackOfRoom(path, kRoomToOpen);
    if (!room.isEmpty()) {
      failure = room + "; " + failure;
      QMutexLocker lock(&m_connectionMutex);
      m_refusedForRoom = true;
    }
  }
  if (!opened) {
    refuse(QString("Database %1 could not be opened: %2")
               .arg(path, failure.isEmpty() ? damage : failure));
    return false;
  }
  {
    QMutexLocker lock(&m_connectionMutex);
    m_path = path;
    m_copiedFrom = copiedFrom;
    ++g_generation;
  }
  reportKeptNotices(path);
  return true;
}

QString YPlaylistDatabase::copiedFrom() const {
  QMutexLocker lock(&m_connectionMutex);
  return m_copiedFrom;
}

bool YPlaylistDatabase::toldNoLibrary(const QString& path) const {
  QMutexLocker lock(&m_connectionMutex);
  return !path.isEmpty() && path == m_toldNoLibrary;
}

namespace {

// Empties every table but the settings in one transaction; why it failed,
// or empty, and in *met SQLite's error as it was met.
QString emptyLibraryTables(QSqlDatabase& db, QSqlError* met = nullptr) {
  QString failure;
  QSqlError error;
  {
    sql::WriteTransaction transaction(db);
    QSqlQuery query(db);
    if (!transaction.active()) {
      error = transaction.error();
      failure = db.isOpen() ? error.text() : "no library is open";
      if (failure.isEmpty()) failure = "the transaction did not begin";
    }
    for (const char* table : {"tracks", "playlistdesc", "playlists", "samples", "recordings",
                              "tblFolderScan", "trackBeats", "trackCues"}) {
      if (!failure.isEmpty()) break;
      if (!query.exec(QString("DELETE FROM %1").arg(QString::fromLatin1(table)))) {
        error = query.lastError();
        failure = error.text();
      }
    }
    query.finish();
    if (failure.isEmpty() && !transaction.commit()) {
      error = transaction.error();
      failure = "the transaction did not commit";
    }
    if (!failure.isEmpty()) transaction.rollback();
  }
  if (met) *met = error;
  return failure;
}

}  // namespace

bool YPlaylistDatabase::cleanDatabase(QString* error) {
  QSqlDatabase db = connection();
  const QString failure = emptyLibraryTables(db);
  if (!failure.isEmpty()) {
    Logger::log("Unable to clean the database: " + failure);
    if (error) *error = failure;
    return false;
  }
  forgetAllTracks();
  return true;
}

void YPlaylistDatabase::forgetAllTracks() {
  {
    QMutexLocker lock(&m_cacheMutex);
    m_cache.clear();
  }
  dj::control_value value;
  value.kind = dj::CV_auto;
  value.valid = true;
  emit send_ui_action(dj::UI_update_all_tracks_tables, 0, value);
}

bool YPlaylistDatabase::isLibraryFile(const QString& path) {
  // A NUL would cut the name SQLite sees short: another file would be read.
  if (path.isEmpty() || path.contains(QChar(0)) || QDir::isRelativePath(path)) return false;
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const FileLook look = lookAt(path, QuickCheck::Run);
  return look.checked && look.hasAdmin;
}

bool YPlaylistDatabase::changeToLibraryFile(const QString& path) {
  // The default file is made empty when it is missing (a first start),
  // so that opening it is no fault to report.
  auto openDefault = [this] {
    if (!QFileInfo::exists(m_defaultPath)) {
      QDir().mkpath(QFileInfo(m_defaultPath).absolutePath());
      QFile(m_defaultPath).open(QIODevice::WriteOnly);
    }
    return changeDatabase(m_defaultPath);
  };
  if (path == m_defaultPath) return openDefault();
  if (!path.isEmpty() && path == databaseName()) return false;
  const bool shaped = !path.isEmpty() && !path.contains(QChar(0)) && !QDir::isRelativePath(path);
  if (!shaped || !QFileInfo::exists(path)) {
    // Said once the library open instead is known (the default file, or
    // a copy of it): what is done now goes there, not into the file asked
    // for, once that is back.
    const bool opened = openDefault();
    const QString open = databaseName();
    const auto missing = [&open](const QString& file, const QString& library) {
      return QString("Library %1 was not found; %2")
          .arg(file, open.isEmpty() ? QString("no library was opened.")
                                    : QString("library %1 is open instead and keeps what is "
                                              "done from now on.")
                                          .arg(library));
    };
    reportError(missing(QFileInfo(path).fileName(), QFileInfo(open).fileName()),
                missing(path, open));
    return opened;
  }
  // A library file, sound or not, gets what the default file gets: a
  // damaged one is moved aside, one that cannot be written is worked on as
  // a copy, one that cannot be opened is refused. Only a file that is no
  // library at all is left for the default.
  if (!isNoLibraryAtAll(path)) return changeDatabase(path);
  const bool opened = openDefault();
  const QString open = databaseName();
  // The status line names the files, the log gives their paths.
  const auto refused = [&open](const QString& file, const QString& library) {
    return QString("The file %1 is not a library; it was left unchanged. %2")
        .arg(file, open.isEmpty() ? QString("No library was opened.")
                                  : QString("Library %1 is open instead.").arg(library));
  };
  {
    QMutexLocker lock(&m_connectionMutex);
    m_toldNoLibrary = path;
  }
  reportError(refused(QFileInfo(path).fileName(), QFileInfo(open).fileName()), refused(path, open));
  return opened;
}

bool YPlaylistDatabase::exportDatabase(const QString& target, QString* error) {
  auto fail = [error](const QString& why) {
    Logger::log("Unable to export the database: " + why);
    if (error) *error = why;
    return false;
  };
  if (target.isEmpty() || target.contains(QChar(0)) || QDir::isRelativePath(target))
    return fail(QString("%1 is not a file name").arg(target));
  const QString source = databaseName();
  if (source.isEmpty()) return fail("no library is open");
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
    return fail("the copy would replace the open library");
  // VACUUM INTO wants a file that does not exist or is empty; a temporary
  // file in the target's folder is both, and renames over target at once.
  QTemporaryFile part(QFileInfo(target).absolutePath() + "/." + QFileInfo(target).fileName() +
                      ".XXXXXX");
  if (!part.open()) return fail(part.errorString());
  part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  part.close();
  QSqlDatabase db = connection();
  if (!db.isOpen()) return fail("no connection to the library");
  QSqlQuery query(db);
  query.prepare(QStringLiteral("VACUUM INTO :target"));
  query.bindValue(":target", part.fileName());
  if (!query.exec()) return fail(query.lastError().text());
  query.finish();
  if (::rename(QFile::encodeName(part.fileName()).constData(),
               QFile::encodeName(target).constData()) != 0)
    return fail(QString::fromLocal8Bit(strerror(errno)));
  part.setAutoRemove(false);
  return true;
}

QString YPlaylistDatabase::unloadDatabase(ProgressCallback callback, void* userData) {
  Logger::debug("======Sterg BD=======");
  m_unloading.store(true);
  // Stopping the workers only waits, which any thread may do. The readers
  // go first so that nothing new is handed to the save thread, which
  // drains its queue.
  if (m_fileInfoThread) m_fileInfoThread->stop();
  if (m_coverThread) m_coverThread->stop();
  stopAnalysisThreads();
  takeAnalysisResultsSent();
  if (m_sysDirsThread) m_sysDirsThread->stop();
  // The playlists follow the tracks moved last before the connections go,
  // and the notice files the notices shown.
  waitForTrackPaths();
  m_noticeWriter.waitForDone();
  // The GUI thread's writes make their last try beside the tracks'.
  if (m_writer) m_writer->requestStop();
  QStringList notSaved;
  if (m_saveThread) notSaved << m_saveThread->stop(callback, userData);
  if (m_writer) notSaved << m_writer->stop();
  notSaved.removeAll(QString());
  if (m_dirThread) m_dirThread->stop();
  // Only a file opened sound becomes the library's (a damaged one is moved
  // aside first).
  const QString leftPath = databaseName();
  // The object, its threads and its connection belong to the GUI thread: the
  // rest runs there even when shutdown calls from its own thread.
  if (QThread::currentThread() == thread() || !QCoreApplication::instance() ||
      QCoreApplication::instance()->thread() != thread()) {
    finishUnload();
  } else {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { finishUnload(); }, Qt::BlockingQueuedConnection);
  }
  // The object is gone. With its last connection closed no log is left
  // beside the file: the next start need not read it through again while it
  // stays as it is. Written from the calling thread, which at shutdown is
  // not the GUI thread.
  if (!leftPath.isEmpty()) FileCheckAhead::recordLeftSound(leftPath);
  return notSaved.join("; ");
}

void YPlaylistDatabase::stopAnalysisThreads() {
  dj::audio::AnalysisThread* current = nullptr;
  {
    QMutexLocker lock(&m_analysisMutex);
    current = m_analysisThread;
    if (current) disconnect(current, nullptr, this, nullptr);
    m_analysisJobs.clear();
    m_analysisOrder.clear();
  }
  // The running analysis is abandoned and no job is started again. Threads
  // a cancel left are ending already; the GUI thread deletes them.
  if (current) current->stop();
}

void YPlaylistDatabase::takeAnalysisResultsSent() {
  // Each result was posted to the library's thread before the analysis
  // stopped; the save thread is stopped only once they are in.
  if (QThread::currentThread() == thread()) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  } else if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == thread()) {
    QMetaObject::invokeMethod(
        this, [] {}, Qt::BlockingQueuedConnection);
  }
}

void YPlaylistDatabase::finishUnload() {
  // A load still reading ends first; what it read is dropped, and with it
  // the analyses put off until it was in.
  joinTracksLoader();
  {
    QMutexLocker lock(&m_databaseMutex);
    m_tracksArriving = false;
    m_analysesAfterLoad.clear();
  }
  delete m_fileInfoThread;
  m_fileInfoThread = nullptr;
  delete m_coverThread;
  m_coverThread = nullptr;
  delete m_coverFetcher;
  m_coverFetcher = nullptr;
  {
    QMutexLocker lock(&m_analysisMutex);
    delete m_analysisThread;
    m_analysisThread = nullptr;
    qDeleteAll(m_endingAnalysisThreads);
    m_endingAnalysisThreads.clear();
  }
  delete m_sysDirsThread;
  m_sysDirsThread = nullptr;
  delete m_saveThread;
  m_saveThread = nullptr;
  delete m_writer;
  m_writer = nullptr;
  delete m_dirThread;
  m_dirThread = nullptr;
  {
    QMutexLocker lock(&m_connectionMutex);
    m_path.clear();
    ++g_generation;
  }
  {
    QMutexLocker lock(&g_instanceMutex);
    if (g_instance == this) g_instance = nullptr;
  }
  delete this;
  QSqlDatabase::removeDatabase(kConnectionName);
}

void YPlaylistDatabase::setOpenBusyWait(int ms) { g_openBusyWaitMs.store(std::max(0, ms)); }

int YPlaylistDatabase::openBusyWait() { return g_openBusyWaitMs.load(); }

void YPlaylistDatabase::queueClean(std::function<void(const QString& error)> done) {
  auto failure = std::make_shared<QString>();
  m_writer->add(
      [failure](QSqlDatabase& db, QSqlError& why) {
        QSqlError met;
        *failure = emptyLibraryTables(db, &met);
        return LibraryWriter::outcomeOf(failure->isEmpty(), db, why, met);
      },
      [this, failure, done = std::move(done)](bool written) {
        if (written) {
          forgetAllTracks();
        } else {
          if (failure->isEmpty()) *failure = QStringLiteral("it was not written");
          Logger::log("Unable to clean the database: " + *failure);
        }
        if (done) done(written ? QString() : *failure);
      });
}

}  // namespace dj::dbase
