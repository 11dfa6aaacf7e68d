/*
 * Synthesizes a click track, writes it as a WAV file and opens that file in a real deck. The
 * signal is connected before the track is opened, so values sent during loading are logged too.
 * The clicks follow `bpm` while the deck gets the caller's beats, so the two can be made to
 * disagree.
 */
#include "tests/audio/deck/clicktrackdeck.h"

#include <QObject>
#include <cmath>

#include "tests/support/testenv.h"

namespace dj::test {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// About 5 ms at 44100 Hz; by then the decay has fallen to exp(-5.5), roughly 0.004, so cutting it
// off leaves no audible step.
constexpr int kClickFrames = 220;

}  // namespace

Sound ClickTrackDeck::clickTrack(double bpm, double firstBeatSeconds, double seconds) {
  const double beatFrames = 60.0 / bpm * kRate;
  const double firstFrame = firstBeatSeconds * kRate;
  return makeSound(kRate, 2, int64_t(seconds * kRate), [&](int64_t f, int c) {
    // A tone that never repeats within a track, so each frame is its own.
    float v = 0.05f * float(std::sin(kTwoPi * 0.0123456789 * double(f) + c) *
                            (1.0 + 0.5 * std::sin(kTwoPi * 0.0000271828 * double(f))));
    // Frames before the first beat get the tone alone: fmod would return a negative remainder
    // there, pass the length test and make the exponential grow.
    const double sinceFirst = double(f) - firstFrame;
    if (sinceFirst >= 0.0) {
      const double sinceBeat = std::fmod(sinceFirst, beatFrames);
      if (sinceBeat < kClickFrames)
        v += 0.8f *
             float(std::exp(-sinceBeat / 40.0) * std::sin(kTwoPi * 1000.0 * sinceBeat / kRate));
    }
    return v;
  });
}

ClickTrackDeck::ClickTrackDeck(double bpm, double firstBeatSeconds, double seconds,
                               const QVector<AUDIOBeatInfo>& beats) {
  m_sound = clickTrack(bpm, firstBeatSeconds, seconds);
  m_deck = std::make_unique<audio::BassStream>(1, nullptr);
  QObject::connect(m_deck.get(), &audio::BassStream::stream_property_changed,
                   [this](AUDIOEnum kind, int, const QVariant& value) {
                     m_sent.append({kind, value});
                   });
  m_path = homeDir() + "/click.wav";
  // On a failed write the deck exists without a track and loaded() stays false.
  if (!writeFloatWav(m_path, m_sound)) return;
  AUDIOTrackInfo info;
  info.media.path = m_path;
  info.media.lengthSeconds = seconds;
  info.bpmResults.bpm = bpm;
  info.bpmResults.beats = beats;
  m_loaded = m_deck->OpenStream(m_path, info);
}

QVector<AUDIOBeatInfo> ClickTrackDeck::regularGrid(double bpm, double firstBeatSeconds,
                                                   double seconds) {
  QVector<AUDIOBeatInfo> beats;
  // The end is exclusive: 120 bpm from 0.5 s in a 2 s track gives beats at 0.5, 1.0 and 1.5.
  for (double t = firstBeatSeconds; t < seconds; t += 60.0 / bpm)
    beats.append(AUDIOBeatInfo{t, float(bpm), 0.0f});
  return beats;
}

QVector<AUDIOEnum> ClickTrackDeck::sentKinds() const {
  QVector<AUDIOEnum> kinds;
  for (const auto& [kind, value] : m_sent) kinds.append(kind);
  return kinds;
}

}  // namespace dj::test
