#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassControl;
}

namespace dj::tools {

// What the soak plays beyond the set the offline checks play: the hands on
// the effects and a second output device.
//
// - Every effect of both banks (the LV2 plug-in first, then the list's
//   presets) switched on in turn on both decks, its knobs swept end to end
//   over its turn (2 s; a set shorter than a minute shortens the turns in
//   proportion), then off again; both banks are on on both decks.
// - The deck EQ's three bands and the pass filter (switched on) swept up
//   and down on both decks all through the set.
// - Deck 2's key lock switched back on at 16 s of the set's minute
//   (scaled as the set is, after deck 2's reverse): both decks stretch
//   through the rest of the set.
// - One LV2 plug-in: LSP's stereo compressor, which declares itself
//   real-time safe (the program lists a plug-in that does not, but never
//   loads it), in a bundle of its own in the plug-in folder of the home the
//   engine runs in.
// - The master recorder on from 1 s of the set's minute (scaled) until 1 s
//   before its end.
// - On a JACK server, the microphone: the server's first capture port as a
//   mono input in the middle of every output (a dummy server captures
//   silence; the capture, push and resampling run all the same).
// - Headphones on the null device, a second device clocked by a thread of
//   its own once per period beside the server's.
class SoakSet {
 public:
  static constexpr double kTurnSeconds = 2.0;
  static constexpr int kKnobs = 5;

  // Makes a bundle of LSP's stereo compressor (out of lsp-plugins.lv2,
  // looked for along LV2_PATH or in the usual folders) in the program's
  // plug-in folder. Call once the home is set and before the engine starts.
  // False with the reason.
  static bool linkPlugin(QString* error);

  // Adds the running JACK server's capture side to the routing as a
  // microphone on every output. Call once the server is the default output
  // and before the engine starts. False with the reason.
  static bool addMicrophone(QString* error);
  // Puts the headphones on the server's third and fourth playback ports
  // (on: the server runs with four), as a user picks them in the audio
  // settings, so that the server's callback renders both outputs and no
  // second clock runs beside it; or takes them off the server (off: the
  // routing's first choice on a server with four ports puts them there),
  // for the null device's headphones alone. Call as addMicrophone. False
  // with the reason.
  static bool headphonesOnServer(bool on, QString* error);

  struct Sweeps {
    int effects = 0;  // effects taking turns, both banks together
    int plugins = 0;  // of them, LV2 plug-ins per bank
  };
  // Engine thread, once the decks' files loaded: switches both banks on on
  // both decks, puts both decks on the headphones and adds the sweeps to
  // `job`.
  static Sweeps addSweeps(audio::BassControl* engine, RenderJob& job);
};

// Headphones on the null device: while it lives, every opening of the
// engine's outputs adds a headphone output on the null device, and a thread
// renders that device once per period, as a second sound card would.
class NullHeadphones {
 public:
  // periodFrames per period of periodUsecs; `ranked`: scheduled as the
  // program schedules an output's callback thread (else at normal priority).
  NullHeadphones(uint32_t periodFrames, double periodUsecs, bool ranked);
  ~NullHeadphones();

  // Only the headphone output on the null device, from the next opening of
  // the engine's outputs (on) until the call with false; nothing clocks it.
  // An offline render mixes the null device itself.
  static void route(bool on);
  NullHeadphones(const NullHeadphones&) = delete;
  NullHeadphones& operator=(const NullHeadphones&) = delete;

  // Periods the null device rendered with an output on it.
  uint64_t periods() const { return m_periods.load(); }

 private:
  void run(uint32_t periodFrames, double periodUsecs, bool ranked);

  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_periods{0};
  std::thread m_thread;
};

}  // namespace dj::tools
