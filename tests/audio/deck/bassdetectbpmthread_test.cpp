// The analysis thread's queue, progress reports, stops and failures.
#include "audio/deck/bassdetectbpmthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/analysisfixtures.h"
#include "tests/support/boundedwait.h"

namespace dj::audio {
namespace {

using dj::test::AnalysisRecorder;
using Event = AnalysisRecorder::Event;

AudioAnalyzeData data(const Event& e) { return e.payload.value<AudioAnalyzeData>(); }

// A RIFF chunk: its id, its size, its body and the pad byte of an odd size.
QByteArray riffChunk(const char* id, const QByteArray& body) {
  QByteArray out(id, 4);
  const auto size = qToLittleEndian(quint32(body.size()));
  out.append(reinterpret_cast<const char*>(&size), 4);
  out.append(body);
  if (body.size() % 2) out.append('\0');
  return out;
}

// A 16-bit stereo PCM WAV of a 100 Hz tone, `before` the data chunk the
// chunks other writers put there.
QByteArray toneWav(int rate, int frames, const QByteArray& before) {
  QByteArray fmt;
  for (quint32 v :
       {quint32(1 | 2 << 16), quint32(rate), quint32(rate * 4), quint32(4 | 16 << 16)}) {
    const auto le = qToLittleEndian(v);
    fmt.append(reinterpret_cast<const char*>(&le), 4);
  }
  QByteArray samples;
  for (int i = 0; i < frames; ++i) {
    const auto v = qToLittleEndian(
        qint16(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * i / rate))));
    for (int c = 0; c < 2; ++c) samples.append(reinterpret_cast<const char*>(&v), 2);
  }
  const QByteArray body = "WAVE" + riffChunk("fmt ", fmt) + before + riffChunk("data", samples);
  return riffChunk("RIFF", body);
}
bool isProgress(const Event& e, int status) {
  return e.kind == AnalysisRecorder::Progress && data(e).status == status;
}

class AnalysisThread : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }

  // A mono click track at 22050 Hz; 20 s is 108 blocks of 4096 frames.
  QString file(const QString& name, double seconds) {
    const QString path = dir.filePath(name);
    auto f = dj::test::clickTrack(120.0, 0.1, seconds, 22050);
    dj::test::Fixture mono{f.rate, 1, {}};
    for (std::size_t i = 0; i < f.samples.size(); i += 2) mono.samples.push_back(f.samples[i]);
    EXPECT_TRUE(dj::test::writeWav(path, mono));
    return path;
  }

  // A fake clock advancing by `step` seconds at every reading.
  void useFakeClock(BassDetectBPMThread& thread, double step) {
    thread.setClock([this, step] { return now += step; });
  }

  QTemporaryDir dir;
  double now = 0.0;  // the fake clock; read in the analysis thread only
};

