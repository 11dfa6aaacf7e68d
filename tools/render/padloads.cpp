/*
 * Fills the decks' sampler pads and then their sequencer rows from a job, one sound at a time.
 * Each entry becomes a closure that finds its deck, loads the file and tells whether it took. A
 * shared helper runs that closure on the engine's thread and turns a failure into a message. The
 * first failure ends the work, and sounds loaded before it are not taken out again here.
 */
#include "tools/render/padloads.h"

#include <QFileInfo>
#include <QMetaObject>
#include <functional>

#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"

namespace dj::tools {

namespace {

// Runs `load` on the engine thread; false with the reason when it did not
// load.
bool loadOne(audio::BassControl* engine, const std::function<bool()>& load, bool& loading,
             const QString& engineError, const QString& what, QString* error) {
  bool loaded = false;
  // The blocking call keeps the caller's locals, captured by reference, alive until the lambda
  // ends. Called from the engine's own thread it would deadlock.
  QMetaObject::invokeMethod(
      engine,
      [&] {
        loading = true;
        loaded = load();
        loading = false;
      },
      Qt::BlockingQueuedConnection);
  // `engineError` is a reference, so this sees a message stored while the load ran.
  if (!loaded && error) *error = engineError.isEmpty() ? what : engineError;
  return loaded;
}

// Jobs count decks from 1, the engine from 0. Null when the cast fails.
audio::BassStream* deckOf(audio::BassControl* engine, int deck) {
  return dynamic_cast<audio::BassStream*>(engine->deckAt(deck - 1));
}

}  // namespace

bool loadPadsAndRows(audio::BassControl* engine, const RenderJob& job, bool& loading,
                     const QString& engineError, QString* error) {
  for (const RenderJob::Pad& p : job.pads) {
    const QString path = QFileInfo(p.file).absoluteFilePath();
    const auto load = [&] {
      audio::BassStream* deck = deckOf(engine, p.deck);
      audio::BassSample3* pad = deck ? deck->pad(p.pad) : nullptr;
      if (!pad) return false;
      const bool loaded = pad->open(path, false);
      pad->setLoop(p.loop);
      return loaded;
    };
    const QString what =
        QStringLiteral("%1 could not be loaded into pad %2.%3").arg(path).arg(p.deck).arg(p.pad);
    if (!loadOne(engine, load, loading, engineError, what, error)) return false;
  }
  for (const RenderJob::Row& r : job.rows) {
    const QString path = QFileInfo(r.file).absoluteFilePath();
    const auto load = [&] {
      audio::BassStream* deck = deckOf(engine, r.deck);
      if (!deck) return false;
      deck->loadSequencerSample(r.row - 1, path);
      // The load's outcome is read back from the row itself; job row 1 is index 0.
      audio::BassArrangerSample* row = deck->sequencer().row(r.row - 1);
      return row && row->isLoaded();
    };
    const QString what =
        QStringLiteral("%1 could not be loaded into row %2.%3").arg(path).arg(r.deck).arg(r.row);
    if (!loadOne(engine, load, loading, engineError, what, error)) return false;
  }
  return true;
}

}  // namespace dj::tools
