#include "library/systemdirsthread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/tracescope.h"
#include "audio/records/deckservices.h"
#include "library/dirthread.h"
#include "library/fileinfothread.h"
#include "library/threadstartqueue.h"
#include "library/tracktagio.h"
#include "platform/system/freedmemory.h"

namespace dj::dbase {

namespace {

// How many files are probed at once, and on how many threads. A probe
// reads a file's header and decodes its first block, so the probes take
// every core: they are the walk's threads, as nice as it is, and the GUI and
// the decks' threads come first. A batch is small, so a stop ends
// the walk after a file per thread.
constexpr qsizetype kProbeBatch = 64;
int probeThreads() { return std::clamp(QThread::idealThreadCount(), 1, 8); }

// Whether a deck can play the file, as the decks' probe finds: opened as a
// deck opens it, up to its first decoded samples, with the container's
// length (which a deck's load or the analysis corrects where they count
// another). Without a probe (a tool that bound no sound layer) every file
// that is not empty is taken.
SystemDirsThread::Verdict probe(const QFileInfo& file) {
  SystemDirsThread::Verdict verdict;
  if (file.size() == 0) {
    verdict.unplayable = QStringLiteral("it is empty");
    return verdict;
  }
  verdict.probed = dj::audio::probeFileStream(file.filePath(), verdict.info, &verdict.unplayable);
  // The job that opened the file reads its tags too, beside the other
  // jobs: the library's tag thread then has nothing left to read. Where the
  // tag reader would ask the decoder, it takes what the probe found rather
  // than decoding the file again.
  if (verdict.probed && verdict.unplayable.isEmpty())
    TrackTagIO().readTrackTags(file.filePath(), verdict.tags, verdict.info);
  return verdict;
}

// Whether a lower-cased suffix is a playlist file's: no music a DJ lost when
// a walk leaves it out.
bool isPlaylistSuffix(const QString& suffix) {
  return suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8") ||
         suffix == QLatin1String("pls") || suffix == QLatin1String("xspf");
}

// "14 .flac", "5 .opus", ...: most first, then by name.
QStringList countsBySuffix(const QMap<QString, int>& counts) {
  QList<QPair<QString, int>> sorted;
  for (auto it = counts.begin(); it != counts.end(); ++it) sorted.append({it.key(), it.value()});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList out;
  for (const auto& [suffix, count] : sorted)
    out << (suffix.isEmpty() ? QStringLiteral("%1 without a suffix").arg(count)
                             : QStringLiteral("%1 .%2").arg(count).arg(suffix));
  return out;
}

// One batch of files probed on threads of its own, which it joins before
// it goes: its hand-overs are std::thread's and std::atomic's, which the
// race checker sees (Debian's Qt is not built for it).
class BatchProbe {
 public:
  BatchProbe(QFileInfoList files, int threads, const std::function<bool()>& stopped)
      : m_files(std::move(files)), m_verdicts(size_t(m_files.size())) {
    const int count = std::clamp(threads, 1, int(std::max<qsizetype>(m_files.size(), 1)));
    for (int i = 0; i < count; ++i) m_threads.emplace_back([this, stopped] { run(stopped); });
  }
  ~BatchProbe() { join(); }
  BatchProbe(const BatchProbe&) = delete;
  BatchProbe& operator=(const BatchProbe&) = delete;

  const QFileInfoList& files() const { return m_files; }
  // Waits for the probes. After a stop, files not yet begun are unprobed.
  const std::vector<SystemDirsThread::Verdict>& verdicts() {
    join();
    return m_verdicts;
  }

 private:
  void run(const std::function<bool()>& stopped) {
    for (size_t i; (i = m_next.fetch_add(1)) < m_verdicts.size();) {
      if (stopped()) return;
      m_verdicts[i] = probe(m_files[qsizetype(i)]);
    }
  }
  void join() {
    for (std::thread& thread : m_threads)
      if (thread.joinable()) thread.join();
  }

  const QFileInfoList m_files;
  std::vector<SystemDirsThread::Verdict> m_verdicts;
  std::atomic<size_t> m_next{0};
  std::vector<std::thread> m_threads;
};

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
    // What the folder's probes freed (a decoder each, in arenas of their
    // own) goes back to the system.
    platform::releaseFreedMemory();
  }
}

