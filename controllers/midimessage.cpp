/*
 * Turns the text of a mapping template into a message value and bit masks, then tests incoming
 * messages against them. Parsing replaces the placeholders with zero digits, reads the six digits
 * left as one number and swaps it, and each mask, into PortMidi order. Matching needs only those
 * masks, and a template that failed to parse matches nothing.
 */
#include "controllers/midimessage.h"

#include <QDebug>

namespace dj {

namespace {

const QLatin1String kChannelKey("{channel");
const QLatin1String kValueKey("{value}");

bool isHexDigits(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

// Exchanges bytes 0 and 2 and keeps the others, so it is its own inverse: 0xB0077F gives 0x7F07B0
// and back.
int MidiMessage::swapByteOrder(int message) {
  const quint32 m = static_cast<quint32>(message);
  return static_cast<int>(((m & 0xFFu) << 16) | (m & 0xFF00FF00u) | ((m >> 16) & 0xFFu));
}

void MidiMessage::parse(const QString& text) {
  *this = MidiMessage();
  // Kept before any check, so a rejected template still has its text while valid() stays false.
  m_text = text;
  QString t = text;
  t.remove(QLatin1Char(' '));

  int channelPos = -1;
  const int a = t.indexOf(kChannelKey, 0, Qt::CaseInsensitive);
  if (a >= 0) {
    t.remove(a, kChannelKey.size());
    const int b = t.indexOf(QLatin1Char('}'), a);
    if (b < 0) return;  // "{channel" never closed
    if (b > a) {
      bool ok = false;
      const int k = t.mid(a, b - a).toInt(&ok, 10);
      // Only the sixteen channels mean anything; larger numbers could only
      // overflow the sums of match().
      if (!ok || k < 0 || k > 16) return;
      // Zero-based: "{channel1}" gives 0. Both "{channel}" and "{channel0}" leave -1, meaning no
      // offset.
      m_channelOffset = k - 1;
    }
    t.remove(a, b - a + 1);
    t.insert(a, QLatin1Char('0'));
    channelPos = a;
  }

  int valuePos = -1;
  const int c = t.indexOf(kValueKey, 0, Qt::CaseInsensitive);
  if (c >= 0) {
    t.remove(c, kValueKey.size());
    t.insert(c, QLatin1String("00"));
    valuePos = c;
  }

  if (t.size() != 6 || !isHexDigits(t)) return;
  // A placeholder moved off the three bytes by the other one's substitution
  // names no digit.
  if (channelPos > 5 || valuePos > 4) return;
  bool ok = false;
  const quint32 textOrder = t.toUInt(&ok, 16);
  if (!ok) return;
  m_message = swapByteOrder(static_cast<int>(textOrder));
  // "B{channel1}07{value}" becomes B00700 with channelPos 1 and valuePos 4, so the channel mask is
  // 0x00000F, the value mask 0xFF0000 and the compare mask 0xFF00FFF0.
  m_channelMask =
      channelPos < 0 ? 0 : swapByteOrder(static_cast<int>(0xFu << (20 - 4 * channelPos)));
  m_valueMask =
      valuePos < 0 ? 0xFF0000 : swapByteOrder(static_cast<int>(0xFFu << (16 - 4 * valuePos)));
  m_compareMask = ~(m_channelMask | m_valueMask);
  m_valid = true;
}

int MidiMessage::match(int message, int baseChannel) const {
  if (!m_valid) return -1;
  if ((message & m_compareMask) != (m_message & m_compareMask)) return -1;
  if (baseChannel >= 0) {
    const int expected = m_channelOffset == -1 ? baseChannel : baseChannel + m_channelOffset;
    if (expected != (message & 0xF)) return -1;
  }
  return (message >> 16) & 0x7F;
}

void MidiMessage::fromRaw(int raw) {
  *this = MidiMessage();
  m_valid = true;
  m_valueMask = 0xFF0000;
  m_channelMask = 0;
  m_compareMask = static_cast<int>(0xFF00FFFFu);
  m_channelOffset = -1;
  // Unsigned, so a negative raw prints as eight hex digits and takes the oversize branch.
  QString text = QString::number(static_cast<quint32>(raw), 16);
  if (text.size() <= 6) {
    text = text.rightJustified(6, QLatin1Char('0'));
    // The later blank goes in first, so that it doesn't shift the position of the earlier one.
    text.insert(4, QLatin1Char(' '));
    text.insert(2, QLatin1Char(' '));
  } else {
    qDebug() << "received MIDI message biger then 24 bits";
  }
  m_text = text;
  m_message = swapByteOrder(raw);
}

}  // namespace dj
