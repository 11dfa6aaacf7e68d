/*
 * Synthesises test tracks in memory as interleaved floats, writes them out as WAV files, and
 * records what an analysis thread emits while it works on one. The generators share a zeroed
 * buffer from empty(); the beat tracks mix short mono sounds into it, while chords and tones are
 * computed sample by sample. The recorder stores events under a mutex in whichever thread emits
 * them, and its getters search a copy of that list. It must outlive the thread's last emission,
 * because the connected lambdas hold a bare pointer to it.
 */
#include "tests/audio/deck/analysisfixtures.h"

#include <QMutexLocker>
#include <cmath>
#include <numbers>
#include <random>

#include "audio/deck/bassdetectbpmthread.h"
#include "tests/platform/sound/audiofixtures.h"

namespace dj::test {

namespace {

// The decay constant is rate / 735 samples, 60 at 44100 Hz or about 1.4 ms. Over the 441 samples
// of the click the level falls by e^-7.35, so cutting it off there leaves no audible step.
std::vector<float> clickSound(int rate) {
  std::vector<float> s(static_cast<std::size_t>(0.01 * rate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = 0.8f * static_cast<float>(std::exp(-double(i) / (rate / 735.0)) *
                                     std::sin(2 * std::numbers::pi * 1500.0 * i / rate));
  }
  return s;
}

std::vector<float> kickSound(int rate) {
  std::vector<float> s(static_cast<std::size_t>(0.15 * rate));
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    // The pitch glides from 135 Hz down towards 45 Hz, so the phase is summed step by step.
    // Multiplying the current frequency by t instead would bend the sweep.
    phase += 2 * std::numbers::pi * (45.0 + 90.0 * std::exp(-t / 0.03)) / rate;
    s[i] = 0.9f * static_cast<float>(std::exp(-t / 0.05) * std::sin(phase));
  }
  return s;
}

// The generator is seeded by the caller, so a burst is the same on each run and the analysis
// results stay repeatable.
std::vector<float> noiseBurst(int rate, double seconds, double decay, float gain, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = gain * static_cast<float>(std::exp(-double(i) / rate / decay)) * u(random);
  }
  return s;
}

Fixture empty(double seconds, int rate, int channels) {
  Fixture f;
  f.rate = rate;
  f.channels = channels;
  // The cast drops a partial frame before the multiplication by channels, so the buffer always
  // holds whole frames.
  f.samples.assign(static_cast<std::size_t>(seconds * rate) * channels, 0.0f);
  return f;
}

// Adds to what is already there, so sounds may overlap, and drops the part of a sound that runs
// past the end. `at` must not be negative, since the start index is unsigned.
void place(Fixture& f, double at, const std::vector<float>& sound) {
  const auto start = static_cast<std::size_t>(std::lround(at * f.rate));
  const std::size_t frames = f.samples.size() / f.channels;
  for (std::size_t i = 0; i < sound.size() && start + i < frames; ++i) {
    for (int c = 0; c < f.channels; ++c) f.samples[(start + i) * f.channels + c] += sound[i];
  }
}

}  // namespace

Fixture clickTrack(double bpm, double firstBeat, double seconds, int rate) {
  Fixture f = empty(seconds, rate, 2);
  const auto click = clickSound(rate);
  // Each position is rounded to a frame on its own, so rounding does not pile up: at 128 BPM and
  // 44100 Hz a beat is 20671.875 frames. bpm must be positive for the loop to end.
  for (double at = firstBeat; at < seconds; at += 60.0 / bpm) place(f, at, click);
  return f;
}

Fixture drumTrack(double bpm, double firstBeat, double seconds, int rate) {
  Fixture f = empty(seconds, rate, 2);
  const auto kick = kickSound(rate);
  const auto snare = noiseBurst(rate, 0.12, 0.04, 0.6f, 1);
  const auto hat = noiseBurst(rate, 0.03, 0.008, 0.25f, 2);
  const double beat = 60.0 / bpm;
  int n = 0;
  for (double at = firstBeat; at < seconds; at += beat, ++n) {
    place(f, at, n % 2 == 0 ? kick : snare);
    place(f, at, hat);
    // The off-beat hat of the last beat can start after the end of the track; place() then writes
    // nothing.
    place(f, at + beat / 2, hat);
  }
  return f;
}

