#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/effects/iaudioeffect.h"
#include "platform/realtime/nonblocking.h"

class QDomElement;

namespace dj::audio {

class ZPFilterBase;

// An effect made of an ordered chain of filters, run as one DSP hook on a
// deck's or an output's channel.
//
// The hook turns the interleaved block into planar channel blocks, runs the
// chain on them, moves the six knobs toward their targets (while smoothing
// runs: a step per frame, taken once per piece of 32 frames) and
// cross-fades between the dry and the processed signal when the effect is
// switched on or off. Off and faded out, it leaves the channel's data
// untouched.
//
// Masters and mirrors. The presets are masters, never attached; a deck runs
// a mirror: a second effect holding clones of the master's filters, which
// follows every structural change of the master through the notify signals.
// Mirrors are built and kept in their master's thread, so they follow
// synchronously.
//
// Controlling thread. The thread that attaches an effect (a deck's engine
// thread for its mirrors) is the only one that hooks, unhooks and times it.
// A master's priority and transition times reach its mirrors in the
// master's thread; a mirror stores them and raises a request flag, and its
// controlling thread re-hooks it and recomputes its fade steps in
// applyRequests (also done by attach and updateSampleRate). A master is
// controlled by the thread that edits it and applies its own requests.
//
// Memory. The filters an effect builds (from its description, or as a
// mirror's clones) are made dormant: an effect that is never switched on
// (most of the list, in both banks of every deck) holds no delay lines or
// buffers, nor the hook's planar scratch. They are made, in the
// controlling thread, when the effect is first switched on or becomes
// always on, before the mixing thread can run it, and kept until the
// effect is freed.
//
// Threads. effectDspProc runs on the mixing thread: no lock, no allocation,
// no signal. It walks an immutable snapshot of the chain read through an
// atomic pointer; addFilter, removeFilter and swapFilters publish a new
// snapshot and free the old one and any removed filter only after every
// render that may still use them has ended. Knob targets, ranges, flags,
// steps and times are atomics. The mutex serialises control threads.
class CAudioEffectZPEffect : public IAudioEffect {
  Q_OBJECT
 public:
  static constexpr int kKnobs = 6;

  // A master.
  explicit CAudioEffectZPEffect(int priority);
  // A mirror of `master`, with clones of its filters.
  CAudioEffectZPEffect(const CAudioEffectZPEffect& master, int priority);
  ~CAudioEffectZPEffect() override;

  // Owners free a hooked effect this way, not with delete: unhooks it and
  // frees it at once or, when a render stalled inside the effect outlasted
  // the unhooking's wait, once that render has returned.
  static void dispose(CAudioEffectZPEffect* effect);
  struct Disposer {
    void operator()(CAudioEffectZPEffect* effect) const { dispose(effect); }
  };

  // Reads the channel's channel count and rate: the filters are re-made for
  // that many channels and the fades timed at that rate.
  void attach(uint32_t channel) override;
  bool setActive(bool on, int priority) override;
  QString getName() override;
  int getParamCount() override;
  QString getParamName(int index) override;
  float getParamMin(int index) override;
  float getParamMax(int index) override;
  float getParamDefault(int index) override;
  // Non-finite values and indexes outside 0..5 are ignored.
  void setParam(int index, float value) override;
  void setParamRange(int which, int index, float value) override;
  void resetParams() override;
  bool hasEditor() override;
  bool updateSampleRate(int rate) override;
  virtual void setName(const QString& name);
  // Controlling thread: takes the priority and transition times that the
  // master passed on since the last call (re-hooks at a new priority,
  // recomputes the fade steps). Cheap when nothing is pending.
  void applyRequests();

  // The target of knob `index`, 0 outside 0..5.
  float getParam(int index) const;
  bool isAllwayEnabled() const { return m_always.load(std::memory_order_relaxed); }
  bool isHidden() const { return m_hidden.load(std::memory_order_relaxed); }
  int getOnTransitionTime() const { return m_onTime.load(std::memory_order_relaxed); }
  int getOffTransitionTime() const { return m_offTime.load(std::memory_order_relaxed); }
  bool isSmoothingEnabled() const { return m_smoothing.load(std::memory_order_relaxed); }
  double getSmoothFactor() const { return m_smoothFactor.load(std::memory_order_relaxed); }
  bool isActive() const { return m_active.load(std::memory_order_relaxed); }
  bool isMirror() const { return m_mirror; }
  // Whether the hook's scratch is made (once the effect may run).
  bool hasScratch() const;
  int instanceId() const { return m_instanceId; }
  // The priority asked for last (a mirror takes it into the channel's hook
  // order at its controlling thread's next applyRequests).
  int priority() const { return m_priority.load(std::memory_order_relaxed); }
  uint32_t channel() const { return m_channel; }
  // The channels the hook processes (those of the attached channel).
  int channelCount() const { return m_channels; }
  // A copy of the chain, in order (the effect keeps owning the filters).
  QList<ZPFilterBase*> filters() const;
  // The owning deck's tempo, handed to every filter.
  void setBpmSource(const std::atomic<double>* bpm);
  // Marks a limiter: the effect and its Dynamics filters (those added later
  // too) process only while the general limiter option is on. Off, the
  // effect fades out and then leaves the channel's data untouched.
  void setFollowsLimiterOption(bool follows);
  bool followsLimiterOption() const { return m_followsLimiter.load(std::memory_order_relaxed); }
  // Whether the always flag switches this effect on. A deck holds a mirror
  // of every effect in each of its two banks; only the first bank's runs an
  // always-on effect, so the deck applies it once, not once per bank.
  void setRunsWhenAlways(bool runs);
  bool runsWhenAlways() const { return m_runsWhenAlways.load(std::memory_order_relaxed); }

