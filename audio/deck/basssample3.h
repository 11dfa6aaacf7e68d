#pragma once

#include <QString>
#include <QThread>
#include <QVariant>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/controlparam.h"
#include "app/threadexit.h"
#include "audio/deck/decodedsound.h"
#include "audio/deck/stretchedcycle.h"
#include "audio/effects/renderguard.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"
#include "platform/realtime/nonblocking.h"

struct snd_core_api;

namespace dj::common {
class EngineTimer;
}

namespace dj::audio {

class BassDetectPeaksThread;
class LibraryLink;

// One sampler pad of a deck: a short sound decoded once into memory and
// played by a user stream into the deck mixer. A one-shot plays at its own
// speed; a looping pad is stretched to a whole number of the deck's beats
// (or a whole fraction of one) and starts on the deck's next beat. The
// stretching is done ahead of need by a worker, a whole turn of the loop
// at a time (StretchedCycle); until the first turn for a new speed is there,
// the pad plays its own frames at that speed.
//
// Threads: the deck calls every operation from the engine thread. The pad
// is also a thread of its own with an event loop, where the beats of the
// deck's clock arrive (receiveBeatFromTrack). The stream procedure runs on
// the mixing thread: it takes no lock, allocates nothing and never signals;
// the flags and the position it shares are atomics, and a one-shot's end
// leaves it through the sound layer's report queue, addressed to `reportTarget`
// (the deck), which hands it back to streamEnded(). The procedure reads
// nothing of the pad object itself: the flags, times and counters live in
// a block of their own, and the sound, its turns and the procedure's
// own state in a Voice made before the stream joins the mixer; the pad lets
// go of both only after the stream is freed, so a render stalled inside the
// procedure past that wait keeps them until it returns, also when the pad
// is destroyed.
class BassSample3 : public QThread {
  Q_OBJECT

 public:
  using Clock = double (*)();

  // A decoding stream's `frames` frames as interleaved stereo floats, mono
  // widened to two equal channels and more than two cut to the outer ones;
  // shorter when the stream ends early. The stream stays open.
  static std::vector<float> decodeAsStereo(const snd_core_api& core, uint32_t decoder,
                                           int channels, int64_t frames);

  // Work a pad's open can have done ahead on any thread: `path` decoded
  // into the shared copies (null when it is refused, too long or has no
  // sound; the pad's own open reports why). The copy stays only while
  // someone holds it.
  static std::shared_ptr<const DecodedSound> decodeAhead(const QString& path);

  static constexpr double kMaxSeconds = 31.0;
  static constexpr int kFadeFrames = 1000;
  static constexpr int kCrossFadeFrames = 256;
  static constexpr double kMinRatio = 0.1;
  static constexpr double kMaxRatio = 10.0;
  // The report a pad posts when a one-shot played to its end; value: the
  // pad number, number: the play it ended.
  static constexpr uint32_t kReportPadEnded = 16;

  // Moves the pad into its own thread and starts it; the creator deletes
  // it (the destructor ends the thread first).
  BassSample3(int pad, int deck);
  ~BassSample3() override;

  // The clock of play and beat times (seconds) for every pad;
  // dj::common::seconds_since_start unless an offline render sets its own.
  static void setClock(Clock clock);
  static double now();

  int padNumber() const { return m_pad; }
  int deckNumber() const { return m_deck; }
  int channelNumber() const { return m_deck * 1000 + m_pad; }

  // Wiring by the deck: the library to ask, and whom reports are for.
  void setLibraryLink(LibraryLink* link);
  void setReportTarget(void* target) { m_shared->reportTarget = target; }

  // Loads a file (a recording into the pad when isRecording). False, with
  // 48 sent and the pad empty, when it cannot be played.
  bool open(const QString& path, bool isRecording = false);
  void unload();
  bool isLoaded() const { return m_stream != 0; }
  QString file() const { return m_file; }
  QString recordingPath() const { return m_recordingPath; }
  QString title() const { return m_title; }
  const AUDIOTrackInfo& trackInfo() const { return m_trackInfo; }
  // The decoded sound the pad plays, null while nothing is loaded.
  const DecodedSound* sound() const { return m_voice ? m_voice->sound.get() : nullptr; }

