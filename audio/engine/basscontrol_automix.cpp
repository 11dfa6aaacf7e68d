// Automix and the timed crossfade. Automix plays the library's automix
// queue unattended: one deck plays, the other holds the next track, and at
// the playing track's end warning the other deck starts and the crossfader
// moves over to it. The manual "mix" action uses the same crossfade.
//
// Everything here runs in the engine thread; the tracks open on the
// engine's loader (openOnLoader), and what follows a load runs once it is
// in. The crossfade is timed on the engine's monotonic clock, so a change
// of the system time neither jumps nor freezes it.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/enginetimer.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"

namespace dj::audio {

namespace {

constexpr int kCrossfadeIntervalMs = 33;
constexpr int kAutomixErrorPriority = 90;

// Files a deck never plays, though a decoder might read their sound.
bool isRefusedFormat(const QString& path) {
  static const QStringList kRefused = {"mpg", "mp4", "m4v", "asf", "wmv", "mov", "cda"};
  return kRefused.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

void BassControl::sendAutomixError(int channel, const QString& message) {
  sendUserError(DJERROR_AUTOMIX, channel, 10, message, kAutomixErrorPriority, channel);
}

int BassControl::fadeSeconds() const { return std::max(0, m_automixOptions.fadeSeconds); }

bool BassControl::isPlayableFile(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isFile() && !isRefusedFormat(path);
}

void BassControl::openTrack(Deck* deck, const QString& path, const AUDIOTrackInfo& info,
                            Opened then) {
  if (!deck || !isPlayableFile(path)) {
    then(false);
    return;
  }
  openOnLoader(deck, path, info, std::move(then));
}

void BassControl::readUnknownTrack(const AUDIOTrackInfo& info, int deckNumber) {
  if (!info.analysed && !info.media.path.isEmpty())
    (void)libraryLink()->getAudioMediaInfo(info.media.path, true, deckNumber, 3);
}

void BassControl::unloadDeck(Deck* deck) {
  if (!deck) return;
  deck->close();
  deck->sendAllProperties();
}

// ---------------------------------------------------------------------------
// Starting and stopping

void BassControl::automixAction(int channel) {
  if (m_automixState != 0) {
    setAutomixState(0);
    m_automixDeck = nullptr;
    stopAutomixCrossfade();
    return;
  }
  const bool anyPlaying = std::any_of(m_decks.begin(), m_decks.end(),
                                      [](Deck* d) { return d && d->isPlaying(); });
  if (!anyPlaying) {
    startAutomix(channel);
    return;
  }
  // Every action until the answer is dropped (received_ui_action).
  m_questionPending = true;
  emit show_messageBox(
      QMessageBox::Question, tr("Orvato"),
      tr("Starting automix will unload the playing decks. Do you want to continue?"),
      QMessageBox::Yes | QMessageBox::No, channel);
}

void BassControl::receive_messageBox_res(int result, int requestId) {
  if (!m_questionPending) return;
  m_questionPending = false;
  if (result != QMessageBox::Yes) return;
  for (Deck* deck : m_decks) {
    if (deck && deck->isPlaying()) unloadDeck(deck);
  }
  startAutomix(requestId);
}

void BassControl::startAutomix(int channel) {
  Deck* first = m_decks[0];
  Deck* other = getOtherDeck(first);
  if (!first || !other) return;
  m_automixDeck = first;
  LibraryLink* library = libraryLink();
  if (library->playlistTrackCount(channel) <= 0) {
    sendAutomixError(channel, tr("There are no tracks in the playlist."));
    return;
  }
  const AUDIOTrackInfo info = library->startAutomix(channel);
  if (library->automixQueueSize() <= 0) {
    sendAutomixError(channel, tr("Playlist items are not found!"));
    return;
  }
  if (info.media.path.isEmpty()) {
    sendAutomixError(channel, tr("Please select a playlist first!"));
    return;
  }
  m_mixRunning = 0;
  ++m_automixRound;
  m_endWarningHeld = false;
  setAutomixState(1);
  readUnknownTrack(info, first->deckNumber());
  loadTrackWithRetry(info, first, [this, first, other](bool opened) {
    if (!opened) return;
    updateHeadphoneLevels();
    for (Deck* deck : m_decks) deck->setEndWarningTime(fadeSeconds());
    // A crossfader move while the track opened switched automix off; the
    // fader stays where it was put.
    if (m_automixState != 0) setCrossfaderOnDeck(first);
    first->play();
    loadNextAutomixTrack(other, true);
  });
}

void BassControl::loadTrackWithRetry(AUDIOTrackInfo info, Deck* deck, Opened then) {
  // One pass over the queue at most: a queue of files that are all gone
  // (or that repeats for ever) must not keep the engine busy.
  loadTrackWithRetry(std::move(info), deck, std::max(1, libraryLink()->automixQueueSize()),
                     std::move(then));
}

void BassControl::loadTrackWithRetry(AUDIOTrackInfo info, Deck* deck, int attempts, Opened then) {
  // Files that are gone are passed over here; one that is there is opened
  // on the loader, and the next one tried if it does not open.
  for (; !info.media.path.isEmpty() && attempts > 0; --attempts) {
    if (isPlayableFile(info.media.path)) {
      const QString path = info.media.path;
      openTrack(deck, path, info, [this, deck, attempts, then](bool opened) {
        if (opened) {
          then(true);
          return;
        }
        AUDIOTrackInfo next = libraryLink()->nextAutomixTrack();
        readUnknownTrack(next, deck->deckNumber());
        loadTrackWithRetry(std::move(next), deck, attempts - 1, then);
      });
      return;
    }
    info = libraryLink()->nextAutomixTrack();
    readUnknownTrack(info, deck->deckNumber());
  }
  unloadDeck(deck);
  setAutomixState(0);
  sendAutomixError(0, tr("Playlist items are not found!"));
  then(false);
}

void BassControl::loadNextAutomixTrack(Deck* deck, bool retry) {
  if (!deck) return;
  const AUDIOTrackInfo next = libraryLink()->nextAutomixTrack();
  readUnknownTrack(next, deck->deckNumber());
  // No further track: automix ends with the track that plays now.
  if (next.media.path.isEmpty()) {
    unloadDeck(deck);
    return;
  }
  if (retry) {
    // A retry that finds none has unloaded the deck.
    loadTrackWithRetry(next, deck, [this](bool opened) {
      if (opened) updateHeadphoneLevels();
    });
    return;
  }
  openTrack(deck, next.media.path, next, [this, deck](bool opened) {
    if (opened)
      updateHeadphoneLevels();
    else
      unloadDeck(deck);
  });
}

// ---------------------------------------------------------------------------
// The decks' reports

void BassControl::automixEndWarning() {
  if (m_automixState == 0) return;
  if (m_crossfadeRunning) {
    // The incoming track warns before the fade to it is over: automix gives
    // up, and the fade still ends on the deck it moves to.
    m_finishCrossfade = true;
    setAutomixState(0);
    return;
  }
  // A short track can warn while the next one still opens on the other
  // deck, which holds its previous track (or none) until it is in: the
  // warning then waits for the open, or for the track after it when that
  // one does not open. It is dropped when automix was started again, or a
  // mix moved to that deck, meanwhile.
  Deck* next = getOtherDeck(m_automixDeck);
  const auto heldWarning = [this, warned = m_automixDeck, round = m_automixRound] {
    if (round != m_automixRound || !std::exchange(m_endWarningHeld, false)) return;
    if (m_automixDeck == warned) automixEndWarning();
  };
  if (holdForLoad(next, heldWarning)) {
    m_endWarningHeld = true;
    return;
  }
  m_automixDeck = next;
  if (m_automixDeck && m_automixDeck->isLoaded()) {
    m_automixDeck->play();
    startAutomixCrossfade();
  }
}

void BassControl::automixEndOfTrack(int deckNumber) {
  if (m_automixState == 0) return;
  if (deckNumber < 1 || deckNumber > kDeckCount) return;
  // The end of a track whose warning waits for the next track's open
  // follows the warning.
  if (m_endWarningHeld &&
      holdForLoad(getOtherDeck(m_automixDeck), [this, deckNumber, round = m_automixRound] {
        if (round == m_automixRound) automixEndOfTrack(deckNumber);
      }))
    return;
  Deck* other = getOtherDeck(m_decks[deckNumber - 1]);
  if (!other || !other->isLoaded()) {
    setAutomixState(0);
    return;
  }
  // With a fade of 0 the next track was loaded when the fade ended.
  if (fadeSeconds() != 0) loadNextAutomixTrack(getOtherDeck(m_automixDeck), false);
  m_mixRunning = 0;
}

// ---------------------------------------------------------------------------
// The timed crossfade

void BassControl::startAutomixCrossfade() {
  if (!m_crossfadeTimer) {
    m_crossfadeTimer = new common::EngineTimer(this);
    connect(m_crossfadeTimer, &common::EngineTimer::timeout, this,
            &BassControl::onAutomixCrossfadeTimer);
  }
  m_crossfadeTimer->stop();
  m_finishCrossfade = false;
  m_crossfadeStartSeconds = m_sources.secondsSinceStart();
  m_crossfadeTimer->start(kCrossfadeIntervalMs);
  m_crossfadeRunning = 1;
}

void BassControl::stopAutomixCrossfade() {
  if (m_crossfadeTimer) m_crossfadeTimer->stop();
  m_crossfadeRunning = 0;
  m_finishCrossfade = false;
}

void BassControl::onAutomixCrossfadeTimer() {
  // Once automix and the mix are both off, this is the last tick.
  if (m_automixState == 0 && m_mixRunning == 0 && !m_finishCrossfade) stopAutomixCrossfade();

  const bool manualMix = m_automixState == 0 && m_mixRunning != 0;
  // The deck the fade moves towards.
  Deck* target = manualMix ? m_decks[m_activeDeckIndex] : m_automixDeck;
  if (!target) {
    stopAutomixCrossfade();
    return;
  }
  const double length = fadeSeconds() * 1000.0;
  const double elapsed = (m_sources.secondsSinceStart() - m_crossfadeStartSeconds) * 1000.0;
  const double x = length == 0.0 ? 0.0 : std::clamp((length - elapsed) / length, 0.0, 1.0);
  const double v = target->deckNumber() == 2 ? 1.0 - x : x;

  bool nextLoaded = false;
  if (x == 0.0) {
    setCrossfaderOnDeck(target);
    // Without a fade there is no time to wait for the old track's end.
    if (length == 0.0 && m_automixState != 0) {
      loadNextAutomixTrack(getOtherDeck(m_automixDeck), true);
      nextLoaded = true;
    }
    stopAutomixCrossfade();
  }
  if ((v == 0.0 || v == 1.0) && m_mixRunning == 1) {
    if (m_automixState != 0) {
      Deck* old = getOtherDeck(m_automixDeck);
      if (old && old->isPlaying()) old->stop();
      if (!nextLoaded) loadNextAutomixTrack(old, true);
    } else {
      Deck* reference = getReferenceDeck(target);
      if (reference && reference != target && reference->isPlaying()) reference->stop();
    }
  }
  setCrossfader(static_cast<float>(v * 100.0));
}

// ---------------------------------------------------------------------------
// The actions

void BassControl::mixAction(int channel, Deck* deck, const control_value& value) {
  const QString& path = value.text;
  LibraryLink* library = libraryLink();
  const AUDIOTrackInfo info = library->getAudioMediaInfo(path, false, -1, 0);
  if (m_automixState != 0 && !m_crossfadeRunning) {
    Deck* next = getOtherDeck(m_automixDeck);
    if (!next) return;
    if (!info.analysed) (void)library->getAudioMediaInfo(path, true, next->deckNumber(), 3);
    const auto mixTo = [this, next] {
      m_automixDeck = next;
      m_mixRunning = 1;
      next->play();
      startAutomixCrossfade();
    };
    if (next->isLoaded() && next->trackPath() == path) {
      mixTo();
      return;
    }
    openTrack(next, path, info, [this, mixTo](bool opened) {
      if (!opened) return;
      updateHeadphoneLevels();
      mixTo();
    });
    return;
  }
  if (m_automixState != 0) {
    if (!info.analysed) (void)library->getAudioMediaInfo(path, true, -1, 3);
    sendAutomixError(channel, tr("Mix already in progress."));
    return;
  }
  if (!deck) {
    sendAutomixError(channel, tr("No deck is free for the mix."));
    return;
  }
  if (!info.analysed) (void)library->getAudioMediaInfo(path, true, deck->deckNumber(), 3);
  openTrack(deck, path, info, [this, deck](bool opened) {
    if (!opened) return;
    updateHeadphoneLevels();
    Deck* reference = getReferenceDeck(deck);
    if (reference && reference != deck && reference->isPlaying()) {
      setCrossfaderOnDeck(reference);
      deck->play();
      const int number = deck->deckNumber();
      setActiveDeckIndex(number - 1);
      emit send_audio_property_changed(AUDIO_ACTIVE_DECK, number, number);
      m_mixRunning = 1;
      startAutomixCrossfade();
    } else {
      setCrossfaderOnDeck(deck);
      deck->play();
    }
  });
}

void BassControl::prepareNextAction(const control_value& value) {
  m_mixRunning = 0;
  Deck* deck = getOtherDeck(m_automixDeck);
  if (!deck) return;
  if (value.text.isEmpty()) {
    // An open still under way (the next track this empties) would load
    // the deck after the unload: it is dropped, and what waited for it
    // runs on the empty deck.
    const int index = deck->deckNumber() - 1;
    const bool opening = m_pendingLoads[index].ticket != 0;
    m_pendingLoads[index].ticket = 0;
    unloadDeck(deck);
    if (opening) runHeldActions(index);
    return;
  }
  AUDIOTrackInfo info = value.payload.value<AUDIOTrackInfo>();
  if (info.media.path.isEmpty()) info.media.path = value.text;
  if (!info.analysed)
    (void)libraryLink()->getAudioMediaInfo(value.text, true, deck->deckNumber(), 3);
  openTrack(deck, value.text, info, [this, deck](bool opened) {
    if (opened) {
      updateHeadphoneLevels();
      return;
    }
    unloadDeck(deck);
    setAutomixState(0);
  });
}

void BassControl::automixConfigAction(const control_value& value) {
  if (value.payload.metaType() != QMetaType::fromType<AutomixOptions>()) return;
  m_automixOptions = value.payload.value<AutomixOptions>();
  if (m_automixState == 0) return;
  for (Deck* deck : m_decks) {
    if (deck) deck->setEndWarningTime(fadeSeconds());
  }
}

}  // namespace dj::audio
