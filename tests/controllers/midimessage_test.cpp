/*
 * Checks how template texts become a packed message with its masks and channel offset, and how
 * incoming messages are matched against them, mostly through tables of cases. A packed message
 * holds the status in the lowest byte, then data 1, then data 2, so B0 07 64 is 0x6407B0. A match
 * returns the data 2 value and a miss returns -1. The last case covers the default values and the
 * equality of the mapping records.
 */
#include <gtest/gtest.h>

#include "controllers/mappingrecords.h"
#include "controllers/midimessage.h"

namespace {

using dj::MidiMessage;

// One template text and what parsing it must give. For a row that is not valid, the numbers are
// not checked.
struct TemplateCase {
  const char* text;
  bool valid;
  int message;  // PortMidi order
  int valueMask;
  int channelMask;
  int offset;
};

TEST(MidiMessage, ParseTable) {
  // Placeholders count as zero digits, {value} as two and {channel} as one, and six hex digits
  // must result. "9{channel2}3C{value}" reads as 90 3C 00, packed 0x003C90, with the low four bits
  // in the channel mask and offset 2 - 1 = 1. Without a channel number the offset is -1.
  const TemplateCase cases[] = {
      {"B0 07 {value}", true, 0x0007B0, 0xFF0000, 0, -1},
      {"B007{VALUE}", true, 0x0007B0, 0xFF0000, 0, -1},
      {"9{channel2}3C{value}", true, 0x003C90, 0xFF0000, 0x00000F, 1},
      {"B{channel1}7F{value}", true, 0x007FB0, 0xFF0000, 0x00000F, 0},
      {"b{CHANNEL}07 {value}", true, 0x0007B0, 0xFF0000, 0x00000F, -1},
      {" 9 0 3 c 0 0 ", true, 0x003C90, 0xFF0000, 0, -1},
      {"90 3C 00", true, 0x003C90, 0xFF0000, 0, -1},
      {"90 {value} 7F", true, 0x7F0090, 0x00FF00, 0, -1},  // value in data 1
      {"90 3C", false, 0, 0, 0, -1},                       // 4 digits
      {"90 3C 00 1", false, 0, 0, 0, -1},                  // 7 digits
      {"", false, 0, 0, 0, -1},
      {"{value}", false, 0, 0, 0, -1},
      {"9{channel 90 3C", false, 0, 0, 0, -1},  // never closed
      {"9{channelx}3C00", false, 0, 0, 0, -1},  // not a number
      {"9{channel99999999999}3C00", false, 0, 0, 0, -1},
      {"9{channel-3}3C00", false, 0, 0, 0, -1},
      {"9g 3C 00", false, 0, 0, 0, -1},
      {"0x903C", false, 0, 0, 0, -1},
      {"{value}{channel}3C0", false, 0, 0, 0, -1},  // the channel digit moved away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MidiMessage m;
    m.parse(QString::fromUtf8(c.text));
    EXPECT_EQ(m.text(), QString::fromUtf8(c.text));
    EXPECT_EQ(m.valid(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(m.message(), c.message);
    EXPECT_EQ(m.valueMask(), c.valueMask);
    EXPECT_EQ(m.channelMask(), c.channelMask);
    EXPECT_EQ(m.compareMask(), ~(c.valueMask | c.channelMask));
    EXPECT_EQ(m.channelOffset(), c.offset);
  }
  // A literal check beside the computed one: the complement of 0x00FF0000 is 0xFF00FFFF, so the
  // top byte takes part in the comparison as well.
  MidiMessage first;
  first.parse("B0 07 {value}");
  EXPECT_EQ(static_cast<quint32>(first.compareMask()), 0xFF00FFFFu);
}

// With base -1, a channel placeholder accepts any channel. Otherwise the channel must be the base
// plus the template's offset: {channel16} with base 0 needs channel 15, status BF. A placeholder
// without a number needs the base itself.
struct MatchCase {
  const char* text;
  int message;  // PortMidi order
  int base;
  int result;
};

TEST(MidiMessage, MatchTable) {
  const MatchCase cases[] = {
      {"B0 07 {value}", 0x6407B0, -1, 0x64},
      {"B0 07 {value}", 0x6408B0, -1, -1},   // other data 1
      {"B0 07 {value}", 0x6407B1, -1, -1},   // other channel, fixed in the template
      {"B0 07 {value}", 0x6407B0, 0, 0x64},  // base 0: the fixed channel is the base
      {"B0 07 {value}", 0x6407B0, 1, -1},    // no placeholder: only the base channel
      {"90 3C 00", 0x7F3C90, -1, 0x7F},      // velocity without a placeholder
      {"90 3C 00", 0xFF3C90, -1, 0x7F},      // data 2 keeps seven bits
      {"B{channel}07{value}", 0x2007B5, -1, 0x20},
      {"B{channel}07{value}", 0x2007B5, 5, 0x20},
      {"B{channel}07{value}", 0x2007B5, 4, -1},
      {"B{channel2}07{value}", 0x2007B5, 4, 0x20},  // base 4 + offset 1
      {"B{channel2}07{value}", 0x2007B4, 4, -1},
      {"90 {value} 7F", 0x7F3C90, -1, 0x7F},  // data 2 even for a data-1 value
      {"90 3C", 0x7F3C90, -1, -1},            // invalid matches nothing
      {"B{channel16}07{value}", 0x2007BF, 0, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.text << " " << std::hex << c.message << " base " << c.base);
    MidiMessage m;
    m.parse(c.text);
    EXPECT_EQ(m.match(c.message, c.base), c.result);
  }
}

TEST(MidiMessage, FromRawAndByteOrder) {
  MidiMessage m;
  // The raw form has the status in the highest of its three bytes, so B0 07 7F is packed as
  // 0x7F07B0. Data 2 is left out of the comparison, which is why a message with value 1 matches
  // below.
  m.fromRaw(0xB0077F);
  EXPECT_TRUE(m.valid());
  EXPECT_EQ(m.text(), "b0 07 7f");
  EXPECT_EQ(m.message(), 0x7F07B0);
  EXPECT_EQ(static_cast<quint32>(m.compareMask()), 0xFF00FFFFu);
  EXPECT_EQ(m.channelOffset(), -1);
  EXPECT_EQ(m.match(0x0107B0, -1), 1);
  EXPECT_EQ(m.match(0x0107B1, -1), -1);

  // Short values are padded to three byte pairs, while a value of more than six digits is written
  // without spaces.
  m.fromRaw(0x0090);
  EXPECT_EQ(m.text(), "00 00 90");
  m.fromRaw(0x1B0077F);
  EXPECT_EQ(m.text(), "1b0077f");

  // Swaps the lowest byte with the third and leaves the second and the top byte alone, so 12 34 56
  // 78 becomes 12 78 56 34 and a second swap restores it.
  EXPECT_EQ(MidiMessage::swapByteOrder(0x12345678), 0x12785634);
  EXPECT_EQ(MidiMessage::swapByteOrder(MidiMessage::swapByteOrder(0x00B0077F)), 0x00B0077F);
  EXPECT_EQ(static_cast<quint32>(MidiMessage::swapByteOrder(static_cast<int>(0xFF000001u))),
            0xFF010000u);
}

TEST(MappingRecords, Defaults) {
  dj::HidMessage report;
  EXPECT_EQ(report.reportId(), -1);
  EXPECT_EQ(report.bitOffset(), -1);
  EXPECT_FALSE(report.valid());
  // Zero is a usable report id and bit offset, which is why the unset state is -1 and not 0.
  report.setReportId(0);
  report.setBitOffset(0);
  report.setMessageLength(1);
  EXPECT_TRUE(report.valid());
  report.setReportLength(-5);  // plays no part
  EXPECT_TRUE(report.valid());

  const dj::MidiBinding binding;
  EXPECT_EQ(binding.action, 0);
  EXPECT_EQ(binding.channel, 0);
  EXPECT_EQ(binding.conditions, 0);
  EXPECT_EQ(binding.lastState, -1);
  EXPECT_TRUE(binding.control.name.isEmpty());

  dj::MidiBinding other = binding;
  EXPECT_EQ(other, binding);
  // Equality must reach into nested parts: an added output element or a changed temporary flag is
  // enough to make two bindings differ.
  other.control.outputs.append(dj::MidiOutputElement{});
  EXPECT_NE(other, binding);
  other = binding;
  other.value.temporary = true;
  EXPECT_NE(other, binding);
}

}  // namespace
