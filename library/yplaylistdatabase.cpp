#include "library/yplaylistdatabase.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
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
#include "library/librarysql.h"
#include "library/savetodatabasethread.h"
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

// Whether the file is an SQLite database by its header, or empty (SQLite
// makes a new database in an empty file). A file that cannot be read is
// left to the open, which reports why.
bool startsAsSqlite(QFile& file) {
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  return file.read(16) == QByteArray(kHeader, sizeof kHeader);
}

bool isLibraryFileOrEmpty(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return true;
  if (file.size() == 0) return true;
  return startsAsSqlite(file);
}

bool writeRefused() { return errno == EACCES || errno == EPERM || errno == EROFS; }

// Whether the program may make files in the folder of the file at path, as
// SQLite makes its journal files beside a library. An unnamed file is made
// and gone when closed: nothing is left in the folder.
bool folderTakesFiles(const QString& path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int probe = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return true;
  }
  if (writeRefused()) return false;
  return ::access(folder.constData(), W_OK) == 0;  // a file system without unnamed files
}

// Whether the program may write the file at path and the journal files
// beside it. Asked of the system for the running process (file modes, a
// file system mounted read-only): nothing is written. A file that cannot
// be opened for another reason counts as writable; its opening reports it.
bool isWritable(const QString& path) {
  const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (file < 0) return !writeRefused();
  ::close(file);
  return folderTakesFiles(path);
}

// Runs read(query) on a read-only connection to the library file at path.
// A reader of a file in write-ahead-log mode makes the log and its index
// beside it when they are missing, and cannot remove them itself: they go
// again afterwards when they were not there before and the log is empty.
// Where the folder takes no new file the reader could not make them, and
// SQLite would not open such a file at all: it is then read as a file that
// nothing changes while it is read ("immutable"), which needs neither. A
// log already there is then not read: what is read is the file as it was
// last checkpointed, which is enough to know what the file is.
template <typename Read>
void readWithoutWriting(const QString& path, const char* purpose, Read read) {
  static std::atomic<quint64> reads{0};
  const QString name =
      QString("%1-%2-%3").arg(kConnectionName, QLatin1String(purpose)).arg(++reads);
  const QString log = path + "-wal", index = path + "-shm";
  const bool hadLog = QFileInfo::exists(log), hadIndex = QFileInfo::exists(index);
  const bool immutable = !(hadLog && hadIndex) && !folderTakesFiles(path);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (immutable) {
      QUrl url = QUrl::fromLocalFile(path);
      url.setQuery(QStringLiteral("immutable=1"));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
      db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    } else {
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
      db.setDatabaseName(path);
    }
    if (db.open()) {
      QSqlQuery query(db);
      query.setForwardOnly(true);
      read(query);
      query.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (!hadLog && !hadIndex && QFileInfo(log).size() == 0) {
    QFile::remove(log);
    QFile::remove(index);
  }
}

// A value of the key/value table of the library file at path, read
// without writing anything to it: a file that has none, or that cannot be
// read, gives an empty text (the opening deals with it).
QString storedAdminValue(const QString& path, const QString& key) {
  QString value;
  readWithoutWriting(path, "admin", [&](QSqlQuery& query) {
    query.prepare(QStringLiteral("SELECT keyval FROM tblAdmin WHERE key = :key"));
    query.bindValue(QStringLiteral(":key"), key);
    if (query.exec() && query.next()) value = query.value(0).toString();
  });
  return value;
}

QString storedVersion(const QString& path) {
  return storedAdminValue(path, QStringLiteral("DB_VERSION"));
}

// A writable copy's key naming the file it was copied from, and a new
// library's naming the file it was started in place of, as that file was
// then: a library a run made and did not get named in the settings is
// known again by it, and only while the file has not changed since.
const char kCopyOfKey[] = "COPY_OF";
const char kStartedForKey[] = "STARTED_FOR";

QString fileIdentity(const QString& original) {
  const QFileInfo info(original);
  return QString("%1\n%2\n%3")
      .arg(info.absoluteFilePath())
      .arg(info.size())
      .arg(info.lastModified().toMSecsSinceEpoch());
}

const char* const kJournals[] = {"-wal", "-shm", "-journal"};

std::atomic<YPlaylistDatabase::RescueStepHook> g_rescueStep{nullptr};

void rescueStep(int step) {
  if (const YPlaylistDatabase::RescueStepHook hook = g_rescueStep.load()) hook(step);
}

QString noticeFileOf(const QString& library) { return library + ".notice"; }

// The notices kept beside the library file at library, one a line.
QStringList keptNoticesOf(const QString& library) {
  QFile file(noticeFileOf(library));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList notices = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  notices.removeDuplicates();
  return notices;
}

// Writes the notices beside the library file whole, or removes the file
// when there are none; a failure is logged (the notice is still reported).
void keepNoticesOf(const QString& library, const QStringList& notices) {
  const QString name = noticeFileOf(library);
  if (notices.isEmpty()) {
    if (QFileInfo::exists(name) && !QFile::remove(name))
      qWarning().noquote() << "library: The shown notices in" << name << "could not be removed.";
    return;
  }
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(notices.join('\n').toUtf8() + '\n') < 0 ||
      !file.commit())
    qWarning().noquote() << "library: A notice could not be kept in" << name << ":"
                         << file.errorString();
}

