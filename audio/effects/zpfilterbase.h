#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

#include "platform/realtime/nonblocking.h"

class QDomElement;
class QWidget;

namespace dj::audio {

// One processing stage of an effect chain (CAudioEffectZPEffect): a thin
// wrapper around one DSP object, with a knob mapping by which the effect's
// knobs drive the filter's parameters through a three-point curve.
//
// Threads. The mixing thread runs processStage(), applyKnobStage() (and so
// applyMapping(), setParam(), getParam()) and clearStageState(); none of
// them locks or allocates. Everything else runs on control threads (the
// engine thread, the GUI thread). The knob mapping is one atomic bit mask
// per knob, so it is read and written without a lock.
//
// process(), applyKnob() and clearState() follow the `next` links, as a
// chain of filters is walked outside an effect; a running effect walks an
// immutable snapshot of its chain instead and calls the *Stage functions
// of each filter in turn.
class ZPFilterBase : public QObject {
  Q_OBJECT
 public:
  // Factory types, in the factory's order.
  enum Type {
    TypeBitCrush = 0,
    TypeChorusFlanger = 1,
    TypeDelay = 2,
    TypeDynamics = 3,
    TypeParamEQ = 4,
    TypePhaser = 5,
    TypeResonance = 6,
    TypeReverb = 7,
    TypeAGC = 8,
  };
  // Knob numbers run from 1 to kKnobCount (an effect drives 1 to 6);
  // parameter numbers from 1 to kMaxParams.
  static constexpr int kKnobCount = 7;
  static constexpr int kMaxParams = 64;

  ZPFilterBase(float sampleRate, int channels);
  ~ZPFilterBase() override;

  // ---- the filter's operations ----
  // Processes this filter, then, when it succeeded, its successor; returns
  // the status. in and out may be the same channel blocks.
  virtual int process(float** in, float** out, int frames) noexcept DJ_NONBLOCKING;
  virtual float getParam(int index) noexcept DJ_NONBLOCKING = 0;
  virtual int setParam(int index, float value) noexcept DJ_NONBLOCKING = 0;
  virtual void saveToXml(QDomElement& element) = 0;
  virtual void loadFromXml(QDomElement& element) = 0;
  virtual int setBypassed(bool bypassed) = 0;
  virtual bool isBypassed() = 0;
  virtual int reset() = 0;
  // The filter's editor pane; null until the effect editor provides panes.
  virtual QWidget* createEditorWidget(QWidget* parent) = 0;
  virtual QString name() const = 0;
  virtual int type() const = 0;
  // Sets parameter `index` from a knob position 0..1000; returns 0 when
  // nothing changed, else the new value's place in the record's range
  // scaled to 0..1000.
  virtual int applyMapping(int index, int knob) noexcept DJ_NONBLOCKING = 0;
  // Re-makes the DSP object for a new rate, keeping every setting; false
  // (old object and rate kept) when the new one cannot be made.
  virtual bool updateSampleRate(int rate) = 0;
  // Control thread: clears the state of this filter and its successors.
  virtual void clearState();

  // Re-makes the DSP object for another channel count (an effect attached
  // to a channel of that many channels); false keeps the old one.
  virtual bool updateChannelCount(int channels) = 0;
  // A new filter of the same class with this filter's settings, ranges and
  // mappings (the mirrors' copy); null when the class cannot be cloned.
  virtual ZPFilterBase* clone() = 0;
  // Control thread: makes the working memory (delay lines, buffers) of a
  // filter made dormant (its effect built it inside a
  // dsp::EffectKitFactory::Dormant scope), so that it processes; until then
  // it passes its input through. Kept across re-made DSP objects. False
  // when the memory could not be made.
  virtual bool prepareToRun() { return true; }

  // ---- the mixing thread's view ----
  // This filter alone; returns its status (non-zero stops the chain).
  virtual int processStage(const float* const* in, float* const* out,
                           int frames) noexcept DJ_NONBLOCKING = 0;
  // This filter alone: forgets the signal now.
  virtual void clearStageState() noexcept DJ_NONBLOCKING {}
  // This filter alone: applies effect knob `knob` (0..5) at `value`;
  // returns the number of parameters it drives.
  int applyKnobStage(int knob, float value) noexcept DJ_NONBLOCKING;
  // True once after the DSP object was replaced: its owner re-applies
  // every knob at the next block.
  bool takeKnobRefresh() noexcept DJ_NONBLOCKING {
    return m_knobRefresh.exchange(false, std::memory_order_acq_rel);
  }

