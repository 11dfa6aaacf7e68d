/*
 * Finds covers for tracks in a background thread and announces each scaled copy with
 * updateCoverForTrack. Requests are grouped by track path in m_requests while m_queue holds the
 * order; runQueue takes one track at a time and lookUp searches the caches, the remembered file,
 * the tag, the track's folder and the cover folder. When all fail, waitForWeb parks the requests
 * in m_web until webLookupEnded puts them back in the queue, where the second search can find the
 * saved file. The mutex guards the queue and these maps and is not held during a search.
 */
#include "library/coverproviderthread.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>

#include "app/folders.h"
#include "app/tracescope.h"
#include "library/cappedimage.h"
#include "library/coverimagefetcher.h"
#include "library/coverimagemanager.h"
#include "library/supportedfiles.h"
#include "library/tracktagio.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

CoverProviderThread::CoverProviderThread(YPlaylistDatabase* database, CoverImageFetcher* fetcher,
                                         QObject* parent)
    : RestartableThread(parent), m_database(database), m_fetcher(fetcher) {}

// Stopped here because this class's members and its runQueue are already gone when the base
// destructor runs.
CoverProviderThread::~CoverProviderThread() { stop(); }

QString CoverProviderThread::coverFolder() { return dj::data_folder() + "/Covers"; }

void CoverProviderThread::addRequest(TrackPtr track, QSize size, QVariant tag) {
  if (!track) return;
  QMutexLocker lock(&m_mutex);
  addRequestLocked(track, {size, tag});
}

// The caller holds m_mutex. A path in m_requests is asked for once in m_queue, whatever number of
// sizes it waits for. New tracks go to the front: after A, B, C the order is C, B, A, and asking
// for A again makes it A, C, B.
void CoverProviderThread::addRequestLocked(const TrackPtr& track, const CoverRequest& request) {
  const QString path = track->absolutePath();
  auto pending = m_requests.find(path);
  if (pending != m_requests.end()) {
    if (!pending->contains(request)) pending->append(request);
    // Asked again while waiting: served next.
    const auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](const TrackPtr& t) {
      return t == track || t->absolutePath() == path;
    });
    if (queued != m_queue.end()) {
      // Copied first, since erase destroys the queue's own pointer.
      TrackPtr moved = *queued;
      m_queue.erase(queued);
      m_queue.push_front(moved);
    }
    return;
  }
  m_requests.insert(path, {request});
  m_queue.push_front(track);
}

bool CoverProviderThread::hasWork() const {
  QMutexLocker lock(&m_mutex);
  return !m_queue.empty();
}

void CoverProviderThread::runQueue() {
  TraceScope trace("dj::dbase::CoverProviderThread::run");
  for (;;) {
    TrackPtr track;
    QList<CoverRequest> requests;
    {
      QMutexLocker lock(&m_mutex);
      if (m_queue.empty()) break;
      track = m_queue.front();
      m_queue.pop_front();
      // The requests leave together with the track, so one that arrives during the search queues
      // the track anew.
      requests = m_requests.take(track->absolutePath());
    }
    if (!requests.isEmpty()) lookUp(track, requests);
    if (stopRequested()) return;
  }
}

