/*
 * Turns jobs into track lists on a background thread. run() sleeps until setJob() fills the single
 * slot, runJob() passes the job to the handler for its kind, and a completed list leaves through
 * updateTracksTable. The handlers prefer records the library already holds, create records for
 * other files, and collect in `tags` the paths whose tags are to be read after the list is sent.
 * The slot and m_stop are guarded by m_mutex for the sleeping thread, while the atomics m_latest
 * and m_stopping tell a running handler to give up.
 */
#include "browser/models/scantracksfolderworker.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/logger.h"
#include "browser/models/m3uplaylist.h"
#include "browser/models/playlistleftout.h"
#include "browser/models/plsplaylist.h"
#include "browser/models/xspfplaylist.h"
#include "library/playlistpaths.h"
#include "library/supportedfiles.h"
#include "library/threadstartqueue.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/threadpriority.h"

namespace dj::dbase {

namespace {

// Built on first use and shared by the workers that were given no queue; the language makes this
// initialisation thread-safe.
ThreadStartQueue* ownQueue() {
  static ThreadStartQueue queue(ThreadStartQueue::kSlots);
  return &queue;
}

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

// A cached file whose modification time differs from its "File date" text
// takes the new text and has its tags read again.
void checkFileDate(const TrackPtr& track, const QFileInfo& file, QStringList& tags) {
  const QString modified = file.lastModified().toString(Qt::TextDate);
  // Text is compared with text, as the column holds the date in this form, which goes down to
  // whole seconds.
  if (track->text(ColumnFileDate) == modified) return;
  track->setText(ColumnFileDate, modified);
  tags << file.absoluteFilePath();
}

bool tagsRead(const Track& track) {
  // The record is shared with other threads, so the flag is read under the track's own mutex.
  QMutexLocker lock(&track.mutex);
  return track.tags_read;
}

}  // namespace

int listSeconds(const TrackList& tracks) {
  // Lengths repeat across a library: each pooled length is read once.
  const StringPool& pool = Track::pool(ColumnLength);
  // Both vectors are indexed by pool index and grow together. `read` tells a length that is really
  // 0 from one not looked up yet.
  std::vector<float> known;
  std::vector<bool> read;
  int seconds = 0;
  for (const TrackPtr& track : tracks) {
    if (!track) continue;
    const quint32 index = track->sharedIndex(ColumnLength);
    if (index >= read.size()) {
      read.resize(size_t(index) + 1, false);
      known.resize(size_t(index) + 1, 0.0f);
    }
    if (!read[index]) {
      read[index] = true;
      known[index] = float(Track::number(pool.value(index)));
    }
    // The fraction is dropped after each track: 200.7 and then 180.6 give 200, then 380, not 381.
    // The limits are applied before the conversion, because converting a double beyond int's range
    // is undefined; a sum below zero becomes 0.
    const double sum = double(seconds) + double(known[index]);
    seconds = sum <= 0 ? 0 : sum >= 2147483647.0 ? 2147483647 : int(sum);
  }
  return seconds;
}

ScanTracksFolderWorker::ScanTracksFolderWorker(ThreadStartQueue* queue)
    : m_queue(queue ? queue : ownQueue()) {
  registerTrackMetaTypes();
}

ScanTracksFolderWorker::~ScanTracksFolderWorker() {
  {
    // Under the mutex, so that the thread cannot check the flag and fall asleep just after the
    // notify.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  // A running job does not look at m_stop; superseded() reads this flag instead.
  m_stopping.store(true);
  m_wake.notify_all();
  m_queue->cancel(this);
  // The thread uses this object's members, so it must have ended before they are destroyed.
  wait();
}

void ScanTracksFolderWorker::setJob(const Job& job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = job;
  }
  m_latest.store(job.number);
  m_wake.notify_all();
}

void ScanTracksFolderWorker::startThread() { m_queue->requestStart(this); }

// Numbers are compared only for being different, so the caller must give a new job another number
// than the one it replaces.
bool ScanTracksFolderWorker::superseded(const Job& job) const {
  return m_stopping.load() || m_latest.load() != job.number;
}

QString ScanTracksFolderWorker::label(const Job& job) {
  switch (job.kind) {
    case Folder:
      // "." becomes the full path of the current folder, the same text that listFolder() works
      // with.
      return QDir(job.path).absolutePath();
    case PlaylistFile:
      return job.text;
    case Recordings:
      return QStringLiteral("Mix");
    case Samples:
      return QStringLiteral("Samples");
    case AllSamples:
      return QStringLiteral("All Samples");
    case AllSongs:
      return QStringLiteral("All Songs");
    default:
      return job.text;
  }
}

void ScanTracksFolderWorker::run() {
  platform::lowerCurrentThreadPriority(QThread::LowPriority);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // The predicate also catches a job set before the thread was started, when nobody heard the
      // notify.
      m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
      if (m_stop) break;
      job = *m_pending;
      // Emptied under the same lock, so a job is taken once and the next wait can sleep.
      m_pending.reset();
    }
    // Run without the lock, so setJob() can put in a newer job meanwhile.
    runJob(job);
  }
  // Reached only through the stop: the worker goes back to the start queue when its thread ends,
  // not after each job.
  m_queue->release(this);
}