  // ---- knob mapping ----
  // Applies knob (0-based) to this filter and its successors; returns the
  // number of parameters touched.
  int applyKnob(int knob, float value) noexcept DJ_NONBLOCKING;
  static float mapKnob(int knob, float min, float centre, float max,
                       bool round) noexcept DJ_NONBLOCKING;
  // Maps parameter number `param` (1-based) to knob number `knob` (1..7)
  // alone; knob 0 unmaps it. Other numbers are ignored.
  void setMapping(int knob, int param);
  // The knob numbers driving parameter `index` (0-based), ascending.
  QList<int> getMappings(int index) const;
  // "1,,x,3" gives 1 and 3: empty parts, parts that are not numbers and
  // knob numbers outside 1..7 are skipped.
  static QList<int> parseMappings(const QString& text);
  static QString joinMappings(const QList<int>& knobs);

  // ---- factory (filterfactory.cpp) ----
  static ZPFilterBase* createFilterByName(const QString& name, float sampleRate, int channels);
  // Null for an unknown type and for classes not built into this program.
  static ZPFilterBase* createFilter(int type, float sampleRate, int channels);
  static ZPFilterBase* cloneFilter(ZPFilterBase* source);
  static QString nameOfType(int type);

  // ---- state ----
  ZPFilterBase* next() const { return m_next; }
  void setNext(ZPFilterBase* next) { m_next = next; }
  int status() const noexcept DJ_NONBLOCKING { return m_status.load(std::memory_order_relaxed); }
  float sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
  int channelCount() const { return m_channels.load(std::memory_order_relaxed); }
  void setSkipped(bool skipped) { m_skipped.store(skipped, std::memory_order_relaxed); }
  bool isSkipped() const noexcept DJ_NONBLOCKING {
    return m_skipped.load(std::memory_order_relaxed);
  }
  // The owning deck's tempo in BPM, read by the tempo-synced filters.
  void setBpmSource(const std::atomic<double>* bpm) {
    m_bpmSource.store(bpm, std::memory_order_release);
  }
  const std::atomic<double>* bpmSource() const {
    return m_bpmSource.load(std::memory_order_acquire);
  }

 protected:
  void setStatus(int status) noexcept DJ_NONBLOCKING {
    m_status.store(status, std::memory_order_relaxed);
  }
  void setSampleRateValue(float rate) { m_sampleRate.store(rate, std::memory_order_relaxed); }
  void setChannelCountValue(int channels) { m_channels.store(channels, std::memory_order_relaxed); }
  void requestKnobRefresh() { m_knobRefresh.store(true, std::memory_order_release); }
  // Adds one knob to a parameter's knobs (the XML loader's form).
  void addMapping(int knob, int param);
  void clearMappings(int param);
  uint64_t knobMask(int knob) const { return m_knobMasks[knob].load(std::memory_order_relaxed); }
  void setKnobMask(int knob, uint64_t mask) {
    m_knobMasks[knob].store(mask, std::memory_order_relaxed);
  }

  // Tempo-synced filters: the last tempo-derived value the DSP object took
  // (mixing thread), and the selected row of the filter's tempo table
  // (written by control threads and knobs, read by the mixing thread).
  float m_tempoCache = 90.0f;
  std::atomic<int> m_tempoFactorSelection{0};

 private:
  ZPFilterBase* m_next = nullptr;
  std::atomic<int> m_status{0};
  std::atomic<float> m_sampleRate;
  std::atomic<int> m_channels;
  std::atomic<uint64_t> m_knobMasks[kKnobCount + 1] = {};  // [0] unused
  std::atomic<const std::atomic<double>*> m_bpmSource{nullptr};
  std::atomic<bool> m_skipped{false};
  std::atomic<bool> m_knobRefresh{false};
};

}  // namespace dj::audio
