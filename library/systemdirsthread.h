#pragma once

#include <QDir>
#include <QFileInfoList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <vector>

#include "audio/records/trackinfo.h"
#include "library/restartablethread.h"
#include "library/track.h"

namespace dj::dbase {

class ThreadStartQueue;

// Walks folder trees for the library's import: a record for every file
// whose name matches, handed over one by one as it is found, then all of a
// folder's records at once. Folders added while it runs are walked by the
// same run; the run ends when none is left (see RestartableThread for how
// its owner restarts it). Its runs are started through a start queue.
//
// The walk never follows symbolic links (so a link loop ends nothing and a
// linked folder is not walked twice), passes over folders it cannot read
// and matches names ignoring case. Each matching file is opened as a deck
// opens it, up to its first decoded samples (the decks' probe, a few files
// at once on threads of its own), and becomes a record only when a
// deck can play it; the record then carries the file's tags, read by the
// same job, and the decoder's length. Files no
// deck could play get no record and are named with the reason
// (filesPassedOver): empty files, files the decoder refuses or gets no
// sound from, and names that are not UTF-8, which Qt's listings leave out
// and a path of the library cannot hold. Files whose names match no filter
// are counted by their suffix, playlist files (.m3u, .m3u8, .pls, .xspf)
// aside.
class SystemDirsThread : public RestartableThread {
  Q_OBJECT
 public:
  explicit SystemDirsThread(ThreadStartQueue* startQueue, QObject* parent = nullptr);
  ~SystemDirsThread() override;

  // Before the first start. The folder waits with this flag (a folder
  // already waiting takes it). recursive false lists the folder once
  // (dirPopulated) instead of walking it.
  void configure(const QString& folder, QDir::Filters filters, QDir::SortFlags sort,
                 const QStringList& nameFilters, bool recursive, bool flag);
  // Any thread. A folder already waiting keeps its flag.
  void addFolder(const QString& folder, bool flag);
  bool hasWork() const override;
  // Asks the run to end, takes a start still in line back and waits until
  // the thread has ended. Nothing is started again.
  void stop();

  // The least time between two running counts, in seconds.
  static constexpr double kCountInterval = 1.0 / 3.0;

  // What the decks' probe found of one file.
  struct Verdict {
    QString unplayable;  // empty when a deck can play the file
    bool probed = false;
    AudioMediaInfo info;
    AudioMediaInfo tags;  // what the tag reader read, once probed
  };

 signals:
  // All records found under one folder, with the folder's flag.
  void dirTracksPopulated(dj::dbase::TrackList tracks, bool flag);
  // One record just found.
  void saveFilesToDB(dj::dbase::TrackList tracks);
  // Files found so far in the folder being walked.
  void indexedFilesNumbersSignal(int count);
  // The files under one folder that got no record, each as its path and
  // the reason in brackets, and those whose names matched no filter, as
  // counts by suffix ("14 .flac", most first); before its
  // dirTracksPopulated, when there are any.
  void filesPassedOver(QString folder, QStringList files, QStringList otherTypes);
  // Listing mode: the folder's entries.
  void dirPopulated(QFileInfoList entries, bool flag);

 protected:
  void launch(Priority priority) override;
  void runQueue() override;

 private:
  void scan();
  void walk(const QString& folder);
  // Hands over a record for each of `files` a deck can play, in their
  // order; the others go to `passedOver`. False when a stop came meanwhile.
  bool admit(const QFileInfoList& files, const std::vector<Verdict>& verdicts, TrackList& found,
             QStringList& passedOver, int& count, double& lastCount);

  ThreadStartQueue* const m_startQueue;
  // Set by configure before the first start, read by the worker only.
  QString m_folder;
  QDir::Filters m_filters = QDir::Files | QDir::NoSymLinks;
  QDir::SortFlags m_sort = QDir::Name;
  QStringList m_nameFilters;
  bool m_recursive = true;

  mutable QMutex m_mutex;
  QMap<QString, bool> m_folders;  // waiting folders and their flags
};

}  // namespace dj::dbase