void ScanTracksFolderWorker::runJob(const Job& job) {
  TrackList tracks;
  QStringList tags;
  QString notice;  // what a playlist left out
  bool done = false;
  switch (job.kind) {
    case Folder:
      done = listFolder(job, tracks, tags);
      break;
    case PlaylistFile:
      done = listPlaylist(job, tracks, tags, notice);
      break;
    case Recordings:
    case Samples:
    case AllSamples:
      done = listSampleFolders(job, tracks, tags);
      break;
    case ITunesPlaylist:
      done = takeCachedTracks(job, tracks, tags);
      break;
    case AllSongs:
      tracks = query(job);
      // The query returns tracks of the whole library, so only those whose tags were never read
      // are queued.
      for (const TrackPtr& track : tracks)
        if (!tagsRead(*track)) tags << track->absolutePath();
      done = true;
      break;
    case Artist:
    case Genre:
    case RecentlyAdded:
    case MostPlayed:
    case HistoryGroup:
      tracks = query(job);
      done = true;
      break;
    default:
      break;
  }
  // A handler returns false when it gave up or had nothing it could list; either way no signal
  // goes out.
  if (!done || superseded(job)) return;
  emit updateTracksTable(tracks, label(job), job.number, listSeconds(tracks));
  if (!notice.isEmpty()) emit entriesLeftOut(notice, job.number);
  // Asked for last, so the list is sent without waiting for tags to be read from the files.
  if (!tags.isEmpty()) library()->readTrackInfos(tags, false);
}

bool ScanTracksFolderWorker::listFolder(const Job& job, TrackList& tracks, QStringList& tags) {
  const QString folder = QDir(job.path).absolutePath();
  const QList<QFileInfo> files = dj::common::list_audio_files(folder);
  emit notifyLoadingMessage(folder);
  TrackList added;
  for (const QFileInfo& file : files) {
    if (superseded(job)) return false;
    // Only regular files: a folder, a pipe or a device named like audio is
    // no track.
    if (!file.isFile()) continue;
    const QString path = file.absoluteFilePath();
    // A record the library holds is reused rather than duplicated, so its text and play count
    // carry over to this list.
    if (TrackPtr cached = library()->getTrack(path)) {
      // Either branch adds the path at most once: an unread track is queued anyway, so its date
      // need not be checked.
      if (!tagsRead(*cached))
        tags << path;
      else
        checkFileDate(cached, file, tags);
      tracks << cached;
      continue;
    }
    TrackPtr track(new Track(file, false, false));
    library()->insertTrack(path, track);
    added << track;
    tracks << track;
    tags << path;
  }
  // New files are stored in one batch rather than one save per file.
  if (!added.isEmpty()) library()->saveTracks(added);
  return true;
}

bool ScanTracksFolderWorker::listPlaylist(const Job& job, TrackList& tracks, QStringList& tags,
                                          QString& notice) {
  const QFileInfo file(job.text);
  // Checked before anything opens the path, so a folder or a pipe given as a playlist is refused
  // here.
  if (!file.isFile()) return false;
  // The qualified name is needed because inside this class PlaylistFile is the job kind.
  std::unique_ptr<dj::dbase::PlaylistFile> playlist;
  switch (playlistFileKind(file)) {
    case PlaylistM3U:
      playlist = std::make_unique<M3UPlaylist>(file);
      break;
    case PlaylistPLS:
      playlist = std::make_unique<PLSPlaylist>(file);
      break;
    case PlaylistXSPF:
      playlist = std::make_unique<XSPFPlaylist>(file);
      break;
    default:
      return false;
  }
  // Only existing regular files with an audio suffix become rows: a pipe or
  // a device is never opened, a folder or another scheme never listed.
  QStringList paths;
  PlaylistLeftOut leftOut;
  // The playlist file is read here, in one go; the loops below work on the copy of its records.
  const PlaylistEntries entries = playlist->entryRecords();
  for (const PlaylistEntry& entry : entries) {
    if (superseded(job)) return false;
    // File order and repeated entries are kept, so a track listed twice fills two rows.
    if (leftOut.take(entry)) paths << QFileInfo(entry.path).absoluteFilePath();
  }
  if (leftOut.count() > 0) {
    for (const QString& line : leftOut.logLines(job.text)) Logger::log(line);
    notice = leftOut.notice(file.fileName(), entries.size());
  }
  // A playlist with nothing playable is not registered. Registering comes before the records are
  // looked up, so it stands even if the job is replaced during the loop below.
  if (!paths.isEmpty()) library()->registerPlaylist(playlist->filePath(), playlist->title(), paths);
  for (const QString& path : paths) {
    if (superseded(job)) return false;
    const QFileInfo info(path);
    if (TrackPtr cached = library()->getTrack(path)) {
      checkFileDate(cached, info, tags);
      tracks << cached;
      continue;
    }
    TrackPtr track(new Track(info, false, false));
    library()->insertTrack(path, track);
    tracks << track;
    tags << path;
  }
  return true;
}

