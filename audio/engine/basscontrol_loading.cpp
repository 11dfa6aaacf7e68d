// Loading a deck and the library's reports on the tracks the decks hold.
#include <QFileInfo>
#include <memory>

#include "app/appsettings.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/basserror.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

// ---------------------------------------------------------------------------
// Loading and the library's reports

void BassControl::loadAction(int channel, Deck* deck, const control_value& value) {
  const QString path = value.text;
  const QFileInfo file(path);
  if (path.isEmpty()) return;
  if (!file.isFile()) {
    refuseMissingFile(channel, path);
    return;
  }
  static const QStringList kRefused = {"mpg", "mp4", "m4v", "asf", "wmv", "mov", "cda"};
  if (kRefused.contains(file.suffix().toLower())) {
    sendUserError(DJERROR_FILE, channel, 8, tr("Unsupported file format."), 95, channel);
    return;
  }
  LibraryLink* library = libraryLink();
  const int number = deck->deckNumber();
  const AUDIOTrackInfo info = library->getAudioMediaInfo(path, false, -1, 0);
  // The analysis of the deck's previous track is of no use any more.
  library->cancelAnalysis(number, true);
  if (!info.analysed) (void)library->getAudioMediaInfo(path, true, number, 3);
  const TrackLoad load{path, info, library->getTrackCues(path)};
  openOnLoader(deck, path, info, [this, deck, load](bool opened) {
    if (opened) trackOpened(deck, load);
  });
}

void BassControl::refuseLoadWithoutDeck(int channel, const control_value& value) {
  if (value.text.isEmpty()) return;
  if (!QFileInfo(value.text).isFile()) {
    refuseMissingFile(channel, value.text);
    return;
  }
  sendUserError(DJERROR_FILE, channel, 8,
                tr("All decks are playing. Stop one deck to load a new Track!"), 95, channel);
}

void BassControl::refuseMissingFile(int channel, const QString& path) {
  sendUserError(DJERROR_FILE, channel, 8, tr("File %1 does not exist. Please relocate.").arg(path),
                95, channel);
}

void BassControl::openOnLoader(Deck* deck, const QString& path, const AUDIOTrackInfo& info,
                               std::function<void(bool)> then) {
  if (!deck->preparesAhead()) {
    then(deck->OpenStream(path, info));
    return;
  }
  // The file is opened and its decoding started on the loader; the deck
  // swaps it in once it is ready, and its later actions wait till then.
  const int index = deck->deckNumber() - 1;
  const quint64 ticket = ++m_loadTickets;
  m_pendingLoads[index].ticket = ticket;
  m_loader.start([this, deck, index, ticket, path, info, then = std::move(then)] {
    auto prepared =
        std::make_shared<std::unique_ptr<Deck::PreparedStream>>(deck->prepareStream(path));
    QMetaObject::invokeMethod(
        this,
        [this, deck, index, ticket, path, info, then, prepared] {
          PendingLoad& pending = m_pendingLoads[index];
          if (pending.ticket != ticket) {
            // A newer load or a close dropped it: its decoder thread is
            // stopped and its buffers freed on the loader, as a replaced
            // playback's are on a worker, not here.
            m_loader.start([prepared] { prepared->reset(); });
            return;
          }
          pending.ticket = 0;
          then(deck->openPrepared(path, info, std::move(*prepared)));
          runHeldActions(index);
        },
        Qt::QueuedConnection);
  });
}

void BassControl::trackOpened(Deck* deck, const TrackLoad& load) {
  const AUDIOTrackInfo& info = load.info;
  for (const AudioCue& cue : load.cues) {
    deck->setCue(cue.index, cue.time);
    deck->setCueName(cue.index, cue.name);
  }
  if (info.analysed && app_settings::published()->general_options.autoCueFirstBeat) {
    if (info.beatTimes.isEmpty()) return;
    if (!deck->isCueSet(1)) deck->setCue(1, info.beatTimes.first());
    if (!deck->isPlaying()) deck->goToCue(1);
  }
  const int number = deck->deckNumber();
  Deck* active = m_decks[m_activeDeckIndex];
  if (deck != active && (!active || !active->isLoaded())) {
    setActiveDeckIndex(number - 1);
    emit send_audio_property_changed(AUDIO_ACTIVE_DECK, number, number);
  }
  updateHeadphoneLevels();
}