Fixture chords(const std::vector<std::vector<int>>& progression, int repeats, int rate) {
  const double chordSeconds = 2.0;
  Fixture f = empty(chordSeconds * progression.size() * repeats, rate, 2);
  const int chordFrames = static_cast<int>(chordSeconds * rate);
  std::size_t start = 0;
  for (int r = 0; r < repeats; ++r) {
    for (const auto& chord : progression) {
      for (int i = 0; i < chordFrames; ++i) {
        // Fades each chord in and out over 400 frames, about 9 ms at 44100 Hz, so that chord
        // changes make no clicks.
        const double env = std::min(1.0, i / 400.0) * std::min(1.0, (chordFrames - i) / 400.0);
        double v = 0.0;
        for (int note : chord) {
          // Equal temperament around note 69 at 440 Hz: note 57 is an octave lower, 2^(-12/12) *
          // 440 = 220 Hz.
          const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
          // The four partials of a note add up to at most 0.08 * (1 + 1/2 + 1/3 + 1/4), about
          // 0.167, so a chord of four notes stays below 0.67 and does not clip.
          for (int h = 1; h <= 4; ++h)
            v += 0.08 / h * std::sin(2 * std::numbers::pi * hz * h * i / rate);
        }
        for (int c = 0; c < 2; ++c) f.samples[(start + i) * 2 + c] = static_cast<float>(env * v);
      }
      start += chordFrames;
    }
  }
  return f;
}

Fixture sine(double dbfs, double hz, double seconds, int rate, int channels) {
  Fixture f = empty(seconds, rate, channels);
  // -20 dBFS gives 10^-1, a peak of 0.1.
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  const std::size_t frames = f.samples.size() / channels;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    for (int c = 0; c < channels; ++c) f.samples[i * channels + c] = v;
  }
  return f;
}

Fixture silence(double seconds, int rate, int channels) { return empty(seconds, rate, channels); }

bool writeWav(const QString& path, const Fixture& fixture) {
  // writeAudioFile() answers with an error text, and an empty one means success.
  return writeAudioFile(path.toStdString(), "wav16", fixture.rate, fixture.channels,
                        fixture.samples)
      .empty();
}

AnalysisRecorder::AnalysisRecorder(dj::audio::BassDetectBPMThread& thread,
                                   std::function<void(const Event&)> onEvent)
    : m_onEvent(std::move(onEvent)) {
  using T = dj::audio::BassDetectBPMThread;
  // The connections are direct because the thread object belongs to the thread that created it: an
  // automatic connection would queue each event for that thread's event loop, and a caller blocked
  // in wait() would not see it in time.
  QObject::connect(
      &thread, &T::analyze_message, &thread,
      [this](AUDIOEnum v, int id, const QVariant& p) { add(Progress, v, id, p); },
      Qt::DirectConnection);
  QObject::connect(
      &thread, &T::bpm_results, &thread,
      [this](AUDIOEnum v, int id, const QVariant& p) { add(Bpm, v, id, p); }, Qt::DirectConnection);
  QObject::connect(
      &thread, &T::beats_results, &thread,
      [this](AUDIOEnum v, int id, const QVariant& p) { add(Beats, v, id, p); },
      Qt::DirectConnection);
  QObject::connect(
      &thread, &T::key_results, &thread,
      [this](AUDIOEnum v, int id, const QVariant& p) { add(Key, v, id, p); }, Qt::DirectConnection);
}

void AnalysisRecorder::add(Kind kind, int value, int id, const QVariant& payload) {
  Event e{kind, value, id, payload};
  {
    // The lock ends before the callback runs, so the callback may call events() or the other
    // getters. QMutex is not recursive and would deadlock otherwise.
    QMutexLocker locker(&m_mutex);
    m_events.append(e);
  }
  if (m_onEvent) m_onEvent(e);
}

QList<AnalysisRecorder::Event> AnalysisRecorder::events() {
  QMutexLocker locker(&m_mutex);
  // The copy is made while the lock is held, so callers can loop over it while the thread goes on
  // adding events.
  return m_events;
}

QList<AnalysisRecorder::Event> AnalysisRecorder::eventsFor(int id) {
  QList<Event> out;
  for (const Event& e : events()) {
    if (e.id == id) out.append(e);
  }
  return out;
}

AudioAnalyzeData AnalysisRecorder::finalReport(int id) {
  for (const Event& e : eventsFor(id)) {
    if (e.kind != Progress) continue;
    const auto d = e.payload.value<AudioAnalyzeData>();
    if (d.status == 2 || d.status == 3) return d;
  }
  return AudioAnalyzeData{};
}

AUDIOBPMResults AnalysisRecorder::bpmResults(int id) {
  for (const Event& e : eventsFor(id)) {
    // The first result for the id wins; with none, the caller gets a default record.
    if (e.kind == Bpm) return e.payload.value<AUDIOBPMResults>();
  }
  return AUDIOBPMResults{};
}

AUDIOKeyResults AnalysisRecorder::keyResults(int id) {
  for (const Event& e : eventsFor(id)) {
    if (e.kind == Key) return e.payload.value<AUDIOKeyResults>();
  }
  return AUDIOKeyResults{};
}

}  // namespace dj::test
