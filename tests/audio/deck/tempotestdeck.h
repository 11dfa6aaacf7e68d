#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "app/enginetimer.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audioenums.h"
#include "tests/audio/deck/wavfixture.h"

namespace dj::test {

// A deck on the null device with a generated file loaded, its timers on a
// manual clock, and every state value it sends.
class TempoTestDeck {
 public:
  struct Sent {
    AUDIOEnum property;
    QVariant value;
  };

  // A stereo file of `seconds` whose samples come from `sample` (a 440 Hz
  // sine when empty).
  explicit TempoTestDeck(double seconds = 4.0,
                         std::function<float(int64_t frame, int channel)> sample = {},
                         const AUDIOTrackInfo& info = {}, int deckNumber = 1, int rate = 44100);

  audio::BassStream& deck() { return *m_deck; }
  common::ManualTimerClock& clock() { return m_clock; }
  bool loaded() const { return m_loaded; }

  // The values of `property` sent since the last clearSent().
  QList<QVariant> sent(AUDIOEnum property) const;
  const QList<Sent>& allSent() const { return m_sent; }
  void clearSent() { m_sent.clear(); }

  // Moves the manual clock on by `seconds`, firing the timers due.
  void advance(double seconds) { m_clock.advanceTo(m_clock.now() + seconds); }

  // Pulls `frames` frames of the deck's sound (interleaved stereo), waiting
  // for the decode ring where it has not caught up.
  std::vector<float> render(int frames);

 private:
  // Both outlive the deck: its timers bind to the clock, and it reports into
  // the list until it is gone.
  common::ManualTimerClock m_clock;
  QList<Sent> m_sent;
  std::unique_ptr<audio::BassStream> m_deck;
  bool m_loaded = false;
};

// The frequency of the first channel of `stereo` (interleaved) from its
// upward zero crossings, in Hz.
double measureFrequency(const std::vector<float>& stereo, int rate);

// The difference of two frequencies in cents.
double cents(double frequency, double reference);

}  // namespace dj::test