bool BassControl::holdForLoad(UIActionEnum action, int channel, const control_value& value,
                              Deck* deck) {
  for (int i = 0; i < kDeckCount; ++i) {
    if (!deck || m_decks[i] != deck || m_pendingLoads[i].ticket == 0) continue;
    m_pendingLoads[i].held.push_back(HeldAction{action, channel, value});
    return true;
  }
  return false;
}

bool BassControl::holdForLoad(Deck* deck, std::function<void()> report) {
  for (int i = 0; i < kDeckCount; ++i) {
    if (!deck || m_decks[i] != deck || m_pendingLoads[i].ticket == 0) continue;
    m_pendingLoads[i].held.push_back(HeldAction{UIActionEnum{}, 0, {}, std::move(report)});
    return true;
  }
  return false;
}

void BassControl::runHeldActions(int index) {
  PendingLoad& pending = m_pendingLoads[index];
  // A held load starts the next wait; what follows it stays held.
  while (pending.ticket == 0 && !pending.held.empty()) {
    const HeldAction action = std::move(pending.held.front());
    pending.held.pop_front();
    if (action.report) {
      action.report();
    } else if (action.action == UI_load && action.channel == kChannelDefault && m_decks[index] &&
               m_decks[index]->isPlaying()) {
      // A track for the default deck, chosen before this deck's own load
      // was in; the deck plays now: it is chosen again, never this one.
      received_ui_action(action.action, action.channel, action.value);
    } else {
      dispatchAction(action.action, action.channel, action.value, m_decks[index]);
    }
  }
}

void BassControl::dropPendingLoads() {
  for (PendingLoad& pending : m_pendingLoads) {
    pending.ticket = 0;
    pending.held.clear();
  }
  m_endWarningHeld = false;
}

void BassControl::mediaInfoAction(const control_value& value) {
  AudioMediaInfo info;
  libraryLink()->readTrackTags(value.text, info);
  emit send_audio_property_changed(AUDIO_MEDIA_INFO_REPLY, 0, QVariant::fromValue(info));
}

void BassControl::databaseAction(int channel, Deck* deck, const control_value& value) {
  // A pad holding the file asks the library again; the text is the
  // track's path.
  if (!value.text.isEmpty()) {
    for (Deck* d : m_decks) {
      if (d) d->padTrackChanged(value.text);
    }
  }
  const QVariant& payload = value.payload;
  if (payload.metaType() == QMetaType::fromType<int>() && payload.toInt() == 0) return;
  const QString& path = value.text;
  // 68 carries analysis reports only; anything else is at most a change of
  // the file's record.
  const bool isReport = payload.metaType() == QMetaType::fromType<AudioAnalyzeData>();
  if (!isReport && path.isEmpty()) return;
  const AudioAnalyzeData report = isReport ? payload.value<AudioAnalyzeData>() : AudioAnalyzeData{};
  if (!path.isEmpty() && report.path.isEmpty()) {
    refreshDecksHolding(path, libraryLink()->getAudioMediaInfo(path, false, -1, 0), false);
    return;
  }
  emit send_audio_property_changed(AUDIO_ANALYSIS_PROGRESS, channel, payload);
  if (report.status != 2) return;
  const AUDIOTrackInfo info = libraryLink()->getAudioMediaInfo(path, false, -1, 0);
  if (value.temporary || (deck && deck->isLoaded() && deck->trackPath() == path)) {
    emit send_audio_property_changed(AUDIO_KEY_RESULTS, channel,
                                     QVariant::fromValue(info.keyResults));
    refreshDecksHolding(path, info, true);
  }
}

void BassControl::refreshDecksHolding(const QString& path, const AUDIOTrackInfo& info,
                                      bool autoCue) {
  if (path.isEmpty()) return;
  const bool cueFirstBeat = autoCue &&
                            app_settings::published()->general_options.autoCueFirstBeat &&
                            !info.beatTimes.isEmpty();
  for (Deck* d : m_decks) {
    if (!d || !d->isLoaded() || d->trackPath() != path) continue;
    // The deck takes the record only when it differs from its own.
    d->databaseTagChanged(info);
    if (!cueFirstBeat) continue;
    if (!d->isCueSet(1)) d->setCue(1, info.beatTimes.first());
    if (!d->isPlaying()) d->goToCue(1);
  }
}

}  // namespace dj::audio
