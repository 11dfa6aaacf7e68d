#pragma once

#include <memory>

namespace dj::dsp {

// A real-time time-stretcher and pitch-shifter that works in fixed output blocks.
//
// Units: audio is planar 32-bit float, one array per channel; a frame is one
// sample of every channel. `stretch` is output duration / input duration (0.5
// plays twice as fast, 2 half as fast); `pitch` is the frequency factor (2 is
// an octave up) and is independent of the stretch.
//
// The model a player drives, once per output block:
//   n = framesNeeded();                    // may be 0
//   read n input frames;
//   process(input, n, output);             // always yields blockFrames() frames
// The heard input position is then
//   (input frames given since reset()) - latencyFrames()
// which is the same as renderedInputFrames() counted from the reset point.
//
// The first block after reset() starts exactly at the first input frame given
// after it: the instance's own start-up delay is absorbed by asking for more
// input at first, never by emitting silence. Bypassing the instance (both
// ratios exactly 1) is the player's job; to hand over without a jump it plays
// on from renderedInputFrames() and, coming back, calls reset() at its read
// position.
//
// Threading: one thread at a time. framesNeeded(), process(), reset(), a
// stretch change the instance serves and the queries are real-time safe (no
// allocation, lock or I/O once constructed). A player that changes key, or
// moves the stretch out of the instance's band, makes another instance off
// the audio thread and swaps it in.
class TimeStretcher {
 public:
  // Limits of setStretchPitch(); values outside are refused.
  static constexpr double kMinStretch = 0.1;
  static constexpr double kMaxStretch = 10.0;
  static constexpr double kMinPitch = 0.25;
  static constexpr double kMaxPitch = 4.0;
  // The output block of instances made by create().
  static constexpr int kDefaultBlockFrames = 128;

  virtual ~TimeStretcher() = default;

  // The Rubber Band implementation (real-time, R2 engine), made for `pitch`
  // (clamped to the limits): its resets and stretch changes never allocate.
  // Null when the arguments are unusable (channels outside 1..8, sample rate
  // not positive). Takes milliseconds: never on an audio thread.
  static std::unique_ptr<TimeStretcher> create(int channels, double sampleRate,
                                               int blockFrames = kDefaultBlockFrames,
                                               double pitch = 1.0);

  virtual int channels() const = 0;
  // Output frames of every process() call.
  virtual int blockFrames() const = 0;

  // Forgets all input and output; stretch and pitch stay.
  virtual void reset() = 0;

  // Returns false and keeps the previous ratios when a value is not finite or
  // lies outside the limits above, or when serves() is false for them. Takes
  // effect from the next block. Real-time safe.
  virtual bool setStretchPitch(double stretch, double pitch) = 0;
  // Whether setStretchPitch() can take these ratios without allocating. An
  // instance may serve only a band of stretch x pitch; a player that needs
  // ratios outside it makes another instance off the audio thread. Reads
  // only what construction fixed, so any thread may ask.
  virtual bool serves(double stretch, double pitch) const {
    return stretch >= kMinStretch && stretch <= kMaxStretch && pitch >= kMinPitch &&
           pitch <= kMaxPitch;
  }
  // Off the audio thread: sets the ratios even where serves() is false,
  // moving the instance to their band (which may allocate).
  virtual bool prepareStretchPitch(double stretch, double pitch) {
    return setStretchPitch(stretch, pitch);
  }
  virtual double stretch() const = 0;
  virtual double pitch() const = 0;

  // Input frames the next process() call must be given (0 when the instance
  // still holds a block of output). Never above maxFramesNeeded(); where
  // stretch x pitch falls below kMinStretch a start may need more, and its
  // first blocks are then partly silent.
  virtual int framesNeeded() const = 0;
  // The most input frames framesNeeded() can ask for: size input buffers
  // with it.
  virtual int maxFramesNeeded() const = 0;

  // Takes `inputFrames` planar frames (must equal framesNeeded(); `input` may
  // be null when it is 0) and writes exactly blockFrames() planar frames to
  // `output`. Returns 0 on success, -1 when inputFrames is not what was
  // asked (nothing is consumed, the output is silence).
  virtual int process(const float* const* input, int inputFrames, float* const* output) = 0;

  // Periods. A player that calls process() several times per audio
  // callback calls beginPeriod() at the start of each callback: the work an
  // instance may do ahead of need (output beyond the block asked for) is
  // then held to one share per callback, not one per process() call, so
  // that a callback with several blocks costs no more than the blocks
  // themselves need. The output is the same. Real-time safe.
  virtual void beginPeriod() {}
  // The same, for a player among others in one process (the decks): the
  // callback's time (seconds, any steady clock the players share) and the
  // period's length. Instances whose periods begin within half a period of
  // each other are in one callback and share its budget: work ahead of
  // need is done in a callback in which no other instance works or must
  // work, so that two stretchers' work falls in one callback only where
  // both need it for the block. The output is the same. Real-time safe.
  virtual void beginPeriodAt(double seconds, double periodSeconds) {
    (void)seconds;
    (void)periodSeconds;
    beginPeriod();
  }

  // Start-up in steps. After reset() the first process() call does the
  // instance's whole start-up at once, which may cost many blocks' work. A
  // player that cannot afford that in one audio callback calls warmUp()
  // instead, once per callback while needsWarmUp() holds, handing it
  // warmUpFramesNeeded() input frames (the input process() would have read
  // next, from the reset point on) and playing something else meanwhile.
  // Each call does a bounded share of the start-up; process() then goes on
  // from there and its first block still begins at the first input frame.
  // Real-time safe. Instances without a costly start never need it.
  virtual bool needsWarmUp() const { return false; }
  virtual int warmUpFramesNeeded() const { return 0; }
  // Returns false, consuming nothing, when `inputFrames` is not what was
  // asked (or `input` is null with frames asked).
  virtual bool warmUp(const float* const* input, int inputFrames) {
    (void)input;
    return inputFrames == 0;
  }

  // Input frames whose sound has left through process() since reset(): the
  // input position the listener hears, counted from the reset point.
  virtual double renderedInputFrames() const = 0;
  // Input frames given since reset() that have not been heard yet: the
  // instance's read-ahead, and what it still holds for output once the
  // player has no more input (it then feeds silence until its own input
  // count has been rendered).
  virtual double latencyFrames() const = 0;
};

}  // namespace dj::dsp
