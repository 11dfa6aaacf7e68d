/*
 * Runs one DSP kit behind the filter interface and keeps its parameter limits, tempo rows, knob
 * mappings, XML form and editor pane in step. Pane slots, knobs and XML loading write to atomic
 * records and to the kit; processStage() refreshes a tempo-driven rate and then lets the kit
 * process the block. A changed sample rate or channel count builds a second kit, copies the
 * settings over, publishes it through the atomic pointer and retires the old one. Clones share the
 * source's pane as listeners, while the source alone owns it and writes its parameter labels.
 */
#include "audio/effects/zpkitfilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "effecteditor/widgets/effecteditorstyles.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/modulatedkit.h"

namespace dj::audio {

// Factors are fractions of a four-beat bar. At 120 bpm a bar lasts 2 s, so "1/4" gives 0.5 s or 2
// Hz and "16 bars" gives 32 s. The row number is what gets saved, so reordering the rows would
// change the meaning of saved settings.
const ZPKitFilter::TempoRow ZPKitFilter::kBarTable[11] = {
    {"16 bars", 16.0f}, {"8 bars", 8.0f}, {"4 bars", 4.0f},  {"2 bars", 2.0f},
    {"4/4", 1.0f},      {"2/4", 0.5f},    {"3/8", 0.375f},   {"1/4", 0.25f},
    {"3/16", 0.1875f},  {"1/8", 0.125f},  {"1/16", 0.0625f},
};

// Rows run from short to long, the reverse of kBarTable, so the same row number means a different
// length in each table.
const ZPKitFilter::TempoRow ZPKitFilter::kNoteTable[7] = {
    {"1/32", 0.03125f}, {"1/16", 0.0625f}, {"1/8", 0.125f}, {"3/16", 0.1875f},
    {"1/4", 0.25f},     {"3/8", 0.375f},   {"4/4", 1.0f},
};

// The table is held as a span, not copied, and loadFromXml() reads it again later. It must
// therefore outlive the filter, as a static array does.
ZPKitFilter::ZPKitFilter(float sampleRate, int channels, std::span<const Record> table,
                         KitMaker maker)
    : ZPFilterBase(sampleRate, channels),
      m_table(table),
      m_maker(maker),
      m_records(new LiveRecord[table.size()]),
      m_recordCount(static_cast<int>(table.size())) {
  for (int i = 0; i < m_recordCount; ++i) {
    const Record& r = m_table[size_t(i)];
    LiveRecord& live = m_records[size_t(i)];
    live.index = r.index;
    live.min.store(r.min);
    live.centre.store(r.centre);
    live.max.store(r.max);
    live.integer = r.integer;
    live.tempo.store(r.tempo);
    // The first flagged row becomes the tempo parameter for good. Clearing its flag later leaves
    // m_tempoParam set, which is how receiveUseBPM() can switch it on again.
    if (r.tempo && m_tempoParam < 0) m_tempoParam = i;
  }
  int result = dsp::kKitNoInstance;
  std::unique_ptr<dsp::EffectKit> kit = m_maker(sampleRate, channels, &result);
  setStatus(result);
  // The release store pairs with the acquire loads elsewhere, so a thread that sees the pointer
  // also sees a fully built kit.
  m_kit.store(kit.release(), std::memory_order_release);
}

ZPKitFilter::~ZPKitFilter() {
  // The source's pane goes with it (and with the pane its tab); a clone
  // only lets go of it.
  if (!m_clone && m_paneWidget) {
    if (m_paneWidget->thread() == QThread::currentThread())
      delete m_paneWidget;
    else
      m_paneWidget->deleteLater();  // widgets die on their own thread
  }
  // A filter is freed only once no render can reach it (its effect retires
  // it), so the kit goes with it.
  delete m_kit.exchange(nullptr);
}

// Returns a snapshot, or a default record for a bad index. The fields are loaded one by one, so a
// concurrent range change may show a new minimum beside an old maximum.
ZPKitFilter::Record ZPKitFilter::record(int index) const noexcept {
  if (index < 0 || index >= m_recordCount) return {};
  const LiveRecord& r = m_records[size_t(index)];
  return {r.index, r.min.load(), r.centre.load(), r.max.load(), r.integer, r.tempo.load()};
}

// One non-finite limit rejects both. Crossed limits are accepted as given, so code that needs them
// in order must sort them, as fillSliders() does.
void ZPKitFilter::setRecordRange(int index, float min, float max) {
  if (index < 0 || index >= m_recordCount || !std::isfinite(min) || !std::isfinite(max)) return;
  m_records[size_t(index)].min.store(min, std::memory_order_relaxed);
  m_records[size_t(index)].max.store(max, std::memory_order_relaxed);
}

void ZPKitFilter::setRecordCentre(int index, float centre) {
  if (index < 0 || index >= m_recordCount || !std::isfinite(centre)) return;
  m_records[size_t(index)].centre.store(centre, std::memory_order_relaxed);
}

float ZPKitFilter::getParam(int index) noexcept {
  // The guard spans both the load and the use of the pointer, because remakeKit() can swap the kit
  // and retire the old one in between.
  RenderGuard guard;
  const dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  return kit ? kit->getParam(index) : 0.0f;
}

// The record's limits are not applied here; the kit alone judges the value. A non-finite value is
// refused before it reaches the kit and leaves the status unchanged.
int ZPKitFilter::setParam(int index, float value) noexcept {
  if (!std::isfinite(value)) return dsp::kKitOutOfRange;
  RenderGuard guard;
  dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  const int status = kit ? kit->setParam(index, value) : dsp::kKitNoInstance;
  setStatus(status);
  return status;
}

int ZPKitFilter::setBypassed(bool bypassed) {
  const int status = withKit([bypassed](dsp::EffectKit& kit) { return kit.setBypass(bypassed); });
  setStatus(status);
  return status;
}

bool ZPKitFilter::isBypassed() {
  RenderGuard guard;
  const dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  // With no kit the filter counts as not bypassed, so the pane shows it as enabled.
  return kit && kit->isBypassed();
}

// Only asks the kit to reset itself; clearStageState() is the variant that resets it on the spot.
int ZPKitFilter::reset() {
  const int status = withKit([](dsp::EffectKit& kit) {
    kit.requestReset();
    return int(dsp::kKitOk);
  });
  setStatus(status);
  return status;
}

// Makes the same request as reset() but drops the result, so clearing does not alter the status.
void ZPKitFilter::clearState() {
  withKit([](dsp::EffectKit& kit) {
    kit.requestReset();
    return int(dsp::kKitOk);
  });
  ZPFilterBase::clearState();
}

// ---- the editor pane ------------------------------------------------------------

namespace {

using ParamSlot = void (ZPKitFilter::*)(float, float, float, int);
using MappingSlot = void (ZPKitFilter::*)(int);
// Indexed by parameter, counting from 0. connectGroup() checks its index against this table only,
// so kMappingSlots must have the same length.
const ParamSlot kParamSlots[] = {
    &ZPKitFilter::receiveParam1Changed, &ZPKitFilter::receiveParam2Changed,
    &ZPKitFilter::receiveParam3Changed, &ZPKitFilter::receiveParam4Changed,
    &ZPKitFilter::receiveParam5Changed, &ZPKitFilter::receiveParam6Changed,
    &ZPKitFilter::receiveParam7Changed, &ZPKitFilter::receiveParam8Changed,
    &ZPKitFilter::receiveParam9Changed};
const MappingSlot kMappingSlots[] = {
    &ZPKitFilter::receiveParam1MappingChanged, &ZPKitFilter::receiveParam2MappingChanged,
    &ZPKitFilter::receiveParam3MappingChanged, &ZPKitFilter::receiveParam4MappingChanged,
    &ZPKitFilter::receiveParam5MappingChanged, &ZPKitFilter::receiveParam6MappingChanged,
    &ZPKitFilter::receiveParam7MappingChanged, &ZPKitFilter::receiveParam8MappingChanged,
    &ZPKitFilter::receiveParam9MappingChanged};

QString twoDecimals(float value) { return QString::number(double(value), 'f', 2); }

}  // namespace

QWidget* ZPKitFilter::makePane(FilterPane&) { return nullptr; }
void ZPKitFilter::fillPaneExtras(FilterPane&) {}
void ZPKitFilter::connectPaneExtras(FilterPane&) {}

QWidget* ZPKitFilter::createEditorWidget(QWidget* parent) {
  // A second call returns the existing widget and ignores the new parent. A clone never builds a
  // pane and gives back the one taken from its source, if there was one.
  if (m_paneWidget || m_clone) return m_paneWidget;
  auto pane = std::make_shared<FilterPane>();
  QWidget* widget = makePane(*pane);
  if (!widget) return nullptr;
  widget->setParent(parent);
  // The group rules (border, bold white title, the check-box images) go
  // into the pane's own sheet after the editor sheet: the Enabled group and
  // the parameter groups are the only group boxes of a pane, so they look
  // as with a sheet of their own each, which re-polished the pane once per
  // box (two thirds of a build).
  widget->setStyleSheet(QString::fromLatin1(styles::kEffectEditor) + QLatin1Char('\n') +
                        QString::fromLatin1(styles::kPaneGroup));
  if (pane->reset) pane->reset->setVisible(false);
  // The owner is the filter whose refresh slots must run after those of the clones sharing this
  // pane.
  pane->owner = this;
  m_pane = std::move(pane);
  m_paneWidget = widget;
  // Filled before it is connected: building sends nothing to the filter.
  fillPane();
  connectPane();
  return widget;
}

void ZPKitFilter::fillPane() {
  FilterPane* pane = paneControls();
  if (!pane) return;
  if (pane->enabled) pane->enabled->setChecked(!isBypassed());
  fillSliders();
  for (const FilterPane::Group& g : pane->groups) {
    const float value = getParam(g.param);
    // If the kit gives no finite value, the label falls back to the slider's position.
    g.label->setText(twoDecimals(std::isfinite(value) ? value : g.slider->value()));
  }
  if (pane->lfoType) pane->lfoType->setCurrentIndex(lfoType());
  if (pane->phase) pane->phase->setCurrentIndex(phaseCode());
  if (pane->noise) pane->noise->setChecked(noiseAddition());
  if (pane->useBpm) pane->useBpm->setChecked(tempoSynced());
  fillPaneExtras(*pane);
  // A parameter on several knobs shows the highest of the six.
  for (const FilterPane::Group& g : pane->groups) {
    int shown = 0;
    // The last knob in range wins, so showing the highest relies on getMappings() returning them
    // in ascending order. With no knob in range the combo box is left as it is.
    for (int knob : getMappings(g.param))
      if (knob >= 1 && knob <= 6) shown = knob;
    if (shown) g.mapping->setCurrentIndex(shown);
  }
}

void ZPKitFilter::fillSliders() {
  FilterPane* pane = paneControls();
  if (!pane) return;
  for (const FilterPane::Group& g : pane->groups) {
    if (g.param == m_tempoParam && tempoSynced()) {
      // With the 11 rows of kBarTable the slider runs from 0 to 10 in whole steps. Limit handles
      // have no meaning for rows and are switched off.
      const float last = float(tempoRows().size() - 1);
      g.slider->setRangeAndValues(0.0f, last, 0.0f, last, 0.0f);
      g.slider->setIntegerMode(true);
      g.slider->setLimitsEnabled(false);
      continue;
    }
    const Record r = record(g.param);
    // A description may give the limits crossed; the pane shows them in
    // order (the record keeps them until a handle moves).
    g.slider->setRangeAndValues(g.low, g.high, std::min(r.min, r.max), std::max(r.min, r.max),
                                getParam(g.param));
    // Both modes are set again here because the slider may still be in row mode from before the
    // tempo flag was cleared.
    g.slider->setIntegerMode(false);
    g.slider->setLimitsEnabled(true);
  }
}

void ZPKitFilter::refreshAfterUseBpm() { fillSliders(); }

void ZPKitFilter::connectUseBpmRefresh() {
  FilterPane* pane = paneControls();
  if (!pane || !pane->useBpm || !pane->owner) return;
  // Slots run in the order they were connected: the refresh goes last, so
  // its moves reach filters that all hold the new flag already.
  ZPKitFilter* owner = pane->owner;
  // Runs again whenever another filter connects to the pane. Taking the slot out first keeps it
  // single as well as last.
  disconnect(pane->useBpm, &QCheckBox::clicked, owner, &ZPKitFilter::refreshAfterUseBpm);
  connect(pane->useBpm, &QCheckBox::clicked, owner, &ZPKitFilter::refreshAfterUseBpm);
}

// Each filter sharing the pane runs this with itself as receiver, so one move of a control reaches
// the source and its clones. The refresh for the tempo box must be connected after all of this
// filter's own slots.
void ZPKitFilter::connectPane() {
  FilterPane* pane = paneControls();
  if (!pane) return;
  if (pane->enabled)
    connect(pane->enabled, &QGroupBox::toggled, this, &ZPKitFilter::receiveEnableFilter);
  if (pane->reset)
    connect(pane->reset, &QPushButton::clicked, this, &ZPKitFilter::receiveResetFilter);
  for (const FilterPane::Group& g : pane->groups) connectGroup(g);
  if (pane->lfoType)
    connect(pane->lfoType, &QComboBox::currentIndexChanged, this,
            &ZPKitFilter::receiveLfoTypeChanged);
  if (pane->phase)
    connect(pane->phase, &QComboBox::currentIndexChanged, this,
            &ZPKitFilter::receivePhaseBetweenChanged);
  if (pane->noise)
    connect(pane->noise, &QCheckBox::toggled, this, &ZPKitFilter::receiveNosieAdditionChanged);
  // Uses clicked, which Qt emits for user action but not for setChecked(), so filling the pane
  // does not change the tempo flag.
  if (pane->useBpm) connect(pane->useBpm, &QCheckBox::clicked, this, &ZPKitFilter::receiveUseBPM);
  connectPaneExtras(*pane);
  connectUseBpmRefresh();
}

void ZPKitFilter::connectGroup(const FilterPane::Group& g) {
  // Parameters beyond the ninth have no slot here; a subclass with more must override this method.
  if (g.param < 0 || g.param >= int(std::size(kParamSlots))) return;
  connect(g.slider, &FloatTripleSlider::signalChangeValue, this, kParamSlots[g.param]);
  connect(g.mapping, &QComboBox::currentIndexChanged, this, kMappingSlots[g.param]);
}

bool ZPKitFilter::roundsMapping(int index) const noexcept {
  return index >= 0 && index < m_recordCount && m_records[size_t(index)].integer;
}

// Returns where the kit's value lies in the record's range, in thousandths: 3 in a range of 0 to 4
// gives 750. It returns 0 for a bad index, a tempo row, an unchanged value or a range of one
// point.
int ZPKitFilter::applyMapping(int index, int knob) noexcept {
  if (index < 0 || index >= m_recordCount) return 0;
  const LiveRecord& r = m_records[size_t(index)];
  if (r.tempo.load(std::memory_order_relaxed)) {
    // The knob picks a row; the next block (or the delay's transition)
    // brings it to the kit.
    const float last = float(tempoRows().size() - 1);
    // With 11 rows the centre is floor(10 / 2) = 5, the "2/4" row. The mapped value is not
    // rounded, as selectTempoRow() cuts off the fraction.
    selectTempoRow(mapKnob(knob, 0.0f, std::floor(last / 2.0f), last, false));
    return 0;
  }
  const float min = r.min.load(std::memory_order_relaxed);
  const float max = r.max.load(std::memory_order_relaxed);
  const float centre = r.centre.load(std::memory_order_relaxed);
  const float v = mapKnob(knob, min, centre, max, roundsMapping(index));
  if (v == getParam(index)) return 0;
  setParam(index, v);
  // A record whose range is one point has no place in it.
  if (max == min) return 0;
  // The value is read back from the kit, so the result reflects what the kit holds even if it
  // refused or changed the request.
  return static_cast<int>((getParam(index) - min) / (max - min) * 1000.0f);
}

int ZPKitFilter::processStage(const float* const* in, float* const* out, int frames) noexcept {
  if (honoursSkip() && isSkipped()) return status();
  dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  if (!kit) {
    // Without a kit a stored error such as a failed construction is reported; a stored success is
    // replaced, so this path never returns kKitOk.
    const int s = status();
    return s != dsp::kKitOk ? s : int(dsp::kKitNoInstance);
  }
  // Must come before process(), so that a new tempo or row already applies to this block.
  if (m_tempoParam >= 0 && m_records[size_t(m_tempoParam)].tempo.load(std::memory_order_relaxed))
    tempoStep(*kit);
  const int s = kit->process(in, out, frames);
  setStatus(s);
  return s;
}

bool ZPKitFilter::tempoSynced() const {
  return m_tempoParam >= 0 && m_records[size_t(m_tempoParam)].tempo.load();
}

std::span<const ZPKitFilter::TempoRow> ZPKitFilter::tempoRows() const noexcept { return kBarTable; }

// Four beats make a bar: at 120 bpm, 60 / 120 * 4 = 2 s. A zero, negative or non-finite tempo
// gives an endless bar, which the callers turn into a rate of 0.
float ZPKitFilter::barSeconds(double bpm) noexcept {
  if (!std::isfinite(bpm) || !(bpm > 0.0)) return INFINITY;
  return 60.0f / static_cast<float>(bpm) * 4.0f;
}

// Without a tempo source the default tempo applies, so a synced rate is still defined.
double ZPKitFilter::currentBpm() const noexcept {
  const std::atomic<double>* source = bpmSource();
  return source ? source->load(std::memory_order_relaxed) : kDefaultBpm;
}

// The row is clamped into the table. Row 5 of kBarTable at 120 bpm gives 2 * 0.5 = 1 s, hence 1
// Hz.
float ZPKitFilter::tempoRate(int row, double bpm) const noexcept {
  const std::span<const TempoRow> rows = tempoRows();
  const float period =
      barSeconds(bpm) * rows[size_t(std::clamp<int>(row, 0, int(rows.size()) - 1))].factor;
  return std::isinf(period) ? 0.0f : 1.0f / period;
}

// Clamps first, then drops the fraction: with 11 rows 2.9 picks row 2 and 12 picks row 10.
// Non-finite input is ignored because converting NaN to an integer is undefined.
void ZPKitFilter::selectTempoRow(float row) noexcept {
  if (!std::isfinite(row)) return;
  const float last = float(tempoRows().size() - 1);
  m_tempoFactorSelection.store(static_cast<int>(std::clamp(row, 0.0f, last)),
                               std::memory_order_relaxed);
}

// Compares the period with the last one written, so a steady tempo costs no kit write per block.
// Two infinite periods compare equal, so a stopped tempo is cached too.
void ZPKitFilter::tempoStep(dsp::EffectKit& kit) noexcept {
  const std::span<const TempoRow> rows = tempoRows();
  const int row = std::clamp(tempoRow(), 0, int(rows.size()) - 1);
  const float period = barSeconds(currentBpm()) * rows[size_t(row)].factor;
  // Set when tempo mode is switched on: a plain rate may have been written meanwhile while the
  // cached period still matches, and the comparison alone would then skip the write.
  const bool rewrite = m_tempoRewrite.load(std::memory_order_relaxed);
  if (period == m_tempoCache && !rewrite) return;
  const float rate = std::isinf(period) ? 0.0f : 1.0f / period;
  // A refused rate (above the kit's limit) leaves the cache, so the next
  // block tries again; the block itself still runs.
  if (kit.setParam(m_records[size_t(m_tempoParam)].index, rate) != dsp::kKitOk) return;
  // Reached only once the kit accepted the rate, so a pending rewrite survives a refusal.
  m_tempoCache = period;
  if (rewrite) m_tempoRewrite.store(false, std::memory_order_relaxed);
}

// Writes the rate at once instead of waiting for the next block. It needs a valid m_tempoParam,
// which paramChanged() relies on by calling it only for a record in tempo mode. The cache is left
// alone, so tempoStep() may write the same rate again.
void ZPKitFilter::tempoRowChosen() {
  const float rate = tempoRate(tempoRow(), currentBpm());
  const int index = m_records[size_t(m_tempoParam)].index;
  setStatus(withKit([&](dsp::EffectKit& kit) { return kit.setParam(index, rate); }));
}

void ZPKitFilter::clearStageState() noexcept {
  if (dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire)) kit->resetNow();
}

