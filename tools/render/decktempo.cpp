/*
 * Builds one set of analysis results from a fixed tempo and passes it to the deck's two result
 * handlers; the deck's length bounds the grid, so its file is loaded first.
 */
#include "tools/render/decktempo.h"

#include <QVariant>

#include "audio/deck/bassstream.h"

namespace dj::tools {

void giveTempo(audio::BassStream* deck, const RenderJob::Grid& grid, const QString& path) {
  // Negated so that NaN also returns before the division.
  if (!(grid.bpm > 0.0)) return;
  AUDIOBPMResults results;
  results.bpm = grid.bpm;
  results.path = path;
  const double beat = 60.0 / grid.bpm;
  const double length = deck->getLengthSeconds();
  // Multiplying by the index keeps rounding from adding up: 120 BPM from 0.25 s in a 1.5 s track
  // gives 0.25, 0.75, 1.25.
  for (int i = 0; grid.firstBeatSeconds + i * beat < length; ++i)
    results.beats.append(AUDIOBeatInfo{grid.firstBeatSeconds + i * beat, float(grid.bpm), 0.0f});
  const QVariant value = QVariant::fromValue(results);
  deck->bpm_results_received(AUDIO_BPM_RESULTS, deck->deckNumber(), value);
  deck->beats_results_received(AUDIO_BPM_RESULTS, deck->deckNumber(), value);
}

}  // namespace dj::tools
