/*
 * Serves folder listings from a queue on a worker thread. addRequest appends under the mutex, and
 * run takes the front request, lists it with the mutex released and emits the result. A path is in
 * the set of queued paths exactly while its request is in the queue, so both change under one
 * lock.
 */
#include "library/dirthread.h"

#include <QStorageInfo>

#include "platform/system/fatalsignals.h"
#include "platform/system/volumemonitor.h"

namespace dj::dbase {

DirThread::DirThread(QObject* parent) : QThread(parent) {
  // Queued connections look argument types up by name, so both spellings are registered before a
  // signal can cross threads.
  qRegisterMetaType<BrowserTreeInfoPtr>("dj::dbase::BrowserTreeInfoPtr");
  qRegisterMetaType<BrowserTreeInfoPtr>("BrowserTreeInfoPtr");
}

DirThread::~DirThread() { stop(); }

void DirThread::addRequest(const DirRequest& request) {
  std::lock_guard lock(m_mutex);
  // The path alone is compared: a queued request keeps its own filters and sort order.
  if (m_queuedPaths.contains(request.path)) return;
  m_queuedPaths.insert(request.path);
  m_queue.push_back(request);
  m_wake.notify_one();
}

void DirThread::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_wake.notify_one();
  }
  // Waits with the mutex released, since run needs it to see the stop flag.
  wait();
  m_exit.await(*this);
}

bool DirThread::isDrivesPath(const QString& path) {
  return path == QLatin1String("Drives") || path == QLatin1String("Drives2");
}

QFileInfoList DirThread::driveRoots() {
  QFileInfoList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady() ||
        platform::isPseudoFileSystem(volume.fileSystemType(), volume.rootPath()))
      continue;
    roots << QFileInfo(volume.rootPath());
  }
  return roots;
}

QFileInfoList DirThread::list(const QString& path, const QStringList& nameFilters,
                              QDir::Filters filters, QDir::SortFlags sort) {
  if (isDrivesPath(path)) return driveRoots();
  if (path.isEmpty()) return {};  // QDir would list the working folder
  return QDir(path).entryInfoList(nameFilters, filters, sort);
}

void DirThread::run() {
  platform::add_signal_stack();
  for (;;) {
    DirRequest request;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // A stop wins over queued requests, which stay unanswered.
      if (m_stop) break;
      request = std::move(m_queue.front());
      m_queue.pop_front();
      // From here a new request for this path is queued again, so changes made during the listing
      // can still be picked up.
      m_queuedPaths.remove(request.path);
    }
    auto info = BrowserTreeInfoPtr::create();
    info->path = request.path;
    info->entries = list(request.path, request.nameFilters, QDir::Filters(request.filters),
                         QDir::SortFlags(request.sort));
    if (!isDrivesPath(request.path) && !request.path.isEmpty())
      info->lastModified = QFileInfo(request.path).lastModified();
    emit itemReady(info);
  }
  m_exit.mark();
}

}  // namespace dj::dbase
