#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/deck/ringbuffer.h"
#include "audio/deck/spscqueue.h"
#include "platform/realtime/nonblocking.h"

namespace dj {
struct AUDIOBPMResults;
}
namespace dj::dsp {
class TimeStretcher;
}

namespace dj::audio {

class FrameSource;
class IBeatNotify;
struct LoopRecord;

// The heart of a deck: turns the decoded track into the deck's sound, block
// by block, at the current play rate, sample-rate ratio, tempo and key; while
// the user scratches it makes the play position follow the scratch target.
//
// Three ways to render:
// - the stretch path (normal play): 128-frame blocks through the
//   time-stretcher, or straight from the track when tempo and key are both
//   exactly 1 (the stretcher colours the sound even at ratio 1); the
//   sample-rate ratio (the pitch slider without key lock) is a rate change
//   of our own after that, read with the 6-point interpolator, so the
//   stretcher's pitch is the key alone;
// - the scratch path: a smoothed follower of the scratch target, read with
//   6-point interpolation;
// - paused: the last frame decays to silence.
// Every change of path, every seek and every resume cross-fades over
// kFadeFrames from the last frame played, so nothing clicks.
//
// Threads: process() runs on the mixing thread and never allocates, blocks
// or signals; every other operation runs in the engine thread. Values the
// engine writes (rates, flags, targets, seeks) are atomics the mixing thread
// reads once per call. Markers that fire and beats that are crossed leave the
// mixing thread through a lock-free queue: the sound layer's report queue,
// addressed to the report target, when one is set (a deck: the engine's tick
// hands them over), else a queue of the scratcher's own that
// deliverReports(), called from the engine thread, turns into syncSignal()
// and IBeatNotify::beat() calls.
class Scratcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBlockFrames = 128;
  static constexpr int kFadeFrames = 1000;
  static constexpr int kSmoothingFrames = 2000;
  static constexpr double kScratchGain = 16.0;
  static constexpr int kOutputRingBytes = 4096;

  // Marker types.
  static constexpr int kEndOfTrack = 2;
  static constexpr int kEndWarning = 4;

  using Clock = double (*)();

  Scratcher();
  ~Scratcher() override;

