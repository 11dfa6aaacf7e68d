#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <functional>
#include <string>
#include <vector>

#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"

namespace dj::audio {
class BassDetectBPMThread;
}

namespace dj::test {

// Interleaved stereo test music, generated at test time.
struct Fixture {
  int rate = 44100;
  int channels = 2;
  std::vector<float> samples;  // interleaved
};

// Short clicks on every beat from firstBeat on.
Fixture clickTrack(double bpm, double firstBeat, double seconds, int rate = 44100);
// Kick on beats 1 and 3, snare on 2 and 4, closed hats on every eighth.
Fixture drumTrack(double bpm, double firstBeat, double seconds, int rate = 44100);
// Chords of MIDI notes, two seconds each, with a few harmonics.
Fixture chords(const std::vector<std::vector<int>>& progression, int repeats, int rate = 44100);
// A sine of the given peak level in every channel.
Fixture sine(double dbfs, double hz, double seconds, int rate, int channels);
Fixture silence(double seconds, int rate, int channels);

// Writes a 16-bit WAV file; false on failure.
bool writeWav(const QString& path, const Fixture& fixture);

// Everything an analysis thread sends, in order, recorded in the thread
// that sends it.
class AnalysisRecorder {
 public:
  enum Kind { Progress, Bpm, Beats, Key };
  struct Event {
    Kind kind;
    int value;
    int id;
    QVariant payload;
  };

  // Connects directly to every signal of `thread`; `onEvent` (optional)
  // runs in the analysis thread after each event was stored.
  explicit AnalysisRecorder(dj::audio::BassDetectBPMThread& thread,
                            std::function<void(const Event&)> onEvent = {});

  QList<Event> events();
  // The events about one request id.
  QList<Event> eventsFor(int id);
  // The status-2 or -3 report of that id, or a default record.
  AudioAnalyzeData finalReport(int id);
  AUDIOBPMResults bpmResults(int id);
  AUDIOKeyResults keyResults(int id);

 private:
  void add(Kind kind, int value, int id, const QVariant& payload);
  QMutex m_mutex;
  QList<Event> m_events;
  std::function<void(const Event&)> m_onEvent;
};

}  // namespace dj::test