TEST_F(AnalysisThread, ProgressIsThrottledThen99ResultsAnd100) {
  const QString path = file("long.wav", 20.0);
  struct Case {
    double clockStep;
    bool everyPercent;  // the clock never holds a report back
  } cases[] = {{0.04, false}, {1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clockStep);
    BassDetectBPMThread thread({AnalyzeRequest{path, 0, 5, false, 0.0f}});
    useFakeClock(thread, c.clockStep);
    std::vector<double> reportedAt;
    AnalysisRecorder recorder(thread, [&](const Event& e) {
      if (isProgress(e, 1)) reportedAt.push_back(now);
    });
    thread.start();
    thread.wait();

    const auto events = recorder.events();
    ASSERT_GE(events.size(), 6);
    // The tail: 99 after the reading, the results, 100.
    const auto n = events.size();
    EXPECT_TRUE(isProgress(events[n - 5], 1));
    EXPECT_EQ(data(events[n - 5]).percent, 99.0f);
    EXPECT_EQ(events[n - 4].kind, AnalysisRecorder::Bpm);
    EXPECT_EQ(events[n - 3].kind, AnalysisRecorder::Beats);
    EXPECT_EQ(events[n - 2].kind, AnalysisRecorder::Key);
    ASSERT_TRUE(isProgress(events[n - 1], 2));
    EXPECT_EQ(data(events[n - 1]).percent, 100.0f);
    for (const Event& e : events) {
      EXPECT_EQ(e.id, 5);
      EXPECT_EQ(e.value, e.kind == AnalysisRecorder::Key        ? AUDIO_KEY_RESULTS
                         : e.kind == AnalysisRecorder::Progress ? AUDIO_ANALYSIS_PROGRESS
                                                                : AUDIO_BPM_RESULTS);
    }

    // While reading: rising whole percents, at most one per 0.1 s.
    std::vector<float> percents;
    for (qsizetype i = 0; i < n - 5; ++i) {
      ASSERT_TRUE(isProgress(events[i], 1));
      const auto d = data(events[i]);
      EXPECT_EQ(d.path, path);
      EXPECT_EQ(d.done, 1);
      EXPECT_EQ(d.total, 1);
      percents.push_back(d.percent);
    }
    ASSERT_GE(percents.size(), 10u);
    for (std::size_t i = 0; i < percents.size(); ++i) {
      EXPECT_EQ(percents[i], std::floor(percents[i]));
      EXPECT_LE(percents[i], 99.0f);
      if (i == 0) continue;
      EXPECT_GT(percents[i], percents[i - 1]);
      EXPECT_GE(reportedAt[i] - reportedAt[i - 1], 0.1 - 1e-9);
      // A block is less than one percent of this file.
      if (c.everyPercent) {
        EXPECT_EQ(percents[i], percents[i - 1] + 1.0f);
      }
    }
  }
}

TEST_F(AnalysisThread, UrgentRequestsOvertakeAndDuplicatesAreIgnored) {
  const QString a = file("a.wav", 2.0), b = file("b.wav", 2.0), c = file("c.wav", 2.0),
                d = file("d.wav", 2.0);
  // Given at construction, the urgent request d comes first.
  BassDetectBPMThread thread(
      {AnalyzeRequest{a, 0, 1, false, 0.0f}, AnalyzeRequest{b, 0, 2, false, 0.0f},
       AnalyzeRequest{d, 3, 4, false, 0.0f}, AnalyzeRequest{b, 3, 9, false, 0.0f}});
  std::atomic<bool> added{false};
  std::vector<int> currentIds;
  AnalysisRecorder recorder(thread, [&](const Event& e) {
    currentIds.push_back(thread.currentId());
    if (e.id == 4 && !added.exchange(true)) {
      // While d is being analysed: c overtakes a and b; requests for queued
      // paths, or for the path being analysed, are ignored whatever their kind.
      thread.addRequest(AnalyzeRequest{c, 3, 3, false, 0.0f});
      thread.addRequest(AnalyzeRequest{b, 3, 22, false, 0.0f});
      thread.addRequest(AnalyzeRequest{d, 0, 44, false, 0.0f});
    }
  });
  thread.start();
  thread.wait();

  std::vector<int> order;
  for (const Event& e : recorder.events()) {
    if (isProgress(e, 2)) {
      order.push_back(e.id);
      EXPECT_EQ(data(e).total, 4);
      EXPECT_EQ(data(e).done, static_cast<int>(order.size()));
    }
  }
  EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2}));
  const auto events = recorder.events();
  ASSERT_EQ(currentIds.size(), static_cast<std::size_t>(events.size()));
  for (qsizetype i = 0; i < events.size(); ++i) EXPECT_EQ(currentIds[i], events[i].id);

  // Once its analysis is over, a path is accepted again.
  thread.addRequest(AnalyzeRequest{a, 0, 11, false, 0.0f});
  thread.start();
  thread.wait();
  const auto again = recorder.finalReport(11);
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.path, a);
  EXPECT_EQ(again.done, 1);
  EXPECT_EQ(again.total, 1);
}