// What a read-only look at a file finds in it.
struct FileLook {
  bool schemaRead = false;  // its list of tables could be read
  bool hasAdmin = false;    // and holds the library's admin table
  bool checked = false;     // SQLite's quick check passed (when asked)
};

// The quick check reads the whole file: asked only where its answer counts.
enum class QuickCheck { Skip, Run };

FileLook lookAt(const QString& path, QuickCheck check) {
  FileLook look;
  readWithoutWriting(path, "check", [&](QSqlQuery& query) {
    look.schemaRead = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                "type = 'table' AND name = 'tblAdmin'")) &&
                      query.next();
    look.hasAdmin = look.schemaRead && query.value(0).toInt() == 1;
    if (check == QuickCheck::Run)
      look.checked = query.exec(QStringLiteral("PRAGMA quick_check")) && query.next() &&
                     query.value(0).toString() == "ok" && !query.next();
  });
  return look;
}

// Whether the file at path is no library at all: not a regular file, one
// that cannot be read, empty, no SQLite database, or one whose tables can
// be read and hold no library (another program's). An SQLite file whose
// check fails, or whose tables cannot even be read (cut short), is a
// damaged library instead; which of the two, its opening finds out (a
// check here would read the whole file once more at every start).
bool isNoLibraryAtAll(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return true;
  if (!startsAsSqlite(file)) return true;
  file.close();
  const FileLook look = lookAt(path, QuickCheck::Skip);
  return look.schemaRead && !look.hasAdmin;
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
  m_saveThread = new SaveToDatabaseThread(this);
  // From the save thread: reportError only logs and emits.
  connect(
      m_saveThread, &SaveToDatabaseThread::saveFailed, this,
      [this](const QString& message, const QString& logged) { reportError(message, logged); },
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

void YPlaylistDatabase::keepNotice(const QString& library, const QString& message) {
  {
    QMutexLocker lock(&m_reportMutex);
    m_keptNotices.insert(message, library);
  }
  QStringList notices = keptNoticesOf(library);
  if (notices.contains(message)) return;
  keepNoticesOf(library, notices << message);
}

void YPlaylistDatabase::reportKeptNotices(const QString& library) {
  for (const QString& notice : keptNoticesOf(library)) {
    {
      QMutexLocker lock(&m_reportMutex);
      if (m_keptNotices.contains(notice)) continue;  // told in this run already
      m_keptNotices.insert(notice, library);
    }
    reportError(notice, QString("Not shown before the last run ended: %1").arg(notice));
  }
}

void YPlaylistDatabase::noticeShown(const QString& text) {
  QString library;
  {
    QMutexLocker lock(&m_reportMutex);
    library = m_keptNotices.take(text);
  }
  if (library.isEmpty()) return;
  QStringList notices = keptNoticesOf(library);
  notices.removeAll(text);
  keepNoticesOf(library, notices);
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

bool YPlaylistDatabase::retryBusyLibrary() {
  QString file;
  const QString busy = refusal(&file);
  if (!refusedAsBusy() || file.isEmpty() || !changeDatabase(file)) return false;
  QMutexLocker lock(&m_reportMutex);
  m_heldReports.removeAll(busy);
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
  platform::startInBackground(m_saveThread, QThread::LowPriority);
  return initialised;
}

void YPlaylistDatabase::keepLibrary(const QString& previous, const QString& refused) {
  // A switch the library refused leaves it on the file it had, not on none.
  if (previous.isEmpty() || previous == refused) return;
  if (openDatabase(previous) && initDatabase()) {
    reportError(
        QString("Library %1 was not opened; the library stays on %2.")
            .arg(QFileInfo(refused).fileName(), QFileInfo(previous).fileName()),
        QString("Database %1 was not opened; the library stays on %2.").arg(refused, previous));
    return;
  }
  closeFile();
}

QString YPlaylistDatabase::startNewLibrary(const QString& refused, QString* why) {
  const QFileInfo original(refused.isEmpty() ? m_defaultPath : refused);
  const QString name = original.completeBaseName();
  QString failure = QStringLiteral("no folder could take a new file");
  QStringList folders{original.absolutePath()};
  // Why the refused file, and each file tried here, was not opened.
  QStringList refusals{refusal()};
  if (QFileInfo(dj::data_folder()).absoluteFilePath() != folders.first())
    folders << dj::data_folder();
  const QString identity = fileIdentity(original.absoluteFilePath());
  for (const QString& folder : folders) {
    // Only the data folder is made when missing: the refused file's folder
    // may be that of a disk not plugged in.
    if (folder == dj::data_folder()) QDir().mkpath(folder);
    const auto nameOf = [&](int n) {
      return n < 2 ? QString("%1/%2 (new library).db").arg(folder, name)
                   : QString("%1/%2 (new library %3).db").arg(folder, name).arg(n);
    };
    // One an earlier run started in place of this very file, and ended
    // before the settings named it, is opened again: not a second one.
    QString target;
    for (int n = 1; n < 100 && target.isEmpty(); ++n)
      if (QFileInfo::exists(nameOf(n)) &&
          storedAdminValue(nameOf(n), QString::fromLatin1(kStartedForKey)) == identity)
        target = nameOf(n);
    const bool again = !target.isEmpty();
    if (!again) {
      target = nameOf(1);
      for (int n = 2; QFileInfo::exists(target) && n < 100; ++n) target = nameOf(n);
      // Made here, empty, so that no other file is ever taken for it.
      QFile file(target);
      if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = QString("%1: %2").arg(target, file.errorString());
        continue;
      }
      file.close();
    }
    if (changeDatabase(target)) {
      setAdminValue(QString::fromLatin1(kStartedForKey), identity);
      // Those refusals, still held for the status line, would read there
      // as if no library were open; the log has them, and the report below
      // names the refused file.
      {
        QMutexLocker lock(&m_reportMutex);
        m_heldReports.removeIf([&](const QString& held) { return refusals.contains(held); });
      }
      reportError(QString("A new library, %1, was started; %2 was left unchanged.")
                      .arg(QFileInfo(target).fileName(), original.fileName()),
                  QString("A new library was started in %1; %2 was left unchanged.")
                      .arg(target, original.absoluteFilePath()));
      return target;
    }
    failure = refusal();
    refusals << failure;
    // Only the empty file made here goes again; one started before may
    // hold what was done in it.
    if (!again)
      for (const char* suffix : {"-wal", "-shm", "-journal", ""}) QFile::remove(target + suffix);
  }
  qWarning().noquote() << "library: No new library could be started:" << failure;
  if (why) *why = failure;
  return QString();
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
  db.setConnectOptions(kBusyTimeoutOption);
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

void YPlaylistDatabase::setRescueStepHook(RescueStepHook hook) { g_rescueStep = hook; }

bool YPlaylistDatabase::moveAside(const QString& path, QString* movedTo, QString* why,
                                  const std::function<void(const QString& target)>& linked) {
  // No name of the file or of a journal is ever taken over: a stale log
  // under a journal's new name stays as it is.
  const auto taken = [](const QString& name) {
    if (QFileInfo::exists(name)) return true;
    for (const char* suffix : kJournals)
      if (QFileInfo::exists(name + suffix)) return true;
    return false;
  };
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
  QString target = path + ".damaged-" + stamp;
  for (int n = 2; taken(target) && n < 100; ++n)
    target = QString("%1.damaged-%2-%3").arg(path, stamp).arg(n);
  if (taken(target)) {
    *why = QString("every name for it beside %1 is taken").arg(path);
    return false;
  }
  QStringList names{path};
  for (const char* suffix : kJournals)
    if (QFileInfo::exists(path + suffix)) names << path + suffix;
  int step = 0;
  QStringList made;
  for (const QString& name : names) {
    rescueStep(++step);
    const QString to = target + name.mid(path.size());
    if (::link(QFile::encodeName(name).constData(), QFile::encodeName(to).constData()) != 0) {
      const int error = errno;
      *why = QString("%1 could not be linked to %2: %3").arg(name, to, std::strerror(error));
      // The names made so far are second names of files still in place.
      for (const QString& link : made) QFile::remove(link);
      return false;
    }
    made << to;
  }
  linked(target);
  // The journals first: a log left beside a file that is gone would be
  // taken by SQLite for the new file's, and removed or replayed into it.
  for (auto name = names.crbegin(); name != names.crend(); ++name) {
    rescueStep(++step);
    if (::unlink(QFile::encodeName(*name).constData()) != 0 && errno != ENOENT) {
      const int error = errno;
      *why = QString("%1 could not be removed after it was linked to %2: %3")
                 .arg(*name, target + name->mid(path.size()), std::strerror(error));
      return false;
    }
  }
  *movedTo = target;
  return true;
}

bool YPlaylistDatabase::makeWritableCopy(const QString& path, QString* copy, QString* why) {
  const QFileInfo original(path);
  const QStringList folders{original.absolutePath(), dj::data_folder()};
  const auto copyName = [&original](const QString& folder, int n) {
    return n < 2 ? QString("%1/%2 (writable copy).db").arg(folder, original.completeBaseName())
                 : QString("%1/%2 (writable copy %3).db")
                       .arg(folder, original.completeBaseName())
                       .arg(n);
  };
  const QString identity = fileIdentity(path);
  for (const QString& folder : folders) {
    for (int n = 1; n < 100; ++n) {
      const QString made = copyName(folder, n);
      if (!QFileInfo::exists(made)) continue;
      if (storedAdminValue(made, QString::fromLatin1(kCopyOfKey)) == identity && isWritable(made)) {
        *copy = made;
        return true;
      }
    }
  }
  const qint64 needed = original.size() + QFileInfo(path + "-wal").size();
  QStringList failures;
  // Qt's copy says only that a block could not be written: a copy that
  // failed for want of room says so, with the room it needed.
  const auto failed = [&](const QString& target, const QString& error) {
    const QString room = lackOfRoom(target, needed);
    const QString failure = room.isEmpty() ? error : room;
    if (!failures.contains(failure)) failures << failure;
  };
  for (const QString& folder : folders) {
    QString target = copyName(folder, 1);
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n) target = copyName(folder, n);
    if (QFileInfo::exists(target)) continue;
    QFile file(path);
    if (!file.copy(target)) {
      failed(target, file.errorString());
      continue;
    }
    // The log holds changes not yet in the file: it goes with it.
    QFile log(path + "-wal");
    bool whole = !log.exists() || log.copy(target + "-wal");
    if (!whole) failed(target, log.errorString());
    whole =
        whole && QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (QFileInfo::exists(target + "-wal"))
      whole = whole && QFile::setPermissions(target + "-wal",
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (whole && isWritable(target)) {
      *copy = target;
      return true;
    }
    QFile::remove(target + "-wal");
    QFile::remove(target);
  }
  if (why) *why = failures.join("; ");
  return false;
}

bool YPlaylistDatabase::openDatabase(const QString& requested) {
  {
    QMutexLocker lock(&m_connectionMutex);
    m_path.clear();
    m_copiedFrom.clear();
    m_refusal.clear();
    m_refusedBusy = false;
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
    if (!makeWritableCopy(path, &copy, &why)) {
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
    const QString room = lackOfRoom(path, 0);
    if (!room.isEmpty()) failure = room + "; " + failure;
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

bool YPlaylistDatabase::cleanDatabase(QString* error) {
  QSqlDatabase db = connection();
  QString failure;
  {
    sql::WriteTransaction transaction(db);
    QSqlQuery query(db);
    if (!transaction.active()) failure = db.isOpen() ? db.lastError().text() : "no library is open";
    for (const char* table : {"tracks", "playlistdesc", "playlists", "samples", "recordings",
                              "tblFolderScan", "trackBeats", "trackCues"}) {
      if (!failure.isEmpty()) break;
      if (!query.exec(QString("DELETE FROM %1").arg(QString::fromLatin1(table))))
        failure = query.lastError().text();
    }
    query.finish();
    if (failure.isEmpty() && !transaction.commit()) failure = "the transaction did not commit";
    if (!failure.isEmpty()) transaction.rollback();
  }
  if (!failure.isEmpty()) {
    Logger::log("Unable to clean the database: " + failure);
    if (error) *error = failure;
    return false;
  }
  {
    QMutexLocker lock(&m_cacheMutex);
    m_cache.clear();
  }
  dj::control_value value;
  value.kind = dj::CV_auto;
  value.valid = true;
  emit send_ui_action(dj::UI_update_all_tracks_tables, 0, value);
  return true;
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
  if (m_sysDirsThread) m_sysDirsThread->stop();
  const QString notSaved = m_saveThread ? m_saveThread->stop(callback, userData) : QString();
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
  return notSaved;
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

// Watched folders, samples and recordings.

QStringList YPlaylistDatabase::getWatchedFolders() {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  QStringList folders;
  if (!query.exec("SELECT FolderID,FolderPath,DisplayName from tblFolderScan")) return folders;
  while (query.next())
    folders << query.value(0).toString() << query.value(1).toString() << query.value(2).toString();
  return folders;
}

QList<WatchedFolderRow> YPlaylistDatabase::watchedFolderRows() {
  QList<WatchedFolderRow> rows;
  const QStringList flat = getWatchedFolders();
  for (qsizetype i = 0; i + 2 < flat.size(); i += 3)
    rows.append({flat[i], flat[i + 1], flat[i + 2]});
  return rows;
}

QString YPlaylistDatabase::addWatchedFolder(const QString& path, const QString& displayName) {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  // The new row's own id, which a later removal finds even after other
  // folders were removed.
  if (!sql::run(query,
                "INSERT INTO tblFolderScan(Scan,FolderPath, DisplayName) values(0, :path, "
                ":displayName)",
                {{":path", path}, {":displayName", displayName}}))
    return QString();
  return query.lastInsertId().toString();
}

void YPlaylistDatabase::removeWatchedFolder(const QString& folderId) {
  bool ok = false;
  const qlonglong id = folderId.trimmed().toLongLong(&ok);
  if (!ok) return;
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  sql::run(query, "DELETE FROM tblFolderScan WHERE FolderId=:id", {{":id", id}});
}

void YPlaylistDatabase::renameWatchedFolder(const QString& path, const QString& displayName) {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  sql::run(query, "UPDATE tblFolderScan SET DisplayName=:displayname WHERE FolderPath=:path",
           {{":displayname", displayName}, {":path", path}});
}

bool YPlaylistDatabase::listPath(QSqlDatabase& db, const QString& table, const QString& column,
                                 const QString& path) {
  if (path.isEmpty()) return true;
  // Table and column are the library's own names; the path is bound.
  if (sql::scalar(db, QString("SELECT count(*) FROM %1 WHERE %2=:path").arg(table, column),
                  {{":path", path}})
          .toInt() > 0)
    return true;
  QSqlQuery query(db);
  return sql::run(query, QString("INSERT INTO %1 (%2) VALUES (:path)").arg(table, column),
                  {{":path", path}});
}

bool YPlaylistDatabase::insertListedRow(const QString& table, const QString& column,
                                        const QString& path) {
  if (path.isEmpty()) return true;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active() || !listPath(db, table, column, path) || !transaction.commit()) {
    Logger::log("Unable to insert database entry for file");
    return false;
  }
  return true;
}

void YPlaylistDatabase::insertSampleRow(const QString& path) {
  insertListedRow("samples", "sampleId", path);
}

void YPlaylistDatabase::insertRecordingRow(const QString& path) {
  insertListedRow("recordings", "recordId", path);
}

bool YPlaylistDatabase::addRecordingPath(const QString& path) {
  if (m_recordingPaths.contains(path) && containsTrack(path)) return false;
  m_recordingPaths.append(path);
  return true;
}

bool YPlaylistDatabase::addSamplePath(const QString& path) {
  if (!m_samplePaths.contains(path) && containsTrack(path)) return false;
  m_samplePaths.append(path);
  return true;
}

QStringList YPlaylistDatabase::existingSamplePaths(const QStringList& recorded) {
  QStringList paths;
  for (const QString& sample : recorded) {
    const QFileInfo file(sample);
    if (!file.exists()) continue;
    // File names are case-sensitive here: the folder keeps its case.
    const QString path = file.canonicalPath() + "/" + file.fileName();
    if (!paths.contains(path)) paths << path;
  }
  return paths;
}

}  // namespace dj::dbase