  void play();
  void stop();
  // Starts again from the beginning at the next block.
  void restart();
  bool isPlaying() const { return m_shared->playing.load(std::memory_order_acquire); }
  // A looping pad follows the deck's speed: switched on, a worker stretches
  // a turn of it for its ratio if it has none for one near it.
  void setLoop(bool on);
  bool isLoop() const { return m_shared->loop.load(std::memory_order_acquire); }
  void setVolume(float volume);
  float volume() const { return float(m_volume.current / 100.0); }
  double length() const { return m_length; }
  // Seconds into the sound while it plays, else 0.
  double position() const;

  // Mixer membership: plugToMixer joins the (new) deck mixer with the pad's
  // volume and plays again when it played before unplugFromMixer.
  void plugToMixer(uint32_t deckMixer);
  void unplugFromMixer();
  uint32_t stream() const { return m_stream; }

  // The deck's tempo and grid (kept when its BPM is not above 0) and its
  // playback speed factor; both recompute the ratio.
  void setBeatInfo(const AUDIOBPMResults& results, double sampleRate = 0.0);
  void setTempoFactor(float factor);
  // The stretch the pad plays at: 1 for a one-shot, else the ratio over the
  // deck's speed, within kMinRatio..kMaxRatio.
  double playingRatio() const;
  double ratio() const { return m_ratio; }
  // Stretched turns asked of the worker, and those the mixing thread took
  // and played.
  long long cycleRequests() const { return m_cycleRequests; }
  long long stretchedCycles() const {
    return m_shared->cyclesTaken.load(std::memory_order_relaxed);
  }

  // Copies the pad's file (or moves its pending recording) into the
  // samples folder under the file name of `name`; false when nothing was
  // written.
  bool save(const QString& name);
  // Writes seconds start..end of `source` into the recorded samples folder
  // as "<base>_<start ms>_<length ms>.wav" and loads it into the pad.
  bool captureLoop(const QString& source, double start, double end);

  // A recording of the deck's mixer into the pad (engine thread). The
  // recorder's writer runs from beginRecording to endRecording, which hands
  // its handle back for stopping; the deck then opens the file as a
  // recording or discards it.
  void beginRecording(const QString& path, uint32_t encoder);
  uint32_t endRecording();
  bool isRecording() const { return m_recordEncoder != 0; }
  // Deletes a finished recording that was never saved.
  void discardRecordingFile();
  bool isRecordTimerActive() const;

  // Sends the pad's length and waveform arrays, complete when its scan has
  // completed.
  void sendLength();
  void sendLength(bool complete);
  void rescanPeaks();
  // The library's record of `path` changed: a pad holding it asks again.
  void trackChanged(const QString& path);
  // A one-shot's end reported by the stream procedure (engine thread).
  void streamEnded(int64_t play);
  // Returns once every event queued to the pad's thread before it ran.
  void flush();

  // The stream procedure (mixing thread).
  static uint32_t streamProc(uint32_t handle, void* buffer, uint32_t length,
                             void* user) noexcept DJ_NONBLOCKING;

 signals:
  void sample_property_changed(AUDIOEnum property, int channel, QVariant value);
  void sample_error(DJErrorEnum category, int channel, QVariant value);

 public slots:
  // A tick of the deck's beat clock: quarter beats, the whole ones
  // (multiples of 4) kept; a negative number means the grid is unknown.
  void receiveBeatFromTrack(long long beat, double time);
  // The record timer, for this pad's deck only. It lives in the thread that
  // made the pad (the engine's), so an offline render runs it on its clock.
  void received_timer_start(int deck, int ms);
  void received_timer_stop(int deck);
  // Sends 47 with the pad number: the engine ends the recording and keeps it.
  void onRecordTimeout();

 protected:
  void run() override;

 private:
  enum class Path { Bypass, Stretch };
  // A turn made for a ratio within this share of the one asked plays on
  // (faster or slower by as much) without a new one.
  static constexpr double kCycleTolerance = 0.002;

  bool decode(const QString& path);
  void useDecoded(const QString& path, std::shared_ptr<const DecodedSound> sound);
  void fetchTrackInfo(const QString& path);
  void recomputeRatio();
  // A looping pad at a ratio no turn asked for serves gets a turn stretched
  // for it by the worker, handed to the mixing thread through the voice's
  // mailbox.
  void prepareCycle();
  bool addToMixer();
  void releaseWaveform();