bool ScanTracksFolderWorker::listSampleFolders(const Job& job, TrackList& tracks,
                                               QStringList& tags) {
  QList<QFileInfo> files;
  if (job.kind == Recordings) {
    files = dj::common::list_audio_files(dj::app_settings::published()->record_options.directory);
  } else {
    // AllSamples lists the application's own samples first and then the recorded ones; Samples
    // lists only the recorded ones.
    if (job.kind == AllSamples)
      files = dj::common::list_audio_files(dj::application_path() + "/samples");
    files += dj::common::list_audio_files(dj::recorded_samples_folder());
  }
  for (const QFileInfo& file : files) {
    if (superseded(job)) return false;
    if (!file.isFile()) continue;
    const QString path = file.absoluteFilePath();
    const bool fresh =
        job.kind == Recordings ? library()->addRecordingPath(path) : library()->addSamplePath(path);
    // A path just added to the recordings or samples skips the lookup and gets a new record, built
    // with exactly one of the two flags set. A record that listFolder() made for the same file has
    // both off.
    TrackPtr track = fresh ? TrackPtr() : library()->getTrack(path);
    if (!track) {
      track = TrackPtr(new Track(file, job.kind != Recordings, job.kind == Recordings));
      library()->insertTrack(path, track);
      tags << path;
    }
    tracks << track;
  }
  return true;
}

bool ScanTracksFolderWorker::takeCachedTracks(const Job& job, TrackList& tracks,
                                              QStringList& tags) {
  // The job's own records are only a fallback: where the library holds one for the path, that one
  // goes into the list. Null entries are skipped.
  for (const TrackPtr& given : job.tracks) {
    if (superseded(job)) return false;
    if (!given) continue;
    const QString path = given->absolutePath();
    if (TrackPtr cached = library()->getTrack(path)) {
      checkFileDate(cached, QFileInfo(path), tags);
      tracks << cached;
      continue;
    }
    library()->insertTrack(path, given);
    tags << path;
    tracks << given;
  }
  return true;
}

TrackList ScanTracksFolderWorker::query(const Job& job) const {
  TrackList tracks;
  int seconds = 0;
  switch (job.kind) {
    case AllSongs:
      library()->getHistoryTracks(tracks, seconds, QDateTime(), QDateTime(), 3, QString());
      break;
    case Artist:
      library()->getHistoryTracks(tracks, seconds, job.from, job.to, 5, job.text);
      break;
    case Genre:
      library()->getHistoryTracks(tracks, seconds, job.from, job.to, 4, job.text);
      break;
    case RecentlyAdded:
      library()->getHistoryTracks(tracks, seconds, job.from, job.to, 2, QString());
      break;
    case HistoryGroup:
      library()->getHistoryTracks(tracks, seconds, job.from, job.to, 1, QString());
      break;
    case MostPlayed: {
      library()->getHistoryTracks(tracks, seconds, job.from, job.to, 1, QString());
      // The most played first; equal counts keep the query's order.
      QVector<std::pair<int, TrackPtr>> counted;
      counted.reserve(tracks.size());
      // Each count is read once, before sorting. The records are shared, and a count that changed
      // during the sort would break the ordering the comparison must keep. Counts of 2, 5 and 2
      // become 5, 2, 2, with the two equal tracks in their former order.
      for (const TrackPtr& track : tracks) counted.append({track->playCount(), track});
      std::stable_sort(counted.begin(), counted.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      tracks.clear();
      for (const auto& [count, track] : counted) tracks << track;
      break;
    }
    default:
      break;
  }
  return tracks;
}

}  // namespace dj::dbase
