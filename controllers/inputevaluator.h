#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "controllers/mappingrecords.h"
#include "platform/controllers/midibackend.h"

namespace dj::midi {

// Where the evaluator's results go. Called on the evaluating thread.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void action(UIActionEnum action, int channel, const control_value& value) = 0;
  // A raw message (PortMidi byte order) and its time stamp, for the debug
  // tool.
  virtual void rawInput(qint32 message, qint32 timestamp) = 0;
  // In learn mode: the message that arrived, in place of any action.
  virtual void learned(qint32 message) = 0;
};

// Turns a controller's messages into actions: each message is matched
// against the bindings under the condition flags, its value converted for
// the bound action and the action handed to the sink. Timed behaviour (the
// resting pitch fader, the held browser button) counts ticks of 5 ms, which
// the caller gives with tick(). The bindings may be replaced from any thread
// at any time; everything else belongs to the thread that feeds the events.
class InputEvaluator {
 public:
  static constexpr int kTickMs = 5;
  static constexpr int kMaxEventsPerRead = 200;

  explicit InputEvaluator(InputSink* sink, int baseChannel = 0);

  // The base channel of a controller whose identity reply is sysex (the
  // upper-case hex text of the reply): its device id when that names one
  // of the sixteen channels, else 0.
  static int baseChannelFromIdentity(const QString& sysex);
  // The bindings the input acts on, from the store's list: those whose
  // control has an input, the float-valued actions given their value as
  // payload.
  static QList<MidiBinding> inputBindings(const QList<MidiBinding>& stored);

  // Replaces the bindings (any thread).
  void setBindings(const QList<MidiBinding>& bindings);

  // One read of MIDI events, in arrival order. With learn set the first
  // message is reported and nothing acts.
  void midiEvents(const platform::MidiEvent* events, int count, bool learn);
  // One HID report (its first byte is the report id). In learn mode nothing
  // is reported and nothing acts.
  void hidReport(const unsigned char* data, int size, bool learn);
  // One 5 ms tick.
  void tick();

  // The value of a HID field in a report, compared with the last report of
  // the same id: -1 when it has none or it did not change.
  int hidFieldValue(const MidiInputElement& element, const QByteArray& report) const;

 private:
  using BindingList = std::vector<MidiBinding>;

  std::shared_ptr<const BindingList> bindings() const;
  // r: the matched value; fine: a 14-bit value.
  void evaluate(const MidiBinding& binding, int r, bool fine);
  void emitAction(int action, int channel, const control_value& value);

  InputSink* m_sink;
  int m_baseChannel;

  mutable std::mutex m_bindingsMutex;
  std::shared_ptr<const BindingList> m_bindings;

  // The last event of a read whose LSB partner may come with the next read.
  bool m_carried = false;
  platform::MidiEvent m_carriedEvent;
  std::vector<platform::MidiEvent> m_buffer;

  // Last report per report id.
  QHash<int, QByteArray> m_reports;

  bool m_signalThisTick = false;

  // A moving pitch fader sends its value once it rests: per channel.
  QMap<int, control_value> m_pitchHeld;
  int m_pitchTicks = 0;

  bool m_browserPending = false;
  control_value m_browserHeld;
  int m_browserTicks = 0;
  int m_browserInterval = 35;
};

}  // namespace dj::midi
