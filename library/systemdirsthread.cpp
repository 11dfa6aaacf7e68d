#include "library/systemdirsthread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringDecoder>

#include <functional>

#include "app/clock.h"
#include "app/tracescope.h"
#include "audio/records/deckservices.h"
#include "library/dirthread.h"
#include "library/threadstartqueue.h"

namespace dj::dbase {

namespace {

// Why no deck could play the file, or nothing. Only what costs no more
// than a look at the file and, for a WAV, its header.
QString unplayable(const QFileInfo& file) {
  if (file.size() == 0) return QStringLiteral("it is empty");
  if (file.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0) {
    AudioMediaInfo info;
    if (dj::audio::probeFileStream(file.filePath(), info) && !(info.lengthSeconds > 0.0))
      return QStringLiteral("no deck can play it");
  }
  return QString();
}

// The entries under `root` that Qt's listings leave out without a word:
// those whose names are not UTF-8 (older collections named in Latin-1).
// Such a name cannot be held as a path of the library, so the file could
// never be opened by it: each matching file, and each folder that cannot
// be searched, is named with the reason (U+FFFD for the odd bytes).
void namesNotUtf8(const QString& root, const QStringList& nameFilters,
                  const std::function<bool()>& stopped, QStringList& out) {
  QStringList folders{root};
  while (!folders.isEmpty() && !stopped()) {
    const QString folder = folders.takeLast();
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.') continue;  // hidden, as the walk leaves them
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString decoded = utf8.decode(QByteArrayView(name));
      // The listing gives the kind on most file systems; a look at the
      // entry only where it does not. Links are not followed, as the walk
      // follows none.
      unsigned char kind = entry->d_type;
      if (kind == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      const QString path = folder + '/' + decoded;
      if (!utf8.hasError()) {
        if (kind == DT_DIR) folders << path;
      } else if (kind == DT_DIR) {
        out << QStringLiteral("%1 (a folder whose name is not UTF-8; renamed, it can be searched)")
                   .arg(path);
      } else if (kind == DT_REG && (nameFilters.isEmpty() || QDir::match(nameFilters, decoded))) {
        out << QStringLiteral("%1 (its name is not UTF-8; renamed, it can be imported)").arg(path);
      }
    }
    ::closedir(dir);
  }
}

}  // namespace

SystemDirsThread::SystemDirsThread(ThreadStartQueue* startQueue, QObject* parent)
    : RestartableThread(parent), m_startQueue(startQueue) {
  registerTrackMetaTypes();
}

SystemDirsThread::~SystemDirsThread() { stop(); }

void SystemDirsThread::configure(const QString& folder, QDir::Filters filters, QDir::SortFlags sort,
                                 const QStringList& nameFilters, bool recursive, bool flag) {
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
  QStringList passedOver;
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
    // could never be opened by the path stored; or no deck could play it.
    const QFileInfo file(files.filePath());
    if (!file.isFile()) continue;
    if (const QString why = unplayable(file); !why.isEmpty()) {
      passedOver << QStringLiteral("%1 (%2)").arg(file.filePath(), why);
      continue;
    }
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
  namesNotUtf8(
      folder, m_nameFilters, [this] { return stopRequested(); }, passedOver);
  if (stopRequested()) return;
  emit indexedFilesNumbersSignal(count);
  bool flag = false;
  {
    QMutexLocker lock(&m_mutex);
    flag = m_folders.value(folder);
    m_folders.remove(folder);
  }
  if (!passedOver.isEmpty()) {
    passedOver.sort();
    emit filesPassedOver(folder, passedOver);
  }
  emit dirTracksPopulated(found, flag);
}

}  // namespace dj::dbase
