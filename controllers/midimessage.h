#pragma once

#include <QString>

namespace dj {

// One MIDI message template of a mapping file, such as "B{channel1} 07 {value}":
// three hexadecimal bytes in which the channel nibble and one byte may be
// placeholders. Masks and the message are kept in PortMidi byte order (status
// in the low byte, then data 1, then data 2); the text stays as written.
class MidiMessage {
 public:
  MidiMessage() = default;

  // Fills the template from text; the outcome is valid(). Blanks are ignored
  // and the placeholders ignore case. Never throws, whatever the text.
  void parse(const QString& text);
  // Data 2 of message (PortMidi order) when it belongs to the template, else
  // -1. A base channel of 0 or more also fixes the message's channel: the
  // base itself without a channel offset, base + offset with one.
  int match(int message, int baseChannel) const;
  // A template that matches exactly the status and data 1 of raw (text order,
  // 0xSSDDVV) with any value; its text is "b0 07 7f" for 0xB0077F.
  void fromRaw(int raw);
  // Between text order (0xSSDDVV) and PortMidi order (0xVVDDSS).
  static int swapByteOrder(int message);

  bool valid() const { return m_valid; }
  QString text() const { return m_text; }
  int message() const { return m_message; }
  int valueMask() const { return m_valueMask; }
  int channelMask() const { return m_channelMask; }
  int compareMask() const { return m_compareMask; }
  int channelOffset() const { return m_channelOffset; }

  bool operator==(const MidiMessage&) const = default;

 private:
  int m_message = 0;
  int m_valueMask = 0;
  int m_channelMask = 0;
  int m_compareMask = 0;
  int m_channelOffset = -1;
  QString m_text;
  bool m_valid = false;
};

}  // namespace dj
