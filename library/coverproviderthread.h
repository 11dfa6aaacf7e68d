#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>
#include <deque>

#include "library/restartablethread.h"
#include "library/track.h"

namespace dj {
class CoverImageFetcher;
}

namespace dj::dbase {

class YPlaylistDatabase;

// One view's wish for a track's cover: the size it draws it at and a value
// of its own, handed back unchanged. A request with a tag wants the picture
// to cover the size, one without it to fit inside.
struct CoverRequest {
  QSize size;
  QVariant tag;
  bool operator==(const CoverRequest& other) const {
    return size == other.size && tag == other.tag;
  }
};

// Finds the covers the views ask for, away from the GUI thread: in the
// cover caches, in the file's tags, in "<album>.jpg" beside the audio file
// or in the cover folder under the album's cover key. The picture is put
// into the caches, scaled once per size, and each request is answered with
// updateCoverForTrack; a track without a cover gets one answer of size
// 0x0. A found file is remembered as the track's "Coverimage" text (and
// saved); a remembered file that is gone is forgotten and the search runs
// again. With the web lookup on, a track with an album and no local cover
// is looked up there once, and looked up again when a picture was saved.
//
// The track asked for last is served next, so the rows on screen come
// first. The run ends when every request is answered (see
// RestartableThread for how its owner restarts it).
class CoverProviderThread : public RestartableThread {
  Q_OBJECT
 public:
  // database: where found cover texts are saved; may be null (nothing is
  // saved). fetcher: the web lookup, or null.
  CoverProviderThread(YPlaylistDatabase* database, CoverImageFetcher* fetcher,
                      QObject* parent = nullptr);
  ~CoverProviderThread() override;

  // Any thread.
  void addRequest(TrackPtr track, QSize size, QVariant tag);
  bool hasWork() const override;
  // The web lookup saved a picture for this album or gave up on it: the
  // tracks that waited for it are queued again or forgotten. True when
  // tracks were queued.
  bool webLookupEnded(const QString& album, const QString& artist, bool saved);

  // Finds the cover of one track and answers its requests, on the calling
  // thread (the run does this for each queued track).
  void lookUp(const TrackPtr& track, QList<CoverRequest> requests);

  // The folder of album pictures: "Covers" in the data folder.
  static QString coverFolder();

 signals:
  void updateCoverForTrack(QString path, QSize size, QVariant tag);

 protected:
  void runQueue() override;

 private:
  struct Waiting {
    TrackPtr track;
    QList<CoverRequest> requests;
  };
  void addRequestLocked(const TrackPtr& track, const CoverRequest& request);
  // Queues the web lookup; false when it is off or was already asked.
  bool waitForWeb(const TrackPtr& track, const QList<CoverRequest>& requests);

  YPlaylistDatabase* const m_database;
  CoverImageFetcher* const m_fetcher;
  mutable QMutex m_mutex;  // the requests, the queue and the web waits
  QHash<QString, QList<CoverRequest>> m_requests;  // by absolute path
  std::deque<TrackPtr> m_queue;                    // one entry per path in m_requests
  QHash<QString, QList<Waiting>> m_web;            // by cover key: asked, no answer yet
  QSet<QString> m_webEnded;                        // cover keys the web answered
};

}  // namespace dj::dbase
