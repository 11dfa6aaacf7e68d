#pragma once

#include <QList>
#include <QString>

#include "app/controlvalue.h"
#include "controllers/midimessage.h"

// The plain records in which a controller mapping lives in memory. Copied by
// value; the lists are implicitly shared.
namespace dj {

// A HID report template: where a control's value sits in an input report,
// or where an output writes it.
class HidMessage {
 public:
  int reportId() const { return m_reportId; }
  void setReportId(int id) { m_reportId = id; }
  int reportLength() const { return m_reportLength; }  // bytes
  void setReportLength(int bytes) { m_reportLength = bytes; }
  int bitOffset() const { return m_bitOffset; }
  void setBitOffset(int bits) { m_bitOffset = bits; }
  int messageLength() const { return m_messageLength; }  // bits
  void setMessageLength(int bits) { m_messageLength = bits; }

  // The report length plays no part.
  bool valid() const { return m_messageLength > 0 && m_bitOffset >= 0 && m_reportId >= 0; }

  bool operator==(const HidMessage&) const = default;

 private:
  int m_reportId = -1;
  int m_reportLength = 0;
  int m_bitOffset = -1;
  int m_messageLength = 0;
};

enum MidiElementType : int {
  MidiToggle = 0,       // a button
  MidiInterval = 1,     // an absolute knob or fader
  MidiPadInterval = 2,  // a velocity pad (inputs only)
};

// The message a control sends.
struct MidiInputElement {
  int type = MidiToggle;
  int min = 0;
  int max = 127;
  MidiMessage message;
  HidMessage report;
  bool incremental = false;
  // Relative controls: a value between the two increment bytes (either
  // order, inclusive) steps up, between the decrement bytes down; the step
  // size counts from the one-step value.
  quint8 decrementStep = 0;
  quint8 decrementFar = 127;
  quint8 incrementStep = 0;
  quint8 incrementFar = 127;
  bool inverted = false;  // the value runs from max to min
  bool velocity = false;  // pads: the velocity is the value
  int stepsPerTurn = 128;

  bool operator==(const MidiInputElement&) const = default;
};

// A HID relative control's four range bytes, from its min and max: the
// upper half of the range (from the middle up to max) steps down, the lower
// half (from min + 1 up to the middle) steps up. Each byte keeps the low 8
// bits of its number.
void setHidIncrementalBytes(MidiInputElement* input);

// The message carrying the low 7 bits of a 14-bit value (MIDI only).
struct MidiLsbElement {
  int type = MidiToggle;
  int min = 0;
  int max = 127;
  MidiMessage message;
  HidMessage report;

  bool operator==(const MidiLsbElement&) const = default;
};

// A message sent to the device (a light, a display).
struct MidiOutputElement {
  int type = MidiToggle;
  int min = 0;
  int max = 127;
  MidiMessage message;
  HidMessage report;
  QString name;  // a label; may be empty

  bool operator==(const MidiOutputElement&) const = default;
};

// One physical control: a knob, fader, button, pad, jog wheel or light group.
struct MidiControl {
  QString name;                     // unique within a device's mapping
  QList<MidiInputElement> inputs;   // only the first is used
  QList<MidiLsbElement> lsbInputs;  // only the first is used
  QList<MidiOutputElement> outputs;
  int defaultOutput = 0;  // which output the runtime drives; not kept in files

  bool operator==(const MidiControl&) const = default;
};

// Ties a control to an action.
struct MidiBinding {
  int action = 0;  // UIActionEnum; 0 is "nothing"
  int channel = 0;
  control_value value;
  int conditions = 0;   // bits 0..7 the condition flags, bit 31 "negative"
  MidiControl control;  // a copy of the bound control, name included
  int lastState = -1;   // the state last sent to the outputs; not kept in files

  bool operator==(const MidiBinding& other) const;
};

}  // namespace dj