bool ZPKitFilter::updateSampleRate(int rate) {
  // An unchanged rate keeps the running kit, and with it the sound it still holds.
  if (static_cast<float>(rate) == sampleRate()) return true;
  return remakeKit(static_cast<float>(rate), channelCount());
}

bool ZPKitFilter::updateChannelCount(int channels) {
  if (channels == channelCount()) return true;
  return remakeKit(sampleRate(), channels);
}

// Builds and fills the new kit completely before publishing it, so a failure leaves the old kit,
// rate and channel count in place. The mutex keeps this apart from prepareToRun().
bool ZPKitFilter::remakeKit(float sampleRate, int channels) {
  QMutexLocker lock(&m_mutex);
  int result = dsp::kKitNoInstance;
  dsp::EffectKit* old = m_kit.load(std::memory_order_acquire);
  // The new kit is dormant when the old one was, prepared when it was.
  std::unique_ptr<dsp::EffectKit> fresh;
  if (old && !old->isPrepared()) {
    // Exists for the length of this branch only, so it covers the maker call and nothing after it.
    dsp::EffectKitFactory::Dormant dormant;
    fresh = m_maker(sampleRate, channels, &result);
  } else {
    fresh = m_maker(sampleRate, channels, &result);
  }
  if (fresh && old && old->isPrepared() && !fresh->prepare()) {
    // A kit that cannot be prepared is dropped, since putting it in place of a prepared one would
    // leave the filter unable to run.
    fresh.reset();
    result = dsp::kKitNoMemory;
  }
  // Stored before the early return so that a caller can learn why no kit was made; the status
  // itself changes only on success.
  m_lastKitResult = result;
  // Without a new kit the old one goes on working at the old rate.
  if (!fresh) return false;
  // Must precede the store below, or a render could pick up the new kit with its default settings.
  if (old) fresh->copySettingsFrom(*old);
  setStatus(result);
  m_kit.store(fresh.release(), std::memory_order_release);
  setSampleRateValue(sampleRate);
  setChannelCountValue(channels);
  // Knob moves that reached the old kit after the copy are re-applied.
  requestKnobRefresh();
  // A render may still be using the pointer it loaded before the swap, so the old kit is retired
  // instead of deleted here.
  RenderGuard::retireDelete(old);
  return true;
}

