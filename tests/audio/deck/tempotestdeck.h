#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

#include "app/enginetimer.h"
#include "audio/deck/bassstream.h"
#include "audio/records/audioenums.h"

namespace dj::test {

// A deck on the null device with a generated file loaded, its timers on a
// manual clock, and every state value it sends.
class TempoTestDeck {
 public:
  struct Sent {
    AUDIOEnum property;
    QVariant value;
  };

  // Loads a stereo 440 Hz tone of `seconds` onto deck 1 with `info`.
  explicit TempoTestDeck(double seconds = 4.0, const AUDIOTrackInfo& info = {});

  audio::BassStream& deck() { return *m_deck; }
  common::ManualTimerClock& clock() { return m_clock; }

  // The values of `property` sent since the last clearSent().
  QList<QVariant> sent(AUDIOEnum property) const;
  const QList<Sent>& allSent() const { return m_sent; }
  void clearSent() { m_sent.clear(); }

  // Moves the manual clock on by `seconds`, firing the timers due.
  void advance(double seconds) { m_clock.advanceTo(m_clock.now() + seconds); }

 private:
  // The sound modules, bound on the null device for the deck's life and
  // unbound after it, so the next case binds them afresh.
  struct SoundLayer {
    SoundLayer();
    ~SoundLayer();
    bool bound = false;
  };
  SoundLayer m_sound;
  // Both outlive the deck: its timers bind to the clock, and it reports into
  // the list until it is gone.
  common::ManualTimerClock m_clock;
  QList<Sent> m_sent;
  std::unique_ptr<audio::BassStream> m_deck;
};

}  // namespace dj::test
