#include "library/systemdirsthread.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>

#include "app/clock.h"
#include "app/tracescope.h"
#include "library/dirthread.h"
#include "library/threadstartqueue.h"

namespace dj::dbase {

SystemDirsThread::SystemDirsThread(ThreadStartQueue* startQueue, QObject* parent)
    : RestartableThread(parent), m_startQueue(startQueue) {
  registerTrackMetaTypes();
}

SystemDirsThread::~SystemDirsThread() { stop(); }

void SystemDirsThread::configure(const QString& folder, QDir::Filters filters,
                                 QDir::SortFlags sort, const QStringList& nameFilters,
                                 bool recursive, bool flag) {
  m_folder = folder;
  m_filters = filters;
  m_sort = sort;
  m_nameFilters = nameFilters;
  m_recursive = recursive;
  QMutexLocker lock(&m_mutex);
  m_folders.insert(folder, flag);
}

void SystemDirsThread::addFolder(const QString& folder, bool flag) {
  QMutexLocker lock(&m_mutex);
  if (!m_folders.contains(folder)) m_folders.insert(folder, flag);
}

bool SystemDirsThread::hasWork() const {
  QMutexLocker lock(&m_mutex);
  return !m_folders.isEmpty();
}

void SystemDirsThread::stop() {
  // The flag first: a start the queue carries out meanwhile sees it and
  // ends at once.
  stop_thread_recieved();
  if (m_startQueue) m_startQueue->cancel(this);
  RestartableThread::stop();
}

void SystemDirsThread::launch(Priority /*priority*/) {
  // The queue starts every run at low priority.
  m_startQueue->requestStart(this);
}

void SystemDirsThread::runQueue() {
  TraceScope trace("dj::dbase::SystemDirsThread::run");
  if (m_recursive) {
    scan();
  } else {
    bool flag = false;
    {
      QMutexLocker lock(&m_mutex);
      flag = m_folders.value(m_folder);
      m_folders.remove(m_folder);
    }
    emit dirPopulated(DirThread::list(m_folder, m_nameFilters, m_filters, m_sort), flag);
  }
  m_startQueue->release(this);
}

void SystemDirsThread::scan() {
  for (;;) {
    QString folder;
    {
      QMutexLocker lock(&m_mutex);
      if (stopRequested() || m_folders.isEmpty()) return;
      folder = m_folders.firstKey();
    }
    walk(folder);
  }
}

void SystemDirsThread::walk(const QString& folder) {
  m_folder = folder;
  TrackList found;
  int count = 0;
  double lastCount = 0.0;
  // Without FollowSymlinks the iterator does not descend into linked
  // folders, and it passes over folders it cannot open.
  QDirIterator files(folder, m_nameFilters, m_filters, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    // A stopped walk leaves the folder waiting: the next scan does it again.
    if (stopRequested()) return;
    files.next();
    // One look at the file: it may have gone since it was listed, or its
    // name may not come back to the same bytes (not UTF-8), so that it
    // could never be opened by the path stored.
    const QFileInfo file(files.filePath());
    if (!file.isFile()) continue;
    auto track = TrackPtr::create(file, false, false);
    found << track;
    emit saveFilesToDB(TrackList{track});
    ++count;
    const double now = dj::common::seconds_since_start();
    if (count == 1 || now - lastCount > kCountInterval) {
      emit indexedFilesNumbersSignal(count);
      lastCount = now;
    }
  }
  if (stopRequested()) return;
  emit indexedFilesNumbersSignal(count);
  bool flag = false;
  {
    QMutexLocker lock(&m_mutex);
    flag = m_folders.value(folder);
    m_folders.remove(folder);
  }
  emit dirTracksPopulated(found, flag);
}

}  // namespace dj::dbase
