#pragma once

#include <QDomElement>
#include <QMutex>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <span>

#include "audio/effects/filterpane.h"
#include "audio/effects/renderguard.h"
#include "audio/effects/zpfilterbase.h"
#include "platform/dsp/effectkit.h"

namespace dj::dsp {
class ModulatedKit;
}

namespace dj::audio {

// The shared body of the filters backed by one of our effect kits
// (dj::dsp::EffectKit): their parameter records, the kit calls, the kit
// swap of updateSampleRate(), the parameter XML and the editor slots.
//
// A concrete filter gives its class table (one Record per parameter), a
// function that makes its kit, its name and type, and overrides the hooks
// below where its XML or processing differs.
//
// Threads. The kit pointer is atomic. Control threads read and write the
// kit inside a RenderGuard, so a kit replaced by updateSampleRate() or
// updateChannelCount() is freed only after every reader has let go; the
// records are atomics. Nothing the mixing thread reaches locks.
//
// Tempo. A filter whose class table marks one parameter `tempo` can follow
// the deck's BPM (setBpmSource; 90 BPM without a source): while that
// record's tempo flag is set, the parameter is a row of a tempo table (bars
// for the oscillator filters, note values for the delay) chosen by the
// editor, the knobs or the XML, and each block sets the kit's oscillator
// rate to one cycle per row length when that length changed. The filters
// with an oscillator (kits derived from dsp::ModulatedKit) also carry its
// kind, the phase code between channels and the noise-addition flag in
// their XML and slots.
class ZPKitFilter : public ZPFilterBase {
  Q_OBJECT
 public:
  // One row of a class table: the parameter's index, its knob curve
  // (minimum at knob 0, centre at 500, maximum at 1000), whether a mapped
  // value is rounded, and whether the tempo-synced filters read it as a row.
  struct Record {
    int index;
    float min;
    float centre;
    float max;
    bool integer;
    bool tempo;
  };
  // One row of a tempo table: its text in the editor and its length in bars.
  struct TempoRow {
    const char* text;
    float factor;
  };
  static const TempoRow kBarTable[11];
  static const TempoRow kNoteTable[7];
  static constexpr double kDefaultBpm = 90.0;
  using KitMaker = std::unique_ptr<dsp::EffectKit> (*)(float sampleRate, int channels, int* result);

  ~ZPKitFilter() override;

  float getParam(int index) noexcept DJ_NONBLOCKING override;
  // Non-finite values are ignored (status 2).
  int setParam(int index, float value) noexcept DJ_NONBLOCKING override;
  void saveToXml(QDomElement& element) override;
  void loadFromXml(QDomElement& element) override;
  int setBypassed(bool bypassed) override;
  bool isBypassed() override;
  int reset() override;
  // The filter's editor pane: built, filled and connected on the first call
  // (null for a filter type without a form); later calls return the same
  // widget. A clone never builds one: it shares its source's (null once
  // the source has deleted it).
  QWidget* createEditorWidget(QWidget* parent) override;
  int applyMapping(int index, int knob) noexcept DJ_NONBLOCKING override;
  bool updateSampleRate(int rate) override;
  bool updateChannelCount(int channels) override;
  void clearState() override;
  bool prepareToRun() override;
  int processStage(const float* const* in, float* const* out,
                   int frames) noexcept DJ_NONBLOCKING override;
  void clearStageState() noexcept DJ_NONBLOCKING override;

  int recordCount() const { return m_recordCount; }
  Record record(int index) const noexcept DJ_NONBLOCKING;
  // Non-finite values are ignored.
  void setRecordRange(int index, float min, float max);
  void setRecordCentre(int index, float centre);
  bool isClone() const { return m_clone; }
  // Whether the kit holds its working memory (see prepareToRun()).
  bool isPrepared() const;

