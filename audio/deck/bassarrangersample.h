#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/deck/decodedsound.h"
#include "audio/effects/renderguard.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// One row of a deck's step sequencer: a short sound decoded once into
// memory and a pattern of 16 steps. A hit sounds on one of a fixed pool of
// voices, user streams in the sequencer mixer that all read the row's one
// copy of the sound; a hit takes a free voice or else the oldest, so
// overlapping hits sound separately and nothing is created or freed while
// the sequencer runs.
//
// Threads: open, unload, setPattern, stop and the mixer moves run on the
// engine thread; play on the sequencer's thread; the voices' procedure on
// the mixing thread. Play and the procedure share only atomics, kept in a
// block apart from the row; each load's sound comes with voices of its own
// (what the procedure alone writes). The procedure reads nothing else, so
// the row lets go of both once the voices' streams are freed, and a render
// stalled inside the procedure past that wait keeps them until it returns.
class BassArrangerSample : public QObject {
  Q_OBJECT

 public:
  static constexpr int kVoices = 8;
  static constexpr double kMaxSeconds = 31.0;

  BassArrangerSample(int channel, uint32_t mixer);
  ~BassArrangerSample() override;

  int channel() const { return m_channel; }
  // False, with the row empty, when the file cannot be played.
  bool open(const QString& path);
  void unload();
  bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
  QString title() const { return m_title; }
  QString path() const { return m_path; }
  // The decoded sound the row plays, null while nothing is loaded.
  const DecodedSound* sound() const { return m_sound ? m_sound->decoded.get() : nullptr; }

  void setPattern(const AUDIOArrangerSampleConfig& pattern);
  AUDIOArrangerSampleConfig pattern() const;

  // Sounds the row at `soundTime` (seconds on BassSample3::now()'s clock)
  // when `step` of its pattern is on.
  void play(int step, double soundTime);
  // Silences every hit given so far.
  void stop();
  void replugToNewMixer(uint32_t mixer);
  // Voices sounding or waiting for their time (any thread).
  int voicesBusy() const;
  // The stream of voice 0..kVoices-1, 0 while nothing is loaded.
  uint32_t voiceStream(int voice) const { return m_streams[size_t(voice)]; }

  static uint32_t voiceProc(uint32_t handle, void* buffer, uint32_t length,
                            void* user) noexcept DJ_NONBLOCKING;

 signals:
  void sample_property_changed(AUDIOEnum property, int channel, QVariant value);
  void sample_error(DJErrorEnum category, int channel, QVariant value);

 private:
  // What play, the engine and the procedure share, for as long as the row
  // lives (and for a stalled render past that).
  struct Hits {
    struct Slot {
      // Written by play as a pair under a sequence count (odd while it
      // writes), so a voice never starts a hit at another hit's time.
      std::atomic<uint32_t> sequence{0};
      std::atomic<double> soundTime{0.0};
      std::atomic<uint64_t> hit{0};
      // The last hit the voice played to its end (mixing thread; never
      // goes back, also when a stalled render of an earlier load ends late).
      std::atomic<uint64_t> done{0};
    };
    std::array<Slot, kVoices> voices;
    // Hits up to this one were stopped.
    std::atomic<uint64_t> stoppedAt{0};
  };
  struct Sound;
  // One voice's stream user data, made with the sound it plays.
  struct Voice {
    const Sound* sound = nullptr;
    Hits::Slot* slot = nullptr;
    const Hits* hits = nullptr;
    // Mixing thread only.
    uint64_t heard = 0;
    int64_t read = -2;  // -1 waiting for its time, -2 idle, else the next frame
  };
  // One loaded sound and the voices that play it, apart from the row: a
  // load after a stalled removal never resets what that render still writes.
  struct Sound {
    // Shared with the other holders of the file; the sound goes on a
    // control thread, so the last holder never lets go here.
    std::shared_ptr<const DecodedSound> decoded;
    const float* data = nullptr;  // its interleaved stereo
    int64_t frames = 0;
    int sampleRate = 44100;
    std::array<Voice, kVoices> voices;
  };

  bool decode(const QString& path);
  bool decodeFile(const QString& path, Sound* sound);
  bool createVoices();
  void freeVoices();
  bool isFree(const Hits::Slot& slot) const;
  static uint32_t render(Voice& voice, float* out, uint32_t frames) noexcept DJ_NONBLOCKING;

  int m_channel;
  uint32_t m_mixer;
  QString m_title;
  QString m_path;
  Sound* m_sound = nullptr;  // null while nothing is loaded
  std::array<uint32_t, kVoices> m_streams{};
  RenderBlock<Hits> m_hits;

  std::atomic<bool> m_loaded{false};
  std::atomic<uint32_t> m_steps{0};  // bit s: step s is on
  std::atomic<uint64_t> m_lastHit{0};
};

}  // namespace dj::audio