void SystemDirsThread::walk(const QString& folder) {
  m_folder = folder;
  TrackList found;
  QStringList passedOver;
  QMap<QString, int> otherTypes;
  QFileInfoList batch;
  int count = 0;
  double lastCount = 0.0;
  // One batch is probed while the one before it is handed over, so the
  // probes never wait for the walk. Whatever way the walk ends, the batch
  // being probed is waited for (a stop ends its probes after the file each
  // is on).
  std::unique_ptr<BatchProbe> probing;
  const auto admitted = [&](BatchProbe* done) {
    if (!done) return !stopRequested();
    return admit(done->files(), done->verdicts(), found, passedOver, count, lastCount);
  };
  const auto handOver = [&]() {
    const bool done = admitted(probing.get());
    probing.reset();
    return done;
  };
  // The batch before has ended its probes when the next one starts, so no
  // more than probeThreads() decoders run at once; its records are handed
  // over while the next one is probed.
  const auto probeNext = [&]() {
    std::unique_ptr<BatchProbe> previous = std::move(probing);
    if (previous) previous->verdicts();
    probing = std::make_unique<BatchProbe>(std::move(batch), probeThreads(),
                                           [this] { return stopRequested(); });
    batch.clear();
    return admitted(previous.get());
  };
  // Every file is listed, so that those of other types are counted; the
  // name filters are matched here, made into expressions once (QDir::match
  // makes them again for every name).
  QList<QRegularExpression> nameFilters;
  for (const QString& filter : std::as_const(m_nameFilters))
    nameFilters << QRegularExpression::fromWildcard(filter, Qt::CaseInsensitive);
  const auto matchesNameFilter = [&](const QString& name) {
    return nameFilters.isEmpty() || std::any_of(nameFilters.begin(), nameFilters.end(),
                                                [&](const QRegularExpression& filter) {
                                                  return filter.match(name).hasMatch();
                                                });
  };
  // Without FollowSymlinks the iterator does not descend into linked
  // folders, and it passes over folders it cannot open.
  QDirIterator files(folder, m_filters, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    // A stopped walk leaves the folder waiting: the next scan does it again.
    if (stopRequested()) return;
    files.next();
    // One look at the file: it may have gone since it was listed, or its
    // name may not come back to the same bytes (not UTF-8), so that it
    // could never be opened by the path stored.
    const QFileInfo file(files.filePath());
    if (!file.isFile()) continue;
    if (!matchesNameFilter(file.fileName())) {
      const QString suffix = file.suffix().toLower();
      if (!isPlaylistSuffix(suffix)) ++otherTypes[suffix];
      continue;
    }
    batch << file;
    if (batch.size() >= kProbeBatch && !probeNext()) return;
  }
  if (!batch.isEmpty() && !probeNext()) return;
  if (!handOver()) return;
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
  if (!passedOver.isEmpty() || !otherTypes.isEmpty()) {
    passedOver.sort();
    emit filesPassedOver(folder, passedOver, countsBySuffix(otherTypes));
  }
  emit dirTracksPopulated(found, flag);
}

bool SystemDirsThread::admit(const QFileInfoList& files, const std::vector<Verdict>& verdicts,
                             TrackList& found, QStringList& passedOver, int& count,
                             double& lastCount) {
  // A stop leaves the files not yet probed unprobed; the batch is dropped.
  if (stopRequested() || verdicts.size() != size_t(files.size())) return false;
  for (qsizetype i = 0; i < files.size(); ++i) {
    // The records go one by one, as if each file were probed alone: a stop
    // ends them, and a file gone meanwhile gets none.
    if (stopRequested()) return false;
    const QFileInfo& file = files[i];
    const Verdict& verdict = verdicts[size_t(i)];
    if (!QFileInfo::exists(file.filePath())) continue;
    if (!verdict.unplayable.isEmpty()) {
      passedOver << QStringLiteral("%1 (%2)").arg(file.filePath(), verdict.unplayable);
      continue;
    }
    auto track = TrackPtr::create(file, false, false);
    if (verdict.probed) {
      // Its tags, and the length the probe found; a tag read later keeps
      // that length, a deck's load or the analysis corrects it.
      FileInfoThread::setTagTexts(*track, file, verdict.tags);
      track->setText(ColumnLength, QString::number(verdict.info.lengthSeconds, 'g', 6));
      track->setText(ColumnBitrate, QString::number(verdict.info.bitrate, 'g', 6));
      track->length_decoded = true;
      track->loaded = true;
      track->tags_read = true;
    }
    found << track;
    emit saveFilesToDB(TrackList{track});
    ++count;
    const double now = dj::common::seconds_since_start();
    if (count == 1 || now - lastCount > kCountInterval) {
      emit indexedFilesNumbersSignal(count);
      lastCount = now;
    }
  }
  return true;
}

}  // namespace dj::dbase