bool ZPKitFilter::prepareToRun() {
  // One kit swap at a time: a kit re-made meanwhile takes the state of the
  // one prepared here.
  QMutexLocker lock(&m_mutex);
  dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  // A missing kit counts as success here, whereas isPrepared() returns false for it.
  return !kit || kit->prepare();
}

bool ZPKitFilter::isPrepared() const {
  RenderGuard guard;
  const dsp::EffectKit* kit = m_kit.load(std::memory_order_acquire);
  return kit && kit->isPrepared();
}

// Copies limits and tempo flags directly and sends the rest through XML. Plain parameters then get
// their loaded value as centre, so the centres copied here last only where loading does not
// replace them.
void ZPKitFilter::cloneFrom(ZPKitFilter& source) {
  const int n = std::min(m_recordCount, source.m_recordCount);
  for (int i = 0; i < n; ++i) {
    const Record r = source.record(i);
    setRecordRange(i, r.min, r.max);
    setRecordCentre(i, r.centre);
    // Must be set before loadFromXml(), which uses this flag to decide whether a saved value is a
    // row or a plain number.
    m_records[size_t(i)].tempo.store(r.tempo);
  }
  // With its tempo flag off the source saves the rate itself, not the row.
  m_tempoFactorSelection.store(source.tempoRow());
  QDomDocument document;
  QDomElement element = document.createElement(QStringLiteral("filter"));
  source.saveToXml(element);
  loadFromXml(element);
  // From here on the destructor leaves the pane alone and paramChanged() no longer writes labels.
  m_clone = true;
  // The source's pane drives this copy too; the copy never writes into it.
  m_pane = source.m_pane;
  m_paneWidget = source.m_paneWidget;
  // Comes last, so pane signals reach the copy only after its settings are complete.
  connectPane();
}

