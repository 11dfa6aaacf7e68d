/*
 * Checks how a console_id is compared, written as text and read back. matches() compares the sysex
 * texts when both sides have one, otherwise the vendor and product ids, and the names when neither
 * side has ids. The text has five parts joined by "&": names joined by "@", vendor and product in
 * hex, sysex, and the HID flag. Stored entries depend on toString() and fromString() agreeing, so
 * most cases run a table through one or both. The last case checks the metatype names.
 */
#include <gtest/gtest.h>

#include <QMetaType>

#include "app/appsettings.h"
#include "app/consoleid.h"

namespace {

using dj::console_id;

// Leaves the ids at 0 and the HID flag off, so only sysex and names can decide a match.
console_id midi(QStringList names, QString sysex = {}) {
  console_id id;
  id.names = names;
  id.sysex = sysex;
  return id;
}

// Every record gets the name "Pad", so an expected mismatch between two of them shows that equal
// names do not help once ids are set.
console_id usb(quint16 vendor, quint16 product, bool hid, QString serial = {}) {
  console_id id;
  id.names = {"Pad"};
  id.vendorId = vendor;
  id.productId = product;
  id.hid = hid;
  id.serial = serial;
  return id;
}

TEST(ConsoleId, MatchTableBothWays) {
  console_id withVendor = midi({"Deck One"});
  withVendor.vendorId = 1;
  console_id hidByName = midi({"Deck One"});
  hidByName.hid = true;
  const struct {
    const char* what;
    console_id a;
    console_id b;
    bool match;
  } cases[] = {
      {"wildcard on either side", midi({"x"}, "F07E??0602"), midi({"y"}, "F07E000602"), true},
      {"lengths differ", midi({"x"}, "F07E000602"), midi({"x"}, "F07E0006020"), false},
      {"sysex decides alone", midi({"x"}, "F07E000602"), midi({"x"}, "F07E010602"), false},
      {"sysex is case-sensitive", midi({"x"}, "F07E0A"), midi({"x"}, "F07E0a"), false},
      {"ids, serials differ", usb(0x1234, 5, true, "A"), usb(0x1234, 5, true, "B"), true},
      {"ids, HID flag differs", usb(0x1234, 5, true), usb(0x1234, 5, false), false},
      {"ids differ", usb(0x1234, 5, true), usb(0x1234, 6, true), false},
      {"one side has a vendor id", midi({"Deck One"}), withVendor, false},
      {"sysex on one side only: by name", midi({"Deck One"}, "F07E"), midi({"Deck One"}), true},
      {"shared name", midi({"A", "Deck One"}), midi({"Deck One"}), true},
      {"names are case-sensitive", midi({"deck one"}), midi({"Deck One"}), false},
      {"names, HID flag differs", midi({"Deck One"}), hidByName, false},
      {"no names at all", midi({}), midi({}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Asked both ways round, because the result must not depend on which side is the stored entry
    // or holds the wildcard.
    EXPECT_EQ(c.a.matches(c.b), c.match);
    EXPECT_EQ(c.b.matches(c.a), c.match);
  }
}

TEST(ConsoleId, IdentityText) {
  // An empty record still writes all four separators, with 0 for both ids and for the flag.
  EXPECT_EQ(console_id().toString(), "&0&0&&0");
  EXPECT_EQ(console_id().keyText(), "&0&0&&0");
  console_id id;
  id.names = {"name"};
  id.vendorId = 0x1A2B;
  id.productId = 0x0C;
  id.hid = true;
  id.serial = "S1";  // not part of the text
  // Ids are written in lower-case hex without leading zeros: 0x1A2B gives "1a2b" and 0x0C gives
  // "c". The empty fourth part is the missing sysex.
  EXPECT_EQ(id.toString(), "name&1a2b&c&&1");
  EXPECT_EQ(id.keyText(), "name&1a2b&c&&1");
  EXPECT_EQ(midi({"A", "B"}, "F07E??").toString(), "A@B&0&0&F07E??&0");

  EXPECT_EQ(dj::deviceDisplayName(midi({"Deck One", "B"})), "Deck One");
  EXPECT_EQ(dj::deviceDisplayName(usb(0x1A2B, 0xC, true)), "Pad");
  // Without names there is nothing to show, so the display name falls back to the identity text.
  console_id unnamed = usb(0x1A2B, 0xC, true);
  unnamed.names.clear();
  EXPECT_EQ(dj::deviceDisplayName(unnamed), "&1a2b&c&&1");
}

// At least four parts are needed, and the ids must be hex numbers up to FFFF; "10000" is 65536 and
// no longer fits a quint16. The HID flag is set only by exactly five parts with "1" as the last.
// Empty names between "@" signs are dropped, so "A@@B" gives A and B.
TEST(ConsoleId, FromStringTable) {
  const struct {
    const char* text;
    bool ok;
    QStringList names;
    quint16 vendor;
    quint16 product;
    const char* sysex;
    bool hid;
  } cases[] = {
      {"Pad&1a2b&c&&1", true, {"Pad"}, 0x1A2B, 0xC, "", true},  // a HID entry
      {"&0&0&&0", true, {}, 0, 0, "", false},
      {"A@@B&0&0&F07E??&0", true, {"A", "B"}, 0, 0, "F07E??", false},
      {"A&0&0&F07E", true, {"A"}, 0, 0, "F07E", false},  // four parts: not HID
      {"A&0&0&&2", true, {"A"}, 0, 0, "", false},
      {"A&0&0&&1&x", true, {"A"}, 0, 0, "", false},  // six parts: not HID
      {"A&FFFF&ffff&&0", true, {"A"}, 0xFFFF, 0xFFFF, "", false},
      {"A&0&0", false, {}, 0, 0, "", false},         // three parts
      {"A&10000&0&&0", false, {}, 0, 0, "", false},  // above FFFF
      {"A&zz&0&&0", false, {}, 0, 0, "", false},
      {"A&&0&&0", false, {}, 0, 0, "", false},
      {"", false, {}, 0, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    console_id id;
    ASSERT_EQ(id.fromString(c.text), c.ok);
    // Checked for refused texts too: a fresh record still has its default values after a failed
    // read.
    EXPECT_EQ(id.names, c.names);
    EXPECT_EQ(id.vendorId, c.vendor);
    EXPECT_EQ(id.productId, c.product);
    EXPECT_EQ(id.sysex, QString(c.sysex));
    EXPECT_EQ(id.hid, c.hid);
  }

  // A stored HID entry reads back and finds the present device by its ids.
  console_id present = usb(0x1A2B, 0xC, true, "SER");
  present.path = "/dev/hidraw3";
  console_id stored;
  ASSERT_TRUE(stored.fromString(present.toString()));
  // The text carries no serial, so stored has none, and the match rests on the ids and the HID
  // flag.
  EXPECT_TRUE(stored.matches(present));
  EXPECT_EQ(stored.toString(), present.toString());
}

// Names may hold the text's own separators: each is written percent-encoded
// and read back whole; names without them are written as they are.
TEST(ConsoleId, NamesHoldingSeparatorsRoundTrip) {
  console_id hid = usb(0xABCD, 0x1, true);
  hid.names = {"Pad & Keys"};
  // A list holding one empty name differs from an empty list, yet it must also count as nameless
  // for display.
  console_id empty = usb(0x1, 0x2, true);
  empty.names = {""};
  const struct {
    console_id id;
    const char* text;
  } cases[] = {
      {midi({"Plain"}), "Plain&0&0&&0"},
      {midi({"Rock & Roll"}), "Rock %26 Roll&0&0&&0"},
      {midi({"a@b", "c;d"}, "F07E??"), "a%40b@c%3Bd&0&0&F07E??&0"},
      {midi({"x|y", "50%"}), "x%7Cy@50%25&0&0&&0"},
      {midi({"%26"}), "%2526&0&0&&0"},
      {midi({"Контроллер 東京"}), "Контроллер 東京&0&0&&0"},
      {hid, "Pad %26 Keys&abcd&1&&1"},
  };
  // The percent sign is encoded as well: a device really named "%26" is written "%2526", otherwise
  // it would read back as "&".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.id.toString(), QString::fromUtf8(c.text));
    console_id read;
    ASSERT_TRUE(read.fromString(c.id.toString()));
    // Compares the whole record, so sysex and the HID flag must survive along with the names.
    EXPECT_EQ(read, c.id);
  }
  // A nameless HID device (no product string) is shown by its identity text.
  EXPECT_EQ(dj::deviceDisplayName(empty), "&1&2&&1");
}

TEST(ConsoleId, TravelsInQueuedSignals) {
  // Must come before the lookups by name, which find only registered types.
  dj::register_core_metatypes();
  EXPECT_TRUE(QMetaType::fromName("console_id").isValid());
  EXPECT_EQ(QMetaType::fromName("dj::console_id"), QMetaType::fromType<console_id>());
  EXPECT_EQ(QMetaType::fromName("console_id"), QMetaType::fromType<console_id>());
}

}  // namespace