  struct Voice;
  // Mixing thread.
  static uint32_t render(Voice& v, float* out, uint32_t frames) noexcept DJ_NONBLOCKING;
  static uint32_t renderBypass(Voice& v, float* out, uint32_t frames) noexcept DJ_NONBLOCKING;
  static uint32_t renderStretch(Voice& v, float* out, uint32_t frames,
                                double ratio) noexcept DJ_NONBLOCKING;
  static void takeNextCycle(Voice& v) noexcept DJ_NONBLOCKING;
  static void retireFaded(Voice& v) noexcept DJ_NONBLOCKING;
  static void switchPath(Voice& v, Path path) noexcept DJ_NONBLOCKING;
  static void startFresh(Voice& v) noexcept DJ_NONBLOCKING;
  static void plainFrame(const Voice& v, double position, float* frame) noexcept DJ_NONBLOCKING;
  static void finishBlock(Voice& v, float* out, uint32_t frames) noexcept DJ_NONBLOCKING;
  static void endOneShot(Voice& v) noexcept DJ_NONBLOCKING;

  // ---- Identity and wiring (engine thread) --------------------------------
  int m_pad;
  int m_deck;
  LibraryLink* m_library;
  uint32_t m_mixer = 0;
  uint32_t m_stream = 0;
  QString m_file;
  QString m_recordingPath;
  QString m_title;
  control_param m_volume{0, 100, 50};
  double m_length = 0.0;
  bool m_wasPlaying = false;
  AUDIOTrackInfo m_trackInfo;
  AUDIOBPMResults m_beatInfo;
  double m_ratio = 1.0;
  double m_tempoFactor = 1.0;
  BassDetectPeaksThread* m_peaksThread = nullptr;
  AUDIOLength m_waveform;
  uint32_t m_recordEncoder = 0;
  std::unique_ptr<common::EngineTimer> m_recordTimer;

  // ---- Shared with the mixing thread --------------------------------------
  // What the stream procedure reads of the pad, apart from it: the pad lets
  // go of it (destroyed) after its last stream was freed.
  struct Shared {
    Shared(int pad, int channel) : pad(pad), channel(channel) {}
    const int pad;
    const int channel;
    void* reportTarget = nullptr;  // set before a sound is loaded
    std::atomic<bool> playing{false};
    std::atomic<bool> loop{false};
    std::atomic<bool> restart{false};
    std::atomic<bool> startRequest{false};
    std::atomic<int64_t> playNumber{0};
    std::atomic<double> playTime{0.0};
    std::atomic<double> playingRatio{1.0};
    std::atomic<double> heardFrame{0.0};
    // The last whole beat of the deck's clock, -1 while the grid is unknown.
    std::atomic<double> beatTime{-1.0};
    std::atomic<long long> cyclesTaken{0};
  };
  RenderBlock<Shared> m_shared;

  // ---- The sound ----------------------------------------------------------
  // What the stream procedure reads and writes of one loaded sound, apart
  // from the pad: the stream's user data. Written before the stream joins
  // the mixer; unload lets go of it once the stream is freed, so a render
  // stalled inside the procedure past that wait keeps it until it returns.
  struct Voice {
    Shared* shared = nullptr;
    // Shared with the other holders of the file; the voice goes on a
    // control thread, so the last holder never lets go here.
    std::shared_ptr<const DecodedSound> sound;
    const float* data = nullptr;  // the sound's interleaved stereo
    int64_t frames = 0;
    int sampleRate = 44100;
    // Turns of the loop stretched by the worker: the mailbox is shared
    // with a worker still at one; the turns in play are the mixing thread's
    // (it moves them to the mailbox's retired slot, never frees them).
    std::shared_ptr<CycleMailbox> mailbox = std::make_shared<CycleMailbox>();
    StretchedCycle* cycle = nullptr;      // the newest taken, null: none yet
    StretchedCycle* fadingFrom = nullptr; // the one it replaced, while they cross-fade
    // Mixing thread only.
    bool waitingForBeat = false;
    Path path = Path::Bypass;
    int64_t readFrame = 0;    // the next frame of the data to play unstretched
    double position = 0.0;    // the loop's frame heard next while stretched
    int crossFaded = kCrossFadeFrames;
    float held[2] = {0.0f, 0.0f};
    float fadeFrom[2] = {0.0f, 0.0f};
    int fadeCounter = 0;
    ~Voice();
  };
  Voice* m_voice = nullptr;  // null while nothing is loaded
  std::shared_ptr<const DecodedSound> m_decoded;  // decode's result, until open hands it on
  int64_t m_frames = 0;
  int m_sampleRate = 44100;
  double m_cycleRatio = 0.0;  // the ratio of the turn last asked for, 0: none
  long long m_cycleRequests = 0;

  common::ThreadExit m_exit;
};

}  // namespace dj::audio