// Element names count from 1: index 0 is saved as "param1".
QString ZPKitFilter::paramElementName(int index) const {
  return QStringLiteral("param") + QString::number(index + 1);
}

// Returning false for an index makes both saving and loading pass over that parameter.
bool ZPKitFilter::paramInXml(int) const { return true; }

void ZPKitFilter::saveAttributes(QDomElement&) {}

// Returning false ends loading before the parameters, leaving their values, limits and mappings as
// they were.
bool ZPKitFilter::loadAttributes(QDomElement&) { return true; }

void ZPKitFilter::saveToXml(QDomElement& element) {
  element.setAttribute(QStringLiteral("enabled"), isBypassed() ? 0 : 1);
  // The three attributes are written only for a kit with an oscillator, and loading applies the
  // same test.
  if (hasOscillator()) {
    element.setAttribute(QStringLiteral("lfo-type"), lfoType());
    element.setAttribute(QStringLiteral("phase"), phaseCode());
    element.setAttribute(QStringLiteral("noise-addition"), noiseAddition() ? 1 : 0);
  }
  saveAttributes(element);
  QDomDocument document = element.ownerDocument();
  for (int i = 0; i < m_recordCount; ++i) {
    if (!paramInXml(i)) continue;
    const Record r = record(i);
    QDomElement param = document.createElement(paramElementName(i));
    if (r.tempo) {
      // A row of the tempo table; the limits belong to the plain value.
      param.setAttribute(QStringLiteral("value"), tempoRow());
    } else {
      param.setAttribute(QStringLiteral("value"), numberText(getParam(i)));
      param.setAttribute(QStringLiteral("min"), numberText(r.min));
      param.setAttribute(QStringLiteral("max"), numberText(r.max));
    }
    // getMappings() takes the index from 0, while clearMappings() and addMapping() count
    // parameters from 1.
    const QList<int> knobs = getMappings(i);
    if (!knobs.isEmpty()) param.setAttribute(QStringLiteral("mappings"), joinMappings(knobs));
    element.appendChild(param);
  }
}