// The count a report carries is of all that was asked of the thread: files
// asked for while it analyses (a second import, a deck's load) join the
// total, which never falls below what is done.
TEST_F(AnalysisThread, TheCountStaysWithinAllThatWasAsked) {
  QStringList paths;
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) paths << file(name, 1.0);
  BassDetectBPMThread thread({AnalyzeRequest{paths[0], 0, 1, false, 0.0f},
                              AnalyzeRequest{paths[1], 0, 2, false, 0.0f},
                              AnalyzeRequest{paths[2], 0, 3, false, 0.0f}});
  std::atomic<bool> added{false};
  AnalysisRecorder recorder(thread, [&](const Event& e) {
    // While b is analysed: d from a second import, e from a deck's load.
    if (e.id == 2 && !added.exchange(true)) {
      thread.addRequest(AnalyzeRequest{paths[3], 0, 4, false, 0.0f});
      thread.addRequest(AnalyzeRequest{paths[4], 3, 5, false, 0.0f});
    }
  });
  thread.start();
  thread.wait();

  std::vector<std::pair<int, int>> ends;  // done and total as each file ends
  for (const Event& e : recorder.events()) {
    if (e.kind != AnalysisRecorder::Progress) continue;
    EXPECT_LE(data(e).done, data(e).total) << data(e).path.toStdString();
    if (data(e).status == 2) ends.emplace_back(data(e).done, data(e).total);
  }
  EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{1, 3}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
}

// Asks for one more file at the moment its run finds nothing left to
// analyse, as a deck's load or an import does that lands just then.
class LateRequestThread : public BassDetectBPMThread {
 public:
  using BassDetectBPMThread::BassDetectBPMThread;
  ~LateRequestThread() override { stop(); }
  AnalyzeRequest late;  // asked for once, when set

 protected:
  bool takeRequest(AnalyzeRequest* request) override {
    if (BassDetectBPMThread::takeRequest(request)) return true;
    if (!late.path.isEmpty()) addRequest(std::exchange(late, AnalyzeRequest{}));
    return false;
  }
};

