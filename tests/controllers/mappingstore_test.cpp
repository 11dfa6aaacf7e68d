/*
 * Checks the two process-wide registries keyed by controller identity: the store of binding lists
 * and the catalog of mapping file records. In both, asking for the entry of an identity creates it
 * on first use, so the cases read the entry count after a lookup to tell a shared entry from a new
 * one. The store cases share a fixture that resets the store, while the catalog case has no reset.
 */
#include <gtest/gtest.h>

#include "controllers/mappingcatalog.h"
#include "controllers/mappingstore.h"
#include "tests/controllers/emptymappingstore.h"

namespace {

using dj::console_id;
using dj::midiMappingStore;

console_id usb(quint16 vendor, quint16 product, QString serial) {
  console_id id;
  id.vendorId = vendor;
  id.productId = product;
  id.hid = true;
  id.serial = serial;
  return id;
}

// The store is process-wide: each case starts with it empty.
class MappingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dj::test::emptyMappingStore();
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no case counts entries on
    // top of leftovers.
    ASSERT_TRUE(midiMappingStore::entries().isEmpty());
  }
};

TEST_F(MappingStore, OneEntryPerMatchingIdentity) {
  const console_id a = usb(0x1234, 1, "A");
  const console_id sameModel = usb(0x1234, 1, "B");
  const console_id other = usb(0x1234, 2, "A");

  QList<dj::MidiBinding>& list = midiMappingStore::bindingsFor(a);
  list.append(dj::MidiBinding{});
  EXPECT_EQ(midiMappingStore::entries().size(), 1);
  EXPECT_EQ(&midiMappingStore::bindingsFor(a), &list);
  EXPECT_EQ(&midiMappingStore::bindingsFor(sameModel), &list);  // shares the entry
  // This lookup adds a second entry while `list` is still held, so the reference must stay valid
  // when the store grows.
  EXPECT_EQ(midiMappingStore::bindingsFor(other).size(), 0);
  EXPECT_EQ(midiMappingStore::entries().size(), 2);
  EXPECT_EQ(list.size(), 1);  // untouched by the append of another entry
  EXPECT_TRUE(midiMappingStore::contains(sameModel));
  EXPECT_EQ(midiMappingStore::entries().first().device, a);
}

TEST_F(MappingStore, RemoveDeviceCountsEveryMatch) {
  console_id a = usb(0x1234, 1, "A");
  console_id b = usb(0x1234, 2, "A");
  console_id wildcard;
  wildcard.sysex = "F07E??";
  console_id exact;
  exact.sysex = "F07E01";
  console_id exact2;
  exact2.sysex = "F07E02";
  midiMappingStore::bindingsFor(a);
  midiMappingStore::bindingsFor(exact);
  midiMappingStore::bindingsFor(exact2);  // a second entry: exact does not match exact2
  midiMappingStore::bindingsFor(b);
  EXPECT_EQ(midiMappingStore::entries().size(), 4);

  EXPECT_EQ(midiMappingStore::removeDevice(wildcard), 2);
  EXPECT_EQ(midiMappingStore::removeController(wildcard), 0);
  EXPECT_EQ(midiMappingStore::removeDevice(a), 1);
  ASSERT_EQ(midiMappingStore::entries().size(), 1);
  EXPECT_EQ(midiMappingStore::entries().first().device, b);
  EXPECT_FALSE(midiMappingStore::contains(a));
}

TEST(MappingCatalog, LookupCreatesOnceAndCountsEmptyPathsAsNone) {
  // The catalog is process-wide and keeps its records: names no other case
  // uses, and counts from what is there.
  console_id a;
  a.names = {"Catalog Deck One"};
  console_id b;
  b.names = {"Catalog Deck Two"};
  const auto before = dj::midiMappingCatalog::entries().size();
  EXPECT_EQ(dj::midiMappingCatalog::find(a), nullptr);
  dj::mapping_file_info& record = dj::mappingCatalogEntry(a);
  // A new record carries the path text "error", which hasFile() treats like an empty path. The
  // count of before + 1 below also shows that the earlier find() added nothing.
  EXPECT_EQ(record.path, "error");
  EXPECT_FALSE(record.hasFile());
  record.path = "/x/a.xml";
  EXPECT_EQ(dj::midiMappingCatalog::recordFor(a).path, "/x/a.xml");
  EXPECT_EQ(dj::midiMappingCatalog::entries().size(), before + 1);
  EXPECT_EQ(dj::mappingCatalogEntry(b).path, "error");
  EXPECT_EQ(dj::midiMappingCatalog::entries().size(), before + 2);
  EXPECT_TRUE(dj::midiMappingCatalog::find(a)->hasFile());
  dj::mappingCatalogEntry(b).path = "";
  EXPECT_FALSE(dj::midiMappingCatalog::find(b)->hasFile());
}

}  // namespace