// A missing "enabled" or oscillator attribute keeps the current setting. A missing parameter
// element does not: it resets a plain parameter to its table minimum and clears its mappings.
void ZPKitFilter::loadFromXml(QDomElement& element) {
  int enabled = 1;
  if (readInt(element, QStringLiteral("enabled"), &enabled)) setBypassed(enabled == 0);
  if (hasOscillator()) {
    int code = 0;
    if (readInt(element, QStringLiteral("lfo-type"), &code)) setLfoType(code);
    if (readInt(element, QStringLiteral("phase"), &code)) setPhaseCode(code);
    if (readInt(element, QStringLiteral("noise-addition"), &code)) setNoiseAddition(code != 0);
  }
  if (!loadAttributes(element)) return;
  for (int i = 0; i < m_recordCount; ++i) {
    if (!paramInXml(i)) continue;
    // A missing element reads as one without attributes.
    const QDomElement param = element.firstChildElement(paramElementName(i));
    // Limits absent from the XML fall back to the table, not to whatever range the record had
    // before.
    const Record& table = m_table[size_t(i)];
    const bool tempo = m_records[size_t(i)].tempo.load();
    // A tempo row is saved without limits, so the record keeps its own.
    float min = tempo ? m_records[size_t(i)].min.load() : table.min;
    float max = tempo ? m_records[size_t(i)].max.load() : table.max;
    readFloat(param, QStringLiteral("min"), &min);
    readFloat(param, QStringLiteral("max"), &max);
    setRecordRange(i, min, max);
    float value = 0.0f;
    if (tempo) {
      // A row; a missing or unreadable one is row 0.
      if (!readFloat(param, QStringLiteral("value"), &value)) value = 0.0f;
      selectTempoRow(value);
    } else if (readFloat(param, QStringLiteral("value"), &value)) {
      setParam(i, value);
      // The loaded value becomes the centre that applyMapping() passes to mapKnob(), so the knob's
      // middle follows the saved setting.
      setRecordCentre(i, value);
    } else {
      setParam(i, table.min);
    }
    // Mappings are replaced, not merged, so knobs assigned earlier do not survive a load.
    clearMappings(i + 1);
    for (int knob : parseMappings(param.attribute(QStringLiteral("mappings"))))
      addMapping(knob, i + 1);
  }
}