  // ---- tempo ----
  // The record index of the tempo parameter, -1 when the class has none.
  int tempoParam() const { return m_tempoParam; }
  bool tempoSynced() const;
  int tempoRow() const noexcept DJ_NONBLOCKING {
    return m_tempoFactorSelection.load(std::memory_order_relaxed);
  }
  // The filter's tempo table (bars unless the class says otherwise).
  virtual std::span<const TempoRow> tempoRows() const noexcept DJ_NONBLOCKING;
  // Seconds of one bar (four beats) at `bpm`; infinite for a BPM that is
  // not a positive finite number, so its rate is 0 Hz.
  static float barSeconds(double bpm) noexcept DJ_NONBLOCKING;
  // The BPM behind the tempo source, 90 without one.
  double currentBpm() const noexcept DJ_NONBLOCKING;

  // ---- oscillator settings (filters over a dsp::ModulatedKit) ----
  bool hasOscillator();
  int lfoType();
  int phaseCode();
  bool noiseAddition();
  int setLfoType(int kind);
  int setPhaseCode(int code);
  int setNoiseAddition(bool on);

 public slots:
  void receiveEnableFilter(bool checked);
  void receiveResetFilter(bool);
  void receiveParam1Changed(float value, float min, float max, int);
  void receiveParam2Changed(float value, float min, float max, int);
  void receiveParam3Changed(float value, float min, float max, int);
  void receiveParam4Changed(float value, float min, float max, int);
  void receiveParam5Changed(float value, float min, float max, int);
  void receiveParam6Changed(float value, float min, float max, int);
  void receiveParam7Changed(float value, float min, float max, int);
  void receiveParam8Changed(float value, float min, float max, int);
  void receiveParam9Changed(float value, float min, float max, int);
  void receiveParam1MappingChanged(int knob);
  void receiveParam2MappingChanged(int knob);
  void receiveParam3MappingChanged(int knob);
  void receiveParam4MappingChanged(int knob);
  void receiveParam5MappingChanged(int knob);
  void receiveParam6MappingChanged(int knob);
  void receiveParam7MappingChanged(int knob);
  void receiveParam8MappingChanged(int knob);
  void receiveParam9MappingChanged(int knob);
  // Oscillator filters: -1 (a cleared combo box) is ignored; otherwise the
  // code goes to the kit and its result becomes the status.
  void receiveLfoTypeChanged(int kind);
  void receivePhaseBetweenChanged(int code);
  virtual void receiveNosieAdditionChanged(bool on);
  // Switches the tempo parameter between a tempo row and a plain value. The
  // kit keeps its last rate until the next change; the pane's sliders are
  // refreshed by the effect editor's panes once they exist.
  void receiveUseBPM(bool on);

 protected:
  ZPKitFilter(float sampleRate, int channels, std::span<const Record> table, KitMaker maker);

  // Copies `source`'s records, then its settings, ranges and mappings through
  // its XML, as the mirrors' clones are made; marks this filter a clone.
  // A clone connects the source's pane, if any, to its own slots.
  void cloneFrom(ZPKitFilter& source);

  // ---- the editor pane ----
  // Makes the pane widget and its form and lists its controls; null for a
  // filter type without a form.
  virtual QWidget* makePane(FilterPane& pane);
  // The type's own controls: filled after the groups, connected after the
  // common ones (for the source and every clone).
  virtual void fillPaneExtras(FilterPane& pane);
  virtual void connectPaneExtras(FilterPane& pane);
  // Connects a group's slider and mapping combo to the slots of its
  // parameter (receiveParamNChanged, receiveParamNMappingChanged).
  virtual void connectGroup(const FilterPane::Group& group);
  // The pane's controls while the pane exists, else null. Only the source
  // writes into them.
  FilterPane* paneControls() const { return m_paneWidget ? m_pane.get() : nullptr; }
  // Fills every control of the pane from the filter's state.
  void fillPane();
  // Sets every slider of the pane again (not the labels): the tempo
  // parameter's with its flag on as a whole-step slider over the tempo rows,
  // limits at both ends, value 0 and limit handles disabled; the others
  // with their range, limits and value. With the controls connected, what
  // it changes reports back as moves.
  void fillSliders();
  // After a "Use BPM" click, once the source and every copy hold the new
  // flag: the sliders again (the chorus/flanger refills the whole pane).
  virtual void refreshAfterUseBpm();

