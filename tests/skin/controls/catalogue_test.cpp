/*
 * Checks that catalogue rows agree with the widget classes they stand for, first on three probe
 * rows held in a local array and then on every registered family. The tests build widgets through
 * a row's create function and compare class name, family and literal, or hand rows to
 * familyMatches, whose result carries the reason for a mismatch. Altered copies of a good row show
 * that a disagreement is reported and not passed over.
 */
#include "skin/controls/catalogue/catalogue.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QSet>
#include <cstdlib>
#include <memory>

#include "probes.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// Each row of probes.def becomes one element through DJ_ROW, in file order, so the indices 0 to 2
// used in the tests depend on that order.
const view::catalogue_entry kProbes[] = {
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_probes, cls, definition)
#include "probes.def"
#undef DJ_ROW
};

QString demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer that the caller owns, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromLatin1(name.get());
}

}  // namespace

TEST(Catalogue, RowsExpandToClassesWithTheirLiterals) {
  ASSERT_EQ(std::size(kProbes), 3u);
  const view::probe_play_deck2 twin;
  EXPECT_EQ(twin.channel, 2);
  EXPECT_EQ(twin.action, UI_play_pause);
  EXPECT_STREQ(kProbes[1].definition, "1;play_pause;0;#204080;40;24");
  EXPECT_STREQ(kProbes[2].definition, "2;play_pause;0;#204080;40;24");
  for (const view::catalogue_entry& entry : kProbes) {
    std::unique_ptr<QWidget> element(entry.create(nullptr));
    EXPECT_EQ(demangled(typeid(*element)), QString::fromLatin1(entry.name));
    EXPECT_STREQ(entry.family, "skin_probes");
  }
  EXPECT_STREQ(kProbes[0].name, "dj::view::probe_close");
}

TEST(Catalogue, AFamilyMatchesItsRowsAndAWrongRowIsReported) {
  test::TestEngine engine;
  EXPECT_TRUE(test::familyMatches(std::span<const view::catalogue_entry>(kProbes)));

  // A row whose registered literal is not what its class passes.
  view::catalogue_entry wrong = kProbes[1];
  // Only the copied row changes, from 24 to 25 at the end; its create function still builds
  // probe_play_deck1, so row and widget now disagree.
  wrong.definition = "1;play_pause;0;#204080;40;25";
  const ::testing::AssertionResult result =
      test::familyMatches(std::span<const view::catalogue_entry>(&wrong, 1));
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("probe_play_deck1: size limits differ"),
            std::string::npos)
      << result.message();
  // One that sends another channel.
  wrong.definition = "2;play_pause;0;#204080;40;24";
  const ::testing::AssertionResult sends =
      test::familyMatches(std::span<const view::catalogue_entry>(&wrong, 1));
  EXPECT_FALSE(sends);
  EXPECT_NE(std::string(sends.message()).find("press sends"), std::string::npos) << sends.message();
}

// Every registered element matches its row, family by family, and names
// are unique.
TEST(Catalogue, EveryRegisteredFamilyMatches) {
  test::TestEngine engine;
  QSet<QString> names, families;
  for (const view::catalogue_entry& entry : view::catalogue()) {
    EXPECT_FALSE(names.contains(entry.name)) << entry.name;
    names << entry.name;
    families << entry.family;
    // The lookup must return the registered entry itself, so the loop has to bind by reference:
    // the address of a copy would not compare equal.
    EXPECT_EQ(view::find_catalogue_entry(entry.name), &entry);
  }
  for (const QString& family : families) expectFamilyMatches(family);
  EXPECT_EQ(view::find_catalogue_entry("no_such_element"), nullptr);
  EXPECT_FALSE(test::familyMatches("no_such_family"));
}
