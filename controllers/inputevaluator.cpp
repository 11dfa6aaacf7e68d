/*
 * Matches incoming MIDI events and HID report fields against a snapshot of the bindings and hands
 * the resulting actions to the sink. midiEvents and hidReport each find a matched number; both
 * pass it to evaluate, which converts it, checks the conditions and separates press from release.
 * A moving pitch fader and the repeats of a held browser button wait in members until tick sends
 * them, so they depend on regular ticks. A carried MIDI event and the last report per id link one
 * call to the next, so input must come in arrival order. The mutex guards the bindings pointer
 * alone.
 */
#include "controllers/inputevaluator.h"

#include <QDebug>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "app/conditionflags.h"
#include "audio/records/enginerecords.h"
#include "controllers/identityinquiry.h"

namespace dj::midi {

namespace {

// Full scale. A 0..127 control reaches it in steps of 258, a 14-bit value by doubling: 16383 * 2 =
// 32766.
constexpr double kSteps = 32766.0;
constexpr int kPitchRestTicks = 30;  // sent on the 31st tick without a new value
// In ticks: a held button first repeats on the 36th tick (180 ms). The interval then shrinks by 3
// per repeat, 35, 32 and so on to 17 and 14, where it stays: one repeat every 15 ticks.
constexpr int kBrowserFirstInterval = 35;
constexpr int kBrowserShortestInterval = 15;

// Takes its bounds in either order, because a decrement range runs downwards, for example from 255
// to 128.
bool between(qint64 r, int a, int b) { return r >= std::min(a, b) && r <= std::max(a, b); }

// r on the 0..32766 scale of the element's range.
double scaled(qint64 r, int min, int max) {
  // An empty or reversed range acts as a switch, which also keeps the division below from meeting
  // zero.
  if (max <= min) return r >= max ? kSteps : 0.0;
  const double x = double(r - min) / double(qint64(max) - min) * kSteps;
  return std::clamp(x, 0.0, kSteps);
}

// The second test is a range over the enum's order: an action inserted between its two ends
// becomes float-valued too.
bool floatValued(int action) {
  return action == UI_sample_volume ||
         (action >= UI_set_effect_param1 && action <= UI_set_limits_param2);
}

// A field's bits: the little-endian number of its bytes; a field shorter
// than a byte keeps only its own bits, unshifted. Fields wider than 32 bits
// carry no value this program can use.
std::optional<qint64> fieldBits(const HidMessage& field, const QByteArray& report) {
  const int length = field.messageLength();
  if (length > 32) return std::nullopt;
  const qint64 byteIndex = field.bitOffset() / 8;
  const int bit = field.bitOffset() % 8;
  const int bytes = (length + 7) / 8;
  if (byteIndex + bytes > report.size()) return std::nullopt;
  quint32 value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= quint32(quint8(report.at(byteIndex + i))) << (8 * i);
  // Example: bit offset 10 and length 3 give byte 1, bit 2 and the mask 0b11100, so the field
  // reads 0, 4, 8 up to 28. The element's min and max must be on that unshifted scale.
  if (length < 8) {
    const quint32 below = (1u << bit) - 1;
    const quint32 upTo = (1u << (bit + length)) - 1;
    value &= upTo & ~below;
  }
  return qint64(value);
}

}  // namespace

// Keeps the sink as a plain pointer and calls it unchecked, so it must be non-null and outlive the
// evaluator. The bindings start as an empty list, not null, so input may arrive before
// setBindings.
InputEvaluator::InputEvaluator(InputSink* sink, int baseChannel)
    : m_sink(sink), m_baseChannel(baseChannel), m_bindings(std::make_shared<const BindingList>()) {
  // One more than a full read, for the carried event.
  m_buffer.reserve(kMaxEventsPerRead + 1);
}

int InputEvaluator::baseChannelFromIdentity(const QString& sysex) {
  // 7F ("all channels") and other ids above the sixteen channels would make
  // every channel-bound template fail to match.
  return std::max(0, identityChannel(sysex));
}

QList<MidiBinding> InputEvaluator::inputBindings(const QList<MidiBinding>& stored) {
  QList<MidiBinding> out;
  for (const MidiBinding& binding : stored) {
    if (binding.control.inputs.isEmpty()) continue;
    MidiBinding copy = binding;
    if (floatValued(copy.action)) copy.value.payload = QVariant(copy.value.value);
    out.append(copy);
  }
  return out;
}

void InputEvaluator::setBindings(const QList<MidiBinding>& bindings) {
  // Built before the lock is taken, so a reader waits only for the pointer swap. A read already
  // under way keeps its own shared pointer and finishes with the old list.
  auto list = std::make_shared<const BindingList>(bindings.cbegin(), bindings.cend());
  std::lock_guard lock(m_bindingsMutex);
  m_bindings = std::move(list);
}

std::shared_ptr<const InputEvaluator::BindingList> InputEvaluator::bindings() const {
  std::lock_guard lock(m_bindingsMutex);
  return m_bindings;
}

void InputEvaluator::emitAction(int action, int channel, const control_value& value) {
  m_sink->action(static_cast<UIActionEnum>(action), channel, value);
}

void InputEvaluator::midiEvents(const platform::MidiEvent* events, int count, bool learn) {
  if (count <= 0) return;
  if (learn) {
    // Forgets a half-received pair, so it cannot be completed by an event that comes after learn
    // mode.
    m_carried = false;
    m_sink->learned(events[0].message);
    return;
  }
  m_buffer.clear();
  // The carried event goes in front, so its low half, if it came, is at the next index. Since
  // count is at least 1 here, it now has a successor and is not carried a second time.
  const int carried = m_carried ? 1 : 0;
  if (m_carried) m_buffer.push_back(m_carriedEvent);
  m_carried = false;
  m_buffer.insert(m_buffer.end(), events, events + count);
  const int n = int(m_buffer.size());

  // At most one signal per tick, however many reads arrive; tick() arms it again.
  if (!m_signalThisTick) {
    m_signalThisTick = true;
    emitAction(UI_midi_signal, 0, control_value());
  }

  const std::shared_ptr<const BindingList> list = bindings();
  for (int i = 0; i < n; ++i) {
    // Only the last ten events are shown raw: of 50, those at 40 to 49.
    const platform::MidiEvent& event = m_buffer[size_t(i)];
    // The carried event was shown with its own read.
    if (i >= carried && i >= n - 10) m_sink->rawInput(event.message, event.timestamp);
    for (const MidiBinding& binding : *list) {
      if (binding.control.inputs.isEmpty()) continue;
      const MidiInputElement& input = binding.control.inputs.first();
      const int r = input.message.match(event.message, m_baseChannel);
      if (r < 0) continue;
      int value = r;
      bool fine = false;
      // A low half counts only as the very next event. Example: 64 followed by 5 gives 64 * 128 +
      // 5 = 8197; with any other successor the coarse 64 is evaluated alone.
      if (!binding.control.lsbInputs.isEmpty()) {
        const MidiLsbElement& low = binding.control.lsbInputs.first();
        if (i + 1 < n) {
          const int l = low.message.match(m_buffer[size_t(i + 1)].message, m_baseChannel);
          if (l >= 0) {
            value = r * 128 + l;
            fine = true;
          }
        } else {
          // Its low half may be the first event of the next read: the
          // coarse value goes now, the exact one then.
          m_carried = true;
          m_carriedEvent = event;
        }
      }
      evaluate(binding, value, fine);
    }
  }
}

void InputEvaluator::hidReport(const unsigned char* data, int size, bool learn) {
  if (size <= 0) return;
  const QByteArray report(reinterpret_cast<const char*>(data), size);
  if (!learn) {
    const std::shared_ptr<const BindingList> list = bindings();
    for (const MidiBinding& binding : *list) {
      if (binding.control.inputs.isEmpty()) continue;
      const int r = hidFieldValue(binding.control.inputs.first(), report);
      if (r < 0) continue;
      evaluate(binding, r, !binding.control.lsbInputs.isEmpty());
    }
  }
  // Stored after the loop, so that every binding compares with the previous report, and in learn
  // mode too, so that the next comparison starts from the latest position.
  m_reports.insert(quint8(data[0]), report);
}

int InputEvaluator::hidFieldValue(const MidiInputElement& element, const QByteArray& report) const {
  const HidMessage& field = element.report;
  if (!field.valid() || report.isEmpty() || quint8(report.at(0)) != field.reportId()) return -1;
  const std::optional<qint64> value = fieldBits(field, report);
  if (!value) return -1;
  const QByteArray previous = m_reports.value(field.reportId());
  std::optional<qint64> before;
  // A report of another length counts as no previous report.
  if (previous.size() == report.size()) before = fieldBits(field, previous);

  if (!element.incremental) {
    // Unlike a relative control, an absolute one acts on its first report, having nothing to
    // compare it with.
    if (before && *before == *value) return -1;
    return *value > INT_MAX ? -1 : int(*value);
  }
  // A relative control's first report is its position, not a move.
  if (!before || *before == *value) return -1;
  const qint64 b = *before;
  const qint64 range = qint64(element.max) - element.min;
  // Example with range 0..255: from 254 to 1 the difference is -253, more than half the range, so
  // it is taken as a wrap: 1 + 255 + 1 - 254 = 3 steps up.
  qint64 c = *value - b;
  if (std::abs(double(c)) > double(range) * 0.5)  // the counter wrapped
    c = *value > b ? *value - (b + range + 1) : *value + range + 1 - b;
  // Codes the move as evaluate decodes it. With decrementStep 255, three steps down give 255 - 3 +
  // 1 = 253, which evaluate turns back into 3. The clamp keeps results from falling below -1, the
  // "no value" mark.
  if (c < 0) return int(std::clamp<qint64>(element.decrementStep + c + 1, -1, INT_MAX));
  return int(std::clamp<qint64>(element.incrementStep + c - 1, -1, INT_MAX));
}

void InputEvaluator::evaluate(const MidiBinding& binding, int r, bool fine) {
  const MidiInputElement& input = binding.control.inputs.first();
  control_value v = binding.value;
  bool pressed = false;

  if (input.incremental) {
    const quint32 steps = input.stepsPerTurn == 0 ? 128u : quint32(input.stepsPerTurn);
    if (between(r, input.incrementStep, input.incrementFar)) {
      v.kind = CV_increment;
      // The step value itself counts as one step: with incrementStep 1 and 128 steps per turn, r =
      // 3 gives 3 / 128 of full scale, about 768.
      v.value = (std::abs(r - input.incrementStep) + 1) / double(steps) * kSteps;
    } else if (between(r, input.decrementStep, input.decrementFar)) {
      v.kind = CV_decrement;
      v.value = (std::abs(r - input.decrementStep) + 1) / double(steps) * kSteps;
    } else {
      qDebug() << r << "not in interval [" << input.incrementStep << input.incrementFar
               << "] or in interval [" << input.decrementStep << input.decrementFar << "]";
    }
    pressed = true;
  } else if (input.type == MidiInterval) {
    v.kind = CV_set;
    if (fine) {
      // Doubling puts the centre 8192 at 16384; the next line snaps it to the exact middle, 16383.
      v.value = double(r) * 2;
      if (v.value >= 16382 && v.value <= 16384) v.value = 16383;
    } else {
      // A 0..127 fader has no middle position: 63 gives 16254 and 64 gives 16512, so both snap to
      // 16383.
      v.value = std::trunc(scaled(r, input.min, input.max) + 0.5);
      if (v.value >= 16253 && v.value <= 16513) v.value = 16383;
    }
    pressed = true;
  } else if (input.type == MidiToggle) {
    if (binding.action == UI_hot_cue) {
      pressed = r >= 1;
      if (pressed) v.payload = QVariant::fromValue(velocity_data{0, 1});
    } else {
      pressed = r == input.max;
    }
  } else if (input.type == MidiPadInterval) {
    const int velocity = int(std::trunc(scaled(r, input.min, input.max)));
    if (binding.action == UI_hot_cue || input.velocity)
      v.payload = QVariant::fromValue(velocity_data{1, velocity});
    // With velocity the scaled number decides, so a touch that truncates to 0 counts as a release;
    // without it any r above 0 is a press.
    pressed = input.velocity ? velocity != 0 : r > 0;
  } else {
    pressed = true;
  }
  v.pressed = pressed;

  if (binding.conditions != 0 && !midiConditionTable::matches(quint32(binding.conditions))) return;

  const bool toggle = input.type == MidiToggle;
  bool sent = false;
  // A temporary toggle sends on its release as well, then goes on to the release handling below,
  // where sent prevents a second action.
  if (pressed || (v.temporary && toggle)) {
    if (input.inverted) v.value = input.incremental ? -v.value : kSteps - v.value;
    switch (binding.action) {
      case UI_pitch:
        if (toggle) {
          emitAction(UI_pitch, binding.channel, v);
        } else {
          // A moving fader is heard once it rests.
          m_pitchHeld.insert(binding.channel, v);
        }
        // One count serves all channels: a move on any of them restarts the wait for every held
        // fader.
        m_pitchTicks = 0;
        break;
      case UI_seek:
        v.payload = QVariant(toggle);
        emitAction(UI_seek, binding.channel, v);
        break;
      case UI_browser_up_down:
        if (toggle) {
          m_browserHeld = v;
          m_browserPending = true;
          m_browserTicks = 0;
        }
        if (toggle || input.incremental) emitAction(UI_browser_up_down, binding.channel, v);
        break;
      default:
        emitAction(binding.action, binding.channel, v);
        break;
    }
    if (pressed) return;
    sent = true;  // a momentary button's release went out above
  }

  // Only releases get here. They end what a press began: the held pitch value is dropped, and the
  // browser repeat stops with its interval back at the slow start.
  switch (binding.action) {
    case UI_hot_cue:
      if (!sent) emitAction(UI_hot_cue, binding.channel, v);
      break;
    case UI_scratch:
    case UI_scratch_touchwheel:
      if (!sent) {
        // The inversion above was skipped for this release, so it is applied here.
        if (input.inverted) v.value = input.incremental ? -v.value : kSteps - v.value;
        emitAction(binding.action, binding.channel, v);
      }
      break;
    case UI_pitch:
      m_pitchHeld.remove(binding.channel);
      break;
    case UI_browser_up_down:
      m_browserPending = false;
      m_browserInterval = kBrowserFirstInterval;
      break;
    default:
      // A condition button acts while it is held: the release flips the
      // flag back.
      if (!sent && v.kind == CV_auto && binding.action >= UI_condition_one &&
          binding.action <= UI_condition_eight)
        emitAction(binding.action, binding.channel, v);
      break;
  }
}

void InputEvaluator::tick() {
  m_signalThisTick = false;
  if (!m_pitchHeld.isEmpty() && ++m_pitchTicks > kPitchRestTicks) {
    m_pitchTicks = 0;
    // Once: a resting fader must not undo a sync or an on-screen change.
    const QMap<int, control_value> held = std::exchange(m_pitchHeld, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it) emitAction(UI_pitch, it.key(), it.value());
  }
  // Runs until the button's release clears the pending flag.
  if (m_browserPending && ++m_browserTicks > m_browserInterval) {
    m_browserTicks = 0;
    if (m_browserInterval > kBrowserShortestInterval) m_browserInterval -= 3;
    emitAction(UI_browser_up_down, 0, m_browserHeld);
  }
}

}  // namespace dj::midi