  // Fills an empty effect from an "effect" element: its attributes, then
  // one filter per child element whose name the factory knows. Does nothing
  // when the effect has filters.
  void loadFromXml(const QDomElement& element, bool withEditor);
  // Updates the effect in place from an element with at most as many
  // filters: filter i takes child element i; filters beyond them are
  // skipped. False (nothing changed) when the element has more filters.
  bool reloadFromXml(const QDomElement& element, bool withEditor);
  // Appends an "effect" element describing this effect to `parent`.
  void saveToXml(QDomElement& parent) const;

  // The sound layer's DSP hook; `user` is the effect. Mixing thread.
  static void effectDspProc(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                            void* user) noexcept DJ_NONBLOCKING;

 signals:
  void notifyAddFilter(ZPFilterBase* filter);
  void notifyRemoveFilter(int index);
  void notifySwapFilters(int a, int b);
  void notifySetAllwayEnabled(bool on);
  void notifySetHidden(bool hidden);
  void notifySetPriority(int priority);
  void notifySetOnTransitionTime(int ms);
  void notifySetOffTransitionTime(int ms);
  void notifySetSmoothingEnabled(bool on);
  void notifySetSmoothFactor(float factor);

 public slots:
  // Appends a filter (a mirror appends a clone of it) and takes ownership;
  // a filter already in the chain is refused before anything is notified.
  bool addFilter(ZPFilterBase* filter);
  // False for an index outside the chain.
  bool removeFilter(int index);
  bool swapFilters(int a, int b);
  void setAllwayEnabled(bool on);
  void setHidden(bool hidden);
  void setSmoothingEnabled(bool on);
  void setSmoothFactor(float factor);
  void setPriority(int priority);
  // A negative time is ignored (0 switches at once).
  void setOnTransitionTime(int ms);
  void setOffTransitionTime(int ms);

 private:
  struct Chain {
    std::vector<ZPFilterBase*> filters;
  };

  void readAttributes(const QDomElement& element);
  void run(float* buffer, uint32_t length) noexcept DJ_NONBLOCKING;
  void runChain(const Chain& chain, int frames) noexcept DJ_NONBLOCKING;
  void applyKnobToChain(const Chain& chain, int knob, double value) noexcept DJ_NONBLOCKING;
  // Moves every knob `frames` steps toward its target (smoothing) and
  // applies the knobs that changed; true while a knob is still a step or
  // more away from its target.
  bool stepKnobs(const Chain& chain, double step, uint32_t frames) noexcept DJ_NONBLOCKING;
  // Writes frames of the processed signal back, advancing the fade per
  // frame; returns false once a fade-out has ended (the rest stays dry).
  bool mixBack(const Chain& chain, float* block, int frames, bool on) noexcept DJ_NONBLOCKING;

  double stepFor(int ms) const;
  void recomputeSteps();
  // Switched on, or always on where it runs always.
  bool mayRun() const;
  // The caller holds the mutex.
  void allocateScratch(int channels);
  void releaseScratch();
  // Control thread, before the mixing thread may run the chain: makes every
  // filter's working memory (once).
  void prepareFilters();
  // Relinks the filters and publishes a new snapshot; the caller holds the mutex.
  void publishChain();
  void hook();
  void unhook();
  // Raises request flags; a master applies them at once.
  void request(unsigned what);

  static constexpr unsigned kRequestSteps = 1;
  static constexpr unsigned kRequestPriority = 2;

  QString m_name;
  std::atomic<int> m_priority;
  int m_hookedPriority = 0;  // controlling thread
  std::atomic<unsigned> m_requests{0};
  std::atomic<bool> m_always{true};
  std::atomic<bool> m_hidden{false};
  std::atomic<bool> m_active{false};
  double m_gain = 0.0;  // mixing thread: 0 dry .. 1 processed
  std::atomic<bool> m_smoothing{true};
  std::atomic<double> m_smoothFactor{0.0};
  std::atomic<double> m_smoothStep{0.01};
  // Written by the controlling thread; read too by the thread that first
  // switches the effect on, which makes the scratch.
  std::atomic<double> m_sampleRate{44100.0};
  std::atomic<double> m_onStep{0.0};
  std::atomic<double> m_offStep{0.0};
  std::atomic<int> m_onTime{1000};
  std::atomic<int> m_offTime{1000};
  uint32_t m_dsp = 0;      // controlling thread
  uint32_t m_channel = 0;  // controlling thread
  std::atomic<double> m_targets[kKnobs];
  std::atomic<double> m_current[kKnobs];  // written by the mixing thread
  std::atomic<double> m_minima[kKnobs];
  std::atomic<double> m_maxima[kKnobs];
  std::atomic<double> m_defaults[kKnobs];
  std::vector<ZPFilterBase*> m_filters;  // control threads, under m_mutex
  std::atomic<const Chain*> m_chain{nullptr};
  // Planar scratch of the mixing thread: m_scratchFrames frames per channel.
  // Under m_mutex; the hook uses it once m_scratchMade is set.
  std::unique_ptr<float[]> m_scratch;
  std::atomic<bool> m_scratchMade{false};
  uint32_t m_scratchFrames = 0;
  int m_scratchChannels = 0;
  int m_channels = 2;
  bool m_mirror = false;
  int m_instanceId = 0;
  mutable QMutex m_mutex;
  bool m_withEditor = false;
  // Set once the effect may run (switched on, or always on where it runs
  // always): its filters were made dormant and hold their working memory
  // from then on, as do filters added later. Under m_mutex.
  bool m_prepared = false;
  std::atomic<bool> m_followsLimiter{false};
  std::atomic<bool> m_runsWhenAlways{true};
  const std::atomic<double>* m_bpm = nullptr;
};

}  // namespace dj::audio
