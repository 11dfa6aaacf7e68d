#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "platform/realtime/nonblocking.h"

namespace dj::dsp {

// Result codes of every effect-kit call.
enum KitResult : int {
  kKitOk = 0,
  kKitOutOfRange = 2,        // a parameter or setting outside its range; the old value stays
  kKitNoMemory = 1000001,    // the instance could not be made
  kKitNoInstance = 5000002,  // no instance to work on
  kKitNothingToDestroy = 5000003,
};

// One audio effect on planar float blocks: the common body of our own
// effect kits (parametric EQ, dynamics, bit crusher, and the modulation,
// delay and reverb kits).
//
// Threads: the mixing thread calls process() and resetNow(); any other
// thread may call setParam(), setBypass(), requestReset() and the getters at
// the same time. Parameters are atomics: a change is taken at the start of
// the next process() call, where the kit recomputes what depends on it
// (update()). Kits glide gains and mixes over at least kGlideFrames frames
// so that a change never steps the signal.
//
// Parameters are numbered from 0; each has a closed range and setParam()
// refuses values outside it (or not finite) with kKitOutOfRange, keeping the
// old value. Stored state below kTiny is flushed to zero so that silence
// never reaches subnormal numbers.
class EffectKit {
 public:
  struct ParamRange {
    float min;
    float max;
    float initial;
  };
  static constexpr int kMaxChannels = 32;
  static constexpr int kGlideFrames = 64;
  static constexpr double kTiny = 1e-20;

  virtual ~EffectKit();
  EffectKit(const EffectKit&) = delete;
  EffectKit& operator=(const EffectKit&) = delete;

  float sampleRate() const { return m_sampleRate; }
  int channels() const { return m_channels; }
  int paramCount() const { return static_cast<int>(m_ranges.size()); }
  ParamRange paramRange(int index) const;

  // Mixing thread: processes `frames` frames of channels() planar blocks;
  // in and out may be the same blocks (in place). Bypassed, out is a
  // bit-exact copy of in.
  int process(const float* const* in, float* const* out, int frames) noexcept DJ_NONBLOCKING;

  int setParam(int index, float value) noexcept DJ_NONBLOCKING;
  // The value last accepted; 0 for an index outside the table.
  float getParam(int index) const noexcept DJ_NONBLOCKING;

  int setBypass(bool bypassed) noexcept DJ_NONBLOCKING;
  bool isBypassed() const noexcept DJ_NONBLOCKING;

  // Any thread: the next process() starts from silence (delay lines,
  // filter states, envelopes cleared).
  void requestReset() noexcept DJ_NONBLOCKING;
  // Mixing thread: clears the state now.
  void resetNow() noexcept DJ_NONBLOCKING;

  // Copies every parameter and setting of `other` (a kit of the same kind at
  // another rate or channel count). Control thread, before the kit runs.
  virtual void copySettingsFrom(const EffectKit& other);

  // Working memory. A kit made inside a EffectKitFactory::Dormant scope
  // holds no delay lines or buffers yet and passes its input through, as
  // bypassed, until prepare() has made them; a kit made otherwise holds
  // them from the start. Control thread: makes them (every page written, so
  // the mixing thread never allocates or faults on them); false when they
  // could not be made. The kit's settings work either way.
  bool prepare();
  bool isPrepared() const noexcept DJ_NONBLOCKING {
    return m_prepared.load(std::memory_order_acquire);
  }

  static float flushTiny(float x) { return (x > -kTiny && x < kTiny) ? 0.0f : x; }
  static double flushTiny(double x) { return (x > -kTiny && x < kTiny) ? 0.0 : x; }

 protected:
  EffectKit(float sampleRate, int channels, std::span<const ParamRange> ranges);

  // Subclasses that keep settings of their own (a mode, a type) call this
  // when one changes so that update() runs at the next block.
  void markChanged() noexcept DJ_NONBLOCKING { m_serial.fetch_add(1, std::memory_order_release); }
  float param(int index) const noexcept DJ_NONBLOCKING {
    return m_values[static_cast<size_t>(index)].load(std::memory_order_relaxed);
  }

  // Mixing thread: parameters or settings changed since the last block (also
  // called before the first block).
  virtual void update() noexcept DJ_NONBLOCKING = 0;
  // Mixing thread: the effect itself, never bypassed here; returns a result
  // code (kKitOk).
  virtual int render(const float* const* in, float* const* out,
                     int frames) noexcept DJ_NONBLOCKING = 0;
  // Mixing thread: forget the signal (filter states, delay lines, envelopes).
  // Only called once the kit is prepared.
  virtual void clear() noexcept DJ_NONBLOCKING = 0;
  // Control thread, once, from prepare(): makes the kit's zeroed working
  // memory; kits without any keep this.
  virtual bool makeStorage() { return true; }

 private:
  const float m_sampleRate;
  const int m_channels;
  std::vector<ParamRange> m_ranges;
  std::unique_ptr<std::atomic<float>[]> m_values;
  std::atomic<uint64_t> m_serial{1};
  uint64_t m_seenSerial = 0;  // mixing thread
  std::atomic<bool> m_bypassed{false};
  std::atomic<bool> m_resetRequested{false};
  std::atomic<bool> m_prepared{false};
};

// Makes kits. A kit needs a positive finite rate and 1 to kMaxChannels
// channels (kKitOutOfRange otherwise). Tests make creation fail with
// failCreations(), to see how owners keep their old instance.
class EffectKitFactory {
 public:
  template <class Kit, class... Args>
  static std::unique_ptr<Kit> create(int* result, float sampleRate, int channels, Args&&... args) {
    const int check = admit(sampleRate, channels);
    if (result) *result = check;
    if (check != kKitOk) return nullptr;
    std::unique_ptr<Kit> kit(new Kit(sampleRate, channels, std::forward<Args>(args)...));
    if (!dormant() && !kit->prepare()) {
      if (result) *result = kKitNoMemory;
      return nullptr;
    }
    return kit;
  }
  // Every creation from now on fails with `code` (kKitOk: they work again).
  static void failCreations(int code);

  // While one lives, kits made on this thread are made dormant: without
  // their working memory, which EffectKit::prepare() makes when the kit is
  // to run. Scopes nest.
  class Dormant {
   public:
    Dormant();
    ~Dormant();
    Dormant(const Dormant&) = delete;
    Dormant& operator=(const Dormant&) = delete;

   private:
    bool m_outer;
  };
  static bool dormant();

 private:
  static int admit(float sampleRate, int channels);
};

}  // namespace dj::dsp
