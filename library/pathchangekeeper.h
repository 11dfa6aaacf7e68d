#pragma once

#include <QMutex>
#include <QString>

namespace dj::dbase {

// Which program keeps each of a library's path changes: the one that holds
// the lock on the change's byte (its id as the offset) of the file
// "<library>.moves" beside the library. A program takes a change when it
// notes it, or when an opening finds it left, and holds it until the
// change is finished or given up; the lock goes with the program however it
// ends, so a change whose byte no one holds was left by a run that ended.
// The locks are open file description locks: no other descriptor this
// process closes lets go of them, and two objects in one process keep
// apart as two programs do. Any thread.
class PathChangeKeeper {
 public:
  PathChangeKeeper() = default;
  ~PathChangeKeeper();
  PathChangeKeeper(const PathChangeKeeper&) = delete;
  PathChangeKeeper& operator=(const PathChangeKeeper&) = delete;

  // Takes the change `id` of the library file at `library` for this
  // program: false when another program that is still running keeps it.
  // The changes of another library this one kept are let go. Where no lock
  // can be had (the file cannot be made, the file system keeps no such
  // locks), every change is taken, and the log says so once.
  bool take(const QString& library, qlonglong id);
  // The change is finished or given up: its lock goes.
  void release(qlonglong id);
  // Lets go of every change kept (a library opened anew).
  void releaseAll();

  static QString keeperPath(const QString& library);

 private:
  bool openLocked(const QString& library);
  void closeLocked();

  QMutex m_mutex;
  QString m_library;
  int m_fd = -1;
  bool m_toldNoLocks = false;
};

}  // namespace dj::dbase
