#include "tools/render/scenario.h"

#include <QDir>
#include <cmath>
#include <numbers>
#include <vector>

#include "tools/render/floatwavfile.h"

namespace dj::tools {

namespace {

bool writeTrack(const QString& path, double hz, double seconds, QString* error) {
  FloatWavFile wav(path, Scenario::kRate, 2);
  if (!wav.open()) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, wav.errorString());
    return false;
  }
  const int64_t total = int64_t(seconds * Scenario::kRate);
  std::vector<float> block;
  for (int64_t first = 0; first < total; first += 4096) {
    const int64_t n = std::min<int64_t>(4096, total - first);
    block.resize(size_t(2 * n));
    for (int64_t f = 0; f < n; ++f) {
      const double t = double(first + f) / Scenario::kRate;
      const double click = std::fmod(t, 0.5) < 0.005 ? 0.4 : 0.0;
      block[size_t(2 * f)] = block[size_t(2 * f + 1)] =
          float(0.3 * std::sin(2.0 * std::numbers::pi * hz * t) + click);
    }
    if (!wav.write(block.data(), n)) {
      if (error) *error = QStringLiteral("%1: %2").arg(path, wav.errorString());
      return false;
    }
  }
  if (!wav.finish()) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, wav.errorString());
    return false;
  }
  return true;
}

}  // namespace

bool Scenario::writeTracks(const QString& folder, double seconds, QString* error) {
  const QDir dir(folder);
  return writeTrack(dir.filePath("a.wav"), 440.0, 2.0 * seconds, error) &&
         writeTrack(dir.filePath("b.wav"), 330.0, 2.0 * seconds, error) &&
         writeTrack(dir.filePath("c.wav"), 550.0, 1.5 * seconds, error) &&
         writeTrack(dir.filePath("pad.wav"), 660.0, 1.9, error) &&
         writeTrack(dir.filePath("hit.wav"), 880.0, 0.1, error);
}

RenderJob Scenario::job(const QString& folder, double seconds) {
  const QDir dir(folder);
  const double k = seconds / kMinute;
  RenderJob job;
  job.seconds = seconds;
  job.files[0] = dir.filePath("a.wav");
  job.files[1] = dir.filePath("b.wav");
  job.grids[0] = job.grids[1] = RenderJob::Grid{120.0, 0.0};
  job.loads.push_back({2, dir.filePath("c.wav"), 30.0 * k});
  job.outputRebuilds = {15.0 * k, 45.0 * k};

  // "ACTION CHANNEL VALUE" at a time of the minute.
  const auto add = [&](const QString& text, double at) {
    RenderJob::Action action;
    if (RenderJob::parseAction(text + QStringLiteral(" 0"), &action, nullptr)) {
      action.seconds = at * k;
      job.actions.push_back(action);
    }
  };
  // Both decks play; deck 1 with key lock at +8 % (the slider's end).
  add("play 1 auto", 0);
  add("play 2 auto", 0.5);
  add("pitch_range 0 1", 0);
  add("pitch 1 boost", 0);
  // Key shifts of +1 and -2 semitones on deck 1.
  add("toggle_key 1 auto", 3);
  add("key 1 1", 3);
  add("key 1 -2", 6);
  add("key 1 0", 9);
  add("toggle_key 1 auto", 9.5);
  // Deck 2 without key lock, its slider swept.
  add("toggle_keylock 2 auto", 1);
  // A quarter-beat loop on deck 1 for 20 s.
  add("loop 1 0.25", 20);
  add("loop 1 0.25", 40);
  // Reverse for 5 s on deck 2.
  add("reverse 2 auto", 10);
  add("reverse 2 auto", 15);
  // Hot cues on deck 1: set at 41 s, jumped to later.
  add("hot_cue 1 1", 41);
  add("hot_cue 1 1", 44);
  add("hot_cue 1 1", 47);
  // Scratching deck 2 towards a moving target.
  add("scratch_mode 0 auto", 50);
  for (int i = 0; i < 20; ++i)
    add(QStringLiteral("pitch 2 %1").arg(i % 2 ? "+300" : "-250"), 1.5 + i * 0.4);
  for (int i = 0; i < 40; ++i)
    add(QStringLiteral("scratch_touchwheel 2 %1").arg(i % 10 < 6 ? "+800" : "-1200"),
        50.05 + i * 0.1);
  add("scratch_mode 0 auto", 55);
  // Looping pads: two on deck 1 and one on deck 2, 1.9 s long, so that each
  // is stretched to four of its deck's beats; each starts on a beat, and
  // stops and starts again every 6 s, its stretcher starting anew.
  job.pads.push_back({1, 1, dir.filePath("pad.wav"), true});
  job.pads.push_back({1, 2, dir.filePath("pad.wav"), true});
  job.pads.push_back({2, 1, dir.filePath("pad.wav"), true});
  for (const int channel : {1001, 1002, 2001}) {
    const double first = 2.0 + 0.7 * (channel % 1000) + (channel > 2000 ? 1.3 : 0.0);
    for (double t = first; t < kMinute; t += 3.0)
      add(QStringLiteral("sample_play %1 auto").arg(channel), t);
  }
  // The step sequencer on both decks: a short hit on every fourth step of
  // row 1, running from 4 s to the end.
  for (const int deck : {1, 2}) {
    job.rows.push_back({deck, 1, dir.filePath("hit.wav")});
    for (int step = 1; step <= 16; step += 4)
      add(QStringLiteral("arranger_toggle_beat %1 %2").arg(deck * 10000 + 1).arg(step), 0);
    add(QStringLiteral("arranger_start %1 auto").arg(deck * 10000), 4);
  }
  // A far seek every 2 s, alternating between the decks.
  for (int i = 0; i < 30; ++i)
    add(QStringLiteral("song_pos %1 %2").arg(1 + i % 2).arg((i * 1931) % 4096), 1.0 + 2.0 * i);
  return job;
}

}  // namespace dj::tools