// A file asked for as a run ends, or after a run was stopped, is counted in
// the next run alone: one file to analyse, and it is the first.
TEST_F(AnalysisThread, AFileAskedAsTheRunEndsIsCountedInTheNextRun) {
  const QString a = file("a.wav", 1.0), b = file("b.wav", 1.0), c = file("c.wav", 1.0);
  struct Case {
    const char* name;
    bool stopDuringB;  // else c is asked for as the run finds its queue empty
  } cases[] = {{"asked as the run ends", false}, {"asked after a stop", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LateRequestThread thread(
        {AnalyzeRequest{a, 0, 1, false, 0.0f}, AnalyzeRequest{b, 0, 2, false, 0.0f}});
    if (!k.stopDuringB) thread.late = AnalyzeRequest{c, 3, 3, false, 0.0f};
    std::atomic<bool> stopped{false};
    AnalysisRecorder recorder(thread, [&](const Event& e) {
      if (k.stopDuringB && e.id == 2 && !stopped.exchange(true)) thread.requestStop();
    });
    thread.start();
    thread.wait();
    if (k.stopDuringB) {
      thread.addRequest(AnalyzeRequest{c, 3, 3, false, 0.0f});
      thread.abort = 0;
    }
    // The run left it for the next start, which the library gives.
    ASSERT_TRUE(thread.hasRequests());
    thread.start();
    thread.wait();

    const auto events = recorder.eventsFor(3);
    ASSERT_FALSE(events.isEmpty());
    for (const Event& e : events) {
      if (e.kind != AnalysisRecorder::Progress) continue;
      EXPECT_EQ(std::make_pair(data(e).done, data(e).total), std::make_pair(1, 1))
          << "status " << data(e).status << " at " << data(e).percent << "%";
    }
    EXPECT_EQ(recorder.finalReport(3).status, 2);
    EXPECT_FALSE(thread.hasRequests());
  }
}

TEST_F(AnalysisThread, StopMidFileSendsNoResults) {
  const QString a = file("a.wav", 20.0), b = file("b.wav", 2.0);
  BassDetectBPMThread thread(
      {AnalyzeRequest{a, 0, 1, true, 0.0f}, AnalyzeRequest{b, 0, 2, true, 0.0f}});
  useFakeClock(thread, 1.0);
  std::atomic<bool> reading{false};
  AnalysisRecorder recorder(thread, [&](const Event& e) {
    if (isProgress(e, 1) && !reading.exchange(true)) {
      // Hold the reading until the stop has been asked for.
      while (!thread.abort) std::this_thread::yield();
    }
  });
  thread.start();
  if (!dj::test::waitUntil([&] { return reading.load(); })) {
    thread.stop();
    FAIL() << "the analysis never reported reading the first file";
  }
  thread.stop();
  EXPECT_TRUE(thread.isFinished());

  const auto events = recorder.events();
  ASSERT_GE(events.size(), 2);
  for (qsizetype i = 0; i + 1 < events.size(); ++i) {
    EXPECT_TRUE(isProgress(events[i], 1));
    EXPECT_LT(data(events[i]).percent, 99.0f);
    EXPECT_EQ(events[i].id, 1);
  }
  ASSERT_TRUE(isProgress(events.last(), 2));
  EXPECT_EQ(events.last().id, 1);
  EXPECT_EQ(data(events.last()).path, QString());
  EXPECT_EQ(data(events.last()).percent, 100.0f);
  EXPECT_EQ(data(events.last()).total, 0);
}

TEST_F(AnalysisThread, EndingTheFileEarlyReportsThePartReadAndGoesOn) {
  const QString a = file("a.wav", 20.0), b = file("b.wav", 2.0);
  BassDetectBPMThread thread(
      {AnalyzeRequest{a, 0, 1, true, 0.0f}, AnalyzeRequest{b, 0, 2, true, 0.0f}});
  useFakeClock(thread, 1.0);
  std::atomic<bool> cut{false};
  AnalysisRecorder recorder(thread, [&](const Event& e) {
    if (e.id == 1 && isProgress(e, 1) && !cut.exchange(true)) thread.stop_thread_recieved();
  });
  thread.start();
  thread.wait();

  // One report while reading, 99, the results of the part, then 100.
  const auto first = recorder.eventsFor(1);
  ASSERT_EQ(first.size(), 6);
  EXPECT_LT(data(first[0]).percent, 10.0f);
  EXPECT_EQ(data(first[1]).percent, 99.0f);
  EXPECT_EQ(first[2].kind, AnalysisRecorder::Bpm);
  EXPECT_EQ(first[4].kind, AnalysisRecorder::Key);
  ASSERT_TRUE(isProgress(first[5], 2));
  EXPECT_EQ(data(first[5]).path, a);
  EXPECT_EQ(recorder.finalReport(2).status, 2);
  EXPECT_EQ(recorder.finalReport(2).path, b);
}

TEST_F(AnalysisThread, FilesThatCannotBeOpenedAreReported) {
  const QString missing = dir.filePath("missing.mp3");
  const QString text = dir.filePath("notes.wav");
  const QString empty = dir.filePath("empty.flac");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("these are not the samples you are looking for\n");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
  }
  const QString good = file("good.wav", 2.0);
  BassDetectBPMThread thread(
      {AnalyzeRequest{missing, 0, 1, false, 0.0f}, AnalyzeRequest{text, 0, 2, false, 0.0f},
       AnalyzeRequest{empty, 0, 3, false, 0.0f}, AnalyzeRequest{good, 0, 4, false, 0.0f}});
  AnalysisRecorder recorder(thread);
  thread.start();
  thread.wait();

  const QString paths[] = {missing, text, empty};
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    const auto events = recorder.eventsFor(id);
    ASSERT_EQ(events.size(), 1);
    ASSERT_TRUE(isProgress(events[0], 3));
    const auto d = data(events[0]);
    EXPECT_EQ(d.path, paths[id - 1]);
    EXPECT_EQ(d.error.code, 4);
    EXPECT_EQ(d.error.priority, 50);
    EXPECT_EQ(d.error.message, QString("Error analyzing %1 ...").arg(paths[id - 1]));
  }
  EXPECT_EQ(recorder.finalReport(4).status, 2);
}

TEST_F(AnalysisThread, AFileCutWhileReadingSendsItsResultsThenAnError) {
  const QString path = file("cut.wav", 20.0);
  BassDetectBPMThread thread({AnalyzeRequest{path, 0, 1, false, 0.0f}});
  useFakeClock(thread, 1.0);
  std::atomic<bool> cut{false};
  AnalysisRecorder recorder(thread, [&](const Event& e) {
    if (isProgress(e, 1) && !cut.exchange(true)) QFile::resize(path, 2000);
  });
  thread.start();
  thread.wait();

  const auto events = recorder.events();
  ASSERT_GE(events.size(), 5);
  const auto n = events.size();
  EXPECT_EQ(data(events[n - 5]).percent, 99.0f);
  EXPECT_EQ(events[n - 4].kind, AnalysisRecorder::Bpm);
  EXPECT_EQ(events[n - 2].kind, AnalysisRecorder::Key);
  ASSERT_TRUE(isProgress(events[n - 1], 3));
  EXPECT_EQ(data(events[n - 1]).path, path);
  EXPECT_LT(data(events[n - 6]).percent, 50.0f);
}