  // The track's sample rate: the frame rate of positions in seconds and of
  // the scratch follower.
  void setSampleRate(double rate);
  double sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }

  // Makes a time-stretcher for a pitch; engine thread.
  using StretcherFactory = std::function<std::unique_ptr<dsp::TimeStretcher>(double pitch)>;

  // What createStretcher makes its stretchers with; any thread.
  static StretcherFactory stretcherFactory(int channels, int sampleRate);

  // Creates the time-stretcher (a block of 128 frames) at the current key.
  // False, and nothing changes, when one exists or it cannot be made.
  bool createStretcher(int channels, int sampleRate);
  // Takes the given stretcher (tests hand in a fake). False when one exists
  // or the argument is null. With a factory, a new key makes a stretcher at
  // its pitch in the engine thread, which the mixing thread swaps in with
  // the fade (a pitch change inside the stretcher may allocate); without
  // one, the key goes to the stretcher's own pitch.
  bool useStretcher(std::unique_ptr<dsp::TimeStretcher> stretcher, StretcherFactory factory = {});
  bool hasStretcher() const { return m_stretcher != nullptr; }
  // The most input frames one block may read: what the decode ring should
  // hold at a loop start.
  int largestInputBlock() const { return m_maxInputFrames; }

  // Renders `lengthBytes` bytes of interleaved stereo float frames from
  // `source` into `out` and returns the bytes written (0 without a source).
  // When the decode ring has not caught up, the block ends in the decay of
  // the last frame played, the frames missed are played once they are there
  // (never repeated, never skipped) and the starvation is counted and
  // reported. Mixing thread; never locks, waits or allocates.
  int process(FrameSource* source, float* out, int lengthBytes) DJ_NONBLOCKING;

  // The frame the listener hears next: a pending seek's target, else the
  // position published by the last process() call. Exact while paused.
  int64_t getPositionFrames() const DJ_NONBLOCKING;
  double getPositionSeconds() const;

  // Transport. A seek is taken up by the next block that plays; it clears
  // the end flag.
  void seek(int64_t frame);
  int64_t pendingSeek() const { return m_pendingSeek.load(std::memory_order_acquire); }
  bool endReached() const { return m_endFlag.load(std::memory_order_acquire); }
  void setRate(double rate) { m_rate.store(rate, std::memory_order_relaxed); }
  double rate() const { return m_rate.load(std::memory_order_relaxed); }
  void setReverse(bool on) { m_reverse.store(on, std::memory_order_relaxed); }
  bool isReverse() const { return m_reverse.load(std::memory_order_relaxed); }

  // Speed and key. The sample-rate ratio is limited to -2..2.
  void setSampleRateRatio(double ratio);
  double sampleRateRatio() const { return m_sampleRateRatio.load(std::memory_order_relaxed); }
  // Engine thread; with a stretcher factory, a tempo the stretcher in use
  // cannot take without allocating gets a stretcher of its own, made here
  // and swapped in like a new key's (until then the last tempo served
  // plays on).
  void setTempoRatio(double ratio);
  double tempoRatio() const { return m_tempoRatio.load(std::memory_order_relaxed); }
  // Engine thread; with a stretcher factory it also makes the stretcher for
  // the new key (3-5 ms of processor time, bench_dsp's BM_StretcherMade)
  // and hands it to the mixing thread.
  void setKeyRatio(double ratio);
  double keyRatio() const { return m_keyRatio.load(std::memory_order_relaxed); }

  // Scratching.
  void startScratch();
  void stopScratch();
  bool isScratching() const { return m_scratching.load(std::memory_order_relaxed); }
  void setScratchTarget(double seconds);
  // Seconds; NaN outside a scratch.
  double scratchTarget() const {
    return m_scratchTarget.load(std::memory_order_relaxed) / sampleRate();
  }
  // Called on each tick of the scratch control: the target's speed in
  // frames per second (the sample rate outside a scratch).
  void measureScratchSpeed();
  double targetSpeed() const { return m_targetSpeed; }

  // The deck's loop record; the scratcher plays the loop while it holds it.
  // The record must outlive its use (clearLoop() before it goes).
  void setLoop(LoopRecord* loop);
  void clearLoop() { setLoop(nullptr); }
  bool hasLoop() const { return m_loop.load(std::memory_order_acquire) != nullptr; }

  // Markers, numbered from 1; a removed marker's number goes to the next
  // one added. At most kMaxMarkers at once (0 beyond).
  static constexpr int kMaxMarkers = 64;
  int addMarker(int type, int64_t position);
  void removeMarker(int id);

  // The beat grid: the first beat and the beat length come from the first
  // beat of `results`. Without beats, only a new rate rescales the length.
  void setBeatInfo(const AUDIOBPMResults& results, double sampleRate);
  void setBeatReceiver(IBeatNotify* receiver) { m_beatReceiver = receiver; }

  // Kinds of the reports posted to the sound layer's queue for the report
  // target: a marker fired (value: its id), a beat crossed (value: the beat
  // index, -1 off the grid; number: its time).
  static constexpr uint32_t kReportMarker = 1;
  static constexpr uint32_t kReportBeat = 2;
  // The decoder had not caught up (value: the starvations so far).
  static constexpr uint32_t kReportStarved = 4;
  // Where reports go from now on; null: the scratcher's own queue. Set it
  // before the mixing thread calls process().
  void setReportTarget(void* target) { m_reportTarget.store(target, std::memory_order_release); }

  // Hands the markers fired and the beats crossed since the last call to
  // syncSignal() and the beat receiver, in order. Engine thread. Returns
  // how many it delivered.
  int deliverReports();
  // Reports the mixing thread had to drop because nobody drained them.
  size_t droppedReports() const {
    return m_reports.dropped() + m_droppedPosts.load(std::memory_order_relaxed);
  }

  // Blocks that found the decode ring behind (their rest decayed to
  // silence).
  long long starvations() const { return m_starvations.load(std::memory_order_relaxed); }

  // Blocks whose stretch or pitch the stretcher refused (the previous ratios
  // stayed).
  long long ratioRefusals() const { return m_ratioRefusals.load(std::memory_order_relaxed); }
  // Stretchers made for a new key that the mixing thread has taken.
  long long stretcherSwaps() const { return m_stretcherSwaps.load(std::memory_order_relaxed); }
  // Stretcher restarts whose start-up was spread over several callbacks.
  long long spreadRestarts() const { return m_spreadRestarts.load(std::memory_order_relaxed); }
  // Frees the stretcher the mixing thread put aside after a swap; engine
  // thread (a new key and the destructor call it too).
  void collectRetiredStretcher();

  // The clock of beat times, seconds; dj::common::seconds_since_start
  // unless a test sets another.
  void setClock(Clock clock) { m_clock = clock; }

  // The 6-point, 5th-order polynomial interpolator for 32-times oversampled
  // input (z-form), at fraction t (0 <= t < 1) between y[2] and y[3]; `y`
  // holds six samples `stride` floats apart.
  static float interpolate(const float* y, int stride, double t);
  // The stereo frame at fractional position x of `stereo` (interleaved):
  // interpolated between frames floor(x) and floor(x) + 1 from the frames
  // floor(x) - 2 to floor(x) + 3, which must exist.
  static void interpolateFrame(const float* stereo, double x, float* frame);

 signals:
  void syncSignal(int markerId);

 private:
  enum class Path { Fresh, Stretch, Bypass, Scratch };

  // Written by the engine thread before the count (or, for a reused slot,
  // the type) that publishes it; each use of a slot has its own
  // generation. `firedGeneration` is the mixing thread's.
  struct Marker {
    std::atomic<int> type{-1};
    std::atomic<int64_t> position{0};
    std::atomic<uint32_t> generation{0};
    uint32_t firedGeneration = 0;
  };
  struct Report {
    enum Kind { MarkerFired, BeatCrossed, Starved } kind = MarkerFired;
    long long value = 0;  // marker id or beat index
    double time = 0.0;
  };
  struct LoopCopy {
    bool valid = false;
    bool wrap = false;
    int64_t start = -1;
    int64_t end = -1;
  };
  struct BeatGrid {
    double rate = 44100.0;
    double firstBeat = -1.0;
    double length = 29400.0;
  };

  // Mixing-thread helpers.
  int pausedBlock(float* out, int frames);
  int stretchPath(FrameSource* source, float* out, int frames, double speed);
  int resampledFrames(FrameSource* source, float* out, int frames, double step, bool bypass,
                      int direction, double stretch, double pitch);
  bool refillTape(FrameSource* source, bool bypass, int direction, double stretch, double pitch);
  bool takeNextStretcher();
  void prepareStretcher(double pitch, double stretch);
  double stretchForTempo() const;
  int scratchPath(FrameSource* source, float* out, int frames, double speed);
  void resync(FrameSource* source, int64_t position, bool fade, int direction);
  bool renderBlock(FrameSource* source, bool bypass, int direction, double stretch, double pitch);
  void applyRatios(bool bypass, double stretch, double pitch);
  const float* const* planarInput(int frames);
  int stretchedFrames(FrameSource* source, float* out, int frames, double step, bool bypass,
                      int direction, double stretch, double pitch);
  void beginPlain(Path path, int direction);
  bool warmStep(FrameSource* source, int direction, double stretch, double pitch);
  int plainPath(FrameSource* source, float* out, int frames, double step, int direction,
                double stretch, double pitch);
  int64_t readForward(FrameSource* source, int frames);
  int64_t readBackward(FrameSource* source, int frames);
  int64_t readSome(FrameSource* source, float* stereo, int64_t frames);
  int starved(float* out, int written, int frames);
  bool frameAt(FrameSource* source, double x, float* frame);
  void checkMarkers(FrameSource* source, int direction);
  void copyLoop();
  void copyBeatInfo();
  void heartbeat(FrameSource* source, double now);
  int finishBlock(FrameSource* source, float* out, int written);
  void applyFade(float* out, int frames);
  void publishPosition(FrameSource* source);
  void reportBeatCrossing(double now);
  void post(const Report& report);

  // Engine-written, mixing-read.
  std::atomic<double> m_rate{0.0};
  std::atomic<double> m_sampleRateRatio{1.0};
  std::atomic<double> m_tempoRatio{1.0};
  std::atomic<double> m_keyRatio{1.0};
  std::atomic<bool> m_reverse{false};
  std::atomic<bool> m_scratching{false};
  std::atomic<double> m_scratchTarget;
  std::atomic<int64_t> m_pendingSeek{-1};
  std::atomic<double> m_sampleRate{44100.0};
  std::atomic<LoopRecord*> m_loop{nullptr};
  std::atomic<bool> m_loopChanged{false};

  // Mixing-written, engine-read.
  std::atomic<double> m_heard{0.0};
  std::atomic<bool> m_endFlag{false};
  std::atomic<long long> m_ratioRefusals{0};
  std::atomic<long long> m_stretcherSwaps{0};
  std::atomic<long long> m_spreadRestarts{0};

  // Stretchers for a new key: made by the engine thread, taken by the
  // mixing thread, which hands the one it replaced back for freeing. The
  // mixing thread takes the next only when the retired slot is empty.
  StretcherFactory m_stretcherFactory;
  double m_preparedPitch = 1.0;  // engine thread: pitch of the newest stretcher made
  // Engine thread: the newest stretcher made; only the engine frees one, and
  // never the newest.
  const dsp::TimeStretcher* m_prepared = nullptr;
  bool m_keyBySwap = false;  // set with the factory, before the mixing thread runs
  std::atomic<dsp::TimeStretcher*> m_nextStretcher{nullptr};
  std::atomic<dsp::TimeStretcher*> m_retiredStretcher{nullptr};
  std::atomic<long long> m_starvations{0};

  // Engine-thread scratch speed measure.
  double m_targetSpeed = 44100.0;
  double m_previousTarget;
  double m_lastTargetTime = 0.0;

  // Serialises the engine side's writers of markers and the beat grid; the
  // mixing thread never takes it.
  std::mutex m_writeMutex;
  // Markers: a slot is filled before the count that publishes it.
  std::array<Marker, kMaxMarkers> m_markers;
  std::atomic<int> m_markerCount{0};

  // Beat grid: the engine thread's, published through the atomics below
  // under an odd-while-writing sequence; the mixing thread keeps a copy.
  BeatGrid m_beat;
  std::atomic<uint64_t> m_beatSequence{0};
  std::atomic<double> m_beatRate{44100.0};
  std::atomic<double> m_firstBeat{-1.0};
  std::atomic<double> m_beatLength{29400.0};
  IBeatNotify* m_beatReceiver = nullptr;

  SpscQueue<Report> m_reports{256};
  std::atomic<void*> m_reportTarget{nullptr};
  std::atomic<size_t> m_droppedPosts{0};
  Clock m_clock;

  // Mixing-thread state.
  std::unique_ptr<dsp::TimeStretcher> m_stretcher;
  int m_maxInputFrames = 65536;
  std::vector<float> m_readBuffer;  // interleaved stereo, m_maxInputFrames
  std::vector<float> m_planar;      // two planes of m_maxInputFrames
  std::array<const float*, 2> m_planarPointers{};
  std::array<std::vector<float>, 2> m_outPlanes;
  std::vector<float> m_blockOut;  // one interleaved output block
  RingBuffer m_outputRing{kOutputRingBytes};
  Path m_path = Path::Fresh;
  int m_direction = 1;
  int64_t m_readPosition = 0;      // stretch path: the next frame read
  double m_scratchPosition = 0.0;  // scratch path: the fractional position
  double m_framesFed = 0.0;        // input given since the last reset
  double m_bypassRendered = 0.0;
  double m_stretch = 1.0;
  double m_pitch = 1.0;
  // The rate change: frames of the stretch path's output around the
  // fractional position of the next frame out (which has two frames before
  // it and three after it in the tape).
  static constexpr int kTapeFrames = 1024;
  bool m_resampled = false;
  std::array<float, kTapeFrames * 2> m_tape{};
  int m_tapeFrames = 0;
  double m_tapePosition = 0.0;
  // A restart of the stretcher (a seek, a cue jump, the end of a scratch, a
  // new key) spreads its start-up over the following callbacks: meanwhile
  // the track plays through the interpolator at the stretched speed (its
  // pitch moves with the tempo), the stretched signal catches up with it
  // frame for frame, and a cross-fade of kCrossFadeFrames hands over.
  static constexpr int kCrossFadeFrames = 256;
  static constexpr int kPieceFrames = 256;
  bool m_plain = false;
  double m_plainPosition = 0.0;     // the next frame the interpolator plays
  long long m_plainFrames = 0;      // frames out since the restart
  long long m_stretchedFrames = 0;  // of them, those the stretcher has made
  int m_crossFaded = 0;
  std::array<float, kPieceFrames * 2> m_plainPiece{};
  std::array<float, kPieceFrames * 4> m_discard{};  // two pieces
  LoopCopy m_loopCopy;
  float m_held[2] = {0.0f, 0.0f};
  float m_fadeFrom[2] = {0.0f, 0.0f};
  int m_fadeCounter = 0;
  std::array<double, kSmoothingFrames> m_history{};
  double m_smoothingSum = 0.0;
  int m_smoothingIndex = 0;
  // Scratch-path frames read from the source around the position.
  static constexpr int kCacheFrames = 256;
  std::array<float, kCacheFrames * 2> m_cache{};
  int64_t m_cacheStart = 0;
  int64_t m_cacheFrames = 0;
  // Beat grid copy and crossing state.
  double m_rtBeatRate = 44100.0;
  double m_rtFirstBeat = -1.0;
  double m_rtBeatLength = 29400.0;
  double m_previousBlockPosition = -1.0;
  double m_lastBeatTime = 0.0;
};

}  // namespace dj::audio