void CoverProviderThread::lookUp(const TrackPtr& track, QList<CoverRequest> requests) {
  CoverImageManager* cache = CoverImageManager::instance();
  const QString path = track->absolutePath();
  QString coverText = track->text(ColumnCoverimage);

  // Scaled copies already made.
  requests.erase(std::remove_if(requests.begin(), requests.end(),
                                [&](const CoverRequest& request) {
                                  if (cache->getImage(path, coverText, request.size).isNull())
                                    return false;
                                  emit updateCoverForTrack(path, request.size, request.tag);
                                  return true;
                                }),
                 requests.end());
  if (requests.isEmpty()) return;

  // A tag picture is cached under the track's path and a picture file under its own path, so both
  // keys are tried.
  QImage image = cache->getFullSize(path);
  QString key = path;
  if (image.isNull() && !coverText.isEmpty()) {
    image = cache->getFullSize(coverText);
    key = coverText;
  }
  // A remembered picture file that is gone is forgotten, and the search
  // runs again.
  bool changed = false;
  if (image.isNull() && !coverText.isEmpty() && !QFileInfo(coverText).isFile()) {
    coverText.clear();
    track->setText(ColumnCoverimage, coverText);
    changed = true;
  }
  bool fromTag = false;
  if (image.isNull() && coverText.isEmpty()) {
    AudioMediaInfo info;
    TrackTagIO().readTrackTags(path, info, true);
    image = info.cover;
    key = path;
    fromTag = !image.isNull();
    const QString album = track->album();
    if (!fromTag && !album.isEmpty()) {
      key.clear();
      // The album names a file only when it is one plain name: a tag such
      // as "../../x" reads nothing outside the folder.
      if (isPlainFileName(album)) {
        // For the album "Blue" and the track /music/a/01.mp3 this is /music/a/Blue.jpg.
        const QString beside = QFileInfo(path).absolutePath() + "/" + album + ".jpg";
        if (QFileInfo(beside).isFile()) coverText = beside;
      }
      if (coverText.isEmpty()) {
        const QString folder = coverFolder();
        QDir().mkpath(folder);
        const QString file =
            folder + "/" + CoverImageManager::coverFileKey(album, track->artist(), path) + ".jpg";
        if (QFileInfo(file).isFile()) coverText = file;
      }
      if (!coverText.isEmpty()) {
        track->setText(ColumnCoverimage, coverText);
        changed = true;
      }
    }
  }
  // The track is written only when its remembered cover file was dropped or found in this search.
  if (changed && m_database) m_database->saveTracks({track});

  if (image.isNull() && !coverText.isEmpty()) {
    // The file may have been found only just now, and another track of the album may already have
    // loaded it.
    image = cache->getFullSize(coverText);
    if (image.isNull()) {
      image = CappedImage::load(coverText);
      cache->addFullSize(coverText, image);
    }
    key = coverText;
  } else if (fromTag) {
    cache->addFullSize(path, image);
    key = path;
  }

  if (!image.isNull() && !key.isEmpty()) {
    for (const CoverRequest& request : requests) {
      // A request with a tag gets a copy that covers its size, one without a tag a copy that fits
      // inside it.
      if (cache->getImage(key, QString(), request.size).isNull())
        cache->addScaled(key, request.size, image, !request.tag.isNull());
      // Checked again because addScaled stores nothing for an empty size; no update is sent then.
      if (!cache->getImage(key, QString(), request.size).isNull())
        emit updateCoverForTrack(path, request.size, request.tag);
    }
    return;
  }
  if (image.isNull()) {
    // Only a track without any cover file goes to the web; a file that exists but does not decode
    // does not. The 0 x 0 update is sent either way, and a picture saved later brings the usual
    // updates.
    if (coverText.isEmpty()) waitForWeb(track, requests);
    emit updateCoverForTrack(path, QSize(0, 0), QVariant(QSize(0, 0)));
  }
}

bool CoverProviderThread::waitForWeb(const TrackPtr& track, const QList<CoverRequest>& requests) {
  if (!m_fetcher || !m_fetcher->isActive()) return false;
  const QString album = track->album();
  const QString artist = track->artist();
  // The fetcher drops an empty album without a signal, so an entry for it would wait forever.
  if (album.isEmpty()) return false;
  const QString key = CoverImageManager::coverFileKey(album, artist);
  {
    QMutexLocker lock(&m_mutex);
    // The fetcher asks for a pair once a run and stays silent the second time, so nothing may wait
    // for one that has ended.
    if (m_webEnded.contains(key)) return false;
    auto waiting = m_web.find(key);
    const bool asked = waiting != m_web.end();
    if (asked) {
      waiting->append({track, requests});
      return false;
    }
    // Entered before lookup is called, since the answer can come from another thread at once. Of
    // ten tracks of one album, the first asks and the other nine join its entry.
    m_web.insert(key, {{track, requests}});
  }
  m_fetcher->lookup(album, artist);
  return true;
}

// Marks the pair as ended whether or not a picture came, which also keeps a repeated search from
// asking again. After a failure the waiting requests are dropped. Returns true when requests went
// back into the queue, so there is new work for the thread.
bool CoverProviderThread::webLookupEnded(const QString& album, const QString& artist,
                                         bool saved) {
  const QString key = CoverImageManager::coverFileKey(album, artist);
  QMutexLocker lock(&m_mutex);
  m_webEnded.insert(key);
  const QList<Waiting> waiting = m_web.take(key);
  if (!saved) return false;
  // addRequest would lock the mutex a second time and hang, hence the variant for callers that
  // hold it.
  for (const Waiting& entry : waiting)
    for (const CoverRequest& request : entry.requests) addRequestLocked(entry.track, request);
  return !waiting.isEmpty();
}

}  // namespace dj::dbase