// Files a deck plays are analysed whatever their writer put around the
// samples and however low their rate: tag libraries' test files are 1 kHz
// WAVs with a 'fact' chunk or each tag chunk twice, some a few frames long.
// BS.1770 measures no loudness below 8 kHz, so theirs is "not measured".
TEST_F(AnalysisThread, WavFilesOfOtherWritersAreAnalysed) {
  const QByteArray info = riffChunk("LIST", "INFO" + riffChunk("INAM", "Tone"));
  const QByteArray id3 = riffChunk("id3 ", QByteArray("ID3\x03\0\0\0\0\0\0", 10));
  const auto fact = [](int frames) {
    const auto le = qToLittleEndian(quint32(frames));
    return riffChunk("fact", QByteArray(reinterpret_cast<const char*>(&le), 4));
  };
  const struct {
    const char* name;
    int rate;
    int frames;
    QByteArray before;
    bool loudness;  // measured
  } cases[] = {
      {"fact.wav", 1000, 3675, fact(3675), false},
      {"duplicate tags.wav", 1000, 3675, info + id3 + info + id3, false},
      {"very short.wav", 1000, 20, QByteArray(), false},
      {"fact at 44.1 kHz.wav", 44100, 44100, fact(44100) + info + info, true},
  };
  QList<AnalyzeRequest> requests;
  int id = 0;
  for (const auto& c : cases) {
    QFile f(dir.filePath(c.name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(toneWav(c.rate, c.frames, c.before));
    requests << AnalyzeRequest{f.fileName(), 0, ++id, false, 0.0f};
  }
  BassDetectBPMThread thread(requests);
  AnalysisRecorder recorder(thread);
  thread.start();
  thread.wait();
  id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioAnalyzeData report = recorder.finalReport(++id);
    EXPECT_EQ(report.status, 2);
    EXPECT_EQ(report.path, requests[id - 1].path);
    EXPECT_EQ(report.loudness > -9999.0f, c.loudness) << report.loudness;
    EXPECT_EQ(recorder.bpmResults(id).path, report.path);
  }
}

// The library receives the results as queued calls in its own thread.
TEST_F(AnalysisThread, ResultsArriveQueuedInTheReceiversThread) {
  const QString path = file("a.wav", 6.0);
  BassDetectBPMThread thread({AnalyzeRequest{path, 3, 2, true, 120.0f}});
  QObject receiver;
  QList<AudioAnalyzeData> reports;
  AUDIOBPMResults bpm;
  AUDIOKeyResults key;
  QObject::connect(&thread, &BassDetectBPMThread::analyze_message, &receiver,
                   [&](AUDIOEnum, int id, const QVariant& v) {
                     EXPECT_EQ(QThread::currentThread(), receiver.thread());
                     reports.append(v.value<AudioAnalyzeData>());
                   });
  QObject::connect(&thread, &BassDetectBPMThread::bpm_results, &receiver,
                   [&](AUDIOEnum, int, const QVariant& v) { bpm = v.value<AUDIOBPMResults>(); });
  QObject::connect(&thread, &BassDetectBPMThread::key_results, &receiver,
                   [&](AUDIOEnum, int, const QVariant& v) { key = v.value<AUDIOKeyResults>(); });
  thread.start();
  QElapsedTimer timer;
  timer.start();
  while ((reports.isEmpty() || reports.last().status != 2) && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.last().status, 2);
  EXPECT_TRUE(reports.last().flag);
  EXPECT_EQ(bpm.path, path);
  EXPECT_EQ(key.path, path);
  EXPECT_EQ(thread.currentId(), 2);
  thread.wait();
}

}  // namespace
}  // namespace dj::audio