// Leaves *value untouched on failure, so callers can preset a default. Text that parses to
// infinity or NaN counts as failure.
bool ZPKitFilter::readFloat(const QDomElement& element, const QString& name, float* value) {
  if (element.isNull() || !element.hasAttribute(name)) return false;
  bool ok = false;
  const float v = element.attribute(name).toFloat(&ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Accepts whole decimal numbers only: "1.0" fails and leaves *value as it was.
bool ZPKitFilter::readInt(const QDomElement& element, const QString& name, int* value) {
  if (element.isNull() || !element.hasAttribute(name)) return false;
  bool ok = false;
  const int v = element.attribute(name).toInt(&ok, 10);
  if (!ok) return false;
  *value = v;
  return true;
}

// Keeps six significant digits, so 0.123456789 is saved as 0.123457 and a copy made through XML
// can differ slightly from its source.
QString ZPKitFilter::numberText(double value) { return QString::number(value, 'g', 6); }

void ZPKitFilter::receiveEnableFilter(bool checked) {
  // Checked and bypassed being equal means that box and filter disagree; only then is the bypass
  // changed.
  if (checked == isBypassed()) setBypassed(!checked);
}

void ZPKitFilter::receiveResetFilter(bool) { reset(); }

// A slider move carries the value and both handles. The value goes to the kit and the handles to
// the record, unless the parameter is in tempo mode, where the value is a row number.
void ZPKitFilter::paramChanged(int index, float value, float min, float max) {
  if (index >= 0 && index < m_recordCount && m_records[size_t(index)].tempo.load()) {
    // In tempo mode the slider runs over the rows; its handles are no
    // limits of the plain value.
    selectTempoRow(value);
    // selectTempoRow() ignores a non-finite value, so there would be no new row to write.
    if (std::isfinite(value)) tempoRowChosen();
    // Clones listen to the same slider, but only the source writes the shared label.
    if (m_clone) return;
    if (FilterPane* pane = paneControls())
      for (const FilterPane::Group& g : pane->groups)
        if (g.param == index)
          g.label->setText(QString::fromLatin1(tempoRows()[size_t(tempoRow())].text));
    return;
  }
  setParam(index, value);
  setRecordRange(index, min, max);
  if (m_clone) return;
  if (FilterPane* pane = paneControls())
    for (const FilterPane::Group& g : pane->groups)
      if (g.param == index) g.label->setText(twoDecimals(getParam(index)));
}

// Slot names count from 1 and paramChanged() from 0, so each slot passes its number less one.
void ZPKitFilter::receiveParam1Changed(float v, float mn, float mx, int) {
  paramChanged(0, v, mn, mx);
}
void ZPKitFilter::receiveParam2Changed(float v, float mn, float mx, int) {
  paramChanged(1, v, mn, mx);
}
void ZPKitFilter::receiveParam3Changed(float v, float mn, float mx, int) {
  paramChanged(2, v, mn, mx);
}
void ZPKitFilter::receiveParam4Changed(float v, float mn, float mx, int) {
  paramChanged(3, v, mn, mx);
}
void ZPKitFilter::receiveParam5Changed(float v, float mn, float mx, int) {
  paramChanged(4, v, mn, mx);
}
void ZPKitFilter::receiveParam6Changed(float v, float mn, float mx, int) {
  paramChanged(5, v, mn, mx);
}
void ZPKitFilter::receiveParam7Changed(float v, float mn, float mx, int) {
  paramChanged(6, v, mn, mx);
}
void ZPKitFilter::receiveParam8Changed(float v, float mn, float mx, int) {
  paramChanged(7, v, mn, mx);
}
void ZPKitFilter::receiveParam9Changed(float v, float mn, float mx, int) {
  paramChanged(8, v, mn, mx);
}
// Runs fn only if the kit turns out to be a ModulatedKit; any other kit yields kKitNoInstance,
// which hasOscillator() uses as its test.
template <class Fn>
int ZPKitFilter::withOscillator(Fn fn) {
  return withKit([&](dsp::EffectKit& kit) {
    auto* modulated = dynamic_cast<dsp::ModulatedKit*>(&kit);
    return modulated ? fn(*modulated) : int(dsp::kKitNoInstance);
  });
}

bool ZPKitFilter::hasOscillator() {
  return withOscillator([](dsp::ModulatedKit&) { return int(dsp::kKitOk); }) == dsp::kKitOk;
}

int ZPKitFilter::lfoType() {
  int kind = 0;
  // The comma expression stores the reading in the captured variable and returns 0 as the status.
  // Without an oscillator the preset 0 stays.
  withOscillator([&](dsp::ModulatedKit& kit) { return kind = kit.lfoType(), 0; });
  return kind;
}

int ZPKitFilter::phaseCode() {
  int code = 0;
  withOscillator([&](dsp::ModulatedKit& kit) { return code = kit.phaseCode(), 0; });
  return code;
}

bool ZPKitFilter::noiseAddition() {
  bool on = false;
  withOscillator([&](dsp::ModulatedKit& kit) { return on = kit.noiseAddition(), 0; });
  return on;
}

int ZPKitFilter::setLfoType(int kind) {
  const int status =
      withOscillator([kind](dsp::ModulatedKit& kit) { return kit.setLfoType(kind); });
  setStatus(status);
  return status;
}

int ZPKitFilter::setPhaseCode(int code) {
  const int status =
      withOscillator([code](dsp::ModulatedKit& kit) { return kit.setPhaseCode(code); });
  setStatus(status);
  return status;
}

// Returns the result without storing it as the status, unlike the two setters above.
int ZPKitFilter::setNoiseAddition(bool on) {
  return withOscillator([on](dsp::ModulatedKit& kit) { return kit.setNoiseAddition(on); });
}

void ZPKitFilter::receiveLfoTypeChanged(int kind) {
  // A combo box reports -1 when it has no current item, which is no choice to pass on.
  if (kind != -1) setLfoType(kind);
}

void ZPKitFilter::receivePhaseBetweenChanged(int code) {
  if (code != -1) setPhaseCode(code);
}

void ZPKitFilter::receiveNosieAdditionChanged(bool on) { setNoiseAddition(on); }

// Switching off writes nothing to the kit, so it keeps the last synced rate until a plain value
// arrives. Switching on asks tempoStep() for a write even if the period has not changed.
void ZPKitFilter::receiveUseBPM(bool on) {
  if (m_tempoParam < 0) return;
  if (on) m_tempoRewrite.store(true, std::memory_order_relaxed);
  m_records[size_t(m_tempoParam)].tempo.store(on, std::memory_order_relaxed);
}

// Arguments are the knob, then the parameter counted from 1, unlike paramChanged().
void ZPKitFilter::receiveParam1MappingChanged(int knob) { setMapping(knob, 1); }
void ZPKitFilter::receiveParam2MappingChanged(int knob) { setMapping(knob, 2); }
void ZPKitFilter::receiveParam3MappingChanged(int knob) { setMapping(knob, 3); }
void ZPKitFilter::receiveParam4MappingChanged(int knob) { setMapping(knob, 4); }
void ZPKitFilter::receiveParam5MappingChanged(int knob) { setMapping(knob, 5); }
void ZPKitFilter::receiveParam6MappingChanged(int knob) { setMapping(knob, 6); }
void ZPKitFilter::receiveParam7MappingChanged(int knob) { setMapping(knob, 7); }
void ZPKitFilter::receiveParam8MappingChanged(int knob) { setMapping(knob, 8); }
void ZPKitFilter::receiveParam9MappingChanged(int knob) { setMapping(knob, 9); }

}  // namespace dj::audio
