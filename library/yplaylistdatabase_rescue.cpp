// The library file's rescue: a damaged file moved aside, a file this
// process may not write worked on as a copy, a new library started in
// place of a refused one, and the notices of it kept beside the library
// until they have stood their time on the status line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/folders.h"
#include "library/libraryfilelook.h"
#include "library/savetodatabasethread.h"
#include "library/sqlitefileio.h"
#include "library/writeroom.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/threadpriority.h"

namespace dj::dbase {

namespace {

std::atomic<YPlaylistDatabase::RescueStepHook> g_rescueStep{nullptr};

void rescueStep(int step) {
  if (const YPlaylistDatabase::RescueStepHook hook = g_rescueStep.load()) hook(step);
}

}  // namespace

void YPlaylistDatabase::keepNotice(const QString& library, const QString& message) {
  {
    QMutexLocker lock(&m_reportMutex);
    m_keptNotices.insert(message, library);
  }
  // A notice read before is out of the file first: its removal, still
  // queued, would take this one out again.
  m_noticeWriter.waitForDone();
  QMutexLocker file(&m_noticeFileMutex);
  QStringList notices = keptNoticesOf(library);
  if (notices.contains(message)) return;
  keepNoticesOf(library, notices << message);
}

void YPlaylistDatabase::tellOfTwoFiles(
    const QString& library, const QString& other,
    const std::function<QString(const QString&, const QString&)>& told) {
  const QString notice = told(QFileInfo(library).fileName(), QFileInfo(other).fileName());
  keepNotice(library, notice);
  reportError(notice, told(library, other));
}

void YPlaylistDatabase::reportKeptNotices(const QString& library) {
  // A notice read meanwhile is out of the file before the file is read.
  m_noticeWriter.waitForDone();
  QStringList kept;
  {
    QMutexLocker file(&m_noticeFileMutex);
    kept = keptNoticesOf(library);
  }
  for (const QString& notice : std::as_const(kept)) {
    {
      QMutexLocker lock(&m_reportMutex);
      if (m_keptNotices.contains(notice)) continue;  // told in this run already
      m_keptNotices.insert(notice, library);
    }
    reportError(notice, QString("Not shown before the last run ended: %1").arg(notice));
  }
}

void YPlaylistDatabase::noticeStood(const QString& text) {
  QString library;
  {
    QMutexLocker lock(&m_reportMutex);
    library = m_keptNotices.take(text);
  }
  if (library.isEmpty()) return;
  // The file beside the library is rewritten off the GUI thread.
  m_noticeWriter.start([this, library, text] {
    QMutexLocker file(&m_noticeFileMutex);
    QStringList notices = keptNoticesOf(library);
    notices.removeAll(text);
    keepNoticesOf(library, notices);
  });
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

bool YPlaylistDatabase::opensAsItIs(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isFile() && isWritable(path) &&
         !isNewerVersion(storedVersion(path)) && isLibraryFile(path);
}

YPlaylistDatabase::RefusedLibraryLook YPlaylistDatabase::lookAtRefusedLibrary(
    const QString& refused, const QString& inItsPlace) const {
  RefusedLibraryLook look;
  look.opens = refused != inItsPlace && opensAsItIs(refused);
  if (!look.opens) return look;
  // The file each library was started in place of, as it was then, back
  // through the libraries started in place of one another to the refused
  // file's.
  const QString original = QFileInfo(refused).absoluteFilePath();
  QString library = inItsPlace;
  QStringList seen;
  while (!library.isEmpty() && !seen.contains(library) && seen.size() < 16) {
    seen << library;
    const QString record = storedAdminValue(library, QString::fromLatin1(kStartedForKey));
    const QString startedFor = record.section('\n', 0, 0);
    if (startedFor == original) {
      look.same = record == fileIdentity(original) ? RefusedLibraryLook::Same::Yes
                                                   : RefusedLibraryLook::Same::No;
      break;
    }
    library = startedFor;
  }
  readWithoutWriting(inItsPlace, "work", [&](QSqlQuery& query) {
    if (query.exec(QStringLiteral(
            "SELECT (SELECT count(*) FROM tracks) + (SELECT count(*) FROM playlistdesc) + "
            "(SELECT count(*) FROM samples) + (SELECT count(*) FROM recordings) + "
            "(SELECT count(*) FROM tblFolderScan)")) &&
        query.next())
      look.placeHoldsWork = query.value(0).toLongLong() > 0;
  });
  return look;
}

void YPlaylistDatabase::tellKeptInPlaceOf(const QString& kept, const QString& refused) {
  const auto told = [](const QString& library, const QString& other) {
    return QString(
               "%1 stays the library, as chosen; %2, which opens again, was left as it is and "
               "stays named in the settings.")
        .arg(library, other);
  };
  tellOfTwoFiles(kept, refused, told);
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

bool YPlaylistDatabase::makeWritableCopy(const QString& path, QString* copy, QString* why,
                                         bool* forRoom) {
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
    if (!room.isEmpty() && forRoom) *forRoom = true;
    const QString failure = room.isEmpty() ? error : room;
    if (!failures.contains(failure)) failures << failure;
  };
  for (const QString& folder : folders) {
    QString target = copyName(folder, 1);
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n) target = copyName(folder, n);
    if (QFileInfo::exists(target)) continue;
    // Read through SQLite: the check ahead may have the file open.
    QString error;
    if (!copyThroughSqlite(path, target, &error)) {
      failed(target, error);
      continue;
    }
    // The log holds changes not yet in the file: it goes with it.
    bool whole = !QFileInfo::exists(path + "-wal") ||
                 copyThroughSqlite(path + "-wal", target + "-wal", &error);
    if (!whole) failed(target, error);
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

}  // namespace dj::dbase
