/*
 * Checks how genre colours get from config.xml into a GenreMap and back, how older encoded genre
 * names are decoded, and how the library's colours are merged into a page's map. The config tests
 * share one file on disk and one settings_manager: the file is put in place or removed, instance()
 * is called, the map is read or written, and save() follows, after which instance() is fetched
 * again to read what was saved.
 */
#include "settings/genremap.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "app/settingsrecords.h"
#include "library/yplaylistdatabase.h"
#include "tests/support/testenv.h"

namespace {

using dj::GenreMap;
using dj::settings_manager;

QByteArray savedConfig() {
  QFile file(settings_manager::configPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// In these rows a hyphen and two hex digits, the first of them a decimal digit, stand for one
// byte: -26 is 0x26, an ampersand, so R-26B gives R&B. Only two digits are taken, so -202 is a
// blank followed by a plain 2.
TEST(GenreMap, DecodesOldAttributeNames) {
  const struct {
    const char* name;
    const char* genre;  // empty: skipped
  } cases[] = {
      {":20Pop", " Pop"},
      {"Hip-20Hop", "Hip Hop"},
      {"Drum-and-Bass", "Drum-and-Bass"},
      {"a--b", ""},
      {"--", ""},
      {"", ""},
      {":", "-"},
      {"-", "-"},
      {"R-26B", "R&B"},
      {"%ZZ", "\xEF\xBF\xBD"},
      {"Hip-Hop-202", "Hip-Hop 2"},
      {"Hip-20Hop-20Hop", "Hip Hop Hop"},  // a repeated part is decoded where it stands
      {"Caf-C3-A9", "Caf-C3-A9"},          // a part led by a letter is not an escape
      {":80x", "\xEF\xBF\xBDx"},           // not UTF-8: a replacement character
  };
  for (const auto& c : cases)
    EXPECT_EQ(dj::decodeOldGenreName(QString::fromUtf8(c.name)), QString::fromUtf8(c.genre))
        << c.name;
  // A thousand parts.
  QStringList parts;
  // 0x41 is 'A' and each escape takes its hyphen with it, so x-41-41 and so on shrinks to x and a
  // thousand A's.
  for (int i = 0; i < 1000; ++i) parts << "41";
  EXPECT_EQ(dj::decodeOldGenreName("x-" + parts.join('-')), "x" + QString(1000, 'A'));
}

// One real config.xml per reading rule, read, written back and saved. (A
// name with a leading ":" is not a name the XML reader takes, so the files
// hold none.)
TEST(GenreMap, ReadingRulesOverRealConfigFiles) {
  const GenreMap defaults = dj::defaultGenres();
  // The older key's colours are laid over the defaults: R&B and Hip Hop are added, Jazz turns from
  // black to white, and Rap, Rock and Techno stay. The name a--b adds nothing.
  GenreMap withOld = defaults;
  withOld.insert("R&B", "red");
  withOld.insert("Hip Hop", "#112233");
  withOld.insert("Jazz", "white");
  const struct {
    const char* name;
    const char* browser;  // the browser section's content
    GenreMap expected;
  } cases[] = {
      {"older key only",
       "<genre-color Hip-20Hop=\"#112233\" R-26B=\"red\" Jazz=\"white\" a--b=\"blue\"/>", withOld},
      {"both keys",
       "<genres><style color=\"blue\">Metal</style></genres>"
       "<genre-color Hip-20Hop=\"#112233\" R-26B=\"red\" Jazz=\"white\"/>",
       withOld},
      {"one genre", "<genres><style color=\"blue\">Metal</style></genres>", {{"Metal", "blue"}}},
      {"empty genres", "<genres/>", {}},
      {"neither", "", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        dj::test::writeFile(settings_manager::configPath(),
                            QByteArray("<config><browser>") + c.browser + "</browser></config>"));
    settings_manager* store = settings_manager::instance();
    EXPECT_EQ(dj::readGenreMap(*store), c.expected);
    // What was read stays what is read until the page saves.
    EXPECT_EQ(dj::readGenreMap(*store), c.expected);
    dj::writeGenreMap(*store, c.expected);
    ASSERT_TRUE(store->save());
    const QByteArray text = savedConfig();
    EXPECT_FALSE(text.contains("genre-color")) << text.constData();
    EXPECT_EQ(dj::readGenreMap(*settings_manager::instance()), c.expected);
    // Ends the use of the instance fetched just above, so that the next round's instance() reads
    // the file written for that round.
    settings_manager::instance()->save();
  }
}

TEST(GenreMap, DefaultsAreWrittenBackInTheirExactForm) {
  QFile::remove(settings_manager::configPath());
  settings_manager* store = settings_manager::instance();
  EXPECT_FALSE(store->hasValue(Settings_Browser, "genres"));
  // Reading has a side effect here: with no genres key, readGenreMap() also stores the defaults,
  // as the hasValue() checks before and after show.
  EXPECT_EQ(dj::readGenreMap(*store), dj::defaultGenres());
  EXPECT_TRUE(store->hasValue(Settings_Browser, "genres"));
  ASSERT_TRUE(store->save());
  EXPECT_TRUE(
      savedConfig().contains("  <browser>\n"
                             "    <genres>\n"
                             "      <style color=\"black\">Jazz</style>\n"
                             "      <style color=\"yellow\">Rap</style>\n"
                             "      <style color=\"blue\">Rock</style>\n"
                             "      <style color=\"green\">Techno</style>\n"
                             "    </genres>\n"))
      << savedConfig().constData();
}

TEST(GenreMap, AwkwardGenreNamesRoundTrip) {
  // The genre is saved as element text, so markup characters need escaping, and the line break and
  // leading blank must survive untrimmed.
  GenreMap genres{{QString(10000, QChar(0x00E9)), "#010203"},
                  {"Rock & <Roll> \"live\" 'x'", "red"},
                  {"Two\nlines", "blue"},
                  {" leading blank", "green"}};
  dj::writeGenreMap(*settings_manager::instance(), genres);
  ASSERT_TRUE(settings_manager::instance()->save());
  EXPECT_EQ(dj::readGenreMap(*settings_manager::instance()), genres);
  settings_manager::instance()->save();
}

TEST(GenreMap, MergeRules) {
  auto* library = dj::dbase::YPlaylistDatabase::instance();
  library->addGenreColor("Dub");
  library->addGenreColor("Jazz");
  const QColor dub = library->genreColor("Dub");
  const QColor jazz = library->genreColor("Jazz");
  ASSERT_TRUE(dub.isValid());
  // The expected maps take the library's colours through name() instead of fixed literals; the
  // invalid QColor() of Broken has the name #000000.
  QMap<QString, QColor> colours{{"Dub", dub}, {"Jazz", jazz}, {"Broken", QColor()}};
  const GenreMap page{{"Jazz", "black"}, {"Rock", "blue"}};

  // Without clearFirst, overwrite decides only names present on both sides: Jazz stays black when
  // it is false and takes the library's colour when it is true. clearFirst drops the page's own
  // entries, so Rock goes and overwrite makes no difference.
  const struct {
    bool overwrite, clearFirst;
    GenreMap expected;
  } cases[] = {
      {false,
       false,
       {{"Jazz", "black"}, {"Rock", "blue"}, {"Dub", dub.name()}, {"Broken", "#000000"}}},
      {true,
       false,
       {{"Jazz", jazz.name()}, {"Rock", "blue"}, {"Dub", dub.name()}, {"Broken", "#000000"}}},
      {false, true, {{"Jazz", jazz.name()}, {"Dub", dub.name()}, {"Broken", "#000000"}}},
      {true, true, {{"Jazz", jazz.name()}, {"Dub", dub.name()}, {"Broken", "#000000"}}},
  };
  for (const auto& c : cases) {
    cfg_browser record;
    record.genres = page;
    dj::mergeGenreColors(record, colours, c.overwrite, c.clearFirst);
    EXPECT_EQ(record.genres, c.expected) << c.overwrite << c.clearFirst;
  }
}

}  // namespace
