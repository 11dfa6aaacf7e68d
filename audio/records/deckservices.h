#pragma once

// What the track library asks of the decks' layer without linking it: a
// thread that analyses files, and a probe of a file's stream. The program
// installs both at start (installDeckServices() in audio/deck/bassstream.h),
// as it installs the settings window; until then the library reads tags
// only and its analysis jobs wait for a thread.

#include <QList>
#include <QString>
#include <QThread>
#include <QVariant>
#include <atomic>

#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"

namespace dj::audio {

// A thread that analyses files one after another; BassDetectBPMThread
// (audio/deck/) is the one the program runs and says what each signal
// carries. Every signal is (value, the request's id, payload).
class AnalysisThread : public QThread {
  Q_OBJECT
 public:
  using QThread::QThread;

  // Queues a request unless one for its path is queued or being analysed.
  // Any thread.
  virtual void addRequest(const AnalyzeRequest& request) = 0;
  // Ends the analysis: empties the queue and waits until the thread has
  // left run(). Any thread but this one.
  virtual void stop() = 0;
  // The same without waiting: the run ends soon after. Any thread.
  virtual void requestStop() = 0;
  // Whether a request is queued or being analysed. Any thread.
  virtual bool hasRequests() = 0;
  // The id of the request being analysed (or the last one). Any thread.
  virtual int currentId() = 0;

  // Set by a stop; whoever starts the thread again clears it first.
  std::atomic<int> abort{0};

 signals:
  void bpm_results(AUDIOEnum value, int id, QVariant results);
  void beats_results(AUDIOEnum value, int id, QVariant results);
  void key_results(AUDIOEnum value, int id, QVariant results);
  void analyze_message(AUDIOEnum value, int id, QVariant data);
};

// A new analysis thread, not started, with `requests` as its work.
using AnalysisThreadMaker = AnalysisThread* (*)(const QList<AnalyzeRequest>& requests);
// Opens a file as a deck does, up to its first decoded samples: a file a
// deck can play leaves `unplayable` empty and `info` with its length, bit
// rate and sample rate and the decoder's title, artist and album; one it
// cannot sets `unplayable` to why and leaves `info` as it was. False when
// it could not look at the file at all (no sound layer bound). Any thread.
using FileProbe = bool (*)(const QString& path, AudioMediaInfo& info, QString* unplayable);

// Installs the decks' services (either may be null). Any thread.
void setDeckServices(AnalysisThreadMaker analysis, FileProbe probe);
// A new analysis thread; nullptr while none is installed.
AnalysisThread* makeAnalysisThread(const QList<AnalyzeRequest>& requests);
// The installed probe; nothing, and false, while none is installed or it
// cannot look. Any thread.
bool probeFileStream(const QString& path, AudioMediaInfo& info, QString* unplayable = nullptr);

}  // namespace dj::audio
