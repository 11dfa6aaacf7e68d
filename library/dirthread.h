#pragma once

#include <QDir>
#include <QFileInfoList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/threadexit.h"
#include "library/browsertreeinfo.h"

namespace dj::dbase {

// One listing request of the browser tree.
struct DirRequest {
  QString path;  // a folder, or "Drives" / "Drives2" for the drive roots
  int filters = int(QDir::NoFilter);  // QDir::Filters
  int sort = int(QDir::NoSort);       // QDir::SortFlags
  QStringList nameFilters;            // wildcards; empty for every name
};

// Lists single folders for the browser tree, so that the GUI thread never
// waits on a disk. Each request yields one itemReady; a request for a path
// that is still queued is dropped, as its answer is on the way. The thread
// sleeps until a request or a stop arrives.
class DirThread : public QThread {
  Q_OBJECT
 public:
  explicit DirThread(QObject* parent = nullptr);
  ~DirThread() override;

  // Any thread.
  void addRequest(const DirRequest& request);
  // Asks the thread to end after the request in hand and waits until it has.
  void stop();

  // The entries of a folder (empty when it is missing or unreadable), or the
  // drive roots for the pseudo-paths.
  static QFileInfoList list(const QString& path, const QStringList& nameFilters,
                            QDir::Filters filters, QDir::SortFlags sort);
  // The roots of the mounted volumes that are valid and ready, without the
  // kernel's pseudo file systems.
  static QFileInfoList driveRoots();
  static bool isDrivesPath(const QString& path);

 signals:
  void itemReady(dj::dbase::BrowserTreeInfoPtr info);

 protected:
  void run() override;

 private:
  // The standard pair rather than Qt's: Qt's wait condition unlocks and
  // relocks inside uninstrumented code, which the race checker takes for a
  // double lock.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::deque<DirRequest> m_queue;
  QSet<QString> m_queuedPaths;
  dj::common::ThreadExit m_exit;
};

}  // namespace dj::dbase
