/*
 * Holds what the filter classes share: walking the linked chain, and the mapping from knobs to
 * parameters. Each knob has a 64-bit mask with one bit per parameter; control threads edit the
 * masks atomically while the mixing thread reads them and calls applyMapping for each set bit.
 * Knob lists are also converted to and from comma-separated text.
 */
#include "audio/effects/zpfilterbase.h"

#include <QStringList>
#include <bit>

namespace dj::audio {

namespace {

bool validParam(int param) { return param >= 1 && param <= ZPFilterBase::kMaxParams; }
// Parameter 1 is bit 0 and parameter 64 is bit 63. Callers check validParam first, since 0 would
// give a negative shift.
uint64_t bitOf(int param) { return uint64_t(1) << (param - 1); }

}  // namespace

ZPFilterBase::ZPFilterBase(float sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(channels) {}

ZPFilterBase::~ZPFilterBase() = default;

int ZPFilterBase::process(float** in, float** out, int frames) noexcept {
  int status = processStage(in, out, frames);
  if (status == 0 && m_next) status = m_next->process(in, out, frames);
  return status;
}

void ZPFilterBase::clearState() {
  if (m_next) m_next->clearState();
}

int ZPFilterBase::applyKnobStage(int knob, float value) noexcept {
  if (knob < 0 || knob >= kKnobCount) return 0;
  // The knob is 0-based here but the masks are 1-based, hence the + 1. The loop works on this one
  // copy, so a mapping edited meanwhile counts from the next call.
  uint64_t mask = m_knobMasks[knob + 1].load(std::memory_order_relaxed);
  int touched = 0;
  while (mask) {
    const int bit = std::countr_zero(mask);
    // Clears the lowest set bit: mask 0b1010 applies parameters 1 and 3 and returns 2, whether or
    // not their values changed.
    mask &= mask - 1;
    applyMapping(bit, static_cast<int>(value));
    ++touched;
  }
  return touched;
}

int ZPFilterBase::applyKnob(int knob, float value) noexcept {
  int touched = applyKnobStage(knob, value);
  if (m_next) touched += m_next->applyKnob(knob, value);
  return touched;
}

// Two straight lines meet at the centre, at knob 500. With 0, 5000 and 9999, knob 250 gives 2500
// and knob 750 gives 7499.5, or 7500 when rounded.
float ZPFilterBase::mapKnob(int knob, float min, float centre, float max, bool round) noexcept {
  const float f = static_cast<float>(knob) / 1000.0f;
  float v =
      f < 0.5f ? min + (centre - min) * 2.0f * f : centre + (max - centre) * 2.0f * (f - 0.5f);
  // Rounding truncates toward zero after adding one half, as stored
  // descriptions were tuned with.
  if (round) v = static_cast<float>(static_cast<int>(v + 0.5f));
  return v;
}

void ZPFilterBase::setMapping(int knob, int param) {
  if (knob < 0 || knob > kKnobCount || !validParam(param)) return;
  clearMappings(param);
  if (knob > 0) addMapping(knob, param);
}

void ZPFilterBase::addMapping(int knob, int param) {
  if (knob < 1 || knob > kKnobCount || !validParam(param)) return;
  // An atomic OR, so edits of other parameters on the same knob are not lost.
  m_knobMasks[knob].fetch_or(bitOf(param), std::memory_order_relaxed);
}

void ZPFilterBase::clearMappings(int param) {
  if (!validParam(param)) return;
  for (int k = 1; k <= kKnobCount; ++k)
    m_knobMasks[k].fetch_and(~bitOf(param), std::memory_order_relaxed);
}

QList<int> ZPFilterBase::getMappings(int index) const {
  QList<int> knobs;
  if (!validParam(index + 1)) return knobs;
  for (int k = 1; k <= kKnobCount; ++k)
    if (m_knobMasks[k].load(std::memory_order_relaxed) & bitOf(index + 1)) knobs << k;
  return knobs;
}

QList<int> ZPFilterBase::parseMappings(const QString& text) {
  QList<int> knobs;
  const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    bool ok = false;
    const int knob = part.toInt(&ok, 10);
    // Order and duplicates are kept: "3,1,3" gives 3, 1, 3.
    if (ok && knob >= 1 && knob <= kKnobCount) knobs << knob;
  }
  return knobs;
}

QString ZPFilterBase::joinMappings(const QList<int>& knobs) {
  QStringList parts;
  for (int k : knobs) parts << QString::number(k);
  return parts.join(QLatin1Char(','));
}

}  // namespace dj::audio
