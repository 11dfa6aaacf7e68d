#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "audio/records/trackinfo.h"
#include "library/restartablethread.h"
#include "library/track.h"

namespace dj::dbase {

// Reads the tags of audio files in the background and sends fresh track
// records back in batches. A request's paths are read before everything
// queued earlier, in request order (a path already queued moves forward
// with them), so a deck asking for one track is served next. Records go out
// in batches of kBatchSize; an urgent request's batch goes out right after
// the next file. The run ends when the queue is empty (see
// RestartableThread for how its owner restarts it).
class FileInfoThread : public RestartableThread {
  Q_OBJECT
 public:
  static constexpr int kBatchSize = 11;
  // Fills `info` from the file; the tag reader unless a test injects one.
  using Reader = std::function<void(const QString& path, AudioMediaInfo& info, bool readCover)>;

  // coverOnly: the tags are read with their picture and not copied into
  // the records' texts.
  FileInfoThread(const QStringList& paths, bool coverOnly, QObject* parent = nullptr);
  ~FileInfoThread() override;

  // Any thread. urgent: the batch is sent right after the next file read.
  void addTracks(const QStringList& paths, bool urgent);
  bool hasWork() const override;
  void setReader(Reader reader);  // before the first start
  // A record's texts from what the tag reader read of `file`: the title is
  // the file's name without its last suffix where the tags give none.
  static void setTagTexts(Track& track, const QFileInfo& file, const AudioMediaInfo& info);

 signals:
  void updateTracks(dj::dbase::TrackList tracks, bool coverOnly);
  void updateReadTagsNumber(int count);  // paths still queued

 protected:
  void runQueue() override;

 private:
  // A fresh record of the file with the texts read from its tags.
  TrackPtr makeTrack(const QString& path, const AudioMediaInfo& info) const;

  const bool m_coverOnly;
  Reader m_reader;
  mutable QMutex m_mutex;       // the queue, the set and the urgent flag
  std::deque<QString> m_queue;  // reading order
  QSet<QString> m_queued;
  bool m_urgent = false;
};

}  // namespace dj::dbase