  // The parameter element's tag ("param1", ...).
  virtual QString paramElementName(int index) const;
  // Whether parameter `index` is read from and written to XML.
  virtual bool paramInXml(int index) const;
  // Whether a mapped value of parameter `index` is rounded.
  virtual bool roundsMapping(int index) const noexcept DJ_NONBLOCKING;
  // The filter's own attributes and settings; loadAttributes returns false
  // when the element's parameters must not be read.
  virtual void saveAttributes(QDomElement& element);
  virtual bool loadAttributes(QDomElement& element);
  // Whether a skipped filter passes its input on untouched. (A kit's own
  // settings, a type or a mode, move to a re-made kit through its
  // EffectKit::copySettingsFrom.)
  virtual bool honoursSkip() const noexcept DJ_NONBLOCKING { return false; }
  // Mixing thread, before the kit runs while the tempo parameter follows
  // the tempo: sets the oscillator rate when the row's length changed. A
  // rate the kit refuses is tried again at the next block.
  virtual void tempoStep(dsp::EffectKit& kit) noexcept DJ_NONBLOCKING;
  // Control thread: the editor chose a tempo row; the oscillator filters
  // take its rate at once.
  virtual void tempoRowChosen();
  // The rate of `row` at `bpm`, in Hz (0 for a BPM of 0).
  float tempoRate(int row, double bpm) const noexcept DJ_NONBLOCKING;
  void selectTempoRow(float row) noexcept DJ_NONBLOCKING;
  // The next tempo step writes the rate even if the row's length is the
  // same (a preset replaced it).
  void requestTempoRewrite() { m_tempoRewrite.store(true, std::memory_order_relaxed); }
  // The result of the last attempt to re-make the kit (a rate or channel
  // change); the failure code when it could not be made.
  int lastKitResult() const { return m_lastKitResult; }
  // Control thread: the editor's value and range of parameter `index`.
  virtual void paramChanged(int index, float value, float min, float max);

  // Control thread: runs fn(kit) on the current kit, which stays alive
  // meanwhile; returns kKitNoInstance when there is none.
  template <class Fn>
  int withKit(Fn fn) {
    RenderGuard guard;
    dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
    if (!kit) return dsp::kKitNoInstance;
    return fn(*kit);
  }
  dsp::EffectKit* kitInRender() const noexcept DJ_NONBLOCKING {
    return m_kit.load(std::memory_order_acquire);
  }

  // Reads a float attribute; false when absent, not a number or not finite.
  static bool readFloat(const QDomElement& element, const QString& name, float* value);
  static bool readInt(const QDomElement& element, const QString& name, int* value);
  static QString numberText(double value);

 private:
  struct LiveRecord {
    int index = 0;
    std::atomic<float> min{0.0f};
    std::atomic<float> centre{0.0f};
    std::atomic<float> max{0.0f};
    bool integer = false;
    std::atomic<bool> tempo{false};
  };
  bool remakeKit(float sampleRate, int channels);
  template <class Fn>
  int withOscillator(Fn fn);

  std::span<const Record> m_table;
  KitMaker m_maker;
  std::atomic<dsp::EffectKit*> m_kit{nullptr};
  std::unique_ptr<LiveRecord[]> m_records;
  int m_recordCount = 0;
  int m_tempoParam = -1;
  int m_lastKitResult = 0;
  // Set when the next tempo step must write the rate even if the row's
  // length did not change (a new filter, tempo switched back on).
  std::atomic<bool> m_tempoRewrite{true};
  bool m_clone = false;
  // The pane: owned by the source filter, shared by its clones.
  QPointer<QWidget> m_paneWidget;
  std::shared_ptr<FilterPane> m_pane;
  void connectPane();
  // The source's "Use BPM" refresh, connected after every filter's flag slot.
  void connectUseBpmRefresh();
  QMutex m_mutex;  // control threads: one kit swap at a time
};

}  // namespace dj::audio
