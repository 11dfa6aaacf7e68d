#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>

#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/deckservices.h"
#include "audio/records/enginerecords.h"

namespace dj::audio {

// Analyses audio files one after another in its own thread: each file is
// decoded once and every block goes at the same time to the beat tracker,
// the key detector and the loudness meter (platform/dsp). The track library
// queues the files and stores the results; the engine and the decks may
// stop it.
//
// Every signal carries (value, the request's id, payload) and is emitted in
// the analysis thread:
// - analyze_message: 68, a dj::AudioAnalyzeData. While a file is read,
//   status 1 with the whole percent read (at most one report per 0.1 s and
//   per whole percent, never above 99); after the reading status 1 with 99;
//   then the results below; then status 2 with 100 percent, the BPM, the key
//   and the loudness, or status 3 with the error record when the file could
//   not be opened or read (results of the part read come first).
// - bpm_results and beats_results: 40, the same dj::AUDIOBPMResults:
//   bpm (-1 when no steady tempo was found), beats = one entry per beat
//   {time in seconds, the grid's tempo, 0}, timeSignature = beats per bar
//   (4, common time assumed), trackerValue = 0 (the index of the tracker's
//   first beat entry; the tracker also reports the midpoints between the
//   beats, which are dropped here).
// - key_results: 25, a dj::AUDIOKeyResults: key = 0..11 the major keys from
//   A upward in semitones (A, A#, B, C, ... G#), 12..23 the minor keys from
//   a upward, -1 for none (C major is 3, A minor 12); keyValue = the share
//   of the track that found that key (0..1); tuningHz = the concert pitch
//   assumed.
// The loudness is the integrated loudness in LUFS (ITU-R BS.1770), -9999
// when nothing was loud enough to measure or the file's rate is below the
// 8 kHz the measure is defined for (the library's "not measured").
//
// A stopped thread (abort) sends no results for the file it was reading,
// only a status 2 report with an empty path.
class BassDetectBPMThread : public AnalysisThread {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;

  // Starts with a copy of `requests` as its work (one per path; a request
  // of kind 3 comes first).
  explicit BassDetectBPMThread(const QList<AnalyzeRequest>& requests = {},
                               QObject* parent = nullptr);
  ~BassDetectBPMThread() override;

  // Queues a request unless one for its path is queued or being analysed;
  // kind 3 goes to the front of the queue, any other kind to the back.
  // Any thread.
  void addRequest(const AnalyzeRequest& request) override;
  // Ends the analysis: empties the queue, waits until the thread has left
  // run(). The file being read sends no results. Any thread but this one.
  void stop() override;
  // The same without waiting: the run ends soon after. Any thread.
  void requestStop() override;
  // Whether a request is queued or being analysed. A run that has found its
  // queue empty ends; a request added meanwhile waits for the next start,
  // which whoever sees it after finished() gives. Any thread.
  bool hasRequests() override;
  // The id of the request being analysed (or the last one). Any thread.
  int currentId() override;

  // The clock of the progress reports, seconds (monotonic); set before
  // start().
  void setClock(Clock clock) { m_clock = std::move(clock); }

 public slots:
  // Ends the reading of the current file early: the part read so far is
  // analysed and reported, then the next request follows. Any thread.
  void stop_thread_recieved();

 protected:
  void run() override;
  // For run(): the next request, which becomes the current one; false when
  // the queue is empty, which ends the run's count (a request that comes
  // in afterwards is the first of the next run). Then, once it is analysed,
  // its removal.
  virtual bool takeRequest(AnalyzeRequest* request);
  void requestDone(const QString& path);

 private:
  struct Current {
    QString path;
    int id = 0;
    bool flag = false;
    float tempoHint = 0.0f;
  };

  void analyseFile(const Current& request);
  void sendProgress(const Current& request, float percent);
  void sendFailure(const Current& request);
  AudioAnalyzeData counters();

  QMutex m_lock;  // guards the requests, the queue, the counters, m_current
  QHash<QString, AnalyzeRequest> m_requests;
  QList<AnalyzeRequest> m_queue;
  // The number of the file being analysed in this run, and the count of
  // all the run was asked for (those done, that one, those waiting).
  int m_done = 1;
  int m_total = 0;
  Current m_current;

  // Ends the reading of the current file; 1 as well once run() is over.
  std::atomic<int> m_end{0};
  Clock m_clock;
};

}  // namespace dj::audio
